#!/usr/bin/env bash
# GoTo through the real driver under Wine with Xvfb, against vexa-sim in real time: a German
# mount pointed east of the meridian, across it (the tube flips), at its current position with
# flips on order allowed (the green question answered "Confirmer", then "Annuler", then closed
# from its title bar; the red one "Renoncer", then "Persévérer"), and a slew whose DEC axis waits
# on the delay timer, stopped after two seconds. The host polls END every 250 ms and prints each
# landing error from the polled position. Both controller devices slew at 80000 steps/s.
source "$(dirname "$0")/lib.sh"
e2e_host_folder "$1"
e2e_fixed_port 3
e2e_german_zones
e2e_reg add "$E2E_HKCU" /v Retournement_Autorise /t REG_DWORD /d 1 /f
e2e_fast_slew_state "$E2E_TMP/fast.state"
e2e_sim 3 "$E2E_TMP/goto.log" --state "$E2E_TMP/fast.state"
out=$(e2e_wine 600 ./vexa-host.exe "$(e2e_winpath "$E2E_TMP/VexaII_Telescope.dll")" pointing --lat 0.8 --lon -0.1 2>&1)
rc=$?
echo "$out"
if [ $rc -eq 0 ]; then e2e_pass "pointing scenario"; else e2e_failed "pointing scenario (exit $rc)"; fi
e2e_check "the green question was answered Confirmer" grep -q "« Prudence ! » : « Confirmer »" <<<"$out"
e2e_check "the red question was answered Persévérer" grep -q "« Attention ! » : « Persévérer »" <<<"$out"
e2e_check "relative moves reached the controller" grep -q "\['p'\]" "$E2E_TMP/goto.log"
e2e_check "the stop reached both devices" bash -c "grep -q 'E0 F0' '$E2E_TMP/goto.log' && grep -q 'E1 F0' '$E2E_TMP/goto.log'"
e2e_finish
