#!/usr/bin/env bash
# vexa-diag against vexa-sim on a pty, natively: the report in text and JSON (same numbers),
# --watch, the PEC table, and one clear line for each failure (silent controller, wrong
# firmware, port held by another program, absent port). Also checks, from the simulator's
# transcript, that the tool sent nothing but reading requests.
# Usage: tests/integration/diag.sh [NATIVE_BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-native}" && pwd)
diag=$build/vexa-diag sim=$build/vexa-sim
tmp=$(mktemp -d /tmp/vexa-diag.XXXXXX)
pids=()
cleanup() {
  local p
  for p in "${pids[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null; done
  for p in "${pids[@]:-}"; do [ -n "$p" ] && wait "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail=0
pass() { echo "PASS $*"; }
failed() { echo "FAIL $*"; fail=1; }

# A parked controller (RA not tracking) so that counts stay put between runs.
cat >"$tmp/state" <<'STATE'
parked = 1
device0.encoder = -1152000
device1.encoder = 12345
device1.byte.12 = 1
device1.byte.25 = 3
device0.word.0x31 = -25
device0.word.0xF7 = 300
STATE

start_sim() {  # start_sim NAME [vexa-sim options]: serves $tmp/NAME/com3
  local dir=$tmp/$1; shift
  mkdir -p "$dir"
  "$sim" --pty --link "$dir/com3" --state "$tmp/state" --transcript "$dir/transcript" "$@" >"$dir/sim.out" 2>&1 &
  pids+=("$!")
  local _
  for _ in $(seq 100); do [ -L "$dir/com3" ] && break; sleep 0.05; done
}

run_diag() {  # run_diag NAME args...: output in $tmp/NAME/out and err, exit code in rc
  local dir=$tmp/$1; shift
  VEXA_COM_DIR=$dir timeout 60 "$diag" "$@" >"$dir/out" 2>"$dir/err"
  rc=$?
}

start_sim ok
run_diag ok COM3 --pec-table
cp "$tmp/ok/out" "$tmp/ok/text"
[ $rc -eq 0 ] && pass "report exits 0" || failed "report exit $rc: $(cat "$tmp/ok/err")"
run_diag ok COM3 --pec-table --json
cp "$tmp/ok/out" "$tmp/ok/json"
python3 - "$tmp/ok/text" "$tmp/ok/json" <<'PY' && pass "JSON parses and carries the numbers of the text" || failed "JSON against text"
import json, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
data = json.load(open(sys.argv[2], encoding="utf-8"))
def values(label):
    return [m for m in re.findall(r"^\s*" + re.escape(label) + r"\s*: (\S+)", text, re.M)]
d = data["devices"]
checks = [
    ("Codeur", [str(x["encoder"]) for x in d]),
    ("Micrologiciel", [x["version"].split()[0] for x in d]),
    ("Vitesse de suivi", ["%.3f" % x["parameters"]["tracking"] for x in d]),
    ("Correction plus", ["%.3f" % x["parameters"]["correction_plus"] for x in d]),
    ("Correction moins", ["%.3f" % x["parameters"]["correction_minus"] for x in d]),
    ("Pointage lent (centrage)", ["%.3f" % x["parameters"]["centring"] for x in d]),
    ("Pointage rapide", ["%.3f" % x["parameters"]["fast"] for x in d]),
    ("Courant moteur lent", [str(x["parameters"]["current_slow_percent"]) for x in d]),
    ("Résolution", [str(x["parameters"]["resolution_microsteps_per_turn"]) for x in d]),
    ("Index", [str(data["pec"]["index"])]),
]
for label, expected in checks:
    assert values(label) == expected, (label, values(label), expected)
# Values the state file set, so the decoding is checked and not only the agreement.
assert [x["encoder"] for x in d] == [-1152000, 12345], d
assert d[1]["parameters"]["reversed"] is True and d[0]["parameters"]["reversed"] is False
assert d[1]["parameters"]["current_slow_percent"] == 100 and d[0]["parameters"]["current_slow_percent"] == 75
assert d[0]["parameters"]["tracking"] == 53.479 and d[1]["parameters"]["tracking"] == 53.483
assert d[0]["parameters"]["resolution_microsteps_per_turn"] == 4608000
assert [x["park"] for x in d] == [1, 0]
table = data["pec"]["table"]
assert len(table) == 100 and table[0] == -25 and table[99] == 300 and sum(map(abs, table)) == 325, table
rows = re.findall(r"^\s+\d\d :((?:\s+-?\d+){10})$", text, re.M)
assert [int(v) for r in rows for v in r.split()] == table
PY
run_diag ok COM3 --watch --count 2 --json
python3 - "$tmp/ok/out" <<'PY' && pass "--watch prints one sample a second" || failed "--watch: $(tail -3 "$tmp/ok/out")"
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
start = max(i for i, l in enumerate(lines) if l == "}") + 1
samples = [json.loads(l) for l in lines[start:]]
assert len(samples) == 2 and samples[0]["encoder"] == [-1152000, 12345], samples
assert 0.9 <= samples[1]["seconds"] - samples[0]["seconds"] <= 2.0, samples
PY
# Only reading requests on the line: raw status and encoder bytes, frames V K r J.
if awk '$2 == ">" { print $4 }' "$tmp/ok/transcript" | sort -u | grep -qvE '^(FF|F1|F2|F3|F4|56|4B|72|4A)$'; then
  failed "a request that is not a reading went out: $(awk '$2 == ">" { print $4 }' "$tmp/ok/transcript" | sort -u | tr '\n' ' ')"
else
  pass "only reading requests were sent"
fi

one_line_failure() {  # one_line_failure what expected-exit pattern
  local what=$1 want=$2 pattern=$3
  if [ "$rc" -eq "$want" ] && [ "$(wc -l <"$tmp/$what/err")" -eq 1 ] && grep -q "$pattern" "$tmp/$what/err" &&
     [ ! -s "$tmp/$what/out" ]; then
    pass "$what: $(cat "$tmp/$what/err")"
  else
    failed "$what: exit $rc, stderr: $(cat "$tmp/$what/err")"
  fi
}

start_sim silent --silent 0
run_diag silent COM3
one_line_failure silent 3 "aucune réponse du contrôleur sur COM3"

start_sim silent1 --silent 1
run_diag silent1 COM3
one_line_failure silent1 3 "pas de réponse du device 1"

start_sim firmware --version1 "VEXAII V2.6.9"
run_diag firmware COM3
one_line_failure firmware 4 "micrologiciel non pris en charge sur le device 1 : « VEXAII V2.6.9 »"

start_sim vexa1 --version0 "VEXA 1"
run_diag vexa1 COM3
one_line_failure vexa1 4 "micrologiciel non pris en charge sur le device 0 : « VEXA 1 »"

# Another program holds the port exclusively, as the driver does while connected (TIOCEXCL and
# an advisory lock, as the portable serial port takes them).
start_sim busy
python3 -c '
import fcntl, os, sys, termios, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
fcntl.ioctl(fd, termios.TIOCEXCL)
fcntl.flock(fd, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(60)' "$tmp/busy/com3" >"$tmp/busy/holder" &
pids+=("$!")
for _ in $(seq 100); do grep -q held "$tmp/busy/holder" 2>/dev/null && break; sleep 0.05; done
run_diag busy COM3
one_line_failure busy 2 "le port COM3 est occupé par un autre programme"

# A device path as it is, and a port that does not exist.
mkdir -p "$tmp/path"
VEXA_COM_DIR=$tmp/path timeout 60 "$diag" "$(readlink "$tmp/ok/com3")" >"$tmp/path/out" 2>"$tmp/path/err" && grep -q "^Device 1, delta" "$tmp/path/out" &&
  pass "a device path opens as it is" || failed "device path: $(cat "$tmp/path/err")"
run_diag path COM7
one_line_failure path 2 "le port COM7 n'existe pas"

[ $fail -eq 0 ] || exit 1
