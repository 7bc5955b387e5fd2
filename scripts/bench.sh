#!/usr/bin/env bash
# Every benchmark, in the benchmark build (Release, no sanitizers): the native tree build-release
# (vexa-sim, poll_bench, firmware_bench) and the Windows tree that Wine runs (the driver, the host
# stand-in, pulse_bench, ui_bench). Runs them one after the other, each output in a log, and
# prints one table: each figure with its goal and whether it was met, and the machine's load.
# Usage: scripts/bench.sh [--no-build]   (VEXA_BENCH_LOG: the folder of the logs)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
logs=${VEXA_BENCH_LOG:-${TMPDIR:-/tmp}/vexa-bench}
mkdir -p "$logs"
tree=$(scripts/wine-tree.sh)
if [ "${1:-}" != --no-build ]; then
  scripts/setup.sh || exit 1
  echo "== benchmark build (log: $logs/build.log)"
  { scripts/build.sh release &&
    scripts/build.sh --target VexaII_Telescope --target vexa-host --target pulse_bench --target ui_bench \
      "$( [ "$tree" = build-win ] && echo win32 || echo win64 )"; } >"$logs/build.log" 2>&1 ||
    { tail -n 40 "$logs/build.log"; echo "build failed"; exit 1; }
fi
export VEXA_NATIVE_BUILD_DIR=$root/build-release

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
run() {  # run NAME command...: output in $logs/NAME.log (without the carriage returns of the
  # Windows programs' lines, which the table's patterns would not match), then shown
  local name=$1; shift
  echo "== $name"
  "$@" 2>&1 | tr -d '\r' >"$logs/$name.log"
  sed 's/^/  | /' "$logs/$name.log"
}
run poll build-release/poll_bench
run upload build-release/firmware_bench
run pulse bench/pulse_bench.sh "$root/$tree"
run goto bench/goto_bench.sh "$root/$tree"
run form bench/win/ui_bench.sh "$root/$tree"
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

# A row: figure, measured, goal, met or missed ("?" when the benchmark printed nothing usable).
rows=()
row() { rows+=("| $1 | $2 | $3 | $4 |"); }
verdict() { awk -v v="$1" -v g="$2" "BEGIN { if (v == \"\") { print \"?\"; exit } print (v $3 g) ? \"met\" : \"missed\" }"; }

ratio_row() {  # ratio_row LABEL LOG [more measured text]: the ratio to the floor and the program's goal
  local ratio goal
  ratio=$(sed -n 's/^ratio to floor: *\([0-9.]*\).*/\1/p' "$logs/$2.log" | head -1)
  goal=$(sed -n 's/^ratio to floor:.*goal: at most \([0-9.]*\)).*/\1/p' "$logs/$2.log" | head -1)
  row "$1" "${ratio:-?} × floor${3:+; $3}" "≤ ${goal:-?} × floor" "$(verdict "$ratio" "${goal:-0}" "<=")"
}
# The poll's floor is a bare client's time for the same exchanges on the same line; the row is
# met when the ratio and the requests per poll both meet their goals.
poll() { sed -n "s/$1/\\1/p" "$logs/poll.log" | head -1; }
pratio=$(poll '^ratio to floor: *\([0-9.]*\).*')
pgoal=$(poll '^ratio to floor:.*goal: at most \([0-9.]*\);.*')
requests=$(poll '^requests per tracking poll: \([0-9.]*\).*')
rgoal=$(poll '^requests per tracking poll:.*at most \([0-9]*\))$')
ok=$(verdict "$pratio" "${pgoal:-0}" "<=")
[ "$ok" = met ] && ok=$(verdict "$requests" "${rgoal:-0}" "<=")
row "poll: time per poll" "${pratio:-?} × a bare client's time; $(poll '^per poll: \(.*\) on the wire'); \
to the wire floor: poll $(poll '^wire floor per poll:.*the poll takes \([0-9.]*\) .*') ×, \
bare client $(poll '^a bare client, the same exchanges:.*, \([0-9.]*\) × the wire floor.*') ×" \
  "≤ ${pgoal:-?} × a bare client's time, ≤ ${rgoal:-?} requests" "$ok"
ratio_row "firmware upload: transfer time" upload

for export in PulseGuideAscomDevice_DLL PulseGuideDevice_DLL; do
  line=$(grep -E "^$export +all " "$logs/pulse.log" | head -1)
  median=$(sed -n 's/.*|error| median \([0-9.]*\) ms.*/\1/p' <<<"$line")
  p95=$(sed -n 's/.*p95 \([0-9.]*\) ms.*/\1/p' <<<"$line")
  max=$(grep -E "^$export +[0-9]+ " "$logs/pulse.log" | awk '{ if ($7 > m) m = $7 } END { if (NR) printf "%.2f", m }')
  ok="?"
  # The program judges median and p95; the maximum is judged here.
  [ -n "$line" ] && { grep -q " met$" <<<"$line" && [ "$(verdict "$max" 10 "<=")" = met ] && ok=met || ok=missed; }
  row "guide pulse error, $export" "median ${median:-?} ms, p95 ${p95:-?} ms, max ${max:-?} ms" "median ≤ 1 ms, p95 ≤ 3 ms, max ≤ 10 ms" "$ok"
done

idle=$(sed -n 's/^idle .*= \([0-9.]*\) % of one core.*/\1/p' "$logs/pulse.log" | head -1)
row "idle CPU, connected, polled 1/s" "${idle:-?} % of one core" "< 0.5 %" "$(verdict "$idle" 0.5 "<")"

landing=$(grep "^landings " "$logs/goto.log" | head -1)
gmed=$(sed -n 's/.*median \([0-9.-]*\) steps.*/\1/p' <<<"$landing")
gmax=$(sed -n 's/.*max \([0-9.-]*\) steps.*/\1/p' <<<"$landing")
gcount=$(sed -n 's/^landings \([0-9]* of [0-9]*\):.*/\1/p' <<<"$landing")
ok="?"
[ -n "$landing" ] && { grep -q " met$" <<<"$landing" && ok=met || ok=missed; }
row "GoTo landing error" "${gcount:-?} landed, median ${gmed:-?}, max ${gmax:-?} steps" "all within tolerance, median ≤ 2" "$ok"

show=$(sed -n 's/^show form over [0-9]*: wall median \([0-9.]*\) ms.*/\1/p' "$logs/form.log" | head -1)
cpu=$(sed -n 's/^show form over .*thread CPU median \([0-9.]*\) ms.*/\1/p' "$logs/form.log" | head -1)
page=$(sed -n 's/^first show of each other page over [0-9]*: wall median \([0-9.]*\) ms.*/\1/p' "$logs/form.log" | head -1)
row "form show (first page), median" "${show:-?} ms wall (${cpu:-?} CPU); a page: ${page:-?}" "< 200 ms wall" "$(verdict "$show" 200 "<")"

echo
echo "== benchmarks ($(nproc) cores; load average $load_start at the start, $load_end at the end; logs in $logs)"
echo "| figure | measured | goal | result |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
! printf '%s\n' "${rows[@]}" | grep -qE '\| (missed|\?) \|$'
