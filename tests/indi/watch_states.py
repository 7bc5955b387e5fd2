#!/usr/bin/env python3
"""Prints the states an INDI property goes through on the server's stream within a time, one a
line (Idle, Ok, Busy, Alert); a SIGTERM ends the watch early. Usage: watch_states.py DEVICE
PROPERTY SECONDS [PORT]. With WATCH_READY set, that file is made once the server has sent the
property's first state, so that a caller knows the watch has begun."""
import os
import re
import signal
import socket
import sys
import time

device, prop, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
port = int(sys.argv[4]) if len(sys.argv) > 4 else 7624
pattern = re.compile(rb'<(?:set|def)\w+Vector[^>]*?(?:device="%s"[^>]*?name="%s"|name="%s"[^>]*?device="%s")[^>]*?state="(\w+)"'
                     % (re.escape(device.encode()), re.escape(prop.encode()), re.escape(prop.encode()),
                        re.escape(device.encode())), re.S)
stop = False


def on_term(*_):
    global stop
    stop = True


signal.signal(signal.SIGTERM, on_term)
with socket.create_connection(("127.0.0.1", port)) as s:
    s.sendall(f'<getProperties version="1.7" device="{device}" name="{prop}"/>\n'.encode())
    end = time.monotonic() + seconds
    data = b""
    ready = os.environ.get("WATCH_READY")
    while not stop and (left := end - time.monotonic()) > 0:
        s.settimeout(min(left, 0.1))
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            break
        data += chunk
        if ready and pattern.search(data):
            open(ready, "w").close()
            ready = None
for m in pattern.finditer(data):
    print(m.group(1).decode())
