#!/usr/bin/env bash
# The INDI driver end to end, as INDI clients drive it: vexa-sim on a pseudo-terminal, indiserver
# with indi_vexa_telescope in a network namespace of the test's own (loopback only: indiserver
# listens on every address), driven with INDI's indi_setprop, indi_getprop and indi_eval. Each
# property's state is checked with indi_eval, since indi_setprop answers 0 even when the driver
# refuses. Waits are on states, each with a bound. Prints its figures (answer times, pulse
# lengths) and, last, its pass and failure counts and its duration.
# Usage: indi_driver_test.sh BUILD_DIR [DRIVER_PROGRAM]
set -uo pipefail
# The end-to-end helpers: the simulator state of a fast slewing controller.
source "$(cd "$(dirname "$0")/../e2e" && pwd)/lib.sh"

build=$(cd "${1:?build tree}" && pwd)
driver=${2:-$build/indi/indi_vexa_telescope}
if [ -z "${VEXA_INDI_NETNS:-}" ]; then
  exec unshare -n env VEXA_INDI_NETNS=1 bash "$0" "$@"
fi
ip link set lo up

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/vexa-indi.XXXXXX)
export HOME=$work
# indiserver starts the driver by its name, from the PATH.
mkdir -p "$work/bin"
ln -s "$driver" "$work/bin/indi_vexa_telescope"
export PATH="$work/bin:$PATH"
# Leak reports of the driver under AddressSanitizer would be libindi's process-long allocations.
export ASAN_OPTIONS=detect_leaks=0
dev="VEXA II"
failures=0 passes=0 started=$(date +%s) worst_answers=""
sim_pid= server_pid=

cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$sim_pid" ] && { kill -CONT "$sim_pid"; kill "$sim_pid"; wait "$sim_pid"; } 2>/dev/null
  if [ "$failures" -eq 0 ]; then rm -rf "$work"; else echo "files kept in $work"; fi
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }
check() {  # what, command...: passes when the command succeeds
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

setp() { indi_setprop -t 5 "$@" >/dev/null 2>&1; }
getv() { indi_getprop -t 5 -1 "$dev.$1" 2>/dev/null | cut -d= -f2; }
raw() { python3 "$here/send_raw.py" "$dev" "$@"; }
# waitfor SECONDS EXPRESSION: true when the expression holds within the time (indi_eval's own
# time-out starts again at every message the server sends).
waitfor() { timeout "$1" indi_eval -t "$1" -w "$2" >/dev/null 2>&1; }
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
lines() { wc -l <"$work/transcript"; }
frames() { python3 "$here/transcript.py" frames "$work/transcript" "$1" "$2" "$3"; }  # from, address, letters
ra_dec() { echo "$(getv EQUATORIAL_EOD_COORD.RA) $(getv EQUATORIAL_EOD_COORD.DEC)"; }

# Answer times: a client sets POLLING_PERIOD to its value again and again during a phase.
answers_start() { python3 "$here/answer_times.py" "$dev" 1000 600 >"$work/answers.${1// /_}" & answers_pid=$!; sleep 0.3; }
answers_stop() {  # phase name
  sleep 0.5  # one request at least, however short the phase
  kill -TERM "$answers_pid" 2>/dev/null; wait "$answers_pid" 2>/dev/null
  read -r count worst median unanswered <"$work/answers.${1// /_}"
  echo "figure: property answers during $1: $count requests, worst $worst ms, median $median ms, $unanswered unanswered"
  worst_answers="$worst_answers $worst"
  [ "${unanswered:-1}" -eq 0 ] && [ "${count:-0}" -gt 0 ] && pass "every property request answered during $1" \
    || fail "property requests unanswered during $1 ($count answered, $unanswered not)"
}

# A controller with a fast slewing speed (100 000 steps/s, 7.8°/s, accelerating at 80 000
# steps/s²), so that the GoTos of the test take seconds rather than minutes.
e2e_fast_slew_state "$work/sim.state" 200
start_sim() {
  "$build/vexa-sim" --pty --state "$work/sim.state" --transcript "$work/transcript" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
  pty=$(head -n1 "$work/sim.out")
}
start_server() {
  indiserver ${VEXA_INDI_SERVER_VERBOSE:-} -p 7624 indi_vexa_telescope >>"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do indi_getprop -t 1 "$dev.CONNECTION.*" >/dev/null 2>&1 && return; sleep 0.1; done
  fail "indiserver did not list the driver"
}
stop_server() { kill "$server_pid"; wait "$server_pid" 2>/dev/null; server_pid=; }
connect() {
  setp "$dev.DEVICE_PORT.PORT=$pty"
  setp "$dev.CONNECTION.CONNECT=On"
  waitfor 60 "\"$dev.CONNECTION._STATE\"==1 && \"$dev.CONNECTION.CONNECT\"==1" || return 1
  # As INDI clients do once connected: the site (the property exists only then).
  setp "$dev.GEOGRAPHIC_COORD.LAT;LONG;ELEV=45;6;200"
  waitfor 5 "\"$dev.GEOGRAPHIC_COORD._STATE\"==1"
}
disconnect() { setp "$dev.CONNECTION.DISCONNECT=On"; waitfor 30 "\"$dev.CONNECTION.DISCONNECT\"==1"; }
# goto_ha HOURS DEC [MODE]: a GoTo (ON_COORD_SET TRACK, or MODE) at the hour angle -HOURS (east
# of the meridian when positive); prints the target's right ascension.
goto_ha() {
  local ra; ra=$(python3 -c "print(($(lst 6) + $1) % 24)")
  setp "$dev.ON_COORD_SET.${3:-TRACK}=On"
  setp "$dev.EQUATORIAL_EOD_COORD.RA;DEC=$ra;$2"
  echo "$ra"
}
slew_ends() { waitfor "${1:-90}" "\"$dev.EQUATORIAL_EOD_COORD._STATE\"!=2"; }
# Still: the position does not change over two seconds (besides tracking).
held() {
  local a b; a=$(ra_dec); sleep 2; b=$(ra_dec)
  echo "   position $a, 2 s later $b"
  near "${a% *}" "${b% *}" 0.001 h && near "${a#* }" "${b#* }" 0.005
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
answers_start connection
if connect; then pass "connect and firmware check on $pty"; else fail "connect"; exit 1; fi
answers_stop connection
grep -q "'V'" "$work/transcript" && pass "the firmware version was read on the wire" || fail "no version request on the wire"
expect_state VEXA_FIRMWARE 1 5 "firmware versions published"
check "firmware version of both controllers ($(getv VEXA_FIRMWARE.RA), $(getv VEXA_FIRMWARE.DEC))" \
  test "$(getv VEXA_FIRMWARE.RA)|$(getv VEXA_FIRMWARE.DEC)" = "VEXAII V2.7.1|VEXAII V2.7.1"
waitfor 5 "\"$dev.VEXA_STATUS._STATE\"==1"
check "controller status published (RA motor $(getv VEXA_STATUS.RA_RATE) steps/s, $(getv VEXA_STATUS.PARK), line $(getv VEXA_STATUS.LINE))" \
  near "$(getv VEXA_STATUS.RA_RATE)" 53.479 0.01

# ---- Site and time ----
expect_state GEOGRAPHIC_COORD 1 5 "site accepted"
setp "$dev.GEOGRAPHIC_COORD.LAT;LONG;ELEV=95;6;200"
expect_state GEOGRAPHIC_COORD 3 5 "a site beyond the pole is refused"
check "the refused site changed nothing" test "$(getv GEOGRAPHIC_COORD.LAT | cut -d. -f1)" = 45
setp "$dev.GEOGRAPHIC_COORD.LAT;LONG;ELEV=45;6;200"
setp -x "$dev.TIME_UTC.UTC;OFFSET=$(date -u +%Y-%m-%dT%H:%M:%S);0"
expect_state TIME_UTC 1 5 "time accepted"
expect_state GUIDE_RATE 1 5 "guide rate published ($(getv GUIDE_RATE.GUIDE_RATE_WE) $(getv GUIDE_RATE.GUIDE_RATE_NS))"

# ---- Position published at every poll and held while tracking ----
ra1=$(getv EQUATORIAL_EOD_COORD.RA)
updates=$(python3 "$here/count_updates.py" "$dev" EQUATORIAL_EOD_COORD 3)
ra2=$(getv EQUATORIAL_EOD_COORD.RA)
check "position published at every poll ($updates updates in 3 s, POLLING_PERIOD 1000 ms)" test "$updates" -ge 2
check "RA held while tracking ($ra1, $ra2)" near "$ra1" "$ra2" 0.001 h

# ---- GoTo east and west of the meridian, and across it: the pier side right after ----
answers_start slew
target=$(goto_ha 2 30)
expect_state EQUATORIAL_EOD_COORD 2 5 "GoTo east of the meridian under way"
slew_ends
answers_stop slew
expect_state EQUATORIAL_EOD_COORD 1 5 "GoTo east ends tracking (the client that ordered it has left)"
check "GoTo east landed on its target ($(ra_dec), target $target 30)" \
  eval 'near "$(getv EQUATORIAL_EOD_COORD.RA)" "$target" 0.002 h && near "$(getv EQUATORIAL_EOD_COORD.DEC)" 30 0.02'
east_side=$(getv TELESCOPE_PIER_SIDE.PIER_WEST)
target=$(goto_ha -2 30)
slew_ends && expect_state EQUATORIAL_EOD_COORD 1 5 "GoTo west across the meridian ends"
west_side=$(getv TELESCOPE_PIER_SIDE.PIER_WEST)
check "GoTo west landed on its target ($(ra_dec), target $target 30)" \
  eval 'near "$(getv EQUATORIAL_EOD_COORD.RA)" "$target" 0.002 h && near "$(getv EQUATORIAL_EOD_COORD.DEC)" 30 0.02'
check "pier side flipped across the meridian (PIER_WEST $east_side -> $west_side)" test "$east_side|$west_side" = "On|Off"

# ---- Bad input: Alert with a message, nothing changes, nothing moves ----
from=$(lines)
ra_before=$(getv EQUATORIAL_EOD_COORD.RA)
# refused PROPERTY WHAT COMMAND...: the property goes to Alert on the server's stream (the
# position's state comes back at the next poll, so a later look could miss it).
# watch_begin PROP SECONDS: watches PROP's states into $work/states in the background ($watcher),
# and returns once the watch has the property's first state (at most 5 s), so that no state of
# the order that follows is missed.
watch_begin() {
  rm -f "$work/watching"
  WATCH_READY="$work/watching" python3 "$here/watch_states.py" "$dev" "$1" "$2" >"$work/states" &
  watcher=$!
  local tries=0
  while [ ! -e "$work/watching" ] && [ $tries -lt 50 ]; do sleep 0.1; tries=$((tries + 1)); done
}
refused() {
  local prop=$1 what=$2; shift 2
  watch_begin "$prop" 15
  local watcher=$watcher
  "$@"
  sleep 1
  kill -TERM "$watcher"
  wait "$watcher"
  if grep -q Alert "$work/states"; then pass "$what"; else fail "$what (states: $(tr '\n' ' ' <"$work/states"))"; fi
}
# Sent as written (indi_setprop may hold back a value beyond the property's range itself).
for bad in "RA=3 DEC=95" "RA=25 DEC=10" "RA=3 DEC=-90.5"; do
  refused EQUATORIAL_EOD_COORD "coordinates refused: $bad" raw EQUATORIAL_EOD_COORD number $bad
done
refused EQUATORIAL_EOD_COORD "a right ascension that is not a number is refused" raw EQUATORIAL_EOD_COORD number RA=abc DEC=30
for bad in "TELESCOPE_TIMED_GUIDE_NS.TIMED_GUIDE_N=-5" "TELESCOPE_TIMED_GUIDE_WE.TIMED_GUIDE_W=100000"; do
  setp "$dev.$bad"
  expect_state "${bad%%.*}" 3 5 "guide length refused: $bad"
done
park_before="$(getv TELESCOPE_PARK_POSITION.PARK_HA) $(getv TELESCOPE_PARK_POSITION.PARK_DEC)"
setp "$dev.TELESCOPE_PARK_POSITION.PARK_HA;PARK_DEC=13;95"
expect_state TELESCOPE_PARK_POSITION 3 5 "a park position beyond the limits is refused"
check "the refused park position changed nothing ($park_before)" \
  test "$(getv TELESCOPE_PARK_POSITION.PARK_HA) $(getv TELESCOPE_PARK_POSITION.PARK_DEC)" = "$park_before"
raw VEXA_FLIPS switch SOMETIMES=On
expect_state VEXA_FLIPS 3 5 "an unknown switch is refused"
sleep 1
check "nothing moved on the refused orders" test -z "$(frames "$from" E0 'pXWGFDQ'; frames "$from" E1 'pXWGFDQ')"
check "the position did not change ($ra_before, $(getv EQUATORIAL_EOD_COORD.RA))" near "$ra_before" "$(getv EQUATORIAL_EOD_COORD.RA)" 0.001 h

# ---- Sync: the synced position is published at once, never the mount's own coordinates ----
ra=$(getv EQUATORIAL_EOD_COORD.RA)
sync_ra=$(python3 -c "print(($ra + 0.1) % 24)")
setp "$dev.ON_COORD_SET.SYNC=On"
python3 "$here/count_updates.py" "$dev" EQUATORIAL_EOD_COORD 3 7624 "$work/sync.stream" >/dev/null &
watcher=$!
sleep 0.3
setp "$dev.EQUATORIAL_EOD_COORD.RA;DEC=$sync_ra;30.5"
expect_state EQUATORIAL_EOD_COORD 1 5 "sync accepted"
wait "$watcher"
check "position after the sync ($(ra_dec))" \
  eval 'near "$(getv EQUATORIAL_EOD_COORD.RA)" "$sync_ra" 0.002 h && near "$(getv EQUATORIAL_EOD_COORD.DEC)" 30.5 0.02'
check "every position published after the sync is the synced one" python3 -c "
import re, sys
values = re.findall(r'name=.RA.[^>]*>\s*([-0-9.e]+)\s*<.*?name=.DEC.[^>]*>\s*([-0-9.e]+)\s*<', open('$work/sync.stream').read(), re.S)
after = [(float(r), float(d)) for r, d in values][-2:]
sys.exit(0 if after and all(abs(d - 30.5) < 0.02 and min(abs(r - $sync_ra), 24 - abs(r - $sync_ra)) < 0.002 for r, d in after) else 1)"

# ---- Abort during a slew: both axes stop ----
goto_ha 4 -30 >/dev/null
waitfor 5 "\"$dev.EQUATORIAL_EOD_COORD._STATE\"==2" && sleep 1
setp "$dev.TELESCOPE_ABORT_MOTION.ABORT=On"
expect_state TELESCOPE_ABORT_MOTION 1 10 "abort answered"
slew_ends 10
sleep 1.5  # the axes decelerate to rest
check "both axes stopped after the abort" held

# ---- Moves at each slew rate, each speed code on the wire ----
for spec in "SLEW_GUIDE DQ" "SLEW_CENTERING GF" "SLEW_MAX XW"; do
  set -- $spec
  setp "$dev.TELESCOPE_SLEW_RATE.$1=On"
  for move in "TELESCOPE_MOTION_NS MOTION_NORTH E1" "TELESCOPE_MOTION_WE MOTION_WEST E0"; do
    set -- $spec $move
    from=$(lines)
    setp "$dev.$3.$4=On"
    sleep 1
    setp "$dev.$3.$4=Off"
    sleep 0.5
    sent=$(frames "$from" "$5" "$2" | cut -c1 | sort -u | tr -d '\n')
    check "$4 at $1: speed code frame '$sent' to $5" test -n "$sent"
  done
done
sleep 1.5
check "the moves stopped" held

# ---- Tracking modes, each with its rate frame to the RA controller ----
# The sidereal rate of the simulated controller: 625000 / 11686.8 steps/s.
expected_frames=$(python3 -c "
import math
def encode(f):
    x = 625000.0 / f; whole = math.trunc(abs(x)); tenths = round((abs(x) - whole) * 10)
    if tenths >= 10: whole, tenths = whole + 1, 0
    return 'R %02X %02X %02X %02X' % ((whole >> 8) & 0xFF, whole & 0xFF, tenths, 1 if x > 0 else 0)
sidereal = 625000 / 11686.8
a = (15.0 - 15.041067) * 3600 / 206264.80624709636
k = 0.26251644661165346
print(encode(round(sidereal * 0.99726222222222222222)), encode(round(sidereal * 0.9662)), encode(sidereal * (k + a) / k), sep='|')")
IFS='|' read -r solar_frame lunar_frame custom_frame <<<"$expected_frames"
setp "$dev.TELESCOPE_TRACK_RATE.TRACK_RATE_RA;TRACK_RATE_DE=15.0;0"
for spec in "TRACK_SOLAR R|$solar_frame" "TRACK_LUNAR R|$lunar_frame" "TRACK_CUSTOM R|$custom_frame" "TRACK_SIDEREAL N|N 00 00 00 00" "TRACK_KING R|R"; do
  mode=${spec%% *}; rest=${spec#* }; letters=${rest%%|*}; want=${rest#*|}
  from=$(lines)
  setp "$dev.TELESCOPE_TRACK_MODE.$mode=On"
  waitfor 5 "\"$dev.TELESCOPE_TRACK_MODE._STATE\"==1"
  [ "$mode" = TRACK_KING ] && sleep 2.5  # King's rate goes out at the next polls
  sent=$(frames "$from" E0 "$letters" | tail -n1)
  check "$mode: last rate frame to the RA controller '$sent' (wanted '$want')" eval '[[ "$sent" == "$want"* ]]'
done
setp "$dev.TELESCOPE_TRACK_MODE.TRACK_SIDEREAL=On"
waitfor 5 "\"$dev.TELESCOPE_TRACK_MODE._STATE\"==1"

# ---- Timed guides N/S/E/W, their length measured on the transcript, their sense in the sky ----
# The tube is east of the pier here (after the flip): north is the negative DEC code.
for spec in "TELESCOPE_TIMED_GUIDE_NS TIMED_GUIDE_N E1 D 1" "TELESCOPE_TIMED_GUIDE_NS TIMED_GUIDE_S E1 Q -1" \
            "TELESCOPE_TIMED_GUIDE_WE TIMED_GUIDE_E E0 Q 0" "TELESCOPE_TIMED_GUIDE_WE TIMED_GUIDE_W E0 D 0"; do
  read -r prop element address letter sense <<<"$spec"
  from=$(lines)
  dec0=$(getv EQUATORIAL_EOD_COORD.DEC)
  watch_begin "$prop" 3
  setp "$dev.$prop.$element=1500"
  wait "$watcher"
  # Busy while the pulse runs, then libindi's GuideComplete (Idle in 1.9, Ok in 2.x).
  seen=$(tr '\n' ' ' <"$work/states")
  check "guide $element 1500 ms: Busy then complete ($seen)" eval '[[ "$seen" =~ Busy\ (Idle|Ok) ]]'
  length=$(python3 "$here/transcript.py" pulse "$work/transcript" "$from" "$address" 1500 25)
  check "guide $element 1500 ms on the wire: $length" test $? -eq 0
  first=$(frames "$from" "$address" DQ | head -n1 | cut -c1)
  check "guide $element started with '$first' to $address (wanted '$letter')" test "$first" = "$letter"
  if [ "$sense" != 0 ]; then
    sleep 1.2  # the next poll
    dec1=$(getv EQUATORIAL_EOD_COORD.DEC)
    check "guide $element moved the declination its way in the sky ($dec0 -> $dec1)" \
      python3 -c "import sys; sys.exit(0 if ($dec1 - $dec0) * $sense > 0.002 else 1)"
  fi
done

# ---- A silent line during a slew: Alert within the bound, no freeze, reconnect ----
goto_ha -4 -20 >/dev/null
waitfor 5 "\"$dev.EQUATORIAL_EOD_COORD._STATE\"==2"
answers_start outage
kill -STOP "$sim_pid"
t0=$(date +%s%N)
if waitfor 30 "\"$dev.EQUATORIAL_EOD_COORD._STATE\"==3"; then
  echo "figure: Alert $(( ($(date +%s%N) - t0) / 1000000 )) ms after the line went silent"
  pass "silent line reported as Alert"
else
  fail "no Alert on a silent line"
fi
answers_stop outage
kill -CONT "$sim_pid"
sleep 1
disconnect
if connect && waitfor 20 "\"$dev.EQUATORIAL_EOD_COORD._STATE\"!=3"; then pass "reconnect after the outage"; else fail "reconnect after the outage"; fi
slew_ends

# ---- Park, restart the driver, unpark ----
answers_start park
setp "$dev.TELESCOPE_PARK.PARK=On"
if waitfor 120 "\"$dev.TELESCOPE_PARK._STATE\"==1 && \"$dev.TELESCOPE_PARK.PARK\"==1"; then pass "parked"; else fail "park (state $(state TELESCOPE_PARK))"; fi
answers_stop park
check "parked at the park position, the pole ($(ra_dec))" near "$(getv EQUATORIAL_EOD_COORD.DEC)" 90 0.02
check "tracking shows off while parked" test "$(getv TELESCOPE_TRACK_STATE.TRACK_OFF)" = On
setp "$dev.VEXA_BACKLASH.VALUE=33"
setp "$dev.VEXA_BACKLASH_DEC.ZENITH=On"
expect_state VEXA_BACKLASH_DEC 1 5 "DEC backlash mode saved"
setp "$dev.CONFIG_PROCESS.CONFIG_SAVE=On"
disconnect
stop_server
start_server
check "configuration back after a restart" test "$(getv VEXA_BACKLASH.VALUE | cut -d. -f1)" = 33
check "German side back after a restart" test "$(getv VEXA_GERMAN_SIDE.TUBE_WEST)" = On
check "DEC backlash mode back after a restart" test "$(getv VEXA_BACKLASH_DEC.ZENITH)" = On
if connect; then pass "reconnect after the restart"; else fail "reconnect after the restart"; fi
check "still parked after the restart" test "$(getv TELESCOPE_PARK.PARK)" = On
refused EQUATORIAL_EOD_COORD "a GoTo while parked is refused" setp "$dev.EQUATORIAL_EOD_COORD.RA;DEC=3;10"
setp "$dev.TELESCOPE_PARK.UNPARK=On"
if waitfor 30 "\"$dev.TELESCOPE_PARK._STATE\"==1 && \"$dev.TELESCOPE_PARK.UNPARK\"==1"; then pass "unparked"; else fail "unpark"; fi
if waitfor 5 "\"$dev.TELESCOPE_TRACK_STATE.TRACK_ON\"==1"; then pass "tracking shows on after the unpark"; else fail "tracking shows on after the unpark"; fi

# ---- A connection on a silent line: Busy, every property answers, a disconnection cancels it ----
disconnect
kill -STOP "$sim_pid"
answers_start "a connection on a silent line"
setp "$dev.CONNECTION.CONNECT=On"
expect_state CONNECTION 2 5 "connection on a silent line under way (Busy)"
sleep 4
setp "$dev.CONNECTION.DISCONNECT=On"
expect_state CONNECTION 0 5 "a disconnection cancels the connection under way"
answers_stop "a connection on a silent line"
kill -CONT "$sim_pid"
if connect; then pass "connection after the cancelled one"; else fail "connection after the cancelled one"; fi

# ---- A fresh connection (no GoTo since): its track modes and guides reach the controller ----
# track_mode MODE LETTERS WANTED: the mode set, its last frame to the RA controller checked.
track_mode() {
  local from sent want=$3; from=$(lines)
  setp "$dev.TELESCOPE_TRACK_MODE.$1=On"
  waitfor 5 "\"$dev.TELESCOPE_TRACK_MODE._STATE\"==1"
  sent=$(frames "$from" E0 "$2" | tail -n1)
  check "$1 after a fresh connection: last rate frame to the RA controller '$sent' (wanted '$want')" eval '[[ "$sent" == "$want"* ]]'
}
track_mode TRACK_SOLAR R "$solar_frame"
track_mode TRACK_SIDEREAL N "N 00 00 00 00"
watch_begin TELESCOPE_TIMED_GUIDE_WE 3
setp "$dev.TELESCOPE_TIMED_GUIDE_WE.TIMED_GUIDE_W=500"
wait "$watcher"
seen=$(tr '\n' ' ' <"$work/states")
check "a guide pulse after a reconnection completes ($seen)" eval '[[ "$seen" =~ Busy\ (Idle|Ok) ]]'

# ---- Tracking off: the RA rate stopped without the controller's halt (its park flag) ----
from=$(lines)
setp "$dev.TELESCOPE_TRACK_STATE.TRACK_OFF=On"
waitfor 5 "\"$dev.TELESCOPE_TRACK_STATE.TRACK_OFF\"==1"
sleep 1
check "tracking off: a zero rate to the RA controller ($(frames "$from" E0 RPN | tr '\n' ','))" \
  test "$(frames "$from" E0 RPN)" = "R 00 00 00 00"
ra_off=$(getv EQUATORIAL_EOD_COORD.RA)
sleep 3
check "tracking off: the mount stands, its RA drifts with the sky ($ra_off -> $(getv EQUATORIAL_EOD_COORD.RA))" \
  eval '! near "$ra_off" "$(getv EQUATORIAL_EOD_COORD.RA)" 0.0004 h'
check "tracking off: the controller is not parked ($(getv VEXA_STATUS.PARK))" test "$(getv VEXA_STATUS.PARK)" = "not parked"
disconnect
if connect; then pass "reconnect with tracking off"; else fail "reconnect with tracking off"; fi
check "after the reconnection the mount is not parked" test "$(getv TELESCOPE_PARK.UNPARK)" = On
waitfor 5 "\"$dev.TELESCOPE_TRACK_STATE.TRACK_OFF\"==1"
check "after the reconnection tracking shows off" test "$(getv TELESCOPE_TRACK_STATE.TRACK_OFF)" = On
from=$(lines)
setp "$dev.TELESCOPE_TRACK_STATE.TRACK_ON=On"
waitfor 5 "\"$dev.TELESCOPE_TRACK_STATE.TRACK_ON\"==1"
sleep 1
sent=$(frames "$from" E0 RN | tail -n1)
check "tracking on again: the sidereal rate back ('$sent')" test "$sent" = "N 00 00 00 00"

echo "figure: worst property answer over every phase: $(tr ' ' '\n' <<<"$worst_answers" | sort -g | tail -n1) ms"
echo "indi driver test: $passes passed, $failures failed in $(( $(date +%s) - started )) s"
[ "$failures" -eq 0 ]
