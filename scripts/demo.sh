#!/usr/bin/env bash
# The driver's main job: the host stand-in loads the real driver under Wine and talks to it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
tree=$(scripts/wine-tree.sh)
case $tree in
  build-win) scripts/build.sh win32 >/dev/null ;;
  build-win64)
    echo "(this machine cannot run 32-bit code: the 64-bit build of the same sources runs under Wine)"
    scripts/build.sh win32 win64 >/dev/null ;;
esac
source tests/e2e/lib.sh
e2e_init "$tree"
cp "$E2E_WIN_BUILD/VexaII_Telescope.dll" "$E2E_WIN_BUILD/vexa-host.exe" "$E2E_TMP/"
cd "$E2E_TMP"
e2e_wine 120 ./vexa-host.exe "$(e2e_winpath "$E2E_TMP/VexaII_Telescope.dll")" identity
