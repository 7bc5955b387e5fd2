#!/usr/bin/env python3
"""Counts the updates of one INDI property the server sends within a time.
Usage: count_updates.py DEVICE PROPERTY SECONDS [PORT [STREAM_FILE]]: the stream read is
written to STREAM_FILE when given."""
import re
import socket
import sys
import time

device, prop, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
port = int(sys.argv[4]) if len(sys.argv) > 4 else 7624
with socket.create_connection(("127.0.0.1", port)) as s:
    s.sendall(f'<getProperties version="1.7" device="{device}" name="{prop}"/>\n'.encode())
    end = time.monotonic() + seconds
    data = b""
    while (left := end - time.monotonic()) > 0:
        s.settimeout(left)
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            break
        if not chunk:
            break
        data += chunk
if len(sys.argv) > 5:
    with open(sys.argv[5], "wb") as out:
        out.write(data)
pattern = rb'<setNumberVector[^>]*device="%s"[^>]*name="%s"' % (re.escape(device.encode()), re.escape(prop.encode()))
print(len(re.findall(pattern, data)))
