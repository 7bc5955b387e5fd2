#!/usr/bin/env bash
# The position poll through the real driver under Wine, against vexa-sim in real time: a
# connected, tracking mount holds its position over 60 polls at 1000 ms; an encoder jump is
# rejected, tolerated six times and then reported; a line that goes silent fails the poll with
# the driver's wrapped message.
source "$(dirname "$0")/lib.sh"
e2e_host_folder "$1"
e2e_fixed_port 3
e2e_reg add "$E2E_HKCU" /v TimeOutMs_ConnectionsRead /t REG_DWORD /d 200 /f


# 1. Sixty polls at the host's period: the tracking mount stays on the same sky position.
e2e_sim 3 "$E2E_TMP/track.log"
e2e_host_session "60 polls hold the position" --polls 60 --interval-ms 1000 --hold-arcsec 3
e2e_check "sixty accepted polls" bash -c "[ \$(grep -c '^lecture [0-9]* -> 1 ' <<<\"\$0\") -eq 60 ]" "$HOST_OUT"
e2e_stop_pids

# 2. An encoder jump of a million steps a few seconds in: six polls are tolerated, the seventh fails.
e2e_sim 3 "$E2E_TMP/jump.log" --encoder-jump 0:1000000@6
e2e_host_session "encoder jump" --polls 20 --interval-ms 500 \
  --expect-failure "Erreur VEXAII, lecture périodique des codeurs -> Erreur critique de lecture des codeurs VEXAII"
e2e_check "the jump was seen by the simulator" grep -q "jump" "$E2E_TMP/jump.log"
e2e_stop_pids

# 3. The line goes silent: the poll fails with the wrapped message, that of the encoder reading or,
# when the line falls silent during the poll's status request, that of the status.
e2e_sim 3 "$E2E_TMP/silent.log" --close-after 14
e2e_host_session "silent line" --polls 20 --interval-ms 500 \
  --expect-failure "Erreur VEXAII, lecture périodique des codeurs -> Le port COM ne répond plus, pas de communication avec VEXA....|Erreur VEXAII, lecture périodique des codeurs -> Erreur lecture état mouvement VEXA II, pas de réponse !"
e2e_finish
