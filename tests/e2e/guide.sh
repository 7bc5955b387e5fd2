#!/usr/bin/env bash
# Guide pulses through the real driver under Wine, against vexa-sim in real time: an autoguider's
# pulses in the four directions with the host polling in between, a pulse on both axes and a
# synchronous pulse, each checked in the simulator's transcript (axis, command, duration); then
# the line goes silent (a pulse fails within the time-outs) and answers again (the next works).
source "$(dirname "$0")/lib.sh"
e2e_host_folder "$1"
e2e_fixed_port 3
e2e_reg add "$E2E_HKCU" /v TimeOutMs_ConnectionsRead /t REG_DWORD /d 200 /f

e2e_sim 3 "$E2E_TMP/guide.log"
sim_pid=${E2E_PIDS[-1]}
# The host asks for the line to go silent, then to answer again, with marker files; this turns
# them into the simulator's signals.
(
  for _ in $(seq 2400); do
    if [ -e silence.request ] && [ ! -e silence.done ]; then kill -USR1 "$sim_pid"; touch silence.done; fi
    if [ -e answer.request ] && [ ! -e answer.done ]; then kill -USR2 "$sim_pid"; touch answer.done; break; fi
    sleep 0.05
  done
) &
E2E_PIDS+=("$!")

# Three status requests of 200 ms each before the pulse gives up.
e2e_host_session "guiding session" --guide --guide-rounds 2 --guide-every-ms 1500 \
  --guide-line "$(e2e_winpath "$E2E_TMP")" --guide-silent-limit-ms 1000
e2e_stop_pids

# Every pulse in a transcript: per device, the start command and the time from the end of its
# frame to the end of the stop frame. check_transcript FILE full|one-round
check_transcript() {
  python3 - "$1" "$2" <<'PY'
import sys
expected = {
    0: [('D', 400), ('Q', 300), ('D', 400), ('Q', 300), ('D', 350), ('Q', 300), ('D', 300)],
    1: [('Q', 250), ('D', 200), ('Q', 250), ('D', 200), ('Q', 150), ('Q', 120)],
} if sys.argv[2] == 'full' else {
    0: [('D', 400), ('Q', 300), ('D', 350), ('Q', 300)],
    1: [('Q', 250), ('D', 200), ('Q', 150), ('Q', 120)],
}
found = {0: [], 1: []}
open_ = {0: None, 1: None}
for line in open(sys.argv[1]):
    w = line.split()
    if len(w) < 10 or w[1] != '>' or w[2] not in ('E0', 'E1'):
        continue
    device, letter, t = int(w[2], 16) - 0xE0, chr(int(w[3], 16)), float(w[0])
    if letter in 'DQ':
        open_[device] = (letter, t)
    elif letter == 'S' and open_[device]:
        found[device].append((open_[device][0], (t - open_[device][1]) * 1000))
        open_[device] = None
ok = True
for device in (0, 1):
    got = found[device]
    print(f"device {device}: " + ", ".join(f"{l} {ms:.1f} ms" for l, ms in got))
    if [l for l, _ in got] != [l for l, _ in expected[device]]:
        print(f"device {device}: expected {expected[device]}")
        ok = False
        continue
    # The stop's timing is the benchmark's business (bench/pulse_bench.sh); here a stop must come
    # at its time, not early, give or take a busy machine's scheduling.
    for (l, ms), (_, want) in zip(got, expected[device]):
        if ms < want - 5 or ms > want + 100:
            print(f"device {device}: {l} lasted {ms:.1f} ms, asked {want} ms")
            ok = False
sys.exit(0 if ok else 1)
PY
}
e2e_check "every pulse reached the controller with its axis, direction and duration" \
  check_transcript "$E2E_TMP/guide.log" full
e2e_check "the silent line saw the status requests of the refused pulse" \
  bash -c "grep -q 'silent' '$E2E_TMP/guide.log'"

# A controller that answers at once (no wire timing, no reply latency), as a pseudo-terminal or a
# buffered adapter does: the driver's exchange times are shorter than the wire's, and the pulses
# must still last what was asked.
e2e_sim 3 "$E2E_TMP/guide-fast.log" --wire-timing off --latency-ms 0
e2e_host_session "guiding session, controller answering at once" --guide --guide-rounds 1 --guide-every-ms 1500
e2e_stop_pids
e2e_check "every pulse lasted its duration on a line that answers at once" \
  check_transcript "$E2E_TMP/guide-fast.log" one-round
e2e_finish
