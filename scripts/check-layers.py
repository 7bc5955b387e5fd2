#!/usr/bin/env python3
"""Checks that the includes of src/ only point down the layer order: prints each include that runs
up and exits 1, or prints one summary line and exits 0 when there is none.

A file's layer is that of its first folder under src/; the order, from the ground up, is LAYERS
below (the layout section of the design note explains it). Files of one folder may include each other."""
import pathlib
import re
import sys

LAYERS = [
    "base",        # text, numbers, errors, locks: no dependency on anything of ours
    "platform",    # the seams (clock, serial port, registry, paths) and their implementations
    "ui",          # the form toolkit model, its timers and its Win32 and headless backends
    "frame",       # log, registry helpers, the platform bundle, the questions the core asks
    "link",        # transport and protocol: a port, time-outs, typed requests and replies
    "state",       # the driver state, its identity records, the pier side, angle helpers
    "config",      # settings table, store, ini file, parameter block, EEPROM, firmware upload
    "axis",        # axis building blocks: moves, stops, rates, waits, backlash, timers
    "position",    # the encoder poll, the sky position and the calibration
    "motion",      # the sequences: GoTo and its plan, park, pulse guiding
    "connection",  # connect, close, the port finder
    "service",     # the mount for front ends without windows (INDI, Alpaca)
    "windows",     # the DLL's windows: console, confirmations, panel and its pages
    "exports",     # the export layer
]
RANK = {name: i for i, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(rel: pathlib.PurePath) -> str:
    return rel.parts[0]


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent / "src"
    files = sorted(p for p in root.rglob("*") if p.suffix in (".h", ".cpp", ".in"))
    problems = []
    for path in files:
        rel = path.relative_to(root)
        layer = layer_of(rel)
        if layer not in RANK:
            problems.append(f"{rel}: folder '{layer}' has no place in the layer order")
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target_path = pathlib.PurePath(target)
            if not (root / target_path).exists():
                continue  # a generated header (version.h) or a system one
            target_layer = layer_of(target_path)
            if RANK.get(target_layer, -1) > RANK[layer]:
                problems.append(f"{rel}: includes {target} ({layer} -> {target_layer}, which stands higher)")
    for p in problems:
        print(p)
    print(f"{len(files)} files of src/ read, {len(problems)} include(s) running up")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
