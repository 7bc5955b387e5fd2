#!/usr/bin/env bash
# The controller parameters under Wine with real windows, against vexa-sim keeping its
# non-volatile memory in a file. First run: the panel opens (both blocks are read), the person
# computes the speeds of new wheels on "Calcul" (Evaluer, Utiliser, Actuel), changes a few other
# fields, writes both blocks (Ecrire), saves a parameter file (Sauver) and presses OK. The
# simulator is then stopped and started again on the same memory file, as a power-cycled
# controller. Second run: the panel shows what was written, the person spoils a few fields and
# loads the saved file (Charger), which puts them back. From outside: the memory file's bytes and
# the parameter file, whole.
# Usage: parameters.sh WIN_BUILD_DIR
source "$(dirname "$0")/lib.sh"
set +e
e2e_host_folder "$1"
e2e_fixed_port 3
nvram="$E2E_TMP/controller.nvram"
saved="$E2E_TMP/engrenages.ini"
e2e_sim 3 "$E2E_TMP/sim-first.log" --nvram "$nvram"

# The bytes at the given addresses of one device's block in the memory file, as "ADDR=HH ...".
block_bytes() {  # block_bytes DEVICE ADDR...
  python3 - "$nvram" "$@" <<'EOF'
import sys
path, device, addresses = sys.argv[1], sys.argv[2], sys.argv[3:]
for line in open(path):
    key, _, value = line.partition("=")
    if key.strip() == "device%s.block" % device:
        block = value.split()
        print(" ".join("%s=%s" % (a, block[int(a)].upper()) for a in addresses))
EOF
}

e2e_host_run "speeds computed, written and saved" config --parameters write --file "$(e2e_winpath "$saved")"
e2e_check "the first simulator received 'L' writes on both devices" \
  bash -c "grep -Eq ' > E0 4C ' '$E2E_TMP/sim-first.log' && grep -Eq ' > E1 4C ' '$E2E_TMP/sim-first.log'"

# Device 0: tracking word 8414 (DE 20) with 4 tenths, corrections 6731 (4B 1A) and 10518 (16 29),
# centring 2812 (FC 0A), fast 562 (32 02), "modérée", not reversed, currents 50/75/25 % (1 2 0),
# 250 teeth (00 FA), Canadian paddle, PEC always on.
sleep 0.3
ra=$(block_bytes 0 0 1 2 3 4 5 6 7 8 9 10 11 12 24 25 26 28 29 31 47)
echo "device 0: $ra"
e2e_check "memory file: device 0 block as written" test \
  "$ra" = "0=DE 1=20 2=04 3=4B 4=1A 5=16 6=29 7=FC 8=0A 9=32 10=02 11=01 12=00 24=01 25=02 26=00 28=00 29=FA 31=01 47=01"
# Device 1: tracking 0, corrections 39482 (3A 9A), centring 4883 (13 13), fast 977 (D1 03),
# "brusque", reversed, currents 100/75/100 % (3 2 3), 144 teeth (00 90), Canadian paddle.
dec=$(block_bytes 1 0 1 3 4 5 6 7 8 9 10 11 12 24 25 26 28 29 31)
echo "device 1: $dec"
e2e_check "memory file: device 1 block as written" test \
  "$dec" = "0=00 1=00 3=3A 4=9A 5=3A 6=9A 7=13 8=13 9=D1 10=03 11=03 12=01 24=03 25=02 26=03 28=00 29=90 31=01"

# The parameter file, whole: every key of the table in order, the texts as they were in the edits.
expected=$(cat <<'EOF'
[Configuration]
Port=3
[Parameters]
DIR_AD=0
DIR_DEC=1
PEC_AD=1
Raq_Can=1
Resol_AD=6400000
Resol_DEC=3686400
ReducAlpha=250
ReducDelta=144
V_Guidage_AD=74.277
V_Guidage_DEC=0.00
V_Corr_P_AD=92.85
V_Corr_P_DEC=15.83
V_Corr_M_AD=59.42
V_Corr_M_DEC=15.83
V_Point_L_AD=1777.78
V_Point_L_DEC=1024.00
V_Point_R_AD=35555.56
V_Point_R_DEC=20480.00
Accel_AD=1
Accel_DEC=3
A_Guidage_AD=50
A_Guidage_DEC=100
A_Lent_AD=75
A_Lent_DEC=75
A_Rapide_AD=25
A_Rapide_DEC=100
EOF
)
actual=$(tr -d '\r' <"$saved" 2>/dev/null | sed '/^$/d')
if [ "$actual" = "$expected" ]; then
  e2e_pass "the parameter file holds every key, in order, with the texts as typed"
else
  e2e_failed "the parameter file differs from what was shown"
  diff <(echo "$expected") <(echo "$actual")
fi

# Power cycle: the same memory file, a new simulator. Its link must be made anew before the host runs.
e2e_stop_pids
rm -f "$WINEPREFIX/dosdevices/com3"
e2e_sim 3 "$E2E_TMP/sim-second.log" --nvram "$nvram"
e2e_check "the restarted simulator kept the written block" grep -q "DE 20 04" "$nvram"

e2e_host_run "blocks read back after the restart, saved file loaded" config --parameters check --file "$(e2e_winpath "$saved")"
e2e_check "the second simulator was only read (no 'L' write)" bash -c "! grep -Eq ' > E[01] 4C ' '$E2E_TMP/sim-second.log'"
e2e_finish
