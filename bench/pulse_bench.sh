#!/usr/bin/env bash
# Guide-pulse accuracy and idle CPU through the real driver under Wine, against vexa-sim with
# wire timing on: runs pulse_bench (bench/win/pulse_bench.cpp) with the simulator's transcript.
# Usage: bench/pulse_bench.sh [WINDOWS_BUILD_DIR] [pulse_bench options: --repeats N --idle-s S --no-poll]
# The build tree defaults to the one the Wine tier uses (build-win64 on 64-bit-only kernels).
source "$(dirname "$0")/../tests/e2e/lib.sh"
build=${1:-$E2E_ROOT/$("$E2E_ROOT/scripts/wine-tree.sh")}
shift || true
e2e_init "$build"
e2e_xvfb
cp "$E2E_WIN_BUILD/VexaII_Telescope.dll" "$E2E_WIN_BUILD/pulse_bench.exe" "$E2E_TMP/"
hkcu='HKCU\Software\VEXAII'
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 3 /f
e2e_reg add "$hkcu" /v FindAutoPort /t REG_DWORD /d 0 /f
e2e_sim 3 "$E2E_TMP/pulse.log" --wire-timing on
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
e2e_wine 1800 "$E2E_TMP/pulse_bench.exe" "$(e2e_winpath "$E2E_TMP/VexaII_Telescope.dll")" \
  "$(e2e_winpath "$E2E_TMP/pulse.log")" "$@" > >(tee "$E2E_TMP/bench.out")
rc=$?
sleep 0.2  # tee's last lines
# A run that ends without its figures failed, whatever its exit code (a crash under Wine).
grep -qE "^PulseGuide[A-Za-z_]* +all " "$E2E_TMP/bench.out" || { echo "pulse_bench: no figures printed"; rc=1; }
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
exit $rc
