#!/usr/bin/env python3
"""Writes a sample firmware file in Intel-HEX for the upload tests and benchmark.

The file looks like what a PIC16 assembler produces for the VEXA II controller: an
extended-address record, program records of 16 bytes (14-bit words, low byte first), ID
locations at byte address 0x4000, the configuration word at 0x400E, EEPROM data at 0x4200,
and the end record, with CR LF line ends. The program bytes come from a seeded generator, so
the same arguments always give the same file.

usage: make-sample-firmware.py OUTPUT [--records N] [--seed S]
"""
import argparse
import random
import sys


def hex_line(record_type, address, data):
    body = [len(data), address >> 8, address & 0xFF, record_type] + list(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + "".join("%02X" % b for b in body + [checksum])


def program_words(rng, count):
    """`count` 14-bit words as the assembler stores them: low byte, then high byte."""
    data = []
    for _ in range(count):
        word = rng.randrange(0, 0x4000)
        data += [word & 0xFF, word >> 8]
    return data


def sample_lines(records, seed):
    rng = random.Random(seed)
    lines = [hex_line(0x04, 0x0000, [0x00, 0x00])]
    # The program from the reset vector on, and a second block from the next 2 KiB page on,
    # all below 0x4000 (8K words of program memory).
    first_block = records * 3 // 4
    second_start = (first_block * 16 + 0x7FF) // 0x800 * 0x800
    for i in range(records):
        address = i * 16 if i < first_block else second_start + (i - first_block) * 16
        lines.append(hex_line(0x00, address, program_words(rng, 8)))
        if i == first_block - 1:
            lines.append(hex_line(0x04, 0x0000, [0x00, 0x00]))
    lines.append(hex_line(0x00, 0x4000, [0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00]))  # ID locations
    lines.append(hex_line(0x00, 0x400E, [0x72, 0x3F]))  # configuration word
    eeprom = [rng.randrange(0, 256) if k % 2 == 0 else 0 for k in range(16)]
    lines.append(hex_line(0x00, 0x4200, eeprom))  # EEPROM data (one byte per word)
    lines.append(hex_line(0x01, 0x0000, []))
    return lines


def main(argv):
    parser = argparse.ArgumentParser(description="Write a sample Intel-HEX firmware file.")
    parser.add_argument("output")
    parser.add_argument("--records", type=int, default=400, help="program records of 16 bytes (default 400)")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args(argv)
    if not 1 <= args.records <= 800:
        parser.error("--records must lie between 1 and 800")
    lines = sample_lines(args.records, args.seed)
    with open(args.output, "w", newline="") as out:
        out.write("".join(line + "\r\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
