#!/usr/bin/env bash
# vexa-diag.exe under Wine against vexa-sim on COM3: the report in text and JSON with the same
# numbers and its verdict, a silent controller, one silent device beside a reported one, a
# refused firmware, a garbling line, --help, and a port that does not exist.
# Usage: tests/e2e/diag.sh WIN_BUILD_DIR
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
cp "$E2E_WIN_BUILD/vexa-diag.exe" "$E2E_TMP/"
cd "$E2E_TMP"

cat >state <<'STATE'
parked = 1
device0.encoder = -1152000
device1.encoder = 12345
device1.byte.12 = 1
device0.word.0x31 = -25
STATE

diag() {  # diag NAME args...: output in NAME.out and NAME.err, exit code in rc
  local name=$1; shift
  e2e_wine 120 ./vexa-diag.exe "$@" >"$name.out" 2>"$name.err" </dev/null
  rc=$?
}

verdict() {  # verdict NAME expected-exit verdict-text stderr-pattern: the report ends with the verdict
  # (an empty pattern: nothing on stderr)
  if [ "$rc" -eq "$2" ] && [ "$(tail -1 "$1.out" | tr -d '\r')" = "Verdict : $3" ] &&
     if [ -n "$4" ]; then grep -q "$4" "$1.err"; else [ ! -s "$1.err" ]; fi; then
    e2e_pass "$1: exit $rc, « $3 »"
  else
    e2e_failed "$1: exit $rc, last line « $(tail -1 "$1.out") », stderr: $(cat "$1.err")"
  fi
}

one_line_failure() {  # one_line_failure NAME expected-exit pattern
  if [ "$rc" -eq "$2" ] && [ "$(grep -c . "$1.err")" -eq 1 ] && grep -q "$3" "$1.err" && [ ! -s "$1.out" ]; then
    e2e_pass "$1: $(cat "$1.err")"
  else
    e2e_failed "$1: exit $rc, stderr: $(cat "$1.err")"
  fi
}

e2e_sim 3 sim-ok.log --state state
diag text COM3 --pec-table
e2e_check "report exits 0" test "$rc" -eq 0
e2e_check "the report ends with « tout va bien »" grep -q "^Verdict : tout va bien" text.out
diag json COM3 --pec-table --json
e2e_check "JSON parses and carries the numbers of the text" python3 - text.out json.out <<'PY'
import json, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
data = json.load(open(sys.argv[2], encoding="utf-8"))
def values(label):
    return re.findall(r"^\s*" + re.escape(label) + r"\s*: (\S+)", text, re.M)
d = data["devices"]
assert values("Codeur") == [str(x["encoder"]) for x in d] == ["-1152000", "12345"], values("Codeur")
assert values("Vitesse de suivi") == ["%.3f" % x["parameters"]["tracking"] for x in d] == ["53.479", "53.483"]
assert values("Résolution") == [str(x["parameters"]["resolution_microsteps_per_turn"]) for x in d]
assert d[1]["parameters"]["reversed"] is True and data["pec"]["table"][0] == -25
assert values("Index") == [str(data["pec"]["index"])]
PY
e2e_stop_pids

e2e_sim 3 sim-silent.log
kill -USR1 "${E2E_PIDS[-1]}"
diag silent COM3
verdict silent 3 "pas de réponse" "aucune réponse du contrôleur sur COM3"
e2e_stop_pids

e2e_sim 3 sim-silent1.log --state state --silent 1
diag silent1 COM3
verdict silent1 3 "pas de réponse" "pas de réponse du device 1"
e2e_check "silent1: device 0 reported" grep -q "Codeur                : -1152000 pas" silent1.out
e2e_stop_pids

e2e_sim 3 sim-firmware.log --version1 "VEXAII V2.6.9"
diag firmware COM3
verdict firmware 4 "micrologiciel trop ancien" "micrologiciel non pris en charge sur le device 1"
e2e_stop_pids

e2e_sim 3 sim-newer.log --version1 "VEXAII V3.0.1"
diag newer COM3
verdict newer 0 "tout va bien" ""
e2e_stop_pids

# A line that garbles one reply byte in ten: the line is blamed, or every value is right.
e2e_sim 3 sim-garble.log --state state --garble-rate 0.1
diag garble COM3
if { [ "$rc" -eq 5 ] && grep -q "^Verdict : réponses corrompues : câble ou parasites" garble.out; } ||
   { [ "$rc" -eq 0 ] && grep -q "Codeur                : -1152000 pas" garble.out; }; then
  e2e_pass "garble: exit $rc, $(grep Verdict garble.out)"
else
  e2e_failed "garble: exit $rc: $(tail -3 garble.out) $(cat garble.err)"
fi
e2e_stop_pids

diag help --help
e2e_check "--help on standard output, exit 0" grep -q "5  réponses corrompues" help.out
e2e_check "--help exit 0" test "$rc" -eq 0

# The port held by another program is checked natively (tests/integration/diag.sh): Wine does
# not refuse a second open of a serial device, so it cannot be shown here.
diag absent COM8
one_line_failure absent 2 "le port COM8"
e2e_finish
