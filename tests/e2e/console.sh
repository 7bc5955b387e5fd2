#!/usr/bin/env bash
# The console window through the real driver under Wine, against vexa-sim in real time: the host
# shows the console with the export, a refresh request and the polls refresh it with live values,
# its PEC buttons switch the controller's own correction on and off, erase and record the table
# (a guide correction during the recording puts something in it), the table is saved to a file,
# erased, loaded back and saved again, and the two files must hold the same hundred words. At the
# close the window goes and takes no refresh request any more. The simulator tracks fast (2500
# steps per second), so that a worm turn, and so a recording, lasts about ten seconds.
source "$(dirname "$0")/lib.sh"
e2e_host_folder "$1"
e2e_fixed_port 3
e2e_reg add "$E2E_HKCU" /v LogEnabled /t REG_DWORD /d 1 /f
# Tracking period word 250: 2500 steps per second on the RA device.
printf 'device0.word.0x00 = 250\ndevice0.byte.0x02 = 0\n' >"$E2E_TMP/fast.state"
mkdir -p "$E2E_TMP/pec"

e2e_sim 3 "$E2E_TMP/console.log" --state "$E2E_TMP/fast.state"
e2e_host_session "console and PEC table" --console "$(e2e_winpath "$E2E_TMP/pec")"
log="$E2E_TMP/console.log"
count() { grep -cE "$1" "$log"; }
e2e_check "the controller's PEC was switched on" grep -qE "> E0 4C 2F 01 00 00 00 " "$log"
e2e_check "and off again" grep -qE "> E0 4C 2F 00 00 00 00 " "$log"
e2e_check "the table was erased (twice)" bash -c "[ $(count '> E0 65 ') -eq 2 ]"
e2e_check "a recording was started" bash -c "[ $(count '> E0 45 ') -eq 1 ]"
e2e_check "two saves read every byte once: 400 reads" bash -c "[ $(count '> E0 4A ') -eq 400 ]"
e2e_check "the load wrote the hundred words" bash -c "[ $(( $(count '> E0 4C ') - 2 )) -eq 100 ]"
e2e_check "the saved file has the PEC section" grep -q "^BASE_100=" "$E2E_TMP/pec/pec-enregistree.ini"
e2e_finish
