#!/usr/bin/env bash
# vexa-diag against vexa-sim on a pty, natively: the report in text and JSON (same numbers),
# --watch (and its count of an outage), the PEC table, the verdict and exit code of each case
# (silent controller, one silent device with the other's report, old and newer firmware, a
# garbling line, port held by another program, absent port), --help, --list and --scan. Also
# checks, from the simulator's transcript, that the tool sent nothing but reading requests.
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
[ $rc -eq 0 ] && [ "$(tail -1 "$tmp/ok/text")" = "Verdict : tout va bien" ] && [ ! -s "$tmp/ok/err" ] &&
  pass "report exits 0 with the verdict « tout va bien »" || failed "report exit $rc: $(cat "$tmp/ok/err")"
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
assert data["verdict"] == "tout va bien" and data["exit_code"] == 0, data["verdict"]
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
assert samples[-1] == {"samples": 2, "failures": 0, "verdict": "tout va bien"}, samples[-1]
samples = samples[:-1]
assert len(samples) == 2 and samples[0]["encoder"] == [-1152000, 12345], samples
assert 0.9 <= samples[1]["seconds"] - samples[0]["seconds"] <= 2.0, samples
PY
# Only reading requests on the line: raw status and encoder bytes, frames V K r J.
if awk '$2 == ">" { print $4 }' "$tmp/ok/transcript" | sort -u | grep -qvE '^(FF|F1|F2|F3|F4|56|4B|72|4A)$'; then
  failed "a request that is not a reading went out: $(awk '$2 == ">" { print $4 }' "$tmp/ok/transcript" | sort -u | tr '\n' ' ')"
else
  pass "only reading requests were sent"
fi

one_line_failure() {  # one_line_failure what expected-exit pattern: one line on stderr, no report
  local what=$1 want=$2 pattern=$3
  if [ "$rc" -eq "$want" ] && [ "$(wc -l <"$tmp/$what/err")" -eq 1 ] && grep -q "$pattern" "$tmp/$what/err" &&
     [ ! -s "$tmp/$what/out" ]; then
    pass "$what: $(cat "$tmp/$what/err")"
  else
    failed "$what: exit $rc, stderr: $(cat "$tmp/$what/err")"
  fi
}

verdict() {  # verdict what expected-exit verdict-text stderr-pattern: the report ends with the verdict
  # (an empty pattern: nothing on stderr)
  local what=$1 want=$2 text=$3 pattern=$4
  if [ "$rc" -eq "$want" ] && [ "$(tail -1 "$tmp/$what/out")" = "Verdict : $text" ] &&
     if [ -n "$pattern" ]; then grep -q "$pattern" "$tmp/$what/err"; else [ ! -s "$tmp/$what/err" ]; fi; then
    pass "$what: exit $rc, « $text », $(head -1 "$tmp/$what/err")"
  else
    failed "$what: exit $rc, last line « $(tail -1 "$tmp/$what/out") », stderr: $(cat "$tmp/$what/err")"
  fi
}

# Nothing answers: both devices silenced (SIGUSR1).
start_sim silent
kill -USR1 "${pids[-1]}"
run_diag silent COM3
verdict silent 3 "pas de réponse" "aucune réponse du contrôleur sur COM3"
grep -q "Codeur" "$tmp/silent/out" && failed "silent: values printed" || pass "silent: no value printed"

# One device silent: the other one's report, whole, and the verdict for the silent one.
start_sim silent0 --silent 0
run_diag silent0 COM3
verdict silent0 3 "pas de réponse" "pas de réponse du device 0"
grep -q "^  Codeur                : 12345 pas" "$tmp/silent0/out" && pass "silent0: device 1 reported" ||
  failed "silent0: no partial report: $(cat "$tmp/silent0/out")"

start_sim silent1 --silent 1
run_diag silent1 COM3
verdict silent1 3 "pas de réponse" "pas de réponse du device 1"
grep -q "^  Codeur                : -1152000 pas" "$tmp/silent1/out" && grep -q "^PEC du contrôleur" "$tmp/silent1/out" &&
  pass "silent1: device 0 reported" || failed "silent1: no partial report: $(cat "$tmp/silent1/out")"

start_sim firmware --version1 "VEXAII V2.6.9"
run_diag firmware COM3
verdict firmware 4 "micrologiciel trop ancien" "micrologiciel non pris en charge sur le device 1 : « VEXAII V2.6.9 » (VEXA II 2.7.1 ou plus récent attendu)"

start_sim vexa1 --version0 "VEXA 1"
run_diag vexa1 COM3
verdict vexa1 4 "micrologiciel trop ancien" "micrologiciel non pris en charge sur le device 0 : « VEXA 1 »"

# Newer firmware is accepted: the version is an ordered triple, at least 2.7.1.
start_sim newer --version0 "VEXAII V3.0.1" --version1 "VEXAII V2.8.0"
run_diag newer COM3
verdict newer 0 "tout va bien" ""
grep -q "Micrologiciel         : VEXAII V3.0.1" "$tmp/newer/out" && pass "newer: 3.0.1 shown" || failed "newer: $(cat "$tmp/newer/out")"

# A garbling line: every value is read twice alike or the verdict says the line is at fault.
# Whatever the draw, never a wrong value with exit 0, and never the firmware blamed.
for rate in 0.02 0.1; do
  for seed in 1 2 3; do
    name=garble-$rate-$seed
    start_sim "$name" --garble-rate "$rate" --seed "$seed"
    run_diag "$name" COM3 --json
    if python3 - "$tmp/$name/out" "$rc" "$tmp/ok/json" <<'PY'
import json, sys
rc = int(sys.argv[2])
ref = json.load(open(sys.argv[3], encoding="utf-8"))["devices"]
data = json.load(open(sys.argv[1], encoding="utf-8"))
assert rc in (0, 5), rc
assert data["exit_code"] == rc, (data["exit_code"], rc)
assert data["verdict"] == ("tout va bien" if rc == 0 else "réponses corrompues : câble ou parasites"), data["verdict"]
for x in data["devices"]:
    if "error" in x:
        assert rc != 0 and x["verdict"] == "réponses corrompues : câble ou parasites", x
        continue
    assert x["version"] == "VEXAII V2.7.1", x["version"]
    assert x["encoder"] == [-1152000, 12345][x["device"]], x["encoder"]
    assert x["parameters"]["tracking"] == [53.479, 53.483][x["device"]], x["parameters"]["tracking"]
    assert x["park"] == [1, 0][x["device"]], x["park"]
    assert x["parameters"]["bytes"] == ref[x["device"]]["parameters"]["bytes"], x["device"]
PY
    then pass "$name: exit $rc, $(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["verdict"])' "$tmp/$name/out")"
    else failed "$name: exit $rc: $(tail -5 "$tmp/$name/out") $(cat "$tmp/$name/err")"; fi
  done
done

# --help to standard output with every exit code; --count alone refused.
run_diag ok --help
[ $rc -eq 0 ] && [ ! -s "$tmp/ok/err" ] && grep -q "^  5  réponses corrompues : câble ou parasites" "$tmp/ok/out" &&
  grep -q "^  4  micrologiciel trop ancien" "$tmp/ok/out" && grep -q "^  3  pas de réponse" "$tmp/ok/out" &&
  grep -q "^  0  tout va bien" "$tmp/ok/out" && pass "--help on standard output, exit 0" || failed "--help: exit $rc"
run_diag ok COM3 --count 2
[ $rc -eq 1 ] && grep -q "^usage" "$tmp/ok/err" && pass "--count without --watch refused" || failed "--count alone: exit $rc"

# The ports of this machine, and a scan that finds the controller on one of them.
run_diag ok --list
[ $rc -eq 0 ] && [ "$(cat "$tmp/ok/out" | grep -c '^COM3$')" -eq 1 ] && pass "--list shows COM3" || failed "--list: $(cat "$tmp/ok/out")"
ln -s /nonexistent/tty "$tmp/ok/com9"
run_diag ok --scan
[ $rc -eq 0 ] && grep -q "^COM3 : VEXA II répond : device 0 « VEXAII V2.7.1 », device 1 « VEXAII V2.7.1 »" "$tmp/ok/out" &&
  grep -q "^COM9 : le port COM9 n'existe pas" "$tmp/ok/out" && pass "--scan finds COM3" || failed "--scan: exit $rc $(cat "$tmp/ok/out")"
rm "$tmp/ok/com9"

# --watch through an outage: the failures are counted and the line's return is told.
start_sim outage
sim_pid=${pids[-1]}
VEXA_COM_DIR=$tmp/outage timeout 120 "$diag" COM3 --watch --count 8 >"$tmp/outage/out" 2>"$tmp/outage/err" &
diag_pid=$!
sleep 3; kill -USR1 "$sim_pid"; sleep 5; kill -USR2 "$sim_pid"
wait "$diag_pid"; rc=$?
o=$tmp/outage/out
if [ $rc -eq 3 ] && grep -q "échec : pas de réponse du device" "$o" && grep -q "ligne revenue après" "$o" &&
   grep -qE "^8 relevés, [1-9][0-9]* en échec$" "$o" && [ "$(tail -1 "$o")" = "Verdict : pas de réponse" ] &&
   grep -q "codeur alpha -1152000  delta 12345" <(sed -n '/ligne revenue/,$p' "$o"); then
  pass "--watch survives an outage: $(grep relevés "$o")"
else
  failed "--watch outage: exit $rc: $(cat "$o")"
fi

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
