#!/usr/bin/env bash
# Every test: installs what is missing, builds the trees it uses from clean, runs the native unit and
# integration tests (AddressSanitizer + UndefinedBehaviorSanitizer), the concurrency tests under
# ThreadSanitizer, the product checks of the 32-bit DLL and the Wine end-to-end tests, prints the
# fault matrix and runs each fuzzing target a few seconds; ends with one line "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh || exit 1
build_log=${TMPDIR:-/tmp}/vexa-build.log
# The trees the tests use: native, ThreadSanitizer, the 32-bit product, and the 64-bit Windows
# tree only where Wine cannot run the 32-bit one.
trees=(native tsan win32)
[ "$(scripts/wine-tree.sh)" = build-win64 ] && trees+=(win64)
echo "== build of the trees ${trees[*]} from clean (log: $build_log)"
if ! scripts/build.sh --clean "${trees[@]}" >"$build_log" 2>&1; then
  tail -n 40 "$build_log"
  echo "0 passed, 1 failed"
  exit 1
fi

passed=0
failed=0
run_ctest() {  # dir, then ctest arguments
  local dir=$1; shift
  local log
  log=$(mktemp)
  (cd "$dir" && ctest --output-on-failure --timeout 900 "$@") 2>&1 | tee "$log"
  local line
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
  else
    local f t
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f))
    failed=$((failed + f))
  fi
  rm -f "$log"
}

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== native tests, product checks and Wine end-to-end tests"
cmake -S . -B build-native -DVEXA_PRODUCT_BUILD_DIR="$root/build-win" >/dev/null
run_ctest build-native -j 2 -LE e2e
run_ctest build-native -L e2e
echo "== concurrency tests under ThreadSanitizer"
run_ctest build-tsan -j 2 -R "Timer|Concurrency|Lock|Stop"
echo "== fault matrix (its cells ran above; printed here whole)"
build-native/unit_tests --gtest_filter='Cells/FaultMatrix.*' --gtest_brief=1 2>&1 | sed -n '/^Matrice des pannes/,/^$/p'
echo "== fuzzing: each target a few seconds from its corpus"
if scripts/fuzz.sh 5; then passed=$((passed + 1)); else failed=$((failed + 1)); fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
