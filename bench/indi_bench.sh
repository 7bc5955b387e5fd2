#!/usr/bin/env bash
# Guide-pulse accuracy and GoTo landings through the INDI driver: vexa-sim in real time on a
# pseudo-terminal, indiserver with indi_vexa_telescope in a network namespace of its own,
# driven with INDI's own tools. Prints figures only (no assertion):
#  - timed guides N/S/E/W of 50 to 2000 ms, each length measured on the simulator's transcript
#    between its start and stop frames: |error| median, 95th percentile and maximum;
#  - GoTos to several hour angles (one across the meridian): each landing's distance from the
#    target on the position the driver publishes at the slew's end, in encoder steps, against the
#    driver's pointing tolerance (2', 426 steps) and the goal (median at most 2 steps);
#  - the worst answer of a property during the slews.
# Usage: bench/indi_bench.sh BUILD_DIR [pulses per direction (default 6)]
set -uo pipefail

build=$(cd "${1:?build tree}" && pwd)
count=${2:-6}
if [ -z "${VEXA_INDI_NETNS:-}" ]; then
  exec unshare -n env VEXA_INDI_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
tests=$(cd "$(dirname "$0")/../tests/indi" && pwd)
work=$(mktemp -d /tmp/vexa-indi-bench.XXXXXX)
export HOME=$work PATH="$build/indi:$PATH" ASAN_OPTIONS=detect_leaks=0
dev="VEXA II"
sim_pid= server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
setp() { indi_setprop -t 5 "$@" >/dev/null 2>&1; }
getv() { indi_getprop -t 5 -1 "$dev.$1" 2>/dev/null | cut -d= -f2; }
waitfor() { timeout "$1" indi_eval -t "$1" -w "$2" >/dev/null 2>&1; }
lst() { python3 -c "
import time
d=time.time()/86400+2440587.5-2451545.0
print(((18.697374558+24.06570982441908*d)+$1/15.0)%24)"; }

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
printf 'device0.word.9 = 200\ndevice1.word.9 = 200\ndevice0.byte.11 = 3\ndevice1.byte.11 = 3\n' >"$work/sim.state"
"$build/vexa-sim" --pty --state "$work/sim.state" --transcript "$work/transcript" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
indiserver -p 7624 indi_vexa_telescope >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do indi_getprop -t 1 "$dev.CONNECTION.*" >/dev/null 2>&1 && break; sleep 0.1; done
setp "$dev.VEXA_MOUNT_TYPE.GERMAN=On"
setp "$dev.VEXA_GERMAN_SIDE.TUBE_WEST=On"
setp "$dev.VEXA_FLIPS.ALLOWED=On"
setp "$dev.VEXA_CRITICAL_ZONES.HA_EAST;HA_WEST;HA_FLIP;DEC_EAST;DEC_WEST;MIN_RADIUS=-0.5;0.5;0;0;0;0"
setp "$dev.DEVICE_PORT.PORT=$(head -n1 "$work/sim.out")"
setp "$dev.CONNECTION.CONNECT=On"
waitfor 60 "\"$dev.CONNECTION._STATE\"==1" || { echo "no connection"; exit 1; }
setp "$dev.GEOGRAPHIC_COORD.LAT;LONG;ELEV=45;6;200"
sleep 1

# ---- Guide pulses ----
: >"$work/errors"
for _ in $(seq "$count"); do
  for spec in "TELESCOPE_TIMED_GUIDE_NS TIMED_GUIDE_N E1" "TELESCOPE_TIMED_GUIDE_NS TIMED_GUIDE_S E1" \
              "TELESCOPE_TIMED_GUIDE_WE TIMED_GUIDE_E E0" "TELESCOPE_TIMED_GUIDE_WE TIMED_GUIDE_W E0"; do
    read -r prop element address <<<"$spec"
    ms=$(python3 -c "import random; print(random.choice([50, 100, 250, 500, 1000, 2000]))")
    from=$(($(wc -l <"$work/transcript") + 1))
    setp "$dev.$prop.$element=$ms"
    waitfor 10 "\"$dev.$prop._STATE\"!=2"
    sleep 0.3
    python3 "$tests/transcript.py" pulse "$work/transcript" "$from" "$address" "$ms" 1e9 \
      | sed -n 's/.*(error \(.*\) ms)/\1/p' >>"$work/errors"
  done
done
python3 - "$work/errors" <<'EOF'
import statistics, sys
e = sorted(abs(float(x)) for x in open(sys.argv[1]) if x.strip())
if not e:
    print("guide pulses: none measured")
else:
    p95 = e[min(len(e) - 1, round(0.95 * (len(e) - 1)))]
    print("guide pulses: %d measured, |error| median %.1f ms, p95 %.1f ms, max %.1f ms (goals: median <= 1 ms, p95 <= 3 ms)"
          % (len(e), statistics.median(e), p95, e[-1]))
EOF

# ---- GoTo landings ----
python3 "$tests/answer_times.py" "$dev" 1000 600 >"$work/answers" &
answers_pid=$!
: >"$work/landings"
for spec in "2 30" "-2 30" "3.5 -10" "-1 60" "1 45"; do
  read -r ha dec <<<"$spec"
  ra=$(python3 -c "print(($(lst 6) + $ha) % 24)")
  setp "$dev.ON_COORD_SET.TRACK=On"
  setp "$dev.EQUATORIAL_EOD_COORD.RA;DEC=$ra;$dec"
  waitfor 5 "\"$dev.EQUATORIAL_EOD_COORD._STATE\"==2"
  waitfor 120 "\"$dev.EQUATORIAL_EOD_COORD._STATE\"!=2"
  python3 - "$ra" "$dec" "$(getv EQUATORIAL_EOD_COORD.RA)" "$(getv EQUATORIAL_EOD_COORD.DEC)" "$ha" "$(getv TELESCOPE_PIER_SIDE.PIER_WEST)" <<'EOF' | tee -a "$work/landings"
import math, sys
ra0, dec0, ra1, dec1 = (float(x) for x in sys.argv[1:5])
a0, d0, a1, d1 = math.radians(ra0 * 15), math.radians(dec0), math.radians(ra1 * 15), math.radians(dec1)
c = math.sin(d0) * math.sin(d1) + math.cos(d0) * math.cos(d1) * math.cos(a0 - a1)
rad = math.acos(max(-1.0, min(1.0, c)))
print("GoTo to hour angle %+.1f h, DEC %+.0f°: landed %.2f\" (%.2f steps) from the target, tube %s"
      % (-float(sys.argv[5]), dec0, math.degrees(rad) * 3600, rad * 4608000 / (2 * math.pi),
         "west" if sys.argv[6] == "On" else "east"))
EOF
done
kill -TERM "$answers_pid"; wait "$answers_pid"
python3 - "$work/landings" <<'EOF'
import re, statistics, sys
steps = sorted(float(m.group(1)) for m in re.finditer(r"\(([0-9.]+) steps\)", open(sys.argv[1]).read()))
if steps:
    print("landings %d: median %.2f steps, max %.2f steps, %d within the tolerance of 426 steps (goal: median <= 2 steps)"
          % (len(steps), statistics.median(steps), steps[-1], sum(s <= 426 for s in steps)))
EOF
read -r n worst median unanswered <"$work/answers"
echo "property answers during the slews: $n requests, worst $worst ms, median $median ms, $unanswered unanswered"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
