#!/usr/bin/env bash
# Runs ui_bench.exe of a Windows build tree under Wine with a display of its own (Xvfb) and a
# private prefix, and prints its figures.
# Usage: bench/win/ui_bench.sh WIN_BUILD_DIR [shows] [flips]
source "$(dirname "$0")/../../tests/e2e/lib.sh"
set +e
e2e_init "$1"
shift
e2e_xvfb
cp "$E2E_WIN_BUILD/ui_bench.exe" "$E2E_TMP/"
cd "$E2E_TMP" || exit 1
timeout 300 "$E2E_WINE" ./ui_bench.exe "$@" </dev/null 2>/dev/null | tr -d '\r'
code=${PIPESTATUS[0]}
exit "$code"
