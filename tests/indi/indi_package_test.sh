#!/usr/bin/env bash
# The driver's Debian package as users get it: built by CPack from a Release tree without
# sanitizers, its contents and dependencies checked, unpacked into a prefix of the test's own
# (dpkg -x) and the installed driver run once under indiserver, in a network namespace with only
# loopback up, against vexa-sim: connection, firmware versions, disconnection.
# Usage: indi_package_test.sh RELEASE_TREE
set -uo pipefail

tree=$(cd "${1:?Release build tree}" && pwd)
if [ -z "${VEXA_INDI_NETNS:-}" ]; then
  exec unshare -n env VEXA_INDI_NETNS=1 bash "$0" "$@"
fi
ip link set lo up

failures=0 passes=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }

work=$(mktemp -d /tmp/vexa-indi-package.XXXXXX)
sim_pid= server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  if [ "$failures" -eq 0 ]; then rm -rf "$work"; else echo "files kept in $work"; fi
}
trap cleanup EXIT

grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$tree/CMakeCache.txt" \
  && ! grep -q '^VEXA_SANITIZE:STRING=.\+' "$tree/CMakeCache.txt"
check "the tree is a Release tree without sanitizers" test $? -eq 0

# The package holds the driver alone: it is built first (packing builds nothing).
cmake --build "$tree" --target indi_vexa_telescope vexa-sim >"$work/build.log" 2>&1 || { tail "$work/build.log"; fail "build"; exit 1; }
(cd "$tree" && cpack -G DEB -B "$work/package") >"$work/cpack.log" 2>&1
deb=$(ls "$work/package"/indi-vexa_*_*.deb 2>/dev/null | head -n1)
check "CPack made $(basename "${deb:-no package}")" test -n "$deb"
[ -n "$deb" ] || exit 1
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/indi_vexa_telescope ./usr/share/indi/indi_vexa.xml ./usr/share/doc/indi-vexa/README.md; do
  check "the package holds $file" grep -q " $file\$" <<<"$contents"
done
depends=$(dpkg-deb -f "$deb" Depends)
check "its dependencies name indi-bin and libindi's driver library ($depends)" \
  eval '[[ "$depends" == *indi-bin* && "$depends" == *libindidriver* ]]'
check "the packed driver carries no sanitizer" eval '! dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/indi_vexa_telescope | grep -aq __asan_init'

# Installed into the test's own prefix; indiserver finds the driver on the PATH.
dpkg -x "$deb" "$work/root"
export HOME=$work PATH="$work/root/usr/bin:$PATH"
check "the description file lists the driver for KStars" \
  grep -q '<driver name="VEXA II">indi_vexa_telescope</driver>' "$work/root/usr/share/indi/indi_vexa.xml"
"$tree/vexa-sim" --pty --transcript "$work/transcript" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
pty=$(head -n1 "$work/sim.out")
indiserver -p 7624 indi_vexa_telescope >"$work/server.log" 2>&1 &
server_pid=$!
dev="VEXA II"
for _ in $(seq 100); do indi_getprop -t 1 "$dev.CONNECTION.*" >/dev/null 2>&1 && break; sleep 0.1; done
waitfor() { timeout "$1" indi_eval -t "$1" -w "$2" >/dev/null 2>&1; }
indi_setprop -t 5 "$dev.DEVICE_PORT.PORT=$pty" >/dev/null 2>&1
indi_setprop -t 5 "$dev.CONNECTION.CONNECT=On" >/dev/null 2>&1
check "the installed driver ($(command -v indi_vexa_telescope)) connects" \
  waitfor 60 "\"$dev.CONNECTION._STATE\"==1 && \"$dev.CONNECTION.CONNECT\"==1"
waitfor 10 "\"$dev.VEXA_FIRMWARE._STATE\"==1"
check "and reads the firmware versions ($(indi_getprop -t 5 -1 "$dev.VEXA_FIRMWARE.RA" 2>/dev/null))" \
  test "$(indi_getprop -t 5 -1 "$dev.VEXA_FIRMWARE.RA" 2>/dev/null | cut -d= -f2)" = "VEXAII V2.7.1"
indi_setprop -t 5 "$dev.CONNECTION.DISCONNECT=On" >/dev/null 2>&1
check "and disconnects" waitfor 30 "\"$dev.CONNECTION.DISCONNECT\"==1"

echo "indi package test: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
