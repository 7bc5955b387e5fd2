#!/usr/bin/env bash
# Tries the driver in KStars/Ekos the way a user drives it, by hand (not part of the test command):
# vexa-sim on a pseudo-terminal, KStars under Xvfb with a home of its own, an Ekos profile with
# the mount "VEXA II", then through KStars' D-Bus interfaces: the German side and the port, connect,
# the firmware, a GoTo east and one west of the meridian (pier side after each), a guide pulse, an
# abort during a slew, tracking off and on, park and unpark. Screenshots of the driver's tabs in
# the INDI control panel and of the Ekos mount tab go to OUT; the figures it reads are printed.
#
# Needs kstars, Xvfb, xdotool, qdbus (qdbus-qt5), dbus-launch (dbus-x11), import (imagemagick)
# and sqlite3. Starting Ekos ends the INDI servers already running on the machine: do not run it
# while the INDI end-to-end test runs.
# Usage: ekos_try.sh BUILD_DIR [OUT]   (OUT: /tmp/ekos by default)
set -uo pipefail
# The end-to-end helpers: the simulator state of a fast slewing controller.
source "$(cd "$(dirname "$0")/../e2e" && pwd)/lib.sh"

build=$(cd "${1:?build tree}" && pwd)
out=${2:-/tmp/ekos}
for p in kstars Xvfb xdotool qdbus dbus-launch import sqlite3; do
  command -v "$p" >/dev/null || { echo "missing: $p"; exit 2; }
done
mkdir -p "$out"
work=$(mktemp -d /tmp/vexa-ekos.XXXXXX)
dev="VEXA II"
display=:$((90 + RANDOM % 9))
xvfb_pid= sim_pid= kstars_pid= dbus_pid=

cleanup() {
  [ -n "$kstars_pid" ] && { qdbus org.kde.kstars /KStars/Ekos stop >/dev/null 2>&1; sleep 2; kill "$kstars_pid"; } 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  [ -n "$dbus_pid" ] && kill "$dbus_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

say() { echo "== $*"; }
shot() { import -display "$display" -window root "$out/$1.png"; echo "   screenshot $out/$1.png"; }
indi() { qdbus org.kde.kstars /KStars/INDI "$@"; }
mount_() { qdbus org.kde.kstars /KStars/Ekos/Mount "$@"; }
# wait_for SECONDS COMMAND...: true once the command succeeds within the time.
wait_for() {
  local end=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do [ $SECONDS -ge $end ] && return 1; sleep 1; done
}
state_is() { [ "$(indi getPropertyState "$dev" "$1")" = "$2" ]; }
slew_over() { [ "$(mount_ status)" != 2 ]; }
frames() { python3 "$(dirname "$0")/transcript.py" frames "$work/transcript" "$1" E0 "$2" | tr '\n' ','; }
lines() { wc -l <"$work/transcript"; }

# ---- The display, the session bus, a home of KStars' own ----
export HOME=$work/home DISPLAY=$display
mkdir -p "$HOME/.config" "$work/drivers" "$work/bin"
Xvfb "$display" -screen 0 1600x1000x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
eval "$(dbus-launch --sh-syntax)"
dbus_pid=$DBUS_SESSION_BUS_PID
# KStars finds the driver by its description file among INDI's, and starts it from the PATH.
cp /usr/share/indi/*.xml "$work/drivers/"
cp "$build/indi/indi_vexa.xml" "$work/drivers/"
ln -s "$build/indi/indi_vexa_telescope" "$work/bin/indi_vexa_telescope"
export PATH="$work/bin:$PATH" ASAN_OPTIONS=detect_leaks=0
cat >"$HOME/.config/kstarsrc" <<EOF
[GUI]
RunStartupWizard=false

[TipOfDay]
RunOnStart=false

[indi]
indiDriversDir=$work/drivers
EOF
printf '[Wallet]\nEnabled=false\n' >"$HOME/.config/kwalletrc"

e2e_fast_slew_state "$work/sim.state" 200
"$build/vexa-sim" --pty --state "$work/sim.state" --transcript "$work/transcript" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
wait_for 5 test -s "$work/sim.out" || { echo "vexa-sim did not start"; exit 1; }
pty=$(head -n1 "$work/sim.out")

start_kstars() {
  kstars >>"$work/kstars.log" 2>&1 &
  kstars_pid=$!
  wait_for 120 qdbus org.kde.kstars /KStars || { echo "KStars did not answer on D-Bus"; exit 1; }
}

# ---- A profile "VEXA" (mount VEXA II, the CCD simulator) in KStars' user database ----
say "KStars once, to create its user database"
start_kstars
sleep 5
qdbus org.kde.kstars /kstars/MainWindow_1/actions/quit trigger >/dev/null 2>&1
wait "$kstars_pid" 2>/dev/null
db=$HOME/.local/share/kstars/userdb.sqlite
sqlite3 "$db" "insert into profile (name, autoconnect, guidertype, portselector) values ('VEXA', 0, 0, 0)"
id=$(sqlite3 "$db" "select id from profile where name='VEXA'")
sqlite3 "$db" "insert into driver (label, role, profile) values ('VEXA II', 'Mount', $id)" \
  "insert into driver (label, role, profile) values ('CCD Simulator', 'CCD', $id)"

say "KStars and Ekos with the profile VEXA"
start_kstars
qdbus org.kde.kstars /kstars/MainWindow_1/actions/ekos trigger >/dev/null
wait_for 30 qdbus org.kde.kstars /KStars/Ekos || { echo "no Ekos on D-Bus"; exit 1; }
qdbus org.kde.kstars /KStars/Ekos setProfile VEXA >/dev/null
qdbus org.kde.kstars /KStars/Ekos start
wait_for 60 eval 'indi getDevices | grep -qx "$dev"' || { echo "Ekos did not start the driver"; exit 1; }
echo "   devices: $(indi getDevices | tr '\n' ' ')"
sleep 3
# Ekos' first start shows its optical trains; the try needs none of it.
for w in $(xdotool search --onlyvisible --name "Optical Train" 2>/dev/null); do xdotool windowunmap "$w"; done

say "German mount, tube west at connection, flips allowed, port $pty; connect"
sw() {  # property, the element to turn on, the others
  local prop=$1 on=$2; shift 2
  indi setSwitch "$dev" "$prop" "$on" On >/dev/null
  for e in "$@"; do indi setSwitch "$dev" "$prop" "$e" Off >/dev/null; done
  indi sendProperty "$dev" "$prop" >/dev/null
}
sw VEXA_MOUNT_TYPE GERMAN FORK NO_CROSSING
sw VEXA_GERMAN_SIDE TUBE_WEST UNKNOWN TUBE_EAST
sw VEXA_FLIPS ALLOWED FORBIDDEN
indi setText "$dev" DEVICE_PORT PORT "$pty" >/dev/null
indi sendProperty "$dev" DEVICE_PORT >/dev/null
sleep 1
qdbus org.kde.kstars /KStars/Ekos connectDevices
if wait_for 60 eval '[ "$(indi getSwitch "$dev" CONNECTION CONNECT)" = On ] && state_is CONNECTION Ok'; then
  echo "   connected"
else
  echo "   NOT connected (CONNECTION $(indi getPropertyState "$dev" CONNECTION))"; exit 1
fi
wait_for 10 state_is VEXA_FIRMWARE Ok
echo "   firmware: RA $(indi getText "$dev" VEXA_FIRMWARE RA), DEC $(indi getText "$dev" VEXA_FIRMWARE DEC) ($(indi getPropertyState "$dev" VEXA_FIRMWARE))"

say "The driver's tabs in the INDI control panel"
# Ekos shows the panel when it starts the drivers; the action toggles it.
panel=$(xdotool search --onlyvisible --name "INDI Control Panel" | head -n1)
if [ -z "$panel" ]; then
  qdbus org.kde.kstars /kstars/MainWindow_1/actions/show_control_panel trigger >/dev/null 2>&1
  sleep 2
  panel=$(xdotool search --onlyvisible --name "INDI Control Panel" | head -n1)
fi
xdotool windowmove "$panel" 0 0 windowsize "$panel" 1100 900 windowraise "$panel"
sleep 1
# The device tabs along the top, the driver's group tabs below them (positions for 1100 pixels).
xdotool mousemove 166 24 click 1
sleep 1
for spec in "75 main" "178 connection" "266 options" "336 mount" "411 backlash" "503 corrections" "613 motion" \
            "743 site" "845 guide" "930 info"; do
  set -- $spec
  xdotool mousemove "$1" 62 click 1
  sleep 1.2
  shot "panel-$2"
done

say "GoTo east of the meridian (M 31), then west (Vega), from the Ekos mount module"
ekos=$(xdotool search --name "Ekos - " | head -n1)
xdotool windowmove "$ekos" 0 0 windowsize "$ekos" 1500 950 windowraise "$ekos"
sleep 2
xdotool mousemove 424 32 click 1  # the mount module's tab
sleep 1
for target in "M 31" Vega; do
  mount_ gotoTarget "$target" >/dev/null
  sleep 3
  wait_for 120 slew_over
  echo "   $target: Ekos status $(mount_ status) (3 tracking), hour angle $(mount_ hourAngle) h," \
       "pier side $(mount_ pierSide) (0 west, 1 east), PIER_WEST $(indi getSwitch "$dev" TELESCOPE_PIER_SIDE PIER_WEST)"
  shot "ekos-mount-${target// /}"
done

say "A guide pulse west, 1000 ms"
from=$(lines)
indi setNumber "$dev" TELESCOPE_TIMED_GUIDE_WE TIMED_GUIDE_W 1000 >/dev/null
indi setNumber "$dev" TELESCOPE_TIMED_GUIDE_WE TIMED_GUIDE_E 0 >/dev/null
indi sendProperty "$dev" TELESCOPE_TIMED_GUIDE_WE >/dev/null
during=$(indi getPropertyState "$dev" TELESCOPE_TIMED_GUIDE_WE)
sleep 2
echo "   state $during, then $(indi getPropertyState "$dev" TELESCOPE_TIMED_GUIDE_WE);" \
     "on the wire: $(python3 "$(dirname "$0")/transcript.py" pulse "$work/transcript" "$from" E0 1000 25)"

say "Abort during a slew"
mount_ gotoTarget "M 31" >/dev/null
sleep 3
echo "   before: Ekos status $(mount_ status) (2 slewing)"
mount_ abort >/dev/null
sleep 3
a=$(indi getNumber "$dev" EQUATORIAL_EOD_COORD DEC)
sleep 2
echo "   after: Ekos status $(mount_ status), abort $(indi getPropertyState "$dev" TELESCOPE_ABORT_MOTION), DEC $a then $(indi getNumber "$dev" EQUATORIAL_EOD_COORD DEC)"

say "Tracking off and on"
from=$(lines)
sw TELESCOPE_TRACK_STATE TRACK_OFF TRACK_ON
sleep 3
echo "   off: Ekos status $(mount_ status), frames to RA: $(frames "$from" RPN) park flag: $(indi getText "$dev" VEXA_STATUS PARK)"
shot ekos-mount-tracking-off
from=$(lines)
sw TELESCOPE_TRACK_STATE TRACK_ON TRACK_OFF
sleep 3
echo "   on: Ekos status $(mount_ status), frames to RA: $(frames "$from" RPN)"

say "Park and unpark"
mount_ park >/dev/null
wait_for 180 eval '[ "$(mount_ parkStatus)" = 1 ]'
sleep 2
echo "   park: Ekos park status $(mount_ parkStatus) (1 parked), status $(mount_ status) (5 parked)," \
     "DEC $(indi getNumber "$dev" EQUATORIAL_EOD_COORD DEC), TRACK_OFF $(indi getSwitch "$dev" TELESCOPE_TRACK_STATE TRACK_OFF)"
shot ekos-mount-parked
mount_ unpark >/dev/null
wait_for 30 eval '[ "$(mount_ parkStatus)" = 4 ]'
sleep 3
echo "   unpark: Ekos park status $(mount_ parkStatus) (4 unparked), status $(mount_ status), TRACK_ON $(indi getSwitch "$dev" TELESCOPE_TRACK_STATE TRACK_ON)"
say "done; screenshots in $out"
