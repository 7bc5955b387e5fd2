#!/usr/bin/env bash
# Park and unpark through the real driver under Wine with Xvfb, against vexa-sim in real time: a
# German mount calibrated east of the meridian is parked in three slews paced by the driver's
# park timer (the host polls the flags every 250 ms and the position every second), the driver
# is closed and connected again, finds the controller parked and the mount at the park position
# at the current sidereal time, then unparks: the RA device tracks again from there. Both
# controller devices slew at 80000 steps/s.
source "$(dirname "$0")/lib.sh"
e2e_host_folder "$1"
e2e_fixed_port 3
e2e_german_zones
e2e_fast_slew_state "$E2E_TMP/fast.state"
e2e_sim 3 "$E2E_TMP/park.log" --state "$E2E_TMP/fast.state"
out=$(e2e_wine 600 ./vexa-host.exe "$(e2e_winpath "$E2E_TMP/VexaII_Telescope.dll")" pointing --park-only --lat 0.8 --lon -0.1 2>&1)
rc=$?
echo "$out"
if [ $rc -eq 0 ]; then e2e_pass "park scenario"; else e2e_failed "park scenario (exit $rc)"; fi
e2e_check "the park ended parked" grep -q "parqué après .* IsParked 1, IsParking 0" <<<"$out"
e2e_check "the new connection found the mount parked" grep -q "le contrôleur se dit parqué (IsParked 1)" <<<"$out"
e2e_check "the park halted RA tracking" grep -q "\['P'\]" "$E2E_TMP/park.log"
e2e_check "the unpark put the RA device back on its rate" grep -q "\['N'\]" "$E2E_TMP/park.log"
e2e_check "the park position is in the registry" bash -c "'$E2E_WINE' reg query '$E2E_HKCU' /v Park_Dec 2>/dev/null | grep -q Park_Dec"
e2e_finish
