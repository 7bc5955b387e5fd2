#!/usr/bin/env bash
# vexa-diag against vexa-sim on a line that garbles reply bytes: RUNS runs at each rate, each
# with its own seed. Prints one row per run (rate, seed, exit code, verdict, whether every value
# printed is the simulator's) and fails when a run printed a wrong value with exit 0, or gave an
# exit code other than 0 (every value right) or 5 (the line blamed).
# Usage: tests/integration/diag_garble.sh [NATIVE_BUILD_DIR] [RUNS]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-native}" && pwd)
runs=${2:-10}
tmp=$(mktemp -d /tmp/vexa-garble.XXXXXX)
sim_pid=
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
cat >"$tmp/state" <<'STATE'
parked = 1
device0.encoder = -1152000
device1.encoder = 12345
device1.byte.12 = 1
STATE

serve() {  # serve DIR [vexa-sim options]
  local dir=$1; shift
  mkdir -p "$dir"
  "$build/vexa-sim" --pty --link "$dir/com3" --state "$tmp/state" "$@" >"$dir/sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do [ -L "$dir/com3" ] && break; sleep 0.05; done
}
stop() { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; sim_pid=; }

# The reference: the same controller on a clean line.
serve "$tmp/ref"
VEXA_COM_DIR=$tmp/ref "$build/vexa-diag" COM3 --json >"$tmp/ref.json" 2>/dev/null || { echo "reference run failed"; exit 1; }
stop

bad=0
printf '%-6s %-5s %-5s %-42s %s\n' rate seed exit verdict values
for rate in 0.02 0.1; do
  for seed in $(seq 1 "$runs"); do
    dir=$tmp/$rate-$seed
    serve "$dir" --garble-rate "$rate" --seed "$seed"
    VEXA_COM_DIR=$dir timeout 300 "$build/vexa-diag" COM3 --json >"$dir/out" 2>"$dir/err"
    rc=$?
    stop
    row=$(python3 - "$dir/out" "$tmp/ref.json" "$rc" <<'PY'
import json, sys
rc = int(sys.argv[3])
try:
    data = json.load(open(sys.argv[1], encoding="utf-8"))
except Exception as e:
    print("no-json", "-", "BAD"); sys.exit(0)
ref = json.load(open(sys.argv[2], encoding="utf-8"))
wrong, shown = [], 0
for d, r in zip(data["devices"], ref["devices"]):
    if "error" in d:
        continue
    shown += 1
    for key in ("version", "encoder", "idle", "park", "rate", "parameters"):
        if d[key] != r[key]:
            wrong.append(f"device {d['device']} {key}")
if data.get("pec") and ref.get("pec") and data["pec"] != ref["pec"]:
    wrong.append("pec")
verdict = data["verdict"]
ok = (rc == 0 and not wrong and shown == 2) or (rc == 5 and verdict.startswith("réponses corrompues") and not wrong)
values = "wrong: " + ", ".join(wrong) if wrong else f"{shown} device(s) shown, all right"
print(verdict.replace(" ", "_"), values.replace(" ", "_"), "ok" if ok else "BAD")
PY
)
    read -r verdict values status <<<"$row"
    printf '%-6s %-5s %-5s %-42s %s %s\n' "$rate" "$seed" "$rc" "${verdict//_/ }" "${values//_/ }" "$status"
    [ "$status" = ok ] || bad=1
  done
done
exit $bad
