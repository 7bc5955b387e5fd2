#!/usr/bin/env bash
# The form toolkit's Win32 backend with real windows: runs ui_demo.exe under Xvfb and Wine in a
# private prefix, finds its window by caption, clicks a spin arrow, a radio item and the OK
# button, answers the message box with Enter, picks a file in the open dialog, closes the search
# window with Escape, checks what the program reports and keeps a screenshot of the first
# window and one of the progress box (VEXA_UI_SCREENSHOT, default /tmp/vexa-ui-demo.png).
# Usage: ui_windows.sh WIN_BUILD_DIR
source "$(dirname "$0")/lib.sh"
set +e
e2e_init "$1"
SHOT=${VEXA_UI_SCREENSHOT:-${TMPDIR:-/tmp}/vexa-ui-demo.png}
OUT=$E2E_TMP/out.txt

stop() {
    echo "FAIL ui demo: $*"
    [ -f "$OUT" ] && tr -d '\r' <"$OUT" | sed 's/^/  | /'
    exit 1
}

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || stop "missing tool: $tool"
done
[ -f "$E2E_WIN_BUILD/ui_demo.exe" ] || stop "no ui_demo.exe in $E2E_WIN_BUILD"

# A display of our own (Xvfb picks a free number itself); stopped with the test's other processes.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$E2E_TMP/display" >/dev/null 2>&1 &
E2E_PIDS+=("$!")
for _ in $(seq 100); do [ -s "$E2E_TMP/display" ] && break; sleep 0.1; done
display=$(tr -dc '0-9' <"$E2E_TMP/display")
[ -n "$display" ] || stop "Xvfb did not start"
export DISPLAY=":$display"

cp "$E2E_WIN_BUILD/ui_demo.exe" "$E2E_TMP/"
cd "$E2E_TMP" || stop "no work folder"
timeout 180 "$E2E_WINE" ./ui_demo.exe >"$OUT" 2>&1 &
demo=$!
E2E_PIDS+=("$demo")

# The window, by its caption; the places of its controls as the program prints them.
wid=$(timeout 120 xdotool search --sync --name "VEXA II" 2>/dev/null | head -1)
[ -n "$wid" ] || stop "the demo window did not appear"
for _ in $(seq 100); do grep -q '^cancel_at=' "$OUT" && break; sleep 0.1; done
at() { tr -d '\r' <"$OUT" | grep "^$1=" | head -1 | cut -d= -f2 | tr ',' ' '; }
radio=$(at radio_west_at)
ok=$(at ok_at)
spin=$(at spin_up_at)
if [ -z "$radio" ] || [ -z "$ok" ] || [ -z "$spin" ]; then stop "the demo did not print its control places"; fi

sleep 2  # the timer ticks and the worker finishes its updates meanwhile
# shellcheck disable=SC2086
xdotool mousemove $spin click 1
sleep 0.5
# shellcheck disable=SC2086
xdotool mousemove $radio click 1
sleep 1
import -window root "$SHOT" || stop "screenshot failed"
# shellcheck disable=SC2086
xdotool mousemove $ok click 1

# The closing question: Enter answers with its default button, Yes (again if it was not ready).
box=$(timeout 60 xdotool search --sync --name "^Confirmation$" 2>/dev/null | head -1)
[ -n "$box" ] || stop "the closing message box did not appear"
for attempt in 1 2 3; do
    sleep "$attempt"
    xdotool windowfocus --sync "$box" 2>/dev/null
    xdotool key Return
    for _ in $(seq 100); do
        xdotool search --name "^Confirmation$" >/dev/null 2>&1 || break 2
        sleep 0.1
    done
done

# The open dialog: the file name typed, then Enter; typed again if the dialog was not ready.
dialog=$(timeout 60 xdotool search --sync --name "^Charger les param" 2>/dev/null | head -1)
[ -n "$dialog" ] || stop "the open dialog did not appear"
for attempt in 1 2 3; do
    sleep $((attempt * 2))
    xdotool windowfocus --sync "$dialog" 2>/dev/null
    xdotool key ctrl+a BackSpace
    xdotool type --delay 50 "demo.ini"
    xdotool key Return
    for _ in $(seq 100); do
        xdotool search --name "^Charger les param" >/dev/null 2>&1 || break 2
        sleep 0.1
    done
done

# The search window: Escape presses its cancel button.
search=$(timeout 60 xdotool search --sync --name "^Recherche de VEXA$" 2>/dev/null | head -1)
[ -n "$search" ] || stop "the search window did not appear"
sleep 1
xdotool windowfocus --sync "$search" 2>/dev/null
xdotool key Escape

# The progress box, painted although the program processes no message while it is up.
for _ in $(seq 300); do grep -q '^processing_shown=1' "$OUT" && break; sleep 0.1; done
sleep 1
import -window root "${SHOT%.png}-box.png" || stop "screenshot of the progress box failed"

wait "$demo"
code=$?
report=$(tr -d '\r' <"$OUT")
echo "$report" | sed 's/^/  | /'
for expected in result=Ok clicked=validation radio=1 west_picture_shown=1 timer_ticks_positive=1 worker_updates=5 \
    "panel=Recherche VEXA sur COM 5" spin=75 message=Yes file_chosen=demo.ini "search=Cancel Patientez...."; do
    e2e_check "ui demo reports $expected" grep -qx "$expected" <<<"$report"
done
e2e_check "ui demo exit code 0 (was $code)" test "$code" -eq 0
echo "screenshots: $SHOT ${SHOT%.png}-box.png"
e2e_finish
