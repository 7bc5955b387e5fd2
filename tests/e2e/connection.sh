#!/usr/bin/env bash
# The connection through the real driver under Wine: the host stand-in connects to vexa-sim on
# a COM port of the prefix, answers the windows like a person, moves, calibrates and closes.
# Cases: a fixed port, an automatic search over two declared ports, a refused firmware and no
# controller at all. The simulator's transcript shows what reached the controller.
source "$(dirname "$0")/lib.sh"
e2e_host_folder "$1"
hkcu=$E2E_HKCU
serialcomm='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'


transcript_has() { grep -qE "$2" "$1"; }

# 1. A fixed port, a German mount answered "tube west", moves and rates, close.
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 3 /f
e2e_reg add "$hkcu" /v FindAutoPort /t REG_DWORD /d 0 /f
e2e_reg add "$hkcu" /v Monture_Allemande /t REG_DWORD /d 1 /f
e2e_reg add "$hkcu" /v LogEnabled /t REG_DWORD /d 1 /f
# The sidereal speed the user set in the panel: 625000 / 11686.8 steps per second.
e2e_reg add "$hkcu" /v V_Guidage_AD /t REG_BINARY /d 3ba20d6c54bd4a40 /f
e2e_sim 3 "$E2E_TMP/fixed.log"
e2e_host_session "fixed port, German mount, moves" --side ouest --moves --expect connected
e2e_check "the orientation dialog was answered" grep -q "dialogue d'orientation" <<<"$HOST_OUT"
for frame in "E0 58 .*\['X'\]" "E0 F0" "E0 70 .*\['p'\]" "E1 70 .*\['p'\]" "E1 52 .*\['R'\]" "E0 53 .*\['S'\]" "E0 4E .*\['N'\]"; do
  e2e_check "controller received $frame" transcript_has "$E2E_TMP/fixed.log" "> $frame"
done
e2e_check "solar, lunar and free rates reached the RA device" \
  bash -c "[ \$(grep -c '> E0 52 .*\\[.R.\\]' '$E2E_TMP/fixed.log') -ge 3 ]"
e2e_stop_pids
e2e_check "LastAlpha saved in the registry" e2e_reg query "$hkcu" /v LastAlpha
e2e_check "LastDelta saved in the registry" e2e_reg query "$hkcu" /v LastDelta
e2e_check "pier side saved as west" bash -c "'$E2E_WINE' reg query '$hkcu' /v TelescopeZenithOuest 2>/dev/null | grep -q 0x1"
ini=$(find -L "$WINEPREFIX/drive_c/users" "$HOME" -name vexaII.ini 2>/dev/null | head -1)
e2e_check "the ini file holds the last position" grep -q "^LastAlpha=" "$ini"
e2e_check "a log file was written" bash -c "find -L '$WINEPREFIX/drive_c/users' '$HOME' -name 'VEXAII_DLL_*.log' | grep -q ."

# 2. Automatic search over two declared ports, the controller on the second.
# Wine's own declared ports stay; ours come after them (a volatile key keeps its values only
# while the test's wine server runs).
e2e_reg add "$serialcomm" /v 'Serial5' /t REG_SZ /d COM5 /f
e2e_reg add "$serialcomm" /v 'Serial6' /t REG_SZ /d COM6 /f
e2e_reg add "$hkcu" /v FindAutoPort /t REG_DWORD /d 1 /f
e2e_reg add "$hkcu" /v Monture_Allemande /t REG_DWORD /d 0 /f
e2e_sim 6 "$E2E_TMP/auto.log"
e2e_host_session "automatic search" --expect connected
e2e_check "the search window showed" grep -q "fenêtre de recherche affichée" <<<"$HOST_OUT"
e2e_check "the controller on COM6 was used" transcript_has "$E2E_TMP/auto.log" "> E0 4B"

# 2b. The same search, cancelled by the user.
e2e_host_session "cancelled search" --cancel-search --expect refused
e2e_check "the user was told the search was stopped" grep -q "La détection VEXA II a été stoppée par l'utilisateur" <<<"$HOST_OUT"
e2e_stop_pids

# 3. A firmware too old on the declination device.
e2e_reg add "$hkcu" /v FindAutoPort /t REG_DWORD /d 0 /f
e2e_sim 3 "$E2E_TMP/old.log" --version1 "VEXAII V2.6.9"
e2e_host_session "refused firmware" --expect refused
e2e_check "the firmware message box was shown" grep -q "La version firmware de VEXA II n'est pas la bonne" <<<"$HOST_OUT"
e2e_stop_pids

# 4. No controller on the fixed port.
e2e_reg add "$hkcu" /v Port /t REG_DWORD /d 7 /f
e2e_host_session "no controller" --expect refused
e2e_check "the not-found message box was shown" grep -q "pas pu détecter VEXA II sur le port COM 7" <<<"$HOST_OUT"
e2e_finish
