#!/usr/bin/env python3
"""Tells whether a recording of the sink (raw 16-bit mono) sounds like a given MP3 file: both
are reduced to the shape of their spectrum (levels of 20 bands, 150 Hz to 8 kHz, a third of an
octave wide, in dB relative to their mean) and compared. Prints the correlation of the two
shapes and their mean distance in dB; a sound played in place of another (a tone, speech, a
different effect) gives a low correlation. Only the part of the recording between the first
and the last loud sample counts, and only the moments the playback was sounding (a gap under
emulation is left out, it carries no spectrum).

Usage: heard_like.py RECORDING.raw FILE.mp3 [RATE]   (RATE of the recording, default 22050)
"""
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from demopack.system_python import ensure_numpy  # noqa: E402

ensure_numpy("heard_like")
import numpy as np  # noqa: E402
from scipy import signal  # noqa: E402


def shape(x, rate):
    f, _, s = signal.stft(x, rate, nperseg=2048, noverlap=1024, boundary=None)
    power = np.abs(s) ** 2
    frames = power.sum(axis=0)
    power = power[:, frames > frames.max() * 1e-3]  # sounding moments only
    spectrum = power.mean(axis=1)
    edges = 150 * 2 ** (np.arange(21) / 3)
    bands = np.array([spectrum[(f >= lo) & (f < hi)].sum() for lo, hi in zip(edges[:-1], edges[1:])])
    db = 10 * np.log10(bands + 1e-12)
    return db - db.mean()


def main():
    recording, mp3 = sys.argv[1], sys.argv[2]
    rate = int(sys.argv[3]) if len(sys.argv) > 3 else 22050
    heard = np.fromfile(recording, dtype="<i2").astype(np.float64)
    loud = np.nonzero(np.abs(heard) > 300)[0]
    if not len(loud):
        print(0.0, 99.0)
        return
    heard = heard[loud[0] : loud[-1] + 1]
    with tempfile.TemporaryDirectory() as work:
        wav = os.path.join(work, "file.wav")
        subprocess.run(["lame", "--quiet", "--decode", mp3, wav], check=True)
        data = open(wav, "rb").read()
    at = data.find(b"data") + 8
    file_rate = int.from_bytes(data[24:28], "little")
    channels = int.from_bytes(data[22:24], "little")
    x = np.frombuffer(data[at : at + (len(data) - at) // 2 * 2], dtype="<i2").astype(np.float64)
    x = x[: len(x) // channels * channels].reshape(-1, channels).mean(axis=1)
    x = signal.resample_poly(x, rate, file_rate)
    a, b = shape(heard, rate), shape(x, rate)
    print(round(float(np.corrcoef(a, b)[0, 1]), 3), round(float(np.mean(np.abs(a - b))), 2))


if __name__ == "__main__":
    main()
