#!/usr/bin/env bash
# The INDI driver end to end, as INDI clients drive it: vexa-sim on a pseudo-terminal, indiserver
# with indi_vexa_telescope in a network namespace of the test's own (loopback only: indiserver
# listens on every address), driven with INDI's indi_setprop, indi_getprop and indi_eval. Each
# property's state is checked with indi_eval, since indi_setprop answers 0 even when the driver
# refuses. Usage: indi_driver_test.sh BUILD_DIR
set -uo pipefail

build=$(cd "${1:?build tree}" && pwd)
if [ -z "${VEXA_INDI_NETNS:-}" ]; then
  exec unshare -n env VEXA_INDI_NETNS=1 bash "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d /tmp/vexa-indi.XXXXXX)
export HOME=$work
export PATH="$build/indi:$PATH"
# Leak reports of the driver under AddressSanitizer would be libindi's process-long allocations.
export ASAN_OPTIONS=detect_leaks=0
dev="VEXA II"
failures=0
sim_pid= server_pid=

cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$sim_pid" ] && { kill -CONT "$sim_pid"; kill "$sim_pid"; wait "$sim_pid"; } 2>/dev/null
  if [ "$failures" -eq 0 ]; then rm -rf "$work"; else echo "files kept in $work"; fi
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

setp() { indi_setprop -t 5 "$@" >/dev/null 2>&1; }
getv() { indi_getprop -t 5 -1 "$dev.$1" 2>/dev/null; }
# waitfor SECONDS EXPRESSION: true when the expression holds within the time.
waitfor() { indi_eval -t "$1" -w "$2" >/dev/null 2>&1; }
state() { indi_eval -t 5 -f "\"$dev.$1._STATE\"" 2>/dev/null; }
expect_state() {  # property, expected state (0 idle 1 ok 2 busy 3 alert), seconds, what
  if waitfor "$3" "\"$dev.$1._STATE\"==$2"; then pass "$4"; else fail "$4 (state of $1: $(state "$1"), wanted $2)"; fi
}
near() {  # A B TOLERANCE [h]: |A - B| <= TOLERANCE, on the 24-hour circle with h
  python3 -c 'import sys
a, b, t = map(float, sys.argv[1:4]); d = abs(a - b)
if sys.argv[4:] == ["h"]: d = min(d, 24 - d)
sys.exit(0 if d <= t else 1)' "$@"
}
lst() { python3 -c "
import time
d=time.time()/86400+2440587.5-2451545.0
print(((18.697374558+24.06570982441908*d)+$1/15.0)%24)"; }

start_sim() {
  "$build/vexa-sim" --pty --transcript "$work/transcript" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
  pty=$(head -n1 "$work/sim.out")
}
start_server() {
  indiserver -p 7624 indi_vexa_telescope >>"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do indi_getprop -t 1 "$dev.CONNECTION.*" >/dev/null 2>&1 && return; sleep 0.1; done
  fail "indiserver did not list the driver"
}
stop_server() { kill "$server_pid"; wait "$server_pid" 2>/dev/null; server_pid=; }
connect() {
  setp "$dev.DEVICE_PORT.PORT=$pty"
  setp "$dev.CONNECTION.CONNECT=On"
  waitfor 120 "\"$dev.CONNECTION._STATE\"==1 && \"$dev.CONNECTION.CONNECT\"==1"
}
# goto HOURS_EAST_OF_MERIDIAN DEC: a GoTo at the hour angle -HOURS (east when positive).
goto_ha() {
  local ra; ra=$(python3 -c "print(($(lst 6) + $1) % 24)")
  setp "$dev.ON_COORD_SET.TRACK=On"
  setp "$dev.EQUATORIAL_EOD_COORD.RA;DEC=$ra;$2"
  echo "$ra"
}

start_sim
start_server

# ---- Connection and the firmware check; the German side set beforehand ----
setp "$dev.VEXA_MOUNT_TYPE.GERMAN=On"
setp "$dev.VEXA_GERMAN_SIDE.TUBE_WEST=On"
setp "$dev.VEXA_FLIPS.ALLOWED=On"
# Critical zones half an hour either side of the meridian, the flip on the meridian.
setp "$dev.VEXA_CRITICAL_ZONES.HA_EAST;HA_WEST;HA_FLIP;DEC_EAST;DEC_WEST;MIN_RADIUS=-0.5;0.5;0;0;0;0"
expect_state VEXA_CRITICAL_ZONES 1 5 "critical zones saved"
setp "$dev.GEOGRAPHIC_COORD.LAT;LONG;ELEV=45;6;200"
if connect; then pass "connect and firmware check on $pty"; else fail "connect"; exit 1; fi
grep -q "firmware checked" "$work/server.log" 2>/dev/null || true
grep -q "'V'" "$work/transcript" && pass "the firmware version was read on the wire" || fail "no version request on the wire"

# ---- Site and time ----
setp "$dev.GEOGRAPHIC_COORD.LAT;LONG;ELEV=45;6;200"
expect_state GEOGRAPHIC_COORD 1 5 "site accepted"
setp "$dev.GEOGRAPHIC_COORD.LAT;LONG;ELEV=95;6;200"
expect_state GEOGRAPHIC_COORD 3 5 "a site beyond the pole is refused"
[ "$(getv GEOGRAPHIC_COORD.LAT | cut -d= -f2 | cut -d. -f1)" = 45 ] && pass "the refused site changed nothing" || fail "site changed: $(getv GEOGRAPHIC_COORD.LAT)"
setp "$dev.GEOGRAPHIC_COORD.LAT;LONG;ELEV=45;6;200"
setp -x "$dev.TIME_UTC.UTC;OFFSET=$(date -u +%Y-%m-%dT%H:%M:%S);0"
expect_state TIME_UTC 1 5 "time accepted"
expect_state GUIDE_RATE 1 5 "guide rate published ($(getv GUIDE_RATE.GUIDE_RATE_WE) $(getv GUIDE_RATE.GUIDE_RATE_NS))"

# ---- Position published at every poll and held while tracking ----
ra1=$(getv EQUATORIAL_EOD_COORD.RA | cut -d= -f2)
updates=$(python3 "$(dirname "$0")/count_updates.py" "$dev" EQUATORIAL_EOD_COORD 4)
ra2=$(getv EQUATORIAL_EOD_COORD.RA | cut -d= -f2)
[ "$updates" -ge 3 ] && pass "position published at every poll ($updates updates in 4 s, POLLING_PERIOD 1000 ms)" \
  || fail "position published $updates times in 4 s"
near "$ra1" "$ra2" 0.001 h && pass "RA held while tracking ($ra1, $ra2)" || fail "RA drifts while tracking: $ra1 -> $ra2"

# ---- GoTo east and west of the meridian, and across it: the pier side right after ----
target=$(goto_ha 2 30)
expect_state EQUATORIAL_EOD_COORD 2 5 "GoTo east of the meridian under way"
# Answer times of a property while the mount slews.
worst=0
for _ in $(seq 10); do
  t0=$(date +%s%N); indi_getprop -t 5 "$dev.TELESCOPE_PIER_SIDE.PIER_WEST" >/dev/null 2>&1; t1=$(date +%s%N)
  ms=$(( (t1 - t0) / 1000000 )); [ "$ms" -gt "$worst" ] && worst=$ms
done
echo "figure: worst TELESCOPE_PIER_SIDE answer during a slew: ${worst} ms (10 indi_getprop runs, each a new client connection)"
expect_state EQUATORIAL_EOD_COORD 1 240 "GoTo east ends tracking"
near "$(getv EQUATORIAL_EOD_COORD.RA | cut -d= -f2)" "$target" 0.01 h && near "$(getv EQUATORIAL_EOD_COORD.DEC | cut -d= -f2)" 30 0.1 \
  && pass "GoTo east landed on its target" || fail "GoTo east landed at $(getv EQUATORIAL_EOD_COORD.RA) $(getv EQUATORIAL_EOD_COORD.DEC), target $target 30"
east_side=$(getv TELESCOPE_PIER_SIDE.PIER_WEST | cut -d= -f2)
target=$(goto_ha -2 30)
expect_state EQUATORIAL_EOD_COORD 1 240 "GoTo west across the meridian ends"
west_side=$(getv TELESCOPE_PIER_SIDE.PIER_WEST | cut -d= -f2)
near "$(getv EQUATORIAL_EOD_COORD.RA | cut -d= -f2)" "$target" 0.01 h && pass "GoTo west landed on its target" || fail "GoTo west landed at $(getv EQUATORIAL_EOD_COORD.RA) $(getv EQUATORIAL_EOD_COORD.DEC), target $target 30"
[ "$east_side" != "$west_side" ] && pass "pier side flipped across the meridian (PIER_WEST $east_side -> $west_side)" \
  || fail "pier side did not change across the meridian (PIER_WEST $east_side -> $west_side)"

# ---- Bad coordinates: Alert, nothing moves ----
polls_before=$(grep -c "'p'\|'m'" "$work/transcript")
setp "$dev.EQUATORIAL_EOD_COORD.RA;DEC=3;95"
expect_state EQUATORIAL_EOD_COORD 3 5 "a declination beyond 90° is refused"
sleep 1
[ "$(grep -c "'p'\|'m'" "$work/transcript")" = "$polls_before" ] && pass "nothing moved on the refused GoTo" || fail "a move was sent for a refused GoTo"

# ---- Sync ----
ra=$(getv EQUATORIAL_EOD_COORD.RA | cut -d= -f2)
sync_ra=$(python3 -c "print(($ra + 0.1) % 24)")
setp "$dev.ON_COORD_SET.SYNC=On"
setp "$dev.EQUATORIAL_EOD_COORD.RA;DEC=$sync_ra;30.5"
expect_state EQUATORIAL_EOD_COORD 1 10 "sync accepted"
sleep 2
near "$(getv EQUATORIAL_EOD_COORD.RA | cut -d= -f2)" "$sync_ra" 0.005 h && near "$(getv EQUATORIAL_EOD_COORD.DEC | cut -d= -f2)" 30.5 0.05 \
  && pass "position after the sync" || fail "position after the sync: $(getv EQUATORIAL_EOD_COORD.RA) $(getv EQUATORIAL_EOD_COORD.DEC)"

# ---- Abort during a slew: both axes stop ----
goto_ha 3 -20 >/dev/null
sleep 2
setp "$dev.TELESCOPE_ABORT_MOTION.ABORT=On"
expect_state TELESCOPE_ABORT_MOTION 1 15 "abort answered"
waitfor 15 "\"$dev.EQUATORIAL_EOD_COORD._STATE\"!=2" && sleep 2
ra1=$(getv EQUATORIAL_EOD_COORD.RA | cut -d= -f2); de1=$(getv EQUATORIAL_EOD_COORD.DEC | cut -d= -f2)
sleep 3
ra2=$(getv EQUATORIAL_EOD_COORD.RA | cut -d= -f2); de2=$(getv EQUATORIAL_EOD_COORD.DEC | cut -d= -f2)
near "$ra1" "$ra2" 0.001 h && near "$de1" "$de2" 0.01 && pass "both axes stopped after the abort ($ra1 $de1)" \
  || fail "still moving after the abort: $ra1 $de1 -> $ra2 $de2"

# ---- Timed guides, their length measured on the transcript ----
for spec in "TELESCOPE_TIMED_GUIDE_NS TIMED_GUIDE_N E1" "TELESCOPE_TIMED_GUIDE_NS TIMED_GUIDE_S E1" \
            "TELESCOPE_TIMED_GUIDE_WE TIMED_GUIDE_E E0" "TELESCOPE_TIMED_GUIDE_WE TIMED_GUIDE_W E0"; do
  set -- $spec
  lines=$(wc -l <"$work/transcript")
  python3 "$(dirname "$0")/watch_states.py" "$dev" "$1" 3 >"$work/states" &
  watcher=$!
  sleep 0.3
  setp "$dev.$1.$2=400"
  wait "$watcher"
  # Busy while the pulse runs, then libindi's GuideComplete (Idle in 1.9, Ok in 2.x).
  seen=$(tr '\n' ' ' <"$work/states")
  [[ "$seen" =~ Busy\ (Idle|Ok) ]] && pass "guide $2 400 ms: Busy then complete ($seen)" || fail "guide $2 states: $seen"
  tail -n +"$((lines + 1))" "$work/transcript" | python3 -c "
import sys
start = stop = None
for line in sys.stdin:
    f = line.split()
    if len(f) < 4 or f[1] != '>' or f[2] != '$3': continue
    if f[-1] in (\"['D']\", \"['Q']\") and start is None: start = float(f[0])
    elif f[-1] == \"['S']\" and start is not None and stop is None: stop = float(f[0])
if start is None or stop is None: print('no pulse on the wire'); sys.exit(1)
ms = (stop - start) * 1000
print('figure: guide $2 400 ms lasted %.1f ms between the start and stop frames (error %+.1f ms)' % (ms, ms - 400))
sys.exit(0 if abs(ms - 400) <= 10 else 1)" && pass "guide $2 length" || fail "guide $2 length"
done
setp "$dev.TELESCOPE_TIMED_GUIDE_NS.TIMED_GUIDE_N=-5"
expect_state TELESCOPE_TIMED_GUIDE_NS 3 5 "a negative guide length is refused"

# ---- A silent line during a slew ----
goto_ha 1 10 >/dev/null
sleep 1
kill -STOP "$sim_pid"
t0=$(date +%s%N)
if waitfor 30 "\"$dev.EQUATORIAL_EOD_COORD._STATE\"==3"; then
  echo "figure: Alert $(( ($(date +%s%N) - t0) / 1000000 )) ms after the line went silent"
  pass "silent line reported as Alert"
else
  fail "no Alert on a silent line"
fi
worst=0
for _ in $(seq 5); do
  t0=$(date +%s%N); indi_getprop -t 5 "$dev.TELESCOPE_PARK.PARK" >/dev/null 2>&1 || fail "no answer during the outage"; t1=$(date +%s%N)
  ms=$(( (t1 - t0) / 1000000 )); [ "$ms" -gt "$worst" ] && worst=$ms
done
echo "figure: worst TELESCOPE_PARK answer during the outage: ${worst} ms"
kill -CONT "$sim_pid"
sleep 3
setp "$dev.CONNECTION.DISCONNECT=On"
waitfor 30 "\"$dev.CONNECTION.DISCONNECT\"==1"
sleep 2
if connect && waitfor 20 "\"$dev.EQUATORIAL_EOD_COORD._STATE\"!=3"; then pass "reconnect after the outage"; else fail "reconnect after the outage"; fi

# ---- Park, restart the driver, unpark ----
setp "$dev.TELESCOPE_PARK.PARK=On"
if waitfor 300 "\"$dev.TELESCOPE_PARK._STATE\"==1 && \"$dev.TELESCOPE_PARK.PARK\"==1"; then pass "parked"; else fail "park (state $(state TELESCOPE_PARK))"; fi
setp "$dev.VEXA_BACKLASH.VALUE=33"
setp "$dev.CONFIG_PROCESS.CONFIG_SAVE=On"
setp "$dev.CONNECTION.DISCONNECT=On"
sleep 2
stop_server
start_server
[ "$(getv VEXA_BACKLASH.VALUE | cut -d= -f2 | cut -d. -f1)" = 33 ] && pass "configuration back after a restart" || fail "configuration after a restart: $(getv VEXA_BACKLASH.VALUE)"
[ "$(getv VEXA_GERMAN_SIDE.TUBE_WEST | cut -d= -f2)" = On ] && pass "German side back after a restart" || fail "German side after a restart"
if connect; then pass "reconnect after the restart"; else fail "reconnect after the restart"; fi
[ "$(getv TELESCOPE_PARK.PARK | cut -d= -f2)" = On ] && pass "still parked after the restart" || fail "not parked after the restart"
setp "$dev.TELESCOPE_PARK.UNPARK=On"
if waitfor 30 "\"$dev.TELESCOPE_PARK._STATE\"==1 && \"$dev.TELESCOPE_PARK.UNPARK\"==1"; then pass "unparked"; else fail "unpark"; fi

echo "indi driver test: $failures failure(s)"
[ "$failures" -eq 0 ]
