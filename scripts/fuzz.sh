#!/usr/bin/env bash
# Fuzzing with libFuzzer: builds the targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz, then runs each for SECONDS, starting from its corpus
# tests/fuzz/corpus/<target>. The corpus in the repository is only read: new inputs go to
# build-fuzz/corpus/<target>, findings to build-fuzz/findings/<target>. Prints one line per target
# (executions, corpus size, result) and fails when any target found a crash.
# Usage: scripts/fuzz.sh SECONDS [target...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=${1:-10}
shift || true
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (scripts/setup.sh installs it)" >&2; exit 1; }

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVEXA_FUZZ=ON -DVEXA_SANITIZE=address,undefined >/dev/null || exit 1
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}" || exit 1

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1
failed=0
for t in "${targets[@]}"; do
  seeds=tests/fuzz/corpus/$t
  work=build-fuzz/corpus/$t
  findings=build-fuzz/findings/$t
  mkdir -p "$work" "$findings"
  log=build-fuzz/$t.log
  build-fuzz/tests/fuzz/$t "$work" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1
  rc=$?
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  corpus=$(find "$work" "$seeds" -type f | wc -l)
  if [ $rc -eq 0 ]; then
    printf '%-16s %10s executions in %ss, %s inputs, no finding\n' "$t" "${runs:-?}" "$seconds" "$corpus"
  else
    failed=1
    printf '%-16s %10s executions, FINDING (exit %d), see %s and %s\n' "$t" "${runs:-?}" "$rc" "$log" "$findings"
    grep -E 'ERROR|SUMMARY|Assertion|abort|deadly' "$log" | head -5
  fi
done
exit $failed
