#!/usr/bin/env bash
# Every test: installs what is missing, builds the trees it uses from clean (each once), runs the
# native unit and integration tests (AddressSanitizer + UndefinedBehaviorSanitizer), the
# concurrency tests under ThreadSanitizer, the product checks of the 32-bit DLL and the Wine
# end-to-end tests (side by side: each has its own prefix, HOME, display and COM ports), prints
# the fault matrix and runs each fuzzing target a few seconds; ends with the time of each stage
# and one line "N passed, N failed".
# VEXA_E2E_JOBS: how many end-to-end tests (Wine, Alpaca, INDI) run at once (default 3: they mostly wait on the simulator's
# real time).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Stage times, printed at the end.
stages=()
stage_start=$(date +%s)
stage_name=""
stage() {  # stage NAME: ends the running stage and starts NAME
  local now
  now=$(date +%s)
  [ -n "$stage_name" ] && stages+=("$(printf '%-44s %4d s' "$stage_name" $((now - stage_start)))")
  stage_name=$1
  stage_start=$now
}
run_start=$(date +%s)

stage "set-up (packages)"
scripts/setup.sh || exit 1
build_log=${TMPDIR:-/tmp}/vexa-build.log
: >"$build_log"
wine_tree=$(scripts/wine-tree.sh)
# The Wine tests' template prefix, made while the trees build.
( source tests/e2e/lib.sh && e2e_prepare_template "$root/$wine_tree" ) >/dev/null 2>&1 &
template_pid=$!

# build TREE [targets...]: one tree from clean, its log appended to build_log.
build() {
  local tree=$1; shift
  local args=(--clean)
  local t
  for t in "$@"; do args+=(--target "$t"); done
  stage "build $tree"
  echo "== build of $tree from clean (log: $build_log)"
  if ! scripts/build.sh "${args[@]}" "$tree" >>"$build_log" 2>&1; then
    tail -n 40 "$build_log"
    echo "0 passed, 1 failed"
    exit 1
  fi
}
# The trees the tests use: native, the 32-bit product, the 64-bit Windows tree only where Wine
# cannot run the 32-bit one, and of the ThreadSanitizer tree only the test programs it runs.
build native
build win32
[ "$wine_tree" = build-win64 ] && build win64
build tsan unit_tests integration_tests
stage "Wine template prefix (wait)"
wait "$template_pid"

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

# run_gtest PROGRAM: every case of a GoogleTest program, split in one shard per core run side by
# side; counts its passed and failed cases and prints the failures' output.
run_gtest() {
  local program=$1
  local shards
  shards=$(nproc)
  local dir
  dir=$(mktemp -d)
  local i
  for ((i = 0; i < shards; i++)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i timeout 1800 "$program" >"$dir/$i.log" 2>&1 &
  done
  wait
  local p f
  for ((i = 0; i < shards; i++)); do
    p=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$dir/$i.log" | tail -1)
    f=$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below:.*/\1/p' "$dir/$i.log" | tail -1)
    passed=$((passed + ${p:-0}))
    if [ -n "$f" ]; then
      failed=$((failed + f))
    elif [ -z "$p" ]; then
      failed=$((failed + 1))  # the program did not finish: a crash or the time limit
    fi
    if [ -n "$f" ] || [ -z "$p" ]; then
      echo "== $(basename "$program"), shard $((i + 1)) of $shards: failures"
      grep -E "^\[  FAILED  \]|Failure$|^.*: error:|ERROR: |runtime error" "$dir/$i.log" | head -n 60
      tail -n 40 "$dir/$i.log"
    fi
  done
  echo "$(basename "$program"): $(cat "$dir"/*.log | sed -nE 's/^\[==========\] ([0-9]+) tests? from.*ran.*/\1/p' | awk '{s += $1} END {print s + 0}') cases run in $shards shards"
  rm -rf "$dir"
}

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage "native tests and product checks"
echo "== native tests and product checks"
cmake -S . -B build-native -DVEXA_PRODUCT_BUILD_DIR="$root/build-win" >/dev/null
# The test programs run whole, in as many shards as cores: CTest starts one process per test case,
# and under the sanitizers each start costs more than most cases take.
run_gtest build-native/unit_tests
run_gtest build-native/integration_tests
run_ctest build-native -j "$(nproc)" -LE "^(unit|integration|e2e|alpaca|indi)$"
# The end-to-end tests spend most of their time waiting on the simulator's real time: the Wine
# tests, the Alpaca server's conformance and the INDI driver through indiserver run side by side.
stage "end-to-end tests (Wine, Alpaca, INDI)"
echo "== end-to-end tests (Wine, Alpaca, INDI), ${VEXA_E2E_JOBS:-3} at a time"
run_ctest build-native -L "^(e2e|alpaca|indi)$" -j "${VEXA_E2E_JOBS:-3}"
stage "concurrency tests under ThreadSanitizer"
echo "== concurrency tests under ThreadSanitizer"
thread_tests="Timer|Concurrency|Lock|Stop"
run_ctest build-tsan -j "$(nproc)" -R "$thread_tests"
# That tree builds only the files listed in VEXA_THREAD_TEST_FILES: each test the native tree
# selects by the same names must be there too, or it would silently go unchecked.
listed() { (cd "$1" && ctest -N -R "$thread_tests") | sed -n 's/^ *Test *#[0-9]*: \([^ ]*\).*/\1/p' | sort; }
missing=$(comm -23 <(listed build-native) <(listed build-tsan))
if [ -n "$missing" ]; then
  echo "not built in the ThreadSanitizer tree (add their files to VEXA_THREAD_TEST_FILES):"
  sed 's/^/  /' <<<"$missing"
  failed=$((failed + 1))
fi
stage "fault matrix"
echo "== fault matrix (its cells ran above; printed here whole)"
build-native/unit_tests --gtest_filter='Cells/FaultMatrix.*' --gtest_brief=1 2>&1 | sed -n '/^Matrice des pannes/,/^$/p'
stage "fuzzing (build and runs)"
echo "== fuzzing: each target a few seconds from its corpus"
if scripts/fuzz.sh 5; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
stage ""

echo "== time of each stage"
printf '%s\n' "${stages[@]}"
printf '%-44s %4d s\n' "whole run" $(($(date +%s) - run_start))
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
