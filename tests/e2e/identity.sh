#!/usr/bin/env bash
# The host stand-in loads the real driver under Wine and checks its identity record.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
cp "$E2E_WIN_BUILD/VexaII_Telescope.dll" "$E2E_WIN_BUILD/vexa-host.exe" "$E2E_TMP/"
cd "$E2E_TMP"
if out=$(e2e_wine 60 ./vexa-host.exe "$(e2e_winpath "$E2E_TMP/VexaII_Telescope.dll")" identity 2>&1); then
  e2e_pass "identity scenario"
else
  e2e_failed "identity scenario"
fi
echo "$out"
e2e_check "no failed check in the transcript" bash -c '! grep -q "^ECHEC" <<<"$0"' "$out"
e2e_finish
