#!/usr/bin/env bash
# Renders the driver's windows (orientation dialog, search window, progress box, message boxes,
# the nine pages of the configuration dialog for both mount types, both pages of the console and
# the GoTo's two flip questions) under Xvfb to PNG files for review: the host stand-in connects to
# vexa-sim, opens the panel and the console and points the mount while a patient person leaves
# each window up, and the screen is photographed all along. A window manager (openbox) runs on
# the display, so that every window has its title bar as on Windows. Each distinct screen is kept
# as window-NN.png; the windows the user guide shows are also kept under stable names (NAME.png,
# see watch_window and the host's picture requests), which the release copies into the guide.
# Usage: scripts/render-windows.sh [output folder]   (default: /tmp/vexa-windows)
# VEXA_RENDER_BUILT=1: the simulator and the Windows tree are already built (the release does
# this); VEXA_NATIVE_BUILD_DIR names the tree of vexa-sim (default build-release).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/vexa-windows}
mkdir -p "$out"
cd "$root"
scripts/setup.sh
tree=$(scripts/wine-tree.sh)
if [ -z "${VEXA_RENDER_BUILT:-}" ]; then
  { scripts/build.sh --target vexa-sim release &&
    scripts/build.sh --target VexaII_Telescope --target vexa-host "$( [ "$tree" = build-win ] && echo win32 || echo win64 )"; } \
    >/dev/null || exit 1
  export VEXA_NATIVE_BUILD_DIR=$root/build-release
fi
source tests/e2e/lib.sh
e2e_init "$tree"
e2e_xvfb
# The window manager: title bars and frames. The pictures of single windows take the frame too.
openbox >"$E2E_TMP/openbox.log" 2>&1 &
E2E_PIDS+=("$!")
sleep 2
cp "$E2E_WIN_BUILD/VexaII_Telescope.dll" "$E2E_WIN_BUILD/vexa-host.exe" "$E2E_TMP/"
hkcu='HKCU\Software\VEXAII'
e2e_reg add "$hkcu" /v FindAutoPort /t REG_DWORD /d 1 /f
e2e_reg add "$hkcu" /v Monture_Allemande /t REG_DWORD /d 1 /f
e2e_reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v Serial6 /t REG_SZ /d COM6 /f
e2e_sim 6 "$E2E_TMP/sim6.log"
e2e_sim 3 "$E2E_TMP/sim3.log" --version1 "VEXAII V2.6.9"

# watch_window NAME CAPTION: while it runs, notes where the first window titled CAPTION is and
# which screen photograph last showed it; keep_watched then cuts NAME.png, frame and title bar
# included, out of that photograph: the window's last state, as a person saw it before answering
# (a message box is answered within a second, too soon to photograph the window itself). Start
# one before the session that shows the window; stop_watchers ends those still running.
watchers=()
rm -f "$out"/[a-z]*[a-z].png
watch_window() {
  local name=$1 caption=$2
  (
    while :; do
      for id in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
        [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$caption" ] || continue
        sleep 0.8
        while geometry=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null); do
          eval "$geometry"
          # The newest photograph may still be being written: take the one before it.
          shot=$(ls "$E2E_TMP"/shot-*.png 2>/dev/null | tail -n 2 | head -n 1)
          [ -n "$shot" ] && echo "$shot $WIDTH $HEIGHT $X $Y" >"$E2E_TMP/$name.where"
          sleep 0.3
        done
        exit 0
      done
      sleep 0.2
    done
  ) &
  watchers+=("$!")
}
# The window manager's frame around a window: border and title bar, in pixels, as measured on the
# first window pictured with its frame (picture_window). Without a measure, the window alone.
frame_border=0 frame_top=0
keep_watched() {
  local where name shot w h x y
  [ -s "$E2E_TMP/frame.extents" ] && read -r frame_border frame_top <"$E2E_TMP/frame.extents"
  for where in "$E2E_TMP"/*.where; do
    [ -e "$where" ] || continue
    name=$(basename "$where" .where)
    read -r shot w h x y <"$where"
    convert "$shot" -crop "$((w + 2 * frame_border))x$((h + frame_top + frame_border))+$((x - frame_border))+$((y - frame_top))" \
      +repage "$out/$name.png"
  done
}
stop_watchers() {
  local w
  for w in "${watchers[@]:-}"; do [ -n "$w" ] && kill "$w" 2>/dev/null; done
  for w in "${watchers[@]:-}"; do [ -n "$w" ] && wait "$w" 2>/dev/null; done
  watchers=()
}

# The host's picture requests: when a page of the configuration dialog or of the console, or a
# flip question, shows what the guide needs, the host writes NAME.request holding the window's
# caption into this folder and waits until the file is gone. A tabbed dialog keeps its caption
# from page to page, so only the host knows when each page is up. NAME.png is the window with its
# frame, photographed after the request; a window asked for again in a later session (the
# orientation question, the console) keeps its first picture.
pictures=$E2E_TMP/pictures
mkdir -p "$pictures"
export VEXA_HOST_PICTURES
VEXA_HOST_PICTURES=$(e2e_winpath "$pictures")
picture_window() {  # picture_window NAME CAPTION
  local id geometry WIDTH HEIGHT X Y fw fh border
  for id in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$2" ] || continue
    geometry=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null) || continue
    eval "$geometry"
    import -window "$id" -frame "$out/$1.png" 2>/dev/null || continue
    # The first picture measures the frame: equal borders left, right and below, the title above.
    if [ ! -s "$E2E_TMP/frame.extents" ]; then
      read -r fw fh < <(identify -format '%w %h' "$out/$1.png")
      border=$(( (fw - WIDTH) / 2 ))
      echo "$border $(( fh - HEIGHT - border ))" >"$E2E_TMP/frame.extents"
    fi
    return 0
  done
  echo "render-windows: pas de fenêtre « $2 » pour $1.png" >&2
  return 1
}
(
  while :; do
    for request in "$pictures"/*.request; do
      [ -e "$request" ] || continue
      name=$(basename "$request" .request)
      [ -e "$out/$name.png" ] || picture_window "$name" "$(head -n 1 "$request")"
      rm -f "$request"
    done
    sleep 0.2
  done
) &
photographer=$!

# start_shooter PREFIX: photographs the screen every 0.3 s as PREFIX-NNNN.png in the test folder
# until stop_shooter. keep_distinct PREFIX NAME: one NAME-NN.png per distinct photograph.
start_shooter() {
  ( i=0; while :; do import -window root "$E2E_TMP/$1-$(printf %04d $i).png" 2>/dev/null; i=$((i + 1)); sleep 0.3; done ) &
  shooter=$!
}
stop_shooter() {
  kill "$shooter" 2>/dev/null
  wait "$shooter" 2>/dev/null
}
keep_distinct() {
  local prefix=$1 name=$2 f sum n=0
  local -A seen=()
  rm -f "$out/$name"-*.png
  for f in "$E2E_TMP/$prefix"-*.png; do
    sum=$(md5sum <"$f" | cut -c1-32)
    [ -n "${seen[$sum]:-}" ] && continue
    seen[$sum]=1
    cp "$f" "$out/$name-$(printf %02d $n).png"
    n=$((n + 1))
  done
  echo "$n"
}

start_shooter shot
cd "$E2E_TMP"
dll=$(e2e_winpath "$E2E_TMP/VexaII_Telescope.dll")
# Search window, progress box, orientation dialog (its picture: a host request, with the choice made).
watch_window recherche "Recherche de VEXA"
e2e_wine 180 ./vexa-host.exe "$dll" session --expect connected --side ouest --pause-ms 1500
# The refused firmware, then no controller: their message boxes.
e2e_reg add "$hkcu" /v FindAutoPort /t REG_DWORD /d 0 /f
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 3 /f
stop_watchers
e2e_wine 180 ./vexa-host.exe "$dll" session --expect refused --pause-ms 1500 --box-picture message-firmware
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 9 /f
e2e_wine 180 ./vexa-host.exe "$dll" session --expect refused --pause-ms 1500 --box-picture message-no-controller
# The configuration dialog: every page, with a fork mount then a German one. The pointing page
# shows the angles of the guide's drawing of the zones (zones.svg): critical hour angles -1 h East
# and +1.5 h West, flip at +0.5 h, critical declinations +20 deg East and +30 deg West; 10 deg of
# radius without flip. Stored in radians.
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 6 /f
e2e_reg_float Angle_horaire_critique_Est "$(python3 -c 'import math; print(-math.pi / 12)')"
e2e_reg_float Angle_horaire_Retournement "$(python3 -c 'import math; print(math.pi / 24)')"
e2e_reg_float Angle_horaire_critique_Ouest "$(python3 -c 'import math; print(math.pi / 8)')"
e2e_reg_float Declinaison_Critique_Est "$(python3 -c 'import math; print(math.radians(20))')"
e2e_reg_float Declinaison_Critique_Ouest "$(python3 -c 'import math; print(math.radians(30))')"
e2e_reg_float Rayon_minimal "$(python3 -c 'import math; print(math.radians(10))')"
e2e_wine 300 ./vexa-host.exe "$dll" config --tour --pause-ms 1500
# The console at the sidereal rate of a 180-tooth wheel (53.479 steps/s): its two pages are
# pictured at the start of the session, which is then ended (its PEC recording would last one
# worm turn, 8 minutes).
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 5 /f
e2e_reg add "$hkcu" /v Monture_Allemande /t REG_DWORD /d 0 /f
mkdir -p "$E2E_TMP/pec-sidereal"
e2e_sim 5 "$E2E_TMP/sim5.log"
timeout 300 "$E2E_WINE" ./vexa-host.exe "$dll" session --expect connected --console "$(e2e_winpath "$E2E_TMP/pec-sidereal")" \
  >"$E2E_TMP/console-sidereal.out" 2>&1 &
sidereal=$!
for _ in $(seq 600); do [ -e "$out/console-pec.png" ] && break; sleep 0.2; done
sleep 1
kill "$sidereal" 2>/dev/null
wait "$sidereal" 2>/dev/null
# The console again, driven through its PEC functions (a fast-tracking controller, so that the
# recording ends within seconds; its pictures are those above).
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 4 /f
printf 'device0.word.0x00 = 250\ndevice0.byte.0x02 = 0\n' >"$E2E_TMP/fast.state"
mkdir -p "$E2E_TMP/pec"
e2e_sim 4 "$E2E_TMP/sim4.log" --state "$E2E_TMP/fast.state"
e2e_wine 300 ./vexa-host.exe "$dll" session --expect connected --console "$(e2e_winpath "$E2E_TMP/pec")"
# The two flip questions of a German mount with flips on order allowed (red, then green).
e2e_reg add "$hkcu" /v Monture_Allemande /t REG_DWORD /d 1 /f
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 6 /f
e2e_reg add "$hkcu" /v Retournement_Autorise /t REG_DWORD /d 1 /f
e2e_reg_float Angle_horaire_critique_Ouest 0.1
e2e_reg_float Angle_horaire_critique_Est -0.1
e2e_reg_float Declinaison_Critique_Ouest 0.5
e2e_reg_float Declinaison_Critique_Est 0.5
e2e_wine 180 ./vexa-host.exe "$dll" pointing --questions-only --pause-ms 1500
# The "Mise à jour" page photographed while the sample firmware is being uploaded (a slower
# line, so that the upload lasts a few seconds), kept as firmware-upload.png.
# The file is where a Windows user keeps it, so that the page shows a Windows path.
firmware_folder="$WINEPREFIX/drive_c/users/Astro/Documents/VEXAII/Micrologiciel"
mkdir -p "$firmware_folder"
python3 "$root/scripts/make-sample-firmware.py" "$firmware_folder/VEXAII_V2.7.1.hex"
cp "$firmware_folder/VEXAII_V2.7.1.hex" "$E2E_TMP/sample.hex"
firmware_file='C:\Users\Astro\Documents\VEXAII\Micrologiciel\VEXAII_V2.7.1.hex'
e2e_sim 8 "$E2E_TMP/sim8.log" --latency-ms 20
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 8 /f
e2e_reg add "$hkcu" /v FindAutoPort /t REG_DWORD /d 0 /f
e2e_wine 300 ./vexa-host.exe "$dll" firmware --file "$firmware_file" >"$E2E_TMP/firmware.out" 2>&1 &
uploader=$!
for _ in $(seq 300); do grep -q "loader" "$E2E_TMP/sim8.log" 2>/dev/null && break; sleep 0.1; done
sleep 2
id=$(xdotool search --onlyvisible --name "^VEXAII configuration" 2>/dev/null | head -n 1)
[ -n "$id" ] && import -window "$id" -frame "$out/firmware-upload.png"
wait "$uploader"
# The message box of a damaged firmware file (the byte count of a record changed).
sed '5s/^:10/:11/' "$E2E_TMP/sample.hex" >"$firmware_folder/VEXAII_V2.7.1-copie.hex"
e2e_wine 180 ./vexa-host.exe "$dll" firmware --file "${firmware_file%.hex}-copie.hex" --expect refused \
  --message "Ligne 5" --pause-ms 1500 --box-picture message-firmware-file
stop_shooter
kill "$photographer" 2>/dev/null
wait "$photographer" 2>/dev/null
keep_watched
n=$(keep_distinct shot window)
echo "$n distinct screens in $out; named: $(cd "$out" && ls [a-z]*[a-z].png 2>/dev/null | tr '\n' ' ')"

# The "Calcul" page after "&Evaluer" and "&Actuel" and the "Paramètres" page after "&Utiliser":
# the parameters scenario, slowly, on a controller of its own, each distinct screen kept as
# parameters-NN.png.
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 7 /f
e2e_reg add "$hkcu" /v FindAutoPort /t REG_DWORD /d 0 /f
e2e_sim 7 "$E2E_TMP/sim7.log" --nvram "$E2E_TMP/parameters.nvram"
start_shooter pshot
e2e_wine 300 ./vexa-host.exe "$dll" config --parameters write --file "$(e2e_winpath "$E2E_TMP/parameters.ini")" \
  --pause-ms 2000 >/dev/null
stop_shooter
n=$(keep_distinct pshot parameters)
echo "$n distinct screens of the parameters scenario in $out (parameters-NN.png)"
