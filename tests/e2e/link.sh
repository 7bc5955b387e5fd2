#!/usr/bin/env bash
# Windows builds of the serial transaction and of the error boundary, run under Wine: a real COM
# port of the prefix whose far end is a scripted pty peer.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
here=$(cd "$(dirname "$0")" && pwd)

coproc PEER { exec python3 "$here/pty_peer.py" "$E2E_TMP/requests.log"; }
E2E_PIDS+=("$PEER_PID")
read -r pty <&"${PEER[0]}"
e2e_link_com 5 "$pty"

out=$(e2e_wine 60 "$E2E_WIN_BUILD/link_check.exe" 5 2>&1) && e2e_pass "link_check" || e2e_failed "link_check"
echo "$out"
e2e_check "peer received the status request" grep -q "^e0 ff$" "$E2E_TMP/requests.log"

out=$(e2e_wine 60 "$E2E_WIN_BUILD/error_boundary_check.exe" 2>&1) && e2e_pass "error_boundary_check" || e2e_failed "error_boundary_check"
echo "$out"
out=$(e2e_wine 60 "$E2E_WIN_BUILD/hires_timer_check.exe" 2>&1) && e2e_pass "hires_timer_check" || e2e_failed "hires_timer_check"
echo "$out"
e2e_finish
