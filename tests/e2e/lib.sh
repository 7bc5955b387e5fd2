# Shared helpers of the end-to-end tests: private Wine prefixes, made from one template per
# machine, each test with its own HOME so that ini files and logs never mix.
# Usage: source this file, then call e2e_init WIN_BUILD_DIR.
set -uo pipefail

E2E_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

e2e_fail=0
e2e_pass() { echo "PASS $*"; }
e2e_failed() { echo "FAIL $*"; e2e_fail=1; }
e2e_check() {  # e2e_check "description" command...
  local what=$1; shift
  if "$@"; then e2e_pass "$what"; else e2e_failed "$what"; fi
}

# Picks the Wine loader for the programs of a build tree: 32-bit programs need the 32-bit loader
# and a win32 prefix; 64-bit ones run with wine64. A tree not built yet is known by its name.
e2e_choose_wine() {
  local arch=win32
  if [ -f "$1/vexa-host.exe" ]; then
    file -b "$1/vexa-host.exe" | grep -q "PE32+" && arch=win64
  else
    case $1 in *build-win64 | *build-win64/) arch=win64 ;; esac
  fi
  if [ $arch = win64 ]; then
    E2E_WINE=/usr/lib/wine/wine64 E2E_WINESERVER=/usr/lib/wine/wineserver64 E2E_ARCH=win64
  else
    E2E_WINE=/usr/lib/wine/wine E2E_WINESERVER=/usr/lib/wine/wineserver E2E_ARCH=win32
  fi
}

# A template prefix, built once per machine and kept under /var/tmp (VEXA_WINE_TEMPLATE). Tests
# that start together wait on a lock for the one that builds it.
e2e_template() {
  local template=${VEXA_WINE_TEMPLATE:-/var/tmp/vexa-wine-template}-$E2E_ARCH
  local stamp="$template/.vexa-2-$(dpkg-query -W -f='${Version}' wine 2>/dev/null || echo unknown)"
  (
    flock 9
    if [ ! -f "$stamp" ]; then
      rm -rf "$template" "$template.home"
      mkdir -p "$template.home"
      HOME="$template.home" WINEARCH=$E2E_ARCH WINEPREFIX="$template" "$E2E_WINE" wineboot -i >/dev/null 2>&1 || true
      # A program that crashes prints its backtrace and ends, instead of waiting on Wine's crash
      # dialog until the test's time limit.
      HOME="$template.home" WINEPREFIX="$template" "$E2E_WINE" reg add 'HKCU\Software\Wine\WineDbg' \
        /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
      HOME="$template.home" WINEPREFIX="$template" "$E2E_WINESERVER" -w || true
      touch "$stamp"
    fi
  ) 9>"$template.lock"
  echo "$template"
}

# Builds the template prefix for the programs of a build tree (built or not), e.g. in the
# background while that tree builds.
e2e_prepare_template() {  # e2e_prepare_template WIN_BUILD_DIR
  e2e_choose_wine "$1"
  e2e_template >/dev/null
}

# Sets WINEPREFIX and HOME to fresh copies for this test; cleans up on exit.
e2e_init() {
  E2E_WIN_BUILD=$(cd "$1" && pwd)
  e2e_choose_wine "$E2E_WIN_BUILD"
  E2E_TMP=$(mktemp -d /tmp/vexa-e2e.XXXXXX)
  local template
  template=$(e2e_template)
  cp -a "$template" "$E2E_TMP/prefix"
  mkdir -p "$E2E_TMP/home"
  # The template's user folders (Documents, Desktop...) link to the template's own home: point
  # them at this test's HOME, or every test would share one ini file and one log folder.
  local link
  for link in "$E2E_TMP"/prefix/drive_c/users/*/*; do
    if [ -L "$link" ] && [ "$(readlink "$link")" = "$template.home" ]; then ln -sfn "$E2E_TMP/home" "$link"; fi
  done
  export WINEPREFIX="$E2E_TMP/prefix" HOME="$E2E_TMP/home"
  # One server for the whole test: the volatile keys a test declares (the serial ports of
  # HARDWARE\DEVICEMAP\SERIALCOMM) live as long as it does.
  "$E2E_WINESERVER" -p >/dev/null 2>&1
  # Start the prefix's services now, with no terminal or pipe of ours: a program whose output a
  # test captures must not lend that pipe to services that live as long as the server.
  "$E2E_WINE" reg query 'HKCU\Software' >/dev/null 2>&1 </dev/null
  E2E_PIDS=()
  trap e2e_cleanup EXIT
}

# A display of our own for tests that show windows: Xvfb picks a free number itself and tells
# it, so that tests started together never share a display.
e2e_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$E2E_TMP/display" >/dev/null 2>&1 &
  E2E_XVFB_PID=$!
  local _
  for _ in $(seq 100); do [ -s "$E2E_TMP/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(tr -dc '0-9' <"$E2E_TMP/display")"
}

# The controller simulator on a pty, linked as COMn of the prefix. Extra arguments go to vexa-sim.
e2e_sim() {  # e2e_sim N transcript-file [vexa-sim options...]
  local n=$1 transcript=$2; shift 2
  local sim=${VEXA_NATIVE_BUILD_DIR:-$E2E_ROOT/build-native}/vexa-sim
  mkdir -p "$WINEPREFIX/dosdevices"
  "$sim" --pty --link "$WINEPREFIX/dosdevices/com$n" --transcript "$transcript" "$@" >"$E2E_TMP/sim$n.out" 2>&1 &
  E2E_PIDS+=("$!")
  local _
  for _ in $(seq 100); do [ -L "$WINEPREFIX/dosdevices/com$n" ] && break; sleep 0.05; done
}

e2e_stop_pids() {
  local pid
  for pid in "${E2E_PIDS[@]:-}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
  for pid in "${E2E_PIDS[@]:-}"; do [ -n "$pid" ] && wait "$pid" 2>/dev/null || true; done
  E2E_PIDS=()
}

# Runs one scenario of the host stand-in against the driver copied into the test folder; prints
# the transcript and counts the case as passed when every check of the host passed. The
# transcript is left in HOST_OUT for further checks. e2e_host_session runs the session scenario.
e2e_host_run() {  # e2e_host_run label scenario scenario-arguments...
  local label=$1; shift
  local out rc
  out=$(e2e_wine 300 "$E2E_TMP/vexa-host.exe" "$(e2e_winpath "$E2E_TMP/VexaII_Telescope.dll")" "$@" 2>&1)
  rc=$?
  # The transcript comes from Windows with CR LF line ends.
  HOST_OUT=$(tr -d '\r' <<<"$out")
  echo "--- $label"
  echo "$HOST_OUT"
  if [ $rc -eq 0 ]; then e2e_pass "$label"; else e2e_failed "$label (exit $rc)"; fi
}
e2e_host_session() {  # e2e_host_session label session-arguments...
  local label=$1; shift
  e2e_host_run "$label" session "$@"
}

# `wine reg` in the test's prefix, quietly.
e2e_reg() { "$E2E_WINE" reg "$@" >/dev/null 2>&1; }

# The driver's settings key in the prefix's registry.
E2E_HKCU='HKCU\Software\VEXAII'

# The start of a test of host sessions: a fresh prefix, a display, and a test folder holding the
# driver and the host stand-in, which becomes the current folder.
e2e_host_folder() {  # e2e_host_folder WIN_BUILD_DIR
  e2e_init "$1"
  e2e_xvfb
  cp "$E2E_WIN_BUILD/VexaII_Telescope.dll" "$E2E_WIN_BUILD/vexa-host.exe" "$E2E_TMP/"
  cd "$E2E_TMP" || exit 1
}

# The controller on a fixed port, without automatic search.
e2e_fixed_port() {  # e2e_fixed_port N
  e2e_reg add "$E2E_HKCU" /v Port /t REG_DWORD /d "$1" /f
  e2e_reg add "$E2E_HKCU" /v FindAutoPort /t REG_DWORD /d 0 /f
}

# An 8-byte float setting, stored as the driver stores it (REG_BINARY, little-endian double).
e2e_reg_float() {  # e2e_reg_float NAME VALUE
  e2e_reg add "$E2E_HKCU" /v "$1" /t REG_BINARY \
    /d "$(python3 -c "import struct,sys; print(struct.pack('<d', float(sys.argv[1])).hex().upper())" "$2")" /f
}

# The German mount of the pointing tests: no flip hour angle, critical zones 0.1 rad either side
# of the meridian above 0.5 rad of declination, a minimal radius of 0.05 rad.
e2e_german_zones() {
  e2e_reg add "$E2E_HKCU" /v Monture_Allemande /t REG_DWORD /d 1 /f
  e2e_reg_float Angle_horaire_Retournement 0
  e2e_reg_float Angle_horaire_critique_Ouest 0.1
  e2e_reg_float Angle_horaire_critique_Est -0.1
  e2e_reg_float Declinaison_Critique_Ouest 0.5
  e2e_reg_float Declinaison_Critique_Est 0.5
  e2e_reg_float Rayon_minimal 0.05
}

# A simulator state file for fast slewing: 80000 steps/s (word 250) with the strongest
# acceleration, on both axes.
e2e_fast_slew_state() {  # e2e_fast_slew_state FILE [SLEW_PERIOD]   (default 250)
  local period=${2:-250}
  printf '%s\n' "device0.word.0x09 = $period" "device1.word.0x09 = $period" 'device0.byte.0x0B = 3' 'device1.byte.0x0B = 3' >"$1"
}

e2e_cleanup() {
  e2e_stop_pids
  "$E2E_WINESERVER" -k 2>/dev/null || true
  [ -n "${E2E_XVFB_PID:-}" ] && kill "$E2E_XVFB_PID" 2>/dev/null
  if [ -z "${VEXA_E2E_KEEP:-}" ]; then rm -rf "$E2E_TMP"; else echo "kept $E2E_TMP"; fi
}

# Runs a Windows program of the test build with a time limit.
e2e_wine() {  # e2e_wine SECONDS program.exe args...
  local limit=$1; shift
  timeout "$limit" "$E2E_WINE" "$@"
}

# Windows path of a Linux path (drive Z: maps the root).
# The port an Alpaca server announces on its first output line ("http://127.0.0.1:PORT/"),
# waited for up to 60 s; prints nothing when it never came.
e2e_announced_port() {  # e2e_announced_port SERVER_OUTPUT_FILE
  local port=""
  for _ in $(seq 600); do
    port=$(tr -d '\r' <"$1" | sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' | head -n 1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  echo "$port"
}
e2e_winpath() { echo "Z:${1//\//\\}"; }

# Points COMn of the prefix at a device path.
e2e_link_com() {  # e2e_link_com N /dev/pts/X
  mkdir -p "$WINEPREFIX/dosdevices"
  ln -sfn "$2" "$WINEPREFIX/dosdevices/com$1"
}

e2e_finish() {
  if [ "$e2e_fail" -ne 0 ]; then exit 1; fi
  exit 0
}
