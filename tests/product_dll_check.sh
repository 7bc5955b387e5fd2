#!/usr/bin/env bash
# The product as the host receives it: a 32-bit DLL whose exports are exactly the index, under
# their bare names, importing nothing but Windows system libraries.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dll="$1/VexaII_Telescope.dll"
dump=$(i686-w64-mingw32-objdump -p "$dll")
fail=0
check() { if eval "$2"; then echo "PASS $1"; else echo "FAIL $1"; fail=1; fi; }

check "32-bit PE" 'grep -q "file format pei-i386" <<<"$dump"'
exported=$(awk '/\[Ordinal\/Name Pointer\] Table/{f=1;next} f&&/^\t\[/{print $NF} f&&!/^\t\[/{f=0}' <<<"$dump" | sort)
expected=$(sed -n '/^EXPORTS/,$p' "$root/src/exports/exports.def" | tail -n +2 | awk '{print $1}' | grep -v '^$' | sort)
check "exports are exactly exports.def" '[ "$exported" = "$expected" ]'
check "no decorated export name" '! grep -q "@" <<<"$exported"'
imports=$(grep "DLL Name" <<<"$dump" | awk '{print tolower($3)}')
echo "imports: $(echo $imports)"
check "no runtime DLL imported" '! grep -qE "libstdc|libgcc|libwinpthread" <<<"$imports"'
check "only system DLLs imported" '! grep -vqE "^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|winmm|version|msvcrt)\.dll$" <<<"$imports"'
version=$(strings -el "$dll" | grep -A1 -x FileVersion | tail -1)
check "version resource carries FileVersion ($version)" '[ -n "$version" ]'
product=$(strings -el "$dll" | grep -A1 -x ProductName | tail -1)
check "product name in the file's properties is the one the host lists ($product)" '[ "$product" = "Plugin telescope VEXAII" ]'
exit $fail
