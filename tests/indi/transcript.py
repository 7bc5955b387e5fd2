#!/usr/bin/env python3
"""Reads the frames of vexa-sim's transcript from a line on. Usage:
  transcript.py frames FILE FROM ADDRESS LETTERS    the frames to ADDRESS (hex) whose letter is one
                                                   of LETTERS, one a line: letter and the four
                                                   parameter bytes in hexadecimal
  transcript.py pulse FILE FROM ADDRESS MS TOL     a guide pulse: time between its start frame
                                                   ('D' or 'Q') and its stop ('S'), checked
                                                   against MS within TOL ms; prints the figure"""
import sys


def frames(path, first):
    with open(path, errors="replace") as f:
        for number, line in enumerate(f, 1):
            if number < first:
                continue
            fields = line.split()
            if len(fields) < 11 or fields[1] != ">":
                continue
            try:
                raw = [int(x, 16) for x in fields[2:10]]
            except ValueError:
                continue
            flags = raw[6]
            params = [raw[2 + i] | (0x80 if (flags >> (3 - i)) & 1 else 0) for i in range(4)]
            yield float(fields[0]), raw[0], chr(raw[1]), params


command, path, first, address = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4], 16)
if command == "frames":
    for _, a, letter, params in frames(path, first):
        if a == address and letter in sys.argv[5]:
            print(letter, " ".join("%02X" % p for p in params))
elif command == "pulse":
    wanted, tolerance = float(sys.argv[5]), float(sys.argv[6])
    start = stop = None
    for t, a, letter, _ in frames(path, first):
        if a != address:
            continue
        if letter in "DQ" and start is None:
            start = t
        elif letter == "S" and start is not None and stop is None:
            stop = t
    if start is None or stop is None:
        print("no pulse on the wire")
        sys.exit(1)
    ms = (stop - start) * 1000
    print("%.1f ms (error %+.1f ms)" % (ms, ms - wanted))
    sys.exit(0 if abs(ms - wanted) <= tolerance else 1)
