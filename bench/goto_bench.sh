#!/usr/bin/env bash
# GoTo landing through the real driver under Wine, against vexa-sim in real time: the host
# stand-in's goto scenario (a German mount calibrated 0.4 rad east of the meridian, one GoTo, END
# polled every 250 ms) to several hour angles, each landing error measured on the polled position.
# Prints each landing and one summary line: the errors in encoder steps, their median and maximum,
# against the goals (every landing within the driver's pointing tolerance, median at most 2 steps).
# Usage: bench/goto_bench.sh [WINDOWS_BUILD_DIR] [hour angles in rad...]
source "$(dirname "$0")/../tests/e2e/lib.sh"
build=${1:-$E2E_ROOT/$("$E2E_ROOT/scripts/wine-tree.sh")}
shift || true
angles=("$@")
[ ${#angles[@]} -gt 0 ] || angles=(-0.6 -0.2 0.3)
e2e_host_folder "$build"
e2e_fixed_port 3
e2e_reg add "$E2E_HKCU" /v Monture_Allemande /t REG_DWORD /d 1 /f
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
steps=()
within=1
for ha in "${angles[@]}"; do
  e2e_sim 3 "$E2E_TMP/goto.log"
  out=$(e2e_wine 300 ./vexa-host.exe "$(e2e_winpath "$E2E_TMP/VexaII_Telescope.dll")" goto --ha "$ha" --dec 0.7 2>&1 | tr -d '\r')
  rc=$?
  e2e_stop_pids
  rm -f "$WINEPREFIX/dosdevices/com3"
  landing=$(grep -m1 "arrivée : erreur" <<<"$out")
  echo "GoTo to hour angle $ha rad, declination 0.7 rad:${landing:- no landing (exit $rc)}"
  if [ -z "$landing" ]; then within=0; continue; fi
  grep -q "^ECHEC.*arrivée dans la tolérance" <<<"$out" && within=0
  steps+=("$(sed -E 's/.*\(([0-9.]+) pas\).*/\1/' <<<"$landing")")
done
[ ${#steps[@]} -eq ${#angles[@]} ] || within=0
read -r median max < <(printf '%s\n' "${steps[@]:-}" | sort -g | awk 'NF { v[n++] = $1 } END { if (n) print v[int(n / 2)], v[n - 1]; else print "-", "-" }')
met=MISSED
[ "$within" -eq 1 ] && [ "$median" != "-" ] && awk -v m="$median" 'BEGIN { exit !(m <= 2) }' && met=met
echo "landings ${#steps[@]} of ${#angles[@]}: median $median steps, max $max steps (goal: every landing within the tolerance, median ≤ 2 steps) $met"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
[ "$met" = met ]
