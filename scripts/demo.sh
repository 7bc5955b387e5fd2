#!/usr/bin/env bash
# The driver's main job: the host stand-in drives the real driver under Wine against the
# controller simulator. vexa-sim serves a pseudo-terminal that is COM3 of a private Wine prefix;
# the host connects (fixed port, then automatic search), answers the windows like a person,
# polls the position of the tracking mount every second, calibrates and closes; then points the
# German mount once (a GoTo) and prints the landing error.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# What builds the main job first (CMake, Ninja, the compilers); then Wine and Xvfb install while
# the simulator and the Windows tree Wine will run build, and Wine's template prefix is made as
# soon as Wine is there.
scripts/setup.sh demo-build || exit 1
tree=$(scripts/wine-tree.sh --before-wine)
( scripts/setup.sh demo || exit 1
  { source tests/e2e/lib.sh && e2e_prepare_template "$root/$(scripts/wine-tree.sh)"; } >/dev/null 2>&1
  exit 0 ) &
setup=$!
build_log=$(mktemp)
build_windows_tree() {  # build-win or build-win64
  scripts/build.sh --target VexaII_Telescope --target vexa-host "$( [ "$1" = build-win ] && echo win32 || echo win64 )"
}
{ scripts/build.sh --target vexa-sim release && build_windows_tree "$tree"; } >"$build_log" 2>&1 ||
  { cat "$build_log"; echo "build failed"; exit 1; }
wait "$setup" || exit 1
# Where Wine cannot run the 32-bit tree after all, the 64-bit one (its compiler came with Wine).
if [ "$(scripts/wine-tree.sh)" != "$tree" ]; then
  tree=$(scripts/wine-tree.sh)
  build_windows_tree "$tree" >"$build_log" 2>&1 || { cat "$build_log"; echo "build failed"; exit 1; }
fi
rm -f "$build_log"
[ "$tree" = build-win64 ] && echo "(this machine cannot run 32-bit code: the 64-bit build of the same sources runs under Wine)"
export VEXA_NATIVE_BUILD_DIR=$root/build-release

source tests/e2e/lib.sh
e2e_host_folder "$tree"
dll=$(e2e_winpath "$E2E_TMP/VexaII_Telescope.dll")
hkcu=$E2E_HKCU
e2e_fixed_port 3
e2e_reg add "$hkcu" /v Monture_Allemande /t REG_DWORD /d 1 /f
e2e_reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v Serial3 /t REG_SZ /d COM3 /f
e2e_sim 3 "$E2E_TMP/vexa-sim.log"

echo "=== Identity"
e2e_wine 60 ./vexa-host.exe "$dll" identity
echo
echo "=== Session on the fixed port COM3: German mount, tube west, ten polls of the tracking mount"
e2e_wine 120 ./vexa-host.exe "$dll" session --side ouest --polls 10 --interval-ms 1000 --hold-arcsec 3
echo
echo "=== Session found by automatic search"
e2e_reg add "$hkcu" /v FindAutoPort /t REG_DWORD /d 1 /f
e2e_wine 120 ./vexa-host.exe "$dll" session --side ouest --polls 3 --interval-ms 1000
rc=$?
echo
echo "=== One GoTo: from 0.4 rad east of the meridian to 0.6 rad east, declination 0.7 rad; END polled every 250 ms"
e2e_wine 180 ./vexa-host.exe "$dll" goto --ha -0.6 --dec 0.7
[ $? -eq 0 ] || rc=1
echo
echo "=== What reached the controller (last lines of the simulator's transcript)"
tail -n 12 "$E2E_TMP/vexa-sim.log"
exit $rc
