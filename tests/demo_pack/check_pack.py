#!/usr/bin/env python3
"""Checks of the demo sound pack that the build made (build/<preset>/demo-pack/yinxiao), with
every file decoded by the Linux program's own decoders (the pcm_dump tool).

  meter        the loudness meter the generator and these checks share reads the reference
               signals of BS.1770 / EBU Tech 3341 right (a sine, gating of silence, K-weighting)
  pack         every catalogue file is there, decodes, is 44.1 kHz mono, 0.3-8 s (jingles and
               ambiences up to 20 s), -16 LUFS within 1.5 LU, true peak at most -1 dBTP, starts
               and ends without a click; the pack is at most 8 MB; no two captions sound alike
  character    a few sounds have the character their captions promise (a siren's pitch rises and
               falls periodically, a phone rings in on/off cadence, a machine gun's shots are
               evenly spaced, thunder and rain have no pitch, a bell's partials decay, laughter
               has a syllable rhythm)
  determinism  a file of each kind made again gives the same bytes as the build's
  windows      every file decodes with the Windows program's decoders too (the x86_64 build's
               sb_audio_win32_check.exe under wine64) to the same PCM as with the Linux ones;
               exit status 77 (skipped) where wine64 or the Windows build is missing

Usage: check_pack.py MODE --pack DIR --layout-dump EXE --pcm-dump EXE [--audio-check EXE]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tools"))
from demopack.system_python import ensure_numpy  # noqa: E402

ensure_numpy("check_pack")
import numpy as np  # noqa: E402
from scipy import signal  # noqa: E402

from demopack import dsp  # noqa: E402

GENERATOR = os.path.join(ROOT, "tools", "make-demo-pack.py")
RATE = 44100
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def catalogue(layout_dump):
    layout = json.loads(subprocess.run([layout_dump], check=True, stdout=subprocess.PIPE).stdout)
    files = {}
    for c in layout["controls"]:
        if c.get("file"):
            files.setdefault(c["file"], c["text"])
    return files


def generator_module():
    import importlib.util
    source = importlib.util.spec_from_file_location("make_demo_pack", GENERATOR)
    module = importlib.util.module_from_spec(source)
    source.loader.exec_module(module)
    return module


class Decoded:
    """Decodes pack files with pcm_dump on first use."""

    def __init__(self, pack, pcm_dump, work):
        self.pack, self.pcm_dump, self.work, self.cache = pack, pcm_dump, work, {}

    def __call__(self, name):
        if name not in self.cache:
            out = os.path.join(self.work, "%d.f32" % len(self.cache))
            # The decoders take a path in GBK, as the program hands it over.
            path = os.path.join(self.pack, name).encode("gbk")
            run = subprocess.run([self.pcm_dump.encode(), path, out.encode()],
                                 stdout=subprocess.PIPE, text=True)
            if run.returncode != 0:
                self.cache[name] = None
            else:
                rate, channels, frames = (int(v) for v in run.stdout.split())
                x = np.fromfile(out, dtype=np.float32).astype(np.float64)
                os.unlink(out)
                self.cache[name] = (rate, channels, x.reshape(frames, channels)[:, 0] if channels else x)
        return self.cache[name]


# --- meter -------------------------------------------------------------------------------------

def mode_meter(args):
    t = np.arange(RATE * 10) / RATE
    sine = np.sin(2 * np.pi * 997 * t)
    cases = [  # (what, signal, expected LUFS): the reference readings of a correct meter
        ("a full-scale 997 Hz sine reads -3.01 LUFS", sine, -3.01),
        ("a 997 Hz sine of peak -20 dBFS reads -23.01 LUFS", sine * 0.1, -23.01),
        ("10 s of tone and 10 s of silence: the silence is gated away",
         np.concatenate([sine * 0.1, np.zeros(RATE * 10)]), -23.01),
        ("a tone 16 dB under the one before: under the relative gate, left out",
         np.concatenate([sine * 0.1, sine * 10 ** (-36 / 20)]), -23.01),
        ("the same tone 8 dB under: above the relative gate, counted",
         np.concatenate([sine * 0.1, sine * 10 ** (-28 / 20)]), -23.01 + 10 * np.log10((1 + 10 ** -0.8) / 2)),
        ("a 40 Hz sine reads far lower than 997 Hz at the same level (the K-weighting)",
         np.sin(2 * np.pi * 40 * t) * 10 ** (-23 / 20), None),
    ]
    for what, x, expected in cases:
        got = dsp.loudness(x)
        if expected is None:
            check(got < -25.5, "%s (%.2f LUFS)" % (what, got))
        else:
            check(abs(got - expected) <= 0.1, "%s (%.2f LUFS)" % (what, got))
    # The true-peak meter sees a peak between samples: a sine at a quarter of the rate, phased
    # so that every sample falls 3 dB below its crest.
    x = np.sin(2 * np.pi * (RATE / 4) * np.arange(RATE) / RATE + np.pi / 4)
    check(abs(dsp.true_peak(x) - 0.0) < 0.6 and np.max(np.abs(x)) < 0.71,
          "the true peak of a sine sampled off its crests is its crest (%.2f dBTP, sample peak %.2f dBFS)"
          % (dsp.true_peak(x), 20 * np.log10(np.max(np.abs(x)))))


# --- pack --------------------------------------------------------------------------------------

def features(x):
    """What a listener tells sounds apart by: the spectrum (32 log bands, dB) and the level's
    course over time (40 steps), each normalised."""
    f, _, s = signal.stft(x, RATE, nperseg=2048, noverlap=1024, boundary=None)
    p = np.abs(s) ** 2
    edges = np.geomspace(80, 16000, 33)
    bands = np.array([p[(f >= lo) & (f < hi)].sum() for lo, hi in zip(edges[:-1], edges[1:])])
    spectrum = 10 * np.log10(bands / bands.sum() + 1e-9)
    frames = p.sum(axis=0)
    course = np.interp(np.linspace(0, len(frames) - 1, 40), np.arange(len(frames)), frames)
    course = 10 * np.log10(course / course.max() + 1e-6)
    return spectrum, course, len(x) / RATE


def mode_pack(args):
    files = catalogue(args.layout_dump)
    recipes = generator_module().read_recipes()
    present = sorted(os.listdir(args.pack))
    check(present == sorted(files), "the pack holds exactly the catalogue's %d files (%d there)"
          % (len(files), len(present)))
    total = sum(os.path.getsize(os.path.join(args.pack, n)) for n in present)
    check(total <= 8 * 1024 * 1024, "the pack is at most 8 MB (%.2f MB)" % (total / 1048576))
    decoded = Decoded(args.pack, args.pcm_dump, args.work)
    problems = {k: [] for k in ("decode", "format", "length", "loudness", "peak", "click")}
    levels, feats = {}, {}
    for name in sorted(files):
        if not os.path.exists(os.path.join(args.pack, name)):
            continue
        d = decoded(name)
        if d is None:
            problems["decode"].append(name)
            continue
        rate, channels, x = d
        if rate != RATE or channels not in (1, 2):
            problems["format"].append("%s (%d Hz, %d ch)" % (name, rate, channels))
        kind, recipe, _ = recipes[name]
        longest = 20.0 if kind == "music" or recipe in generator_module_long() else 8.0
        seconds = len(x) / rate
        if not 0.3 <= seconds <= longest + 0.05:
            problems["length"].append("%s (%.2f s)" % (name, seconds))
        level = dsp.loudness(x, rate)
        levels[name] = level
        if abs(level + 16) > 1.5:
            problems["loudness"].append("%s (%.2f LUFS)" % (name, level))
        peak = dsp.true_peak(x)
        if peak > -1.0:
            problems["peak"].append("%s (%.2f dBTP)" % (name, peak))
        # A click: a step at either end. The first and last millisecond stay near silence.
        edge = int(0.001 * rate)
        ends = max(np.max(np.abs(x[:edge])), np.max(np.abs(x[-edge:])))
        if ends > 0.02:
            problems["click"].append("%s (%.3f at an end)" % (name, ends))
        feats[name] = features(x)
    for what, label in (("decode", "every file decodes with the Linux decoders"),
                        ("format", "every file is 44.1 kHz, mono or stereo"),
                        ("length", "every file lasts 0.3-8 s (jingles and ambiences up to 20 s)"),
                        ("loudness", "every file is -16 LUFS within 1.5 LU"),
                        ("peak", "every file's true peak is at most -1 dBTP"),
                        ("click", "no file starts or ends with a click")):
        check(not problems[what], label + (": " + ", ".join(problems[what][:8]) if problems[what] else ""))
    if levels:
        values = np.array(list(levels.values()))
        print("     loudness over the pack: %.2f .. %.2f LUFS, spread %.2f LU"
              % (values.min(), values.max(), np.ptp(values)))
    # Distinct: every pair of files with different captions differs in spectrum or in course.
    names = sorted(feats)
    spectra = np.array([feats[n][0] for n in names])
    courses = np.array([feats[n][1] for n in names])
    sdist = np.sqrt(((spectra[:, None, :] - spectra[None, :, :]) ** 2).mean(axis=2))
    cdist = np.sqrt(((courses[:, None, :] - courses[None, :, :]) ** 2).mean(axis=2))
    dist = np.maximum(sdist, cdist)
    alike = []
    nearest = (np.inf, None, None)
    for i in range(len(names)):
        for j in range(i + 1, len(names)):
            if files[names[i]] == files[names[j]]:
                continue
            if dist[i, j] < nearest[0]:
                nearest = (dist[i, j], names[i], names[j])
            if dist[i, j] < 2.0:  # dB: closer than this, two sounds are the same sound
                alike.append("%s ~ %s (%.2f dB)" % (names[i], names[j], dist[i, j]))
    print("     the most alike pair: %s and %s, %.2f dB apart" % (nearest[1], nearest[2], nearest[0]))
    check(not alike, "no two captions sound alike" + (": " + ", ".join(alike[:8]) if alike else ""))
    variants = sorted(n for n in names if files[n].startswith("搞笑") and files[n][2:].isdigit())
    idx = [names.index(n) for n in variants]
    least = min(dist[i, j] for i in idx for j in idx if i < j) if len(idx) > 1 else 0
    check(len(variants) == 7 and least >= 4.0,
          "搞笑1..搞笑7 are seven audibly different sounds (the closest two %.1f dB apart)" % least)


def generator_module_long():
    return generator_module().LONG_RECIPES


# --- character ---------------------------------------------------------------------------------

def frame_pitch(x, frame=0.06, within_db=20.0):
    """Per frame no more than within_db under the loudest: (the strongest frequency
    150-4000 Hz, how periodic the frame is: the highest peak of its autocorrelation, corrected
    for the window, at a lag of 2-12.5 ms (80-500 Hz) after the autocorrelation has first gone
    negative; 0 when it never does, as for noise with its power in the bass)."""
    n = int(frame * RATE)
    window = np.hanning(n)
    aw = np.correlate(window, window, "full")[n - 1 :]
    lo, hi = int(0.002 * RATE), int(0.0125 * RATE)
    out = []
    starts = range(0, len(x) - n, n // 3)
    rms = np.array([np.sqrt(np.mean(x[a : a + n] ** 2)) for a in starts])
    for a, level in zip(starts, rms):
        if level < rms.max() * 10 ** (-within_db / 20):
            continue
        seg = (x[a : a + n] - x[a : a + n].mean()) * window
        magnitude = np.abs(np.fft.rfft(seg, 4 * n))
        f = np.fft.rfftfreq(4 * n, 1 / RATE)
        band = (f >= 150) & (f <= 4000)
        strongest = f[band][np.argmax(magnitude[band])]
        ac = np.fft.irfft(np.abs(np.fft.rfft(seg, 2 * n)) ** 2)[: hi + 1]
        r = ac / (ac[0] + 1e-12) / (aw[: hi + 1] / aw[0])
        negative = np.nonzero(r[:hi] < 0)[0]
        start = max(lo, negative[0]) if len(negative) else hi
        out.append((strongest, r[start:hi].max() if start < hi else 0.0))
    return np.array(out)


def envelope(x, step=0.005):
    n = int(step * RATE)
    frames = len(x) // n
    e = np.sqrt((x[: frames * n].reshape(frames, n) ** 2).mean(axis=1))
    return 20 * np.log10(e / e.max() + 1e-9)


def onsets(x, rise_db=12.0, step=0.005, gap=0.04):
    """Times where the level jumps by rise_db within 15 ms, at least `gap` s apart."""
    e = envelope(x, step)
    k = int(0.015 / step)
    jumps = np.nonzero((e[k:] - e[:-k] > rise_db) & (e[k:] > -25))[0] + k
    times = []
    for j in jumps:
        if not times or j * step - times[-1] > gap:
            times.append(j * step)
    return np.array(times)


def periodicity(track, step, lo, hi):
    """The strongest peak of the track's normalised autocorrelation between lo and hi s."""
    track = track - track.mean()
    ac = np.correlate(track, track, "full")[len(track) - 1 :]
    ac = ac / (ac[0] + 1e-12)
    a, b = int(lo / step), min(int(hi / step), len(ac) - 1)
    if b <= a:  # too short to repeat at all
        return 0.0, hi
    k = a + int(np.argmax(ac[a:b]))
    return ac[k], k * step


def mode_character(args):
    decoded = Decoded(args.pack, args.pcm_dump, args.work)

    def sound(name):
        d = decoded(name)
        if d is None:
            check(False, "%s decodes" % name)
            return None
        return d[2]

    # Sirens: the strongest frequency swings over a wide range and repeats with a period.
    for name, period in (("警笛音效.mp3", (1.0, 4.0)), ("防空警报.mp3", (2.0, 6.0)), ("救护车.mp3", (0.6, 3.0))):
        x = sound(name)
        if x is None:
            continue
        p = frame_pitch(x)  # one frame every 20 ms
        track = np.log2(p[:, 0])
        swing = 2 ** (np.percentile(track, 90) - np.percentile(track, 10))
        strength, lag = periodicity(track, 0.02, *period)
        check(swing > 1.2 and strength > 0.5,
              "%s: the pitch rises and falls periodically (range x%.2f, repeat every %.2f s, "
              "correlation %.2f)" % (name, swing, lag, strength))
    # A phone's ring: bursts of sound with silence between, in a regular cadence.
    x = sound("电话铃声.mp3")
    if x is not None:
        e = envelope(x, 0.01) > -20
        edges = np.diff(e.astype(int))
        starts, ends = np.nonzero(edges == 1)[0], np.nonzero(edges == -1)[0]
        if e[0]:
            starts = np.concatenate([[0], starts])
        lengths = (ends[: len(starts)] - starts[: len(ends)]) * 0.01
        gaps = (starts[1:] - ends[: len(starts) - 1]) * 0.01
        check(len(lengths) >= 4 and np.all((lengths > 0.2) & (lengths < 1.2)) and len(gaps) >= 3
              and np.all(gaps > 0.1) and gaps.max() > 2 * gaps.min(),
              "电话铃声.mp3: rings on and off in a cadence (rings %s s, pauses %s s)"
              % (np.round(lengths, 2).tolist(), np.round(gaps, 2).tolist()))
    # A machine gun: many impulses (peaks of the level standing 6 dB out), evenly spaced.
    x = sound("机枪扫射.mp3")
    if x is not None:
        peaks, _ = signal.find_peaks(envelope(x, 0.005), prominence=6, distance=8)
        ioi = np.diff(peaks) * 0.005
        typical = np.median(ioi) if len(ioi) else 0
        even = np.mean(np.abs(ioi - typical) <= 0.2 * typical) if len(ioi) else 0
        check(len(peaks) >= 10 and even >= 0.8,
              "机枪扫射.mp3: %d shots, evenly spaced (every %.3f s; %.0f %% of the gaps within 20 %%)"
              % (len(peaks), typical, 100 * even))
    # Pitch or none: thunder and rain are noise; a siren, a howl and speech, measured alike,
    # have a pitch.
    for name, pitched in (("打雷.mp3", False), ("大雨.mp3", False), ("下雨音效.mp3", False),
                          ("警车.mp3", True), ("野狼嚎叫.mp3", True), ("做人要厚道点.mp3", True)):
        x = sound(name)
        if x is None:
            continue
        periodic = frame_pitch(x)[:, 1]
        if pitched:
            ok = np.median(periodic) > 0.7
        else:
            ok = np.median(periodic) < 0.4 and np.mean(periodic > 0.6) < 0.1
        check(ok, "%s: %s (periodicity: median %.2f, %.0f %% of the frames periodic)"
              % (name, "has a pitch" if pitched else "has no pitch", np.median(periodic),
                 100 * np.mean(periodic > 0.6)))
    # A bell: the strongest partials of the first strike each fade, the higher ones sooner.
    x = sound("敲钟声.mp3")
    if x is not None:
        f, times, s = signal.stft(x[: int(2.1 * RATE)], RATE, nperseg=8192, noverlap=6144)
        db = 20 * np.log10(np.abs(s) + 1e-9)
        early = db[:, (times > 0.1) & (times < 0.4)].mean(axis=1)
        peaks, _ = signal.find_peaks(early, distance=20)
        top = sorted(peaks[np.argsort(early[peaks])[-4:]])
        falls = []
        for k in top:
            course = [db[k, (times > a) & (times < a + 0.3)].mean() for a in (0.1, 0.8, 1.5)]
            falls.append((f[k], course[0] - course[1], course[1] - course[2]))
        fading = all(a > 0.5 and b > 0.5 and a + b > 1.5 for _, a, b in falls)
        faster = falls[-1][1] + falls[-1][2] > falls[0][1] + falls[0][2] + 3
        check(fading and faster,
              "敲钟声.mp3: its partials decay, the highest sooner than the lowest (%s)"
              % ", ".join("%.0f Hz -%.0f/-%.0f dB" % q for q in falls))
    # Laughter: voiced syllables, their level rising and falling 3-8 times a second.
    for name in ("Tamsor笑声.mp3", "爽朗笑声.mp3", "女孩子的笑声.mp3", "小孩笑声.mp3"):
        x = sound(name)
        if x is None:
            continue
        level = 10 ** (envelope(x, 0.01) / 20)
        strength, lag = periodicity(level, 0.01, 0.12, 0.34)
        voiced = np.mean(frame_pitch(x)[:, 1] > 0.6)
        check(strength > 0.3 and voiced > 0.3,
              "%s: voiced syllables in a rhythm (%.1f a second, correlation %.2f; %.0f %% of the "
              "frames voiced)" % (name, 1 / lag, strength, 100 * voiced))


# --- determinism -------------------------------------------------------------------------------

def mode_determinism(args):
    names = ["敲钟声.mp3", "Tamsor笑声.mp3", "婚礼开场.mp3", "大雨.mp3"]
    root = os.path.join(args.work, "again")
    subprocess.run([sys.executable, GENERATOR, "--layout-dump", args.layout_dump,
                    "--sound-root", root, "--jobs", "1"] + names, check=True)
    for name in names:
        with open(os.path.join(args.pack, name), "rb") as a, \
                open(os.path.join(root, "yinxiao", name), "rb") as b:
            check(a.read() == b.read(), "%s made again is byte for byte the build's" % name)


# --- windows -----------------------------------------------------------------------------------

def mode_windows(args):
    wine = "/usr/lib/wine/wine64"
    if not os.path.exists(wine) or not args.audio_check or not os.path.exists(args.audio_check):
        print("SKIPPED: wine64 or the Windows decoder check (%s) is missing" % args.audio_check)
        sys.exit(77)
    files = sorted(os.listdir(args.pack))
    # Plain names on the Windows side: the check program takes its paths in the ANSI code page.
    src = os.path.join(args.work, "mp3")
    out = os.path.join(args.work, "pcm")
    os.makedirs(src)
    os.makedirs(out)
    for k, name in enumerate(files):
        os.symlink(os.path.join(os.path.abspath(args.pack), name), os.path.join(src, "%03d.mp3" % k))
    env = dict(os.environ, WINEPREFIX=os.path.join(args.work, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
    win = lambda path: "Z:" + path.replace("/", "\\")  # noqa: E731
    run = subprocess.run([wine, args.audio_check, "--dump", win(out)] +
                         [win(os.path.join(src, "%03d.mp3" % k)) for k in range(len(files))],
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         errors="replace", timeout=900)
    subprocess.run([os.path.join(os.path.dirname(wine), "wineserver"), "-k"], env=env)
    check(run.returncode == 0, "the Windows decoders open every file (%d not)" % run.returncode)
    decoded = Decoded(args.pack, args.pcm_dump, args.work)
    bad = []
    for k, name in enumerate(files):
        info = os.path.join(out, "%03d.mp3.txt" % k)
        d = decoded(name)
        if d is None or not os.path.exists(info):
            bad.append("%s (not decoded)" % name)
            continue
        rate, channels, a = d
        win_rate, win_channels = (int(v) for v in open(info).read().split()[:2])
        b = np.fromfile(os.path.join(out, "%03d.mp3.f32" % k), dtype=np.float32).astype(np.float64)
        b = b.reshape(-1, win_channels)[:, 0]
        if (win_rate, win_channels) != (rate, channels):
            bad.append("%s (%d Hz %d ch, Linux %d Hz %d ch)" % (name, win_rate, win_channels, rate, channels))
            continue
        # The decoders may drop a different encoder delay: aligned by up to one MP3 frame.
        corr = signal.correlate(b, a, mode="full", method="fft")
        lags = np.arange(-len(a) + 1, len(b))
        near = np.abs(lags) <= 1152
        shift = int(lags[near][np.argmax(corr[near])])
        n = min(len(a), len(b) - shift) if shift >= 0 else min(len(a) + shift, len(b))
        pa, pb = (a[:n], b[shift : shift + n]) if shift >= 0 else (a[-shift : -shift + n], b[:n])
        rms = np.sqrt(np.mean((pa - pb) ** 2))
        # What one decoder gives beyond the other is the encoder's delay and padding: silence.
        rest = np.concatenate([a[:max(0, -shift)], a[max(0, -shift) + n :],
                               b[:max(0, shift)], b[max(0, shift) + n :]])
        tail = np.max(np.abs(rest)) if len(rest) else 0.0
        if abs(len(a) - len(b)) > 2 * 1152 or rms > 0.02 or tail > 0.01:
            bad.append("%s (%d and %d frames, RMS difference %.4f, beyond the overlap %.3f)"
                       % (name, len(a), len(b), rms, tail))
    check(not bad, "every file decodes with the Windows decoders as with the Linux ones"
          + (": " + ", ".join(bad[:8]) if bad else ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["meter", "pack", "character", "determinism", "windows"])
    parser.add_argument("--audio-check")
    parser.add_argument("--pack")
    parser.add_argument("--layout-dump")
    parser.add_argument("--pcm-dump")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="sb-demo-pack-") as work:
        args.work = work
        globals()["mode_" + args.mode](args)
    if failures:
        print("%d check(s) failed" % len(failures), file=sys.stderr)
        return 1
    print("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
