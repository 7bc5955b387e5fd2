#!/usr/bin/env bash
# The settings store of the Windows build on Wine's real registry.
#
# Runs settings_registry_check.exe (tests/e2e/win) in a private Wine prefix: values are set with
# `wine reg add`, read by the program, and what the program writes is checked with
# `wine reg query` and by reading the ini file. Prints PASS/FAIL lines; exits non-zero on failure.
#
# Usage: tests/e2e/settings_registry.sh WIN_BUILD_DIR
source "$(dirname "$0")/lib.sh"
set +e
e2e_init "$1"
export LC_ALL=C.UTF-8
exe="$E2E_WIN_BUILD/settings_registry_check.exe"
tmp=$E2E_TMP

failures=0
pass() { e2e_pass "$@"; }
fail() { e2e_failed "$@"; failures=$((failures + 1)); }
check() {  # check LABEL ACTUAL EXPECTED
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got '$2', expected '$3'"; fi
}

w() { e2e_wine 300 "$@" 2>/dev/null | tr -d '\r'; }

hkcu='HKCU\Software\VEXAII'
serialcomm='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'

# "TYPE DATA" of one value as reg.exe shows it; empty when the value is missing.
reg_value() {
    w reg query "$1" /v "$2" | awk -v n="$2" 'tolower($1) == tolower(n) { $1 = ""; sub(/^ +/, ""); print }'
}
# Every value name of a key that equals NAME without regard to case.
reg_names_like() {
    w reg query "$1" | awk -v n="$2" 'tolower($1) == tolower(n) { print $1 }'
}

if [ ! -f "$exe" ]; then
    fail "settings_registry_check.exe not found in $E2E_WIN_BUILD"
    e2e_finish
fi

docs="$tmp/Documents été/VEXAII"
mkdir -p "$docs"
ini="$docs/vexaII.ini"
ini_win=$(e2e_winpath "$ini")

# Runs the program in one mode; its own PASS/FAIL lines count as checks.
run() {
    local output rc
    output=$(e2e_wine 300 "$exe" "$1" "$ini_win" 2>/dev/null | tr -d '\r')
    rc=$?
    while IFS= read -r line; do
        case "$line" in
            PASS*) pass "[$1] ${line#PASS }" ;;
            FAIL*) fail "[$1] ${line#FAIL }" ;;
            PORTS*) ports_line=${line#PORTS } ;;
        esac
    done <<<"$output"
    check "[$1] program exit code" "$rc" 0
}

# 1. First run: no key, no ini file.
w reg delete "$hkcu" /f >/dev/null
if w reg query "$hkcu" >/dev/null; then fail "key absent before the first run"; else pass "key absent before the first run"; fi
run fresh
check "first run stores Port 1" "$(reg_value "$hkcu" Port)" "REG_DWORD 0x1"
check "first run stores Resol_AD" "$(reg_value "$hkcu" Resol_AD)" "REG_DWORD 0x465000"
check "first run stores V_Guidage_AD as an 8-byte binary" "$(reg_value "$hkcu" V_Guidage_AD)" "REG_BINARY 000000000000F03F"
check "first run stores Backlash 20" "$(reg_value "$hkcu" Backlash)" "REG_BINARY 0000000000003440"
check "first run stores the critical hour angle 0" "$(reg_value "$hkcu" Angle_horaire_critique_Est)" "REG_BINARY 0000000000000000"
check "first run stores FirmwareFile empty" "$(reg_value "$hkcu" FirmwareFile)" "REG_SZ"
check "first run does not store FindAutoPort" "$(reg_value "$hkcu" FindAutoPort)" ""
check "first run does not store the read time-out" "$(reg_value "$hkcu" TimeOutMs_ConnectionsRead)" ""
check "first run creates no ini file" "$(ls "$docs")" ""

# 2. Values stored by hand, an ini file with other lines, two declared serial ports.
w reg delete "$hkcu" /f >/dev/null
w reg add "$hkcu" /v Port /t REG_DWORD /d 5 /f >/dev/null
w reg add "$hkcu" /v TimeOutMs_ConnectionsRead /t REG_DWORD /d 50 /f >/dev/null
w reg add "$hkcu" /v Backlash /t REG_BINARY /d 0000000000003440 /f >/dev/null
w reg add "$hkcu" /v DIR_AD /t REG_DWORD /d 2 /f >/dev/null
w reg add "$hkcu" /v FirmwareFile /t REG_EXPAND_SZ /d '%APPDATA%\fw.hex' /f >/dev/null
w reg add "$hkcu" /v Angle_horaire_critique_Est /t REG_BINARY /d 9A9999999999B9BF /f >/dev/null
w reg add "$hkcu" /v LastAlpha /t REG_BINARY /d 0000A041 /f >/dev/null
w reg add "$hkcu" /v LastDelta /t REG_SZ /d 1.5 /f >/dev/null
w reg add "$serialcomm" /v VexaTestA /t REG_SZ /d COM7 /f >/dev/null
w reg add "$serialcomm" /v VexaTestB /t REG_SZ /d COM12 /f >/dev/null
printf '; réglages VEXA\r\n[Configuration]\r\nPort=2\r\n[Parameters]\r\nBacklash_Pause=3\r\nResol_AD=1234567\r\nV_Guidage_AD=quinze\r\n[Divers]\r\nNote=à garder\r\n' >"$ini"
check "stored values set with reg add" "$(reg_value "$hkcu" LastAlpha)" "REG_BINARY 0000A041"

ports_line=""
run stored
check "Backlash_Pause 3 in the ini becomes 3000" "$(reg_value "$hkcu" Backlash_Pause)" "REG_DWORD 0xbb8"
check "Resol_AD migrated from the ini" "$(reg_value "$hkcu" Resol_AD)" "REG_DWORD 0x12d687"
check "a conversion error stores nothing" "$(reg_value "$hkcu" V_Guidage_AD)" ""
check "a 4-byte float is left as it was" "$(reg_value "$hkcu" LastAlpha)" "REG_BINARY 0000A041"
check "saved Port" "$(reg_value "$hkcu" Port)" "REG_DWORD 0x9"
check "saved FirmwareFile" "$(reg_value "$hkcu" FirmwareFile)" 'REG_SZ C:\vexa\fw.hex'
check "saved Longitude -0.1" "$(reg_value "$hkcu" Longitude)" "REG_BINARY 9A9999999999B9BF"
check "WriteRegistryBool stores 1" "$(reg_value "$hkcu" TelescopeZenithOuest)" "REG_DWORD 0x1"
check "the panel's spelling replaced the value" "$(reg_value "$hkcu" Angle_Horaire_Critique_Est)" "REG_BINARY 9A9999999999C9BF"
check "one value under either spelling" "$(reg_names_like "$hkcu" Angle_horaire_critique_Est | wc -l)" "1"
check "reading does not store FindAutoPort" "$(reg_value "$hkcu" FindAutoPort)" ""
expected_ports=$(w reg query "$serialcomm" | awk '$2 == "REG_SZ" { print substr($3, 4) }' | paste -sd, -)
check "ListSerialPorts follows the registry's order" "$ports_line" "0,$expected_ports"
expected_ini=$(printf '; réglages VEXA\r\n[Configuration]\r\nPort=9\r\nFirmwareFile=C:\\vexa\\fw.hex\r\n[Parameters]\r\nBacklash_Pause=3\r\nResol_AD=1234567\r\nV_Guidage_AD=quinze\r\n[Divers]\r\nNote=à garder\r\n\r\n[Pointage]\r\nAngle_Horaire_Critique_Est=-0.2\r\nx')
actual_ini=$(cat "$ini"; printf x)
check "the ini file keeps every other line" "$actual_ini" "$expected_ini"

# 3. Another process: the registry now wins over the ini file.
sed -i 's/Backlash_Pause=3/Backlash_Pause=5/' "$ini"
run again

echo "settings_registry: $failures failure(s)"
e2e_finish
