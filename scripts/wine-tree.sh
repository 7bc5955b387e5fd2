#!/usr/bin/env bash
# Prints the Windows build tree that Wine can run on this machine: the 32-bit product tree when
# the kernel runs 32-bit code, else the 64-bit build of the same sources.
# Usage: wine-tree.sh [--before-wine]
#   --before-wine: the tree that Wine will run once installed, told by the kernel alone (the
#   32-bit C library, libc6:i386, must be there to ask it).
wine32=/usr/lib/i386-linux-gnu/wine
[ "${1:-}" = --before-wine ] && wine32=/
if /lib/ld-linux.so.2 --version >/dev/null 2>&1 && [ -e "$wine32" ]; then
  echo build-win
else
  echo build-win64
fi
