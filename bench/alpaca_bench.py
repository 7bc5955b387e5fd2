#!/usr/bin/env python3
"""Guide-pulse accuracy, GoTo landings and answers during a line outage, through the Alpaca
server over HTTP, against vexa-sim (bench/alpaca_bench.sh starts both). Prints figures only.

Pulses: each length in the four directions, their length measured on the simulator's transcript
(from the frame that starts the axis to the frame that stops it); |error| median, p95 and max
against the driver's goals (median 1 ms, p95 3 ms).
GoTo: slews read back after one position poll; the landing errors in arcseconds (right ascension
scaled by the cosine of the declination) and in encoder steps, with the time each took, against
the driver's goal (median 2 steps).
Outage: the simulator stopped while a client polls Slewing: the answer times, until the server\nreports the outage.
"""
import argparse
import http.client
import json
import math
import os
import signal
import statistics
import sys
import time
import urllib.parse


class Client:
    """One connection kept open, as the clients of the ASCOM Platform keep theirs."""

    def __init__(self, port):
        self.port = port
        self.path = "/api/v1/telescope/0/"
        self.transaction = 0
        self.connection = None

    def reply(self, verb, member, timeout=30, **fields):
        self.transaction += 1
        data = urllib.parse.urlencode({"ClientID": "1", "ClientTransactionID": str(self.transaction), **fields})
        for attempt in (1, 2):  # once more on a new connection when the server closed the old one
            if self.connection is None:
                self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
            self.connection.timeout = timeout
            try:
                if verb == "GET":
                    self.connection.request("GET", self.path + member + "?" + data)
                else:
                    self.connection.request("PUT", self.path + member, body=data,
                                            headers={"Content-Type": "application/x-www-form-urlencoded"})
                response = self.connection.getresponse()
                body = response.read()
                if response.status != 200:
                    raise RuntimeError(f"{verb} {member}: HTTP {response.status} {body[:200]!r}")
                return json.loads(body)
            except (http.client.HTTPException, ConnectionError):
                self.connection.close()
                self.connection = None
                if attempt == 2:
                    raise

    def call(self, verb, member, **fields):
        reply = self.reply(verb, member, **fields)
        if reply.get("ErrorNumber"):
            raise RuntimeError(f"{verb} {member}: {reply['ErrorNumber']:#x} {reply.get('ErrorMessage')}")
        return reply.get("Value")

    def get(self, member):
        return self.call("GET", member)

    def put(self, member, **fields):
        return self.call("PUT", member, **fields)

    def wait(self, condition, limit):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if condition():
                return True
            time.sleep(0.05)
        return False


def frames(transcript):
    """(time, address, letter) of each request the controller received."""
    out = []
    with open(transcript, encoding="utf-8", errors="replace") as f:
        for line in f:
            w = line.split()
            if len(w) >= 10 and w[1] == ">":
                out.append((float(w[0]), int(w[2], 16), chr(int(w[3], 16))))
    return out


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * (len(ordered) - 1) + 0.5))]


def pulses(c, transcript, lengths, repeats):
    directions = ((0, "N", 0xE1), (1, "S", 0xE1), (2, "E", 0xE0), (3, "W", 0xE0))
    errors = []
    print(f"{'pulse':>10} {'count':>6} {'bias':>8} {'median':>8} {'max':>8}   (ms, measured minus asked)")
    for length in lengths:
        these = []
        for _ in range(repeats):
            for direction, _name, address in directions:
                c.wait(lambda: c.get("ispulseguiding") is False, 10)
                time.sleep(0.4)  # a position poll or two between pulses, as a guider leaves
                seen = len(frames(transcript))
                c.put("pulseguide", Direction=str(direction), Duration=str(length))
                c.wait(lambda: c.get("ispulseguiding") is False, length / 1000 + 10)
                time.sleep(0.2)
                new = [f for f in frames(transcript)[seen:] if f[1] == address]
                moves = [f for f in new if f[2] in "XGDWFQ"]
                stops = [f for f in new if f[2] == "S"]
                if not moves or not stops:
                    print(f"pulse {direction} {length} ms: no start or stop on the line")
                    continue
                these.append((stops[0][0] - moves[0][0]) * 1000 - length)
        if these:
            print(f"{length:>7} ms {len(these):>6} {statistics.mean(these):>+8.2f} {statistics.median(these):>+8.2f} "
                  f"{max(these, key=abs):>+8.2f}")
        errors += [abs(e) for e in these]
    if errors:
        median, p95 = statistics.median(errors), percentile(errors, 0.95)
        met = "met" if median <= 1.0 and p95 <= 3.0 else "MISSED"
        print(f"pulses {len(errors)}: |error| median {median:.2f} ms, p95 {p95:.2f} ms, max {max(errors):.2f} ms "
              f"(goal: median 1 ms, p95 3 ms) {met}")


def gotos(c, targets, arcsec_per_step):
    landings = []
    if not targets:
        return
    for d_ra, dec in targets:
        target_ra = (c.get("rightascension") + d_ra) % 24
        started = time.monotonic()
        c.put("slewtocoordinatesasync", RightAscension=f"{target_ra:.6f}", Declination=f"{dec:.6f}")
        if not c.wait(lambda: c.get("slewing") is False, 300):
            print(f"GoTo {d_ra:+.2f} h, {dec:+.1f}°: still slewing after 300 s")
            continue
        took = time.monotonic() - started
        time.sleep(1.5)  # one position poll after the end
        ra_err = ((c.get("rightascension") - target_ra + 12) % 24 - 12) * 15 * 3600 * math.cos(math.radians(dec))
        dec_err = (c.get("declination") - dec) * 3600
        total = (ra_err ** 2 + dec_err ** 2) ** 0.5
        landings.append(total)
        print(f"GoTo {d_ra:+.2f} h, {dec:+5.1f}°: {took:5.1f} s, landing RA {ra_err:+6.1f}\" Dec {dec_err:+6.1f}\" "
              f"(|error| {total:.1f}\")")
    if landings:
        median, worst = statistics.median(landings), max(landings)
        met = "met" if median / arcsec_per_step <= 2 else "MISSED"
        print(f"landings {len(landings)} of {len(targets)}: |error| median {median:.1f}\" "
              f"({median / arcsec_per_step:.1f} steps), max {worst:.1f}\" ({worst / arcsec_per_step:.1f} steps) "
              f"(goal: median 2 steps) {met}")


def outage(c, sim_pid, limit):
    """Polls Slewing every 50 ms with the simulator stopped, until the server reports the outage."""
    ra = c.get("rightascension")
    c.put("slewtocoordinatesasync", RightAscension=f"{(ra + 0.6) % 24:.6f}", Declination="25")
    time.sleep(0.5)
    os.kill(sim_pid, signal.SIGSTOP)
    stopped = time.monotonic()
    times, error, error_after = [], None, None
    try:
        while time.monotonic() - stopped < limit and error is None:
            started = time.monotonic()
            reply = c.reply("GET", "slewing", timeout=10)
            times.append((time.monotonic() - started) * 1000)
            if reply.get("ErrorNumber"):
                error, error_after = reply["ErrorNumber"], time.monotonic() - stopped
            time.sleep(0.05)
    finally:
        os.kill(sim_pid, signal.SIGCONT)
    reported = f"error {error:#x} answered {error_after:.1f} s after the line fell silent" if error else \
        f"no error within {limit:.0f} s"
    print(f"outage: {len(times)} answers to Slewing, median {statistics.median(times):.1f} ms, "
          f"max {max(times):.1f} ms (goal: < 200 ms); {reported}")
    c.wait(lambda: c.reply("GET", "slewing").get("ErrorNumber") == 0, 30)
    try:
        c.put("abortslew")
    except RuntimeError:
        pass


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--port", type=int, required=True)
    a.add_argument("--transcript", required=True)
    a.add_argument("--sim-pid", type=int, required=True)
    a.add_argument("--lengths", default="100,250,500,1000,2000", help="pulse lengths in ms")
    a.add_argument("--repeats", type=int, default=2, help="rounds of the four directions per length")
    a.add_argument("--gotos", type=int, default=5, help="how many of the five GoTos")
    # The controller's default resolution, 4 608 000 steps a turn, as the host stand-in counts.
    a.add_argument("--arcsec-per-step", type=float, default=0.28125)
    a.add_argument("--outage-s", type=float, default=30, help="longest line outage (0: none)")
    args = a.parse_args()
    c = Client(args.port)
    c.put("connect")
    if not c.wait(lambda: c.get("connecting") is False, 60) or c.get("connected") is not True:
        print("not connected")
        return 1
    c.wait(lambda: c.get("rightascension") is not None, 20)
    gotos(c, [(0.5, 30.0), (-0.8, 55.0), (0.3, 10.0), (1.2, -20.0), (-0.6, 45.0)][:args.gotos], args.arcsec_per_step)
    pulses(c, args.transcript, [int(x) for x in args.lengths.split(",")], args.repeats)
    if args.outage_s > 0:
        outage(c, args.sim_pid, args.outage_s)
    c.put("disconnect")
    c.wait(lambda: c.get("connecting") is False, 30)
    return 0


if __name__ == "__main__":
    sys.exit(main())
