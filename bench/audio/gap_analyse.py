#!/usr/bin/env python3
"""Finds gaps in a recorded tone: reads raw s16le stereo at 44.1 kHz (the null sink's monitor,
recorded with parec), finds the tone's first and last loud frame, and counts every run of
silent frames between them. A 1 kHz tone at half scale never has two frames in a row below
2% of full scale, so a run of SILENT_RUN or more such frames is a hole in the output.
Usage: gap_analyse.py RECORDING.raw [EXPECTED_SECONDS]"""
import array
import sys

RATE = 44100
LOUD = int(0.25 * 32767)
QUIET = int(0.02 * 32767)
SILENT_RUN = 3


def main():
    data = open(sys.argv[1], "rb").read()
    s = array.array("h", data[:len(data) // 4 * 4])
    frames = len(s) // 2
    level = [max(abs(s[2 * i]), abs(s[2 * i + 1])) for i in range(frames)]
    first = next((i for i in range(frames) if level[i] > LOUD), None)
    if first is None:
        print("no tone recorded")
        return 1
    last = next(i for i in range(frames - 1, -1, -1) if level[i] > LOUD)
    gaps = []
    run = 0
    for i in range(first, last + 1):
        if level[i] < QUIET:
            run += 1
        else:
            if run >= SILENT_RUN:
                gaps.append((i - run, run))
            run = 0
    seconds = (last - first + 1) / RATE
    longest = max((g[1] for g in gaps), default=0) * 1000 / RATE
    total = sum(g[1] for g in gaps) * 1000 / RATE
    expected = f", expected {float(sys.argv[2]):.3f} s" if len(sys.argv) > 2 else ""
    print(f"tone {seconds:.3f} s{expected}; gaps {len(gaps)}, silent {total:.1f} ms in all, "
          f"longest {longest:.1f} ms")
    for start, length in gaps[:10]:
        print(f"  gap at {(start - first) / RATE:.3f} s, {length * 1000 / RATE:.1f} ms")
    return 0 if not gaps else 3


if __name__ == "__main__":
    sys.exit(main())
