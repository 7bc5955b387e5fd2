#!/usr/bin/env bash
# The soak's short form: one minute of scripts/soak.sh (polls, guide pulses and offsets, a fault on
# the line, the final park under the next faults), which must end with no crash, no call over its
# bound and the driver's counts equal to the simulator's. The tree is the one Wine can run.
exec bash "$(dirname "$0")/../../scripts/soak.sh" 1 7
