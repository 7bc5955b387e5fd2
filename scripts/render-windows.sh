#!/usr/bin/env bash
# Renders the driver's windows (orientation dialog, search window, progress box, message boxes,
# and the nine pages of the configuration dialog for both mount types) under Xvfb to PNG files
# for review: the host stand-in connects to vexa-sim and opens the panel while a patient person
# leaves each window up, and the screen is photographed all along.
# Usage: scripts/render-windows.sh [output folder]   (default: /tmp/vexa-windows)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/vexa-windows}
mkdir -p "$out"
cd "$root"
scripts/setup.sh
tree=$(scripts/wine-tree.sh)
scripts/build.sh native win64 >/dev/null 2>&1 || scripts/build.sh native "$( [ "$tree" = build-win ] && echo win32 || echo win64 )"
source tests/e2e/lib.sh
e2e_init "$tree"
e2e_xvfb
cp "$E2E_WIN_BUILD/VexaII_Telescope.dll" "$E2E_WIN_BUILD/vexa-host.exe" "$E2E_TMP/"
hkcu='HKCU\Software\VEXAII'
e2e_reg add "$hkcu" /v FindAutoPort /t REG_DWORD /d 1 /f
e2e_reg add "$hkcu" /v Monture_Allemande /t REG_DWORD /d 1 /f
e2e_reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v Serial6 /t REG_SZ /d COM6 /f
e2e_sim 6 "$E2E_TMP/sim6.log"
e2e_sim 3 "$E2E_TMP/sim3.log" --version1 "VEXAII V3.0.1"

( i=0; while :; do import -window root "$E2E_TMP/shot-$(printf %04d $i).png" 2>/dev/null; i=$((i + 1)); sleep 0.3; done ) &
shooter=$!
cd "$E2E_TMP"
dll=$(e2e_winpath "$E2E_TMP/VexaII_Telescope.dll")
# Search window, progress box, orientation dialog.
e2e_wine 180 ./vexa-host.exe "$dll" session --expect connected --side ouest --pause-ms 1500
# The refused firmware, then no controller: their message boxes.
e2e_reg add "$hkcu" /v FindAutoPort /t REG_DWORD /d 0 /f
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 3 /f
e2e_wine 180 ./vexa-host.exe "$dll" session --expect refused --pause-ms 1500
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 9 /f
e2e_wine 180 ./vexa-host.exe "$dll" session --expect refused --pause-ms 1500
# The configuration dialog: every page, with a fork mount then a German one.
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 6 /f
e2e_wine 300 ./vexa-host.exe "$dll" config --tour --pause-ms 1500
kill "$shooter" 2>/dev/null
wait "$shooter" 2>/dev/null
# Keep one picture of each distinct screen.
rm -f "$out"/window-*.png
n=0
declare -A seen
for f in "$E2E_TMP"/shot-*.png; do
  sum=$(md5sum <"$f" | cut -c1-32)
  [ -n "${seen[$sum]:-}" ] && continue
  seen[$sum]=1
  cp "$f" "$out/window-$(printf %02d $n).png"
  n=$((n + 1))
done
echo "$n distinct screens in $out"
