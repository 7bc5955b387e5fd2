#!/usr/bin/env bash
# Bad arguments and calls in the wrong state on every export, through the real DLL under Wine
# against vexa-sim: each refused at once with the driver's error or false, nothing sent.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_xvfb  # the connection shows its progress box
cp "$E2E_WIN_BUILD/VexaII_Telescope.dll" "$E2E_WIN_BUILD/bad_arguments_check.exe" "$E2E_TMP/"
cd "$E2E_TMP"
e2e_fixed_port 3
e2e_sim 3 "$E2E_TMP/sim.log"
out=$(e2e_wine 300 "$E2E_TMP/bad_arguments_check.exe" "$(e2e_winpath "$E2E_TMP/VexaII_Telescope.dll")" \
  "$(e2e_winpath "$E2E_TMP/sim.log")" 2>&1)
rc=$?
echo "$out"
[ $rc -eq 0 ] && e2e_pass "every bad call refused, nothing sent" || e2e_failed "bad calls (exit $rc)"
e2e_finish
