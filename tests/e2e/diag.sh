#!/usr/bin/env bash
# vexa-diag.exe under Wine against vexa-sim on COM3: the report in text and JSON with the same
# numbers, a silent controller, a refused firmware, and a port that does not exist.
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

e2e_sim 3 sim-silent.log --silent 0
diag silent COM3
one_line_failure silent 3 "aucune réponse du contrôleur sur COM3"
e2e_stop_pids

e2e_sim 3 sim-firmware.log --version1 "VEXAII V2.6.9"
diag firmware COM3
one_line_failure firmware 4 "micrologiciel non pris en charge sur le device 1"
e2e_stop_pids

# The port held by another program is checked natively (tests/integration/diag.sh): Wine does
# not refuse a second open of a serial device, so it cannot be shown here.
diag absent COM8
one_line_failure absent 2 "le port COM8"
e2e_finish
