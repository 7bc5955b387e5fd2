#!/usr/bin/env bash
# End-to-end test of the form toolkit's Win32 backend: runs ui_demo.exe under Xvfb and Wine in a
# private prefix, finds its window by caption, clicks a radio item and the OK button, answers
# the closing message box with Enter, checks what the program reports and keeps a screenshot.
# Usage: ui_windows.sh [ui_demo.exe] [screenshot.png]
set -u

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
EXE=$(readlink -f "${1:-$ROOT/build-win/ui_demo.exe}")
SHOT=${2:-${TMPDIR:-/tmp}/vexa-ui-demo.png}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vexa-ui-e2e.XXXXXX")
OUT=$WORK/out.txt
XVFB_PID=""
WINE_PID=""

fail() {
    echo "FAIL: $*"
    [ -f "$OUT" ] && sed 's/^/  | /' "$OUT"
    exit 1
}

cleanup() {
    [ -n "$WINE_PID" ] && kill "$WINE_PID" 2>/dev/null
    WINEPREFIX=$WORK/prefix wineserver -k 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

for tool in wine wineboot wineserver Xvfb xdotool import; do
    command -v "$tool" >/dev/null || fail "missing tool: $tool"
done
[ -f "$EXE" ] || fail "no program at $EXE (build the Windows tree first)"

# A display of our own.
for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { DISPLAY_NUM=$n; break; }
done
[ -n "${DISPLAY_NUM:-}" ] || fail "no free X display"
Xvfb ":$DISPLAY_NUM" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] || fail "Xvfb did not start"
export DISPLAY=":$DISPLAY_NUM"

# A private Wine prefix and home, so that nothing is shared with other tests or the user.
export HOME=$WORK/home WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME"
timeout 120 wineboot -i >/dev/null 2>&1 || fail "wineboot failed"

wine "$EXE" >"$OUT" 2>&1 &
WINE_PID=$!

# The window, by its caption, and the places of its controls as the program prints them.
WID=$(timeout 60 xdotool search --sync --name "VEXA II" 2>/dev/null | head -1)
[ -n "$WID" ] || fail "the demo window did not appear"
for _ in $(seq 100); do grep -q '^cancel_at=' "$OUT" && break; sleep 0.1; done
at() { grep "^$1=" "$OUT" | head -1 | cut -d= -f2 | tr ',' ' '; }
RADIO=$(at radio_west_at); OK=$(at ok_at)
[ -n "$RADIO" ] && [ -n "$OK" ] || fail "the demo did not print its control places"

sleep 1.5  # let the timer tick and the worker finish its updates
# shellcheck disable=SC2086
xdotool mousemove $RADIO click 1
sleep 0.7
import -window root "$SHOT" || fail "screenshot failed"
# shellcheck disable=SC2086
xdotool mousemove $OK click 1

# The closing question: Enter answers with its default button, Yes.
BOX=$(timeout 30 xdotool search --sync --name "^Confirmation$" 2>/dev/null | head -1)
[ -n "$BOX" ] || fail "the closing message box did not appear"
sleep 0.5
xdotool key Return

for _ in $(seq 300); do kill -0 "$WINE_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$WINE_PID" 2>/dev/null && fail "the demo did not end"
wait "$WINE_PID"
CODE=$?
WINE_PID=""

for expected in result=Ok clicked=validation radio=1 west_picture_shown=1 timer_ticks_positive=1 worker_updates=5 \
    "panel=Recherche VEXA sur COM 5" message=Yes; do
    grep -qx "$expected" <(tr -d '\r' <"$OUT") || fail "missing '$expected' in the demo's report"
done
[ "$CODE" -eq 0 ] || fail "exit code $CODE"
sed 's/^/  | /' "$OUT" | tr -d '\r'
echo "screenshot: $SHOT"
echo "PASS"
