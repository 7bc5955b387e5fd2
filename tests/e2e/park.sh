#!/usr/bin/env bash
# Park and unpark through the real driver under Wine with Xvfb, against vexa-sim in real time: a
# German mount calibrated east of the meridian is parked in three slews paced by the driver's
# park timer (the host polls the flags every 250 ms and the position every second), the driver
# is closed and connected again, finds the controller parked and the mount at the park position
# at the current sidereal time, then unparks: the RA device tracks again from there. Both
# controller devices slew at 80000 steps/s.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_xvfb
cp "$E2E_WIN_BUILD/VexaII_Telescope.dll" "$E2E_WIN_BUILD/vexa-host.exe" "$E2E_TMP/"
cd "$E2E_TMP"
hkcu='HKCU\Software\VEXAII'
float() { python3 -c "import struct,sys; print(struct.pack('<d', float(sys.argv[1])).hex().upper())" "$1"; }
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 3 /f
e2e_reg add "$hkcu" /v FindAutoPort /t REG_DWORD /d 0 /f
e2e_reg add "$hkcu" /v Monture_Allemande /t REG_DWORD /d 1 /f
e2e_reg add "$hkcu" /v Angle_horaire_Retournement /t REG_BINARY /d "$(float 0)" /f
e2e_reg add "$hkcu" /v Angle_horaire_critique_Ouest /t REG_BINARY /d "$(float 0.1)" /f
e2e_reg add "$hkcu" /v Angle_horaire_critique_Est /t REG_BINARY /d "$(float -0.1)" /f
e2e_reg add "$hkcu" /v Declinaison_Critique_Ouest /t REG_BINARY /d "$(float 0.5)" /f
e2e_reg add "$hkcu" /v Declinaison_Critique_Est /t REG_BINARY /d "$(float 0.5)" /f
e2e_reg add "$hkcu" /v Rayon_minimal /t REG_BINARY /d "$(float 0.05)" /f
cat >"$E2E_TMP/fast.state" <<'STATE'
# Fast slewing at 80000 steps/s (word 250) with the strongest acceleration, on both axes.
device0.word.0x09 = 250
device1.word.0x09 = 250
device0.byte.0x0B = 3
device1.byte.0x0B = 3
STATE
e2e_sim 3 "$E2E_TMP/park.log" --state "$E2E_TMP/fast.state"
out=$(e2e_wine 600 ./vexa-host.exe "$(e2e_winpath "$E2E_TMP/VexaII_Telescope.dll")" pointing --park-only --lat 0.8 --lon -0.1 2>&1)
rc=$?
echo "$out"
if [ $rc -eq 0 ]; then e2e_pass "park scenario"; else e2e_failed "park scenario (exit $rc)"; fi
e2e_check "the park ended parked" grep -q "parqué après .* IsParked 1, IsParking 0" <<<"$out"
e2e_check "the new connection found the mount parked" grep -q "le contrôleur se dit parqué (IsParked 1)" <<<"$out"
e2e_check "the park halted RA tracking" grep -q "\['P'\]" "$E2E_TMP/park.log"
e2e_check "the unpark put the RA device back on its rate" grep -q "\['N'\]" "$E2E_TMP/park.log"
e2e_check "the park position is in the registry" bash -c "'$E2E_WINE' reg query '$hkcu' /v Park_Dec 2>/dev/null | grep -q Park_Dec"
e2e_finish
