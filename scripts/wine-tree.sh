#!/usr/bin/env bash
# Prints the Windows build tree that Wine can run on this machine: the 32-bit product tree when
# the kernel runs 32-bit code, else the 64-bit build of the same sources.
if /lib/ld-linux.so.2 --version >/dev/null 2>&1 && [ -e /usr/lib/i386-linux-gnu/wine ]; then
  echo build-win
else
  echo build-win64
fi
