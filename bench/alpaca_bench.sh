#!/usr/bin/env bash
# Guide-pulse accuracy, GoTo landings and answers during a line outage through the Alpaca server,
# against vexa-sim with wire timing on; bench/alpaca_bench.py drives the server and prints the
# figures, with the machine's load.
# Usage: bench/alpaca_bench.sh [--native BUILD_DIR | --wine [WINDOWS_BUILD_DIR]] [alpaca_bench.py options...]
#   --native: vexa-alpaca and vexa-sim of a native tree (default: build-release, else build-native)
#   --wine: vexa-alpaca.exe of a Windows tree under Wine (default: the tree the Wine tier runs),
#           vexa-sim of build-native (VEXA_NATIVE_BUILD_DIR)
#   options: --lengths 100,250,500,1000,2000 --repeats 2 --gotos 5 --outage-s 30
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
mode=native build=""
case ${1:-} in
  --native) build=$2; shift 2 ;;
  --wine) mode=wine; shift
          if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi ;;
esac

# The end-to-end helpers: the Wine prefix, the simulator, the wait for the server's port.
source "$root/tests/e2e/lib.sh"
if [ $mode = wine ]; then
  e2e_init "${build:-$root/$("$root/scripts/wine-tree.sh")}"
  cp "$E2E_WIN_BUILD/vexa-alpaca.exe" "$E2E_TMP/" || exit 1
  transcript=$E2E_TMP/transcript.txt
  e2e_sim 5 "$transcript" --wire-timing on
  sim_pid=${E2E_PIDS[-1]}
  "$E2E_WINE" "$E2E_TMP/vexa-alpaca.exe" --port 0 --serial COM5 --discovery-port 0 \
    >"$E2E_TMP/server.out" 2>&1 </dev/null &
  E2E_PIDS+=("$!")
  folder=$E2E_TMP
else
  if [ -z "$build" ]; then
    build=$root/build-release
    [ -x "$build/alpaca/vexa-alpaca" ] || build=$root/build-native
  fi
  folder=$(mktemp -d /tmp/vexa-alpaca-bench.XXXXXX)
  pids=()
  trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$folder"' EXIT
  transcript=$folder/transcript.txt
  "$build/vexa-sim" --pty --wire-timing on --transcript "$transcript" >"$folder/sim.out" 2>&1 &
  sim_pid=$!
  pids+=("$sim_pid")
  for _ in $(seq 100); do [ -s "$folder/sim.out" ] && break; sleep 0.05; done
  pty=$(head -n 1 "$folder/sim.out")
  XDG_CONFIG_HOME=$folder "$build/alpaca/vexa-alpaca" --port 0 --serial "$pty" --config "$folder/vexa-alpaca.settings" \
    --discovery-port 0 >"$folder/server.out" 2>&1 &
  pids+=("$!")
fi

port=$(e2e_announced_port "$folder/server.out")
if [ -z "$port" ]; then
  echo "the server did not start:"
  cat "$folder/server.out"
  exit 1
fi
echo "server: $mode ($(tr -d '\r' <"$folder/server.out" | head -n 1))"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
python3 "$here/alpaca_bench.py" --port "$port" --transcript "$transcript" --sim-pid "$sim_pid" "$@"
rc=$?
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
exit $rc
