#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine (run as root).
# Usage: scripts/setup.sh [demo-build|demo]
#   demo-build: what builds the main job (CMake, the native compiler, Ninja, and the MinGW
#   compiler of the Windows tree that Wine will run, told by the kernel once the 32-bit C library
#   is there), so that the main job builds while Wine installs.
#   demo: only what the main job needs (CMake, the native compiler, Wine, Xvfb, and the MinGW
#   compiler of the Windows tree that Wine runs on this machine); without it, also Python,
#   GoogleTest, both MinGW compilers, the window tools, clang, and libindi with indiserver for
#   the INDI driver and its test.
# Idempotent: when every tool is already there it only checks and returns. Quiet: one line per
# step; the package manager's output goes to a log file, whose path and last lines are printed
# when a step fails.
set -uo pipefail

log=${VEXA_SETUP_LOG:-${TMPDIR:-/tmp}/vexa-setup.log}
profile=${1:-all}
root=$(cd "$(dirname "$0")/.." && pwd)

have() { command -v "$1" >/dev/null 2>&1; }

# The packages still missing, into `need`.
need=()
missing() {
  need=()
  # The main job: the simulator and the Windows tree under Wine, with a display of its own.
  have cmake || need+=(cmake)
  have g++ || need+=(g++)
  have ninja || need+=(ninja-build)
  local i686=1 x86_64=1
  if [ "$profile" = demo-build ]; then
    # The compiler of the tree Wine will run, known once the 32-bit C library is there.
    if [ ! -e /lib/ld-linux.so.2 ]; then need+=(libc6:i386) i686=0 x86_64=0
    elif [ "$("$root/scripts/wine-tree.sh" --before-wine)" = build-win ]; then x86_64=0
    else i686=0
    fi
    [ $i686 -eq 1 ] && ! have i686-w64-mingw32-g++-posix && need+=(g++-mingw-w64-i686-posix)
    [ $x86_64 -eq 1 ] && ! have x86_64-w64-mingw32-g++-posix && need+=(g++-mingw-w64-x86-64-posix)
    return 0
  fi
  [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
  have wine || need+=(wine)
  [ -e /usr/lib/i386-linux-gnu/wine ] || need+=(wine32:i386)
  have Xvfb || need+=(xvfb)
  have file || need+=(file)
  if [ "$profile" = demo ]; then
    # Only the compiler of the tree Wine runs, known once Wine is there (second round).
    if [ ${#need[@]} -gt 0 ]; then i686=0 x86_64=0
    elif [ "$("$root/scripts/wine-tree.sh")" = build-win ]; then x86_64=0
    else i686=0
    fi
  else
    have python3 || need+=(python3)
    [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
    [ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
    have xdotool || need+=(xdotool)
    # The Alpaca server's HTTP (Boost.Beast) and JSON libraries, header-only for every tree, and
    # the API definitions its test reads.
    [ -f /usr/include/boost/beast/http.hpp ] || need+=(libboost-dev)
    [ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
    python3 -c 'import yaml' >/dev/null 2>&1 || need+=(python3-yaml)
    # The INDI driver: libindi's development files, libnova's (which libindi-dev needs but does
    # not pull in), and indiserver with INDI's client tools for its test.
    [ -f /usr/include/libindi/inditelescope.h ] || need+=(libindi-dev)
    [ -f /usr/include/libnova/libnova.h ] || need+=(libnova-dev)
    have indiserver || need+=(indi-bin)
    have openbox || need+=(openbox)  # a window manager, so that the pictures of the windows have their title bars
    have import || need+=(imagemagick)
    # Fuzzing: clang and its libFuzzer runtime (a recommendation of clang, so named here).
    have clang++ || need+=(clang)
    compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null || need+=(libclang-rt-dev)
  fi
  [ $i686 -eq 1 ] && ! have i686-w64-mingw32-g++-posix && need+=(g++-mingw-w64-i686-posix)
  [ $x86_64 -eq 1 ] && ! have x86_64-w64-mingw32-g++-posix && need+=(g++-mingw-w64-x86-64-posix)
  return 0
}

# step "text" command...: runs the command with its output in the log, prints "text… ok" or the
# failure with the log's last lines.
step() {
  local text=$1; shift
  printf '%s… ' "$text"
  if "$@" >>"$log" 2>&1; then
    echo ok
  else
    echo "échec"
    echo "--- dernières lignes de $log :"
    tail -n 20 "$log"
    exit 1
  fi
}

updated=0
for round in 1 2; do
  missing
  [ ${#need[@]} -eq 0 ] && exit 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: paquets manquants (${need[*]}) : lancez ce script en root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ $updated -eq 0 ]; then
    : >"$log"
    echo "Installation des outils (journal : $log)"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      step "Architecture i386 pour Wine" dpkg --add-architecture i386
    fi
    step "Index des paquets Debian" apt-get update -q
    updated=1
  fi
  step "Paquets Debian (${#need[@]})" apt-get install -y -q --no-install-recommends "${need[@]}"
  [ "$round" -eq 1 ] || break
done
