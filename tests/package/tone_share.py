#!/usr/bin/env python3
"""Reads raw 16-bit mono samples (a recording of the sink) and prints two figures: the level
(RMS, 0..32767) and the share of the sound's power at 1 kHz, about 1 for a pure 1 kHz tone and
small for speech. Only the part between the first and the last loud sample counts.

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
    print(0, 0.0)
    sys.exit()
# Goertzel: |X(1 kHz)|^2 is n/2 times the total power for a sine of that frequency.
w = 2 * math.pi * 1000 / rate
coeff, s1, s2 = 2 * math.cos(w), 0.0, 0.0
for x in a:
    s1, s2 = x + coeff * s1 - s2, s1
power = s1 * s1 + s2 * s2 - coeff * s1 * s2
print(int(math.sqrt(total / n)), round(power / (n / 2 * total), 3))
