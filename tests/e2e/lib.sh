# Shared helpers of the end-to-end tests: private Wine prefixes, made from one template per
# machine, each test with its own HOME so that ini files and logs never mix.
# Usage: source this file, then call e2e_init WIN_BUILD_DIR.
set -euo pipefail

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
# and a win32 prefix; 64-bit ones run with wine64.
e2e_choose_wine() {
  if file -b "$1/vexa-host.exe" | grep -q "PE32+"; then
    E2E_WINE=/usr/lib/wine/wine64 E2E_WINESERVER=/usr/lib/wine/wineserver64 E2E_ARCH=win64
  else
    E2E_WINE=/usr/lib/wine/wine E2E_WINESERVER=/usr/lib/wine/wineserver E2E_ARCH=win32
  fi
}

# A template prefix, built once per machine and kept under /var/tmp (VEXA_WINE_TEMPLATE).
e2e_template() {
  local template=${VEXA_WINE_TEMPLATE:-/var/tmp/vexa-wine-template}-$E2E_ARCH
  local stamp="$template/.vexa-$(dpkg-query -W -f='${Version}' wine 2>/dev/null || echo unknown)"
  if [ ! -f "$stamp" ]; then
    rm -rf "$template" "$template.home"
    mkdir -p "$template.home"
    HOME="$template.home" WINEARCH=$E2E_ARCH WINEPREFIX="$template" "$E2E_WINE" wineboot -i >/dev/null 2>&1 || true
    HOME="$template.home" WINEPREFIX="$template" "$E2E_WINESERVER" -w || true
    touch "$stamp"
  fi
  echo "$template"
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
  export WINEPREFIX="$E2E_TMP/prefix" HOME="$E2E_TMP/home"
  E2E_PIDS=()
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  local pid
  for pid in "${E2E_PIDS[@]:-}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
  "$E2E_WINESERVER" -k 2>/dev/null || true
  rm -rf "$E2E_TMP"
}

# Runs a Windows program of the test build with a time limit.
e2e_wine() {  # e2e_wine SECONDS program.exe args...
  local limit=$1; shift
  timeout "$limit" "$E2E_WINE" "$@"
}

# Windows path of a Linux path (drive Z: maps the root).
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
