#!/usr/bin/env bash
# Builds the trees: native (tests, AddressSanitizer and UndefinedBehaviorSanitizer), native with
# ThreadSanitizer (concurrency tests), release (native, Release, no sanitizers, no test programs:
# vexa-sim for the main job, and the benchmarks), win32 (the product: VexaII_Telescope.dll,
# vexa-host.exe) and win64 (the same sources for the Wine tier on machines that cannot run 32-bit
# code).
# Usage: scripts/build.sh [--clean] [--target T]... [tree...]
#   trees: native tsan release win32 win64 (default: native tsan win32 win64)
#   --target: build only these targets of each tree named (e.g. the main job's vexa-sim).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

clean=0
trees=()
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --clean) clean=1 ;;
    --target) targets+=(--target "$2"); shift ;;
    *) trees+=("$1") ;;
  esac
  shift
done
[ ${#trees[@]} -gt 0 ] || trees=(native tsan win32 win64)
jobs=$(nproc)

configure_and_build() {  # dir, then cmake arguments
  local dir=$1; shift
  [ "$clean" -eq 1 ] && rm -rf "$dir"
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

for t in "${trees[@]}"; do
  echo "== build $t"
  case $t in
    native) configure_and_build build-native -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=address,undefined \
              -DVEXA_E2E_BUILD_DIR="$root/$(scripts/wine-tree.sh)" ;;
    tsan) configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=thread \
            -DVEXA_THREAD_TESTS_ONLY=ON ;;
    release) configure_and_build build-release -DCMAKE_BUILD_TYPE=Release -DVEXA_SANITIZE= -DVEXA_TESTS=OFF ;;
    win32) configure_and_build build-win -DCMAKE_BUILD_TYPE=Release \
             -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-posix.cmake ;;
    win64) configure_and_build build-win64 -DCMAKE_BUILD_TYPE=Release \
             -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64-posix.cmake ;;
    *) echo "unknown tree: $t" >&2; exit 2 ;;
  esac
done
