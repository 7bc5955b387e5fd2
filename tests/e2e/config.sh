#!/usr/bin/env bash
# The configuration panel under Wine with real windows: vexa-host opens the panel while a person
# changes values on several pages (mount type, critical hour angles, a speed, backlash, site) and
# presses OK; the registry and the ini file are checked, by the host and from outside. A second
# run types a bad value and presses OK: the dialog names the field, stays open, and after Cancel
# nothing at all was saved.
# Usage: config.sh WIN_BUILD_DIR
source "$(dirname "$0")/lib.sh"
set +e
e2e_init "$1"
e2e_xvfb
cp "$E2E_WIN_BUILD/VexaII_Telescope.dll" "$E2E_WIN_BUILD/vexa-host.exe" "$E2E_TMP/"
hkcu='HKCU\Software\VEXAII'
e2e_reg add "$hkcu" /v FindAutoPort /t REG_DWORD /d 0 /f
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 3 /f
e2e_sim 3 "$E2E_TMP/sim3.log"
cd "$E2E_TMP" || exit 1

e2e_host_run "first setup saved on OK" config --change
ini=$(find -L "$HOME" "$WINEPREFIX/drive_c/users" -name vexaII.ini 2>/dev/null | head -1)
e2e_check "the ini file exists ($ini)" test -n "$ini"
e2e_check "ini: German mount" grep -q '^Monture_Allemande=1' "$ini"
e2e_check "ini: backlash as typed" grep -q '^Backlash=7.5' "$ini"
e2e_check "ini: pause in seconds" grep -q '^Backlash_Pause=3' "$ini"
reg=$("$E2E_WINE" reg query "$hkcu" 2>/dev/null | tr -d '\r')
e2e_check "registry: German mount" grep -Eq 'Monture_Allemande +REG_DWORD +0x1$' <<<"$reg"
e2e_check "registry: pause in ms" grep -Eq 'Backlash_Pause +REG_DWORD +0xbb8$' <<<"$reg"
e2e_check "registry: the port kept" grep -Eq '^ +Port +REG_DWORD +0x3$' <<<"$reg"

e2e_host_run "bad value refused, nothing saved" config --bad-value
e2e_check "the error names the field and its range" grep -q "« Longitude : minutes » : la valeur '7O' n'est pas acceptée" <<<"$HOST_OUT"
e2e_check "the dialog stayed open after the error" grep -q "clic sur Button2" <<<"$HOST_OUT"
e2e_finish
