#!/usr/bin/env python3
"""Reads raw 16-bit mono samples (a recording of the sink) and prints three figures: the level
(RMS, 0..32767), the share of the sound's power at 1 kHz (about 1 for a pure 1 kHz tone, small
for speech) and the strongest frequency between 100 and 4000 Hz (in 20 Hz steps, over the
first half second), which tells what went wrong when the tone is not heard as such.
Only the part between the first and the last loud sample counts.

Usage: tone_share.py FILE [RATE]   (RATE default 22050)
"""
import array
import math
import sys

data = open(sys.argv[1], "rb").read()
rate = int(sys.argv[2]) if len(sys.argv) > 2 else 22050
a = array.array("h", data[: len(data) // 2 * 2])
loud = [i for i, s in enumerate(a) if abs(s) > 300]
a = a[loud[0] : loud[-1] + 1] if loud else array.array("h")
n = len(a)
total = sum(s * s for s in a)
if not n or not total:
    print(0, 0.0, 0)
    sys.exit()


def power_at(samples, frequency):
    """Goertzel: |X(f)|^2, which is len/2 times the total power for a sine of frequency f."""
    w = 2 * math.pi * frequency / rate
    coeff, s1, s2 = 2 * math.cos(w), 0.0, 0.0
    for x in samples:
        s1, s2 = x + coeff * s1 - s2, s1
    return s1 * s1 + s2 * s2 - coeff * s1 * s2


head = a[: rate // 2]
peak = max(range(100, 4001, 20), key=lambda f: power_at(head, f))
# The share is summed over tenth-of-a-second blocks, so a gap in the playback (which breaks
# the tone's phase) does not hide the tone.
block = rate // 10
tone = whole = 0.0
for start in range(0, n - block + 1, block):
    part = a[start : start + block]
    tone += power_at(part, 1000)
    whole += block / 2 * sum(s * s for s in part)
print(int(math.sqrt(total / n)), round(tone / whole, 3) if whole else 0.0, peak)
