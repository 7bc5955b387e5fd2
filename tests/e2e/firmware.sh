#!/usr/bin/env bash
# The firmware upload through the real driver under Wine: a person opens the configuration panel,
# chooses the sample firmware (written by scripts/make-sample-firmware.py) in the file dialog of
# "Mise à jour" and presses "&Programmer"; the progress bar reaches 100, the page says the upload
# succeeded, and the image vexa-sim flashed equals the file's data. A damaged copy of the file is
# then refused with its message and not one loader byte reaches the controller.
# Usage: firmware.sh WIN_BUILD_DIR
source "$(dirname "$0")/lib.sh"
set +e
e2e_host_folder "$1"
e2e_fixed_port 3
python3 "$E2E_ROOT/scripts/make-sample-firmware.py" "$E2E_TMP/sample.hex" || exit 1

# The words the file puts into the program memory of a device, as "address word" lines: data
# records only, word address = byte address / 2, the HEX file's low byte first, the
# identification and configuration words (0x2000..0x20FF) left out.
file_words() {
  python3 - "$1" <<'PY'
import sys
base = 0
for line in open(sys.argv[1]):
    line = line.strip()
    if not line:
        continue
    raw = bytes.fromhex(line[1:])
    count, address, kind, data = raw[0], raw[1] << 8 | raw[2], raw[3], raw[4:4 + raw[0]]
    if kind == 4:
        base = (data[0] << 8 | data[1]) << 16
    if kind != 0:
        continue
    word = (base + address) // 2
    if 0x2000 <= word <= 0x20FF:
        continue
    for k in range(0, count - 1, 2):
        print("%04X %04X" % (word + k // 2, data[k] | data[k + 1] << 8))
PY
}

# 1. The sample file, flashed into device 0.
e2e_sim 3 "$E2E_TMP/flash.log" --flash-dump "$E2E_TMP/flash.txt"
e2e_host_run "sample firmware flashed through the dialog" firmware --file "$(e2e_winpath "$E2E_TMP/sample.hex")" --expect flashed
e2e_check "the progress bar reached 100" grep -q "lecture de ProgressBarProgrammer : 100" <<<"$HOST_OUT"
e2e_check "the page says the upload succeeded" grep -q "Programmation réussie et terminée !" <<<"$HOST_OUT"
e2e_check "the controller was switched into its loader by 'M'" grep -qE "> E0 4D .*\['M'\]" "$E2E_TMP/flash.log"
e2e_stop_pids
file_words "$E2E_TMP/sample.hex" >"$E2E_TMP/expected.txt"
awk '$1 == 0 { print $2, $3 }' "$E2E_TMP/flash.txt" >"$E2E_TMP/flashed.txt"
echo "words in the file: $(wc -l <"$E2E_TMP/expected.txt"), flashed into device 0: $(wc -l <"$E2E_TMP/flashed.txt")"
e2e_check "the flashed image equals the file's data" \
  bash -c "[ -s '$E2E_TMP/expected.txt' ] && cmp -s <(sort '$E2E_TMP/expected.txt') <(sort '$E2E_TMP/flashed.txt')"
e2e_check "device 1 was left alone" bash -c "! awk '\$1 == 1' '$E2E_TMP/flash.txt' | grep -q ."

# 2. The same file with one digit of line 10 changed: refused before anything is sent.
python3 - "$E2E_TMP/sample.hex" "$E2E_TMP/damaged.hex" <<'PY'
import sys
lines = open(sys.argv[1], newline="").read().split("\r\n")
digit = lines[9][13]  # a data digit: the line checksum no longer matches
lines[9] = lines[9][:13] + ("1" if digit == "0" else "0") + lines[9][14:]
open(sys.argv[2], "w", newline="").write("\r\n".join(lines))
PY
e2e_check "the damaged copy differs in line 10 only" \
  bash -c "[ \"\$(cmp -l '$E2E_TMP/sample.hex' '$E2E_TMP/damaged.hex' | wc -l)\" = 1 ]"
e2e_sim 3 "$E2E_TMP/damaged.log"
e2e_host_run "damaged firmware refused" firmware --file "$(e2e_winpath "$E2E_TMP/damaged.hex")" --expect refused \
  --message "Ligne 10 : somme de contrôle incorrecte"
e2e_stop_pids
e2e_check "the message says nothing was sent" grep -q "Fichier HEX refusé, rien n'a été envoyé au module." <<<"$HOST_OUT"
e2e_check "no loader byte reached the controller" bash -c "! grep -qiE 'loader|\\['M'\\]' '$E2E_TMP/damaged.log'"
e2e_check "the controller still answered the panel (the line was live)" grep -q "> E0" "$E2E_TMP/damaged.log"
e2e_finish
