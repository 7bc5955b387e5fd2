#!/usr/bin/env python3
"""Measures how long the driver takes to answer: one client connection sets POLLING_PERIOD to
MS again and again, ten times a second, and times each answer (the driver's setNumberVector of
it), until told to stop (SIGTERM) or for SECONDS. Prints the number of requests answered, the
worst and median answer times in ms, and the number left unanswered for 5 s.
Usage: answer_times.py DEVICE MS SECONDS [PORT]"""
import re
import signal
import socket
import statistics
import sys
import time

device, period, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
port = int(sys.argv[4]) if len(sys.argv) > 4 else 7624
stop = False


def on_term(*_):
    global stop
    stop = True


signal.signal(signal.SIGTERM, on_term)
pattern = re.compile(rb'<setNumberVector[^>]*name="POLLING_PERIOD"')
times, unanswered = [], 0
end = time.monotonic() + seconds
with socket.create_connection(("127.0.0.1", port)) as s:
    # The server sends a client only what it asked for.
    s.sendall(f'<getProperties version="1.7" device="{device}" name="POLLING_PERIOD"/>\n'.encode())
    time.sleep(0.2)
    while not stop and time.monotonic() < end:
        data = b""
        asked = time.monotonic()
        s.sendall(f'<newNumberVector device="{device}" name="POLLING_PERIOD">'
                  f'<oneNumber name="PERIOD_MS">{period}</oneNumber></newNumberVector>\n'.encode())
        answered = None
        while not stop and answered is None and time.monotonic() - asked < 5:
            s.settimeout(0.05)
            try:
                chunk = s.recv(1 << 16)
            except socket.timeout:
                continue
            if not chunk:
                stop = True
                break
            data += chunk
            if pattern.search(data):
                answered = time.monotonic()
        if answered is None:
            unanswered += 1
        else:
            times.append((answered - asked) * 1000)
        # Whatever else is on its way is read before the next request, a tenth of a second.
        until = time.monotonic() + 0.1
        while not stop and (left := until - time.monotonic()) > 0:
            s.settimeout(left)
            try:
                if not s.recv(1 << 16):
                    stop = True
            except socket.timeout:
                break
if times:
    print("%d %.0f %.0f %d" % (len(times), max(times), statistics.median(times), unanswered))
else:
    print("0 - - %d" % unanswered)
