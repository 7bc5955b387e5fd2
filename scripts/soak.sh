#!/usr/bin/env bash
# The soak: vexa-host's soak scenario under Wine drives the real driver against vexa-sim for
# MINUTES (a poll every second, a guide pulse and an offset every two seconds each, a GoTo and a
# move and stop every three minutes, a rate change every five, a park at the end), while the
# simulator puts a random fault on the line once a minute and clears it five seconds later. Prints
# calls made, errors by kind, crashes, hangs (calls over their bound), the GoTos and the park, the
# longest recovery and the final position error against the simulator's truth.
# Uses the trees that scripts/build.sh made (native for vexa-sim, the Wine tree for the driver).
# Usage: scripts/soak.sh MINUTES [SEED]   (VEXA_SOAK_TRANSCRIPT=FILE keeps the simulator's transcript)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:?usage: scripts/soak.sh MINUTES [SEED]}
seed=${2:-7}
tree=$root/$("$root/scripts/wine-tree.sh")
source "$root/tests/e2e/lib.sh"
e2e_host_folder "$tree"
e2e_fixed_port 3
e2e_sim 3 "${VEXA_SOAK_TRANSCRIPT:-/dev/null}" --random-faults 60 --fault-duration 5 --seed "$seed"

limit=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 + 600 }')
start=$(date +%s)
e2e_wine "$limit" "$E2E_TMP/vexa-host.exe" "$(e2e_winpath "$E2E_TMP/VexaII_Telescope.dll")" soak --minutes "$minutes" \
  >"$E2E_TMP/host.out" 2>&1
rc=$?
e2e_stop_pids
tr -d '\r' <"$E2E_TMP/host.out" | sed -n '/=== résumé/,$p'
grep -E "^BLOCAGE" "$E2E_TMP/host.out" || true

# The timeline: the simulator's faults (its clock starts when Wine does, before the connection)
# and each failure the host saw, in seconds since its connection began.
echo "--- chronologie"
sed -n 's/^vexa-sim: \(.*fault.*\)$/  simulateur \1/p' "$E2E_TMP/sim3.out"
tr -d '\r' <"$E2E_TMP/host.out" | grep -E "^connecté en|^  [0-9]+ s : "
faults=$(grep -c "s fault: " "$E2E_TMP/sim3.out" || true)
echo "pannes injectées       : $faults ($(grep -o 'fault: [a-z-]*' "$E2E_TMP/sim3.out" | sort | uniq -c | awk '{printf "%s %s, ", $1, $3}'))"
case $rc in
  0|1) crashes=0 ;;
  124) crashes=0; echo "BLOCAGE : la session n'a pas fini dans les $limit s" ;;
  *) crashes=1 ;;
esac
echo "plantages              : $crashes (code de sortie de l'hôte $rc)"
# The host's transcript comes from Windows with CR LF line ends.
read -r host_ra host_dec < <(tr -d '\r' <"$E2E_TMP/host.out" | sed -n 's/^comptes finaux *: //p')
read -r sim_ra sim_dec < <(sed -n 's/^vexa-sim: final counts //p' "$E2E_TMP/sim3.out")
ok_position=0
if [ -n "${host_ra:-}" ] && [ -n "${sim_ra:-}" ]; then
  err_ra=$((host_ra - sim_ra)); err_dec=$((host_dec - sim_dec))
  echo "écart final            : AD ${err_ra#-} pas, DEC ${err_dec#-} pas (pilote $host_ra $host_dec, simulateur $sim_ra $sim_dec)"
  ok_position=$([ "${err_ra#-}" -le 1 ] && [ "${err_dec#-}" -le 1 ] && echo 1 || echo 0)
else
  echo "écart final            : inconnu"
  ok_position=0
fi
echo "durée réelle           : $(( $(date +%s) - start )) s"
[ "$rc" -eq 0 ] && [ "$crashes" -eq 0 ] && [ "$ok_position" -eq 1 ]
