#!/usr/bin/env python3
"""A scripted far end of a serial line on a pseudo-terminal, for the end-to-end link tests.

Prints the slave path on its first line, then answers each request (the bytes that arrive
until the line is quiet for 5 ms):
  E0 FF -> 01 (status idle)      E1 .. -> nothing (a silent device)
  E0 F0 -> 00 (stop)             E0 70 ... (a 'p' frame) -> 15 06 (negative, then acknowledge)
  any other request from E0 -> 06 and nothing more (a short reply)
Every request is appended, in hexadecimal, to the file named as the first argument.
"""
import os, select, sys, termios, tty

log_path = sys.argv[1]
master, slave = os.openpty()
tty.setraw(slave)
print(os.ttyname(slave), flush=True)

def answer(req):
    if not req or req[0] != 0xE0:
        return b""
    if len(req) >= 2 and req[1] == 0xFF:
        return b"\x01"
    if len(req) >= 2 and req[1] == 0xF0:
        return b"\x00"
    if len(req) >= 2 and req[1] == 0x70:
        return b"\x15\x06"
    return b"\x06"

while True:
    ready, _, _ = select.select([master], [], [], 1.0)
    if not ready:
        if os.getppid() == 1:
            break
        continue
    req = b""
    while True:
        try:
            req += os.read(master, 256)
        except OSError:
            sys.exit(0)
        more, _, _ = select.select([master], [], [], 0.005)
        if not more:
            break
    with open(log_path, "a") as log:
        log.write(req.hex(" ") + "\n")
    reply = answer(req)
    if reply:
        os.write(master, reply)
