#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (run as root).
# Idempotent: when every tool is already there it only checks and returns. Quiet: one line per
# step; the package manager's output goes to a log file, whose path and last lines are printed
# when a step fails.
set -uo pipefail

log=${VEXA_SETUP_LOG:-${TMPDIR:-/tmp}/vexa-setup.log}

need=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || need+=(cmake)
have g++ || need+=(g++)
have ninja || need+=(ninja-build)
have python3 || need+=(python3)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
have i686-w64-mingw32-g++-posix || need+=(g++-mingw-w64-i686-posix)
have x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64-posix)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
have wine || need+=(wine)
[ -e /usr/lib/i386-linux-gnu/wine ] || need+=(wine32:i386)
have Xvfb || need+=(xvfb)
have xdotool || need+=(xdotool)
have import || need+=(imagemagick)
have file || need+=(file)
# Fuzzing: clang and its libFuzzer runtime (a recommendation of clang, so named here).
have clang++ || need+=(clang)
compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null || need+=(libclang-rt-dev)
# The INDI driver: libindi (its headers need libnova's, which it does not pull in) and INDI's
# server and command-line clients for its tests.
[ -f /usr/include/libindi/inditelescope.h ] || need+=(libindi-dev)
[ -f /usr/include/libnova/libnova.h ] || need+=(libnova-dev)
have indiserver || need+=(indi-bin)

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: paquets manquants (${need[*]}) : lancez ce script en root" >&2
  exit 1
fi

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

: >"$log"
echo "Installation des outils (journal : $log)"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  step "Architecture i386 pour Wine" dpkg --add-architecture i386
fi
step "Index des paquets Debian" apt-get update -q
step "Paquets Debian (${#need[@]})" apt-get install -y -q --no-install-recommends "${need[@]}"
