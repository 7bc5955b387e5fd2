#!/usr/bin/env bash
# The driver's main job: the host stand-in drives the real driver under Wine against the
# controller simulator. vexa-sim serves a pseudo-terminal that is COM3 of a private Wine prefix;
# the host connects (fixed port, then automatic search), answers the windows like a person,
# polls the position of the tracking mount every second, calibrates and closes; then points the
# German mount once (a GoTo) and prints the landing error.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh demo || exit 1
tree=$(scripts/wine-tree.sh)
[ "$tree" = build-win64 ] && echo "(this machine cannot run 32-bit code: the 64-bit build of the same sources runs under Wine)"
# Only what runs: the simulator (Release, no test programs) and the driver with the host stand-in;
# Wine's template prefix is made meanwhile.
( source tests/e2e/lib.sh && e2e_prepare_template "$root/$tree" ) >/dev/null 2>&1 &
template=$!
build_log=$(mktemp)
{ scripts/build.sh --target vexa-sim release &&
  scripts/build.sh --target VexaII_Telescope --target vexa-host "$( [ "$tree" = build-win ] && echo win32 || echo win64 )"; } \
  >"$build_log" 2>&1 || { cat "$build_log"; echo "build failed"; exit 1; }
rm -f "$build_log"
wait "$template"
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
