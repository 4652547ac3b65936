"""Short original jingles, composed here from a seed: a chord progression for the mood, a
melody walking the mood's scale (chord tones on the strong beats, a motif repeated and varied,
the last note on the tonic), a bass and a beat, played by simple synthesised instruments.
No melody of an existing song is used: every line comes from the random walk."""

import math

import numpy as np

from .dsp import (RATE, bandpass, env_adsr, env_exp, highpass, lowpass, noise, osc, place,
                  reverb, silence, t_axis, varispeed)
from .voices import espeak

RECIPES = {}


def recipe(fn):
    RECIPES[fn.__name__] = fn
    return fn

SCALES = {
    "major": [0, 2, 4, 5, 7, 9, 11],
    "minor": [0, 2, 3, 5, 7, 8, 10],
    "harmonic": [0, 2, 3, 5, 7, 8, 11],
    "penta": [0, 2, 4, 7, 9],
    "minpenta": [0, 3, 5, 7, 10],
    "chromatic": list(range(12)),
    "phrygian": [0, 1, 3, 5, 7, 8, 10],
}
# Chord roots as scale degrees, and whether the chord is minor, per mood.
PROGRESSIONS = {
    "festive": [0, 3, 4, 0],
    "wedding": [0, 4, 5, 3, 0, 3, 4, 0],
    "tense": [0, 0, 5, 4],
    "comic": [0, 4, 0, 4],
    "sad": [0, 3, 4, 0],
    "epic": [0, 5, 3, 4],
    "folk": [0, 0, 4, 0],
    "dance": [0, 5, 3, 4],
    "dark": [0, 1, 0, 4],
}


def hz(midi):
    return 440.0 * 2 ** ((midi - 69) / 12)


# --- Instruments: each (rng, freq, seconds, velocity) -> samples -------------------------------

def pluck(rng, f, seconds, vel):
    """A plucked string (Karplus-Strong)."""
    n = int(seconds * RATE) + int(0.4 * RATE)
    period = max(2, int(round(RATE / f)))
    buf = rng.uniform(-1, 1, period)
    out = np.empty(n)
    for start in range(0, n, period):
        m = min(period, n - start)
        out[start : start + m] = buf[:m]
        buf = 0.996 * 0.5 * (buf + np.roll(buf, -1))
    return vel * out


def tone(kind):
    def play(rng, f, seconds, vel):
        n = int((seconds + 0.2) * RATE)
        t = np.arange(n) / RATE
        vib = 1 + 0.006 * np.sin(2 * math.pi * 5.5 * t) * np.clip(t / 0.3, 0, 1)
        fr = np.full(n, f) * vib
        if kind == "flute":
            y = osc(fr, "sine") + 0.15 * osc(2 * fr, "sine") + 0.06 * bandpass(rng.standard_normal(n), f, min(4 * f, 15000))
            e = env_adsr(n, 0.06, 0.1, 0.8, 0.15)
        elif kind == "xiao":  # an end-blown flute: soft, breathy, low
            y = osc(fr, "sine") + 0.05 * osc(3 * fr, "sine") + 0.2 * bandpass(rng.standard_normal(n), f * 0.8, min(3 * f, 15000))
            e = env_adsr(n, 0.12, 0.1, 0.85, 0.25)
        elif kind == "reed":  # a free-reed pipe with its drone (hulusi): odd harmonics, nasal
            y = osc(fr, "square") * 0.5 + osc(fr * 2, "sine") * 0.1
            y = bandpass(y, 300, 3500)
            e = env_adsr(n, 0.04, 0.1, 0.85, 0.12)
        elif kind == "brass":
            y = osc(fr, "saw")
            y = lowpass(y, 800 + 2500 * vel) * 0.6
            e = env_adsr(n, 0.04, 0.12, 0.75, 0.1)
        elif kind == "square":
            y = osc(fr, "square") * 0.5
            e = env_adsr(n, 0.005, 0.08, 0.6, 0.05)
        elif kind == "organ":
            y = osc(fr, "sine") + 0.5 * osc(2 * fr, "sine") + 0.3 * osc(3 * fr, "sine") + 0.2 * osc(4 * fr, "sine")
            e = env_adsr(n, 0.02, 0.05, 0.9, 0.1)
        elif kind == "bell":  # an FM bell or celesta
            mod = 3.0 * np.sin(2 * math.pi * 3.5 * f * t) * np.exp(-t / 0.3)
            y = np.sin(2 * math.pi * f * t + mod)
            return vel * y * np.exp(-t / 0.8)
        elif kind == "strings":
            y = sum(osc(fr * d, "saw") for d in (1.0, 1.004, 0.996)) / 3
            y = lowpass(y, 2500)
            e = env_adsr(n, 0.15, 0.1, 0.9, 0.3)
        elif kind == "bassoon":  # a comic, buzzy low reed
            y = bandpass(osc(fr, "saw"), 150, 1200)
            e = env_adsr(n, 0.02, 0.05, 0.8, 0.05)
        elif kind == "erhu":  # a bowed two-string fiddle: saw with a wide slow vibrato
            fr = np.full(n, f) * (1 + 0.012 * np.sin(2 * math.pi * 5 * t) * np.clip(t / 0.2, 0, 1))
            y = bandpass(osc(fr, "saw"), 400, 4000)
            e = env_adsr(n, 0.08, 0.1, 0.85, 0.15)
        else:  # a soft sine lead
            y = osc(fr, "sine") + 0.2 * osc(2 * fr, "triangle")
            e = env_adsr(n, 0.01, 0.1, 0.7, 0.1)
        return vel * y * e
    return play


INSTRUMENTS = {"pluck": pluck}
for _k in ("flute", "xiao", "reed", "brass", "square", "organ", "bell", "strings", "bassoon", "erhu", "sine"):
    INSTRUMENTS[_k] = tone(_k)


def kick(rng):
    t = t_axis(0.35)
    return np.sin(2 * math.pi * 50 * t * (1 + 3 * np.exp(-t / 0.03))) * np.exp(-t / 0.12)


def snare(rng):
    t = t_axis(0.25)
    return (0.7 * bandpass(rng.standard_normal(len(t)), 1500, 8000) + 0.5 * np.sin(2 * math.pi * 185 * t)) * np.exp(-t / 0.06)


def hat(rng):
    t = t_axis(0.06)
    return highpass(rng.standard_normal(len(t)), 7000) * np.exp(-t / 0.015)


def woodblock(rng):
    t = t_axis(0.1)
    return np.sin(2 * math.pi * 1200 * t) * np.exp(-t / 0.02)


def gong_hit(rng):
    t = t_axis(1.5)
    return sum(np.sin(2 * math.pi * f * t) * np.exp(-t / 0.8) for f in (180, 242, 301, 377)) / 3


# --- Composition -------------------------------------------------------------------------------

RHYTHMS = [  # one bar of 4 beats: note lengths in beats
    [1, 1, 1, 1], [2, 1, 1], [1, 1, 2], [1.5, 0.5, 1, 1], [0.5, 0.5, 1, 2], [1, 0.5, 0.5, 2],
    [0.5, 0.5, 0.5, 0.5, 1, 1], [3, 1], [1, 1, 0.5, 0.5, 1], [0.75, 0.25, 1, 0.75, 0.25, 1],
]


def compose(rng, scale, progression, bars, key, busy):
    """The melody as (start beat, length in beats, midi note), bars of 4 beats: a motif of two
    bars stated, repeated with its end changed, then a closing phrase ending on the tonic."""
    steps = SCALES[scale]
    top = len(steps)

    def midi(degree):
        octave, d = divmod(degree, top)
        return key + 12 * octave + steps[d]

    def chord_tones(root):
        return [root, root + 2, root + 4] if top >= 7 else [root, root + 1, root + 3]
    pool = [r for r in RHYTHMS if (len(r) >= 4) == busy] or RHYTHMS
    motif = []
    degree = int(rng.integers(top, top + 3))
    for bar in range(2):
        rhythm = pool[int(rng.integers(len(pool)))]
        beat = 0.0
        root = progression[bar % len(progression)]
        for length in rhythm:
            if beat in (0.0, 2.0):
                tones = [d + top for d in chord_tones(root)]
                degree = min(tones, key=lambda d: abs(d - degree) + rng.random())
            else:
                degree += int(rng.choice([-2, -1, -1, 1, 1, 2]))
            degree = int(np.clip(degree, top - 2, 2 * top + 3))
            motif.append((bar * 4 + beat, length, degree))
            beat += length
    notes = list(motif)
    for rep in range(1, bars // 2):
        shift = 0 if rep % 2 == 1 else int(rng.choice([-1, 1, 2]))
        for k, (b, length, d) in enumerate(motif):
            if rep == bars // 2 - 1 and k >= len(motif) - 2:
                break
            notes.append((rep * 8 + b, length, d + shift))
    # The close: the tonic, held.
    last = notes[-1][0] + notes[-1][1]
    end = bars * 4
    notes.append((last, max(1.0, end - last), top))
    return [(b, length, midi(d)) for b, length, d in notes], midi


@recipe
def jingle(rng, p):
    """A jingle: `mood` (festive, wedding, tense, comic, sad, epic, folk, dance, dark) sets the
    progression; `scale`, `key` (midi note of the tonic), `tempo` (beats a minute), `bars`,
    `lead` and `pad` instruments, `beat` (none, march, pop, waltz-less four, shuffle, opera:
    woodblock and gong), `drone` (a held fifth under it), `voice` (a syllable sung to the
    melody, e.g. 啦), `intro` (a cymbal or gong at the start), `busy` (quick notes)."""
    mood = p.get("mood", "festive")
    scale = p.get("scale", "major")
    key, tempo, bars = int(p.get("key", 72)), p.get("tempo", 120), int(p.get("bars", 4))
    beat_s = 60.0 / tempo
    progression = PROGRESSIONS[mood]
    notes, midi = compose(rng, scale, progression, bars, key, bool(p.get("busy", 0)))
    seconds = bars * 4 * beat_s + 1.5
    out = silence(seconds)
    lead = INSTRUMENTS[p.get("lead", "pluck")]
    voice = None
    if p.get("voice"):
        voice = espeak(p["voice"], p.get("voice_id", "cmn+f3"), 60, 120)
        voice_f0 = estimate_f0(voice)
    for b, length, m in notes:
        f = hz(m)
        if voice is not None:
            s = varispeed(np.tile(voice[: int(0.25 * RATE)], 12), f / voice_f0)
            s = s[: int(length * beat_s * RATE)] * env_adsr(min(len(s), int(length * beat_s * RATE)), 0.03, 0.05, 0.9, 0.08)
            place(out, s, b * beat_s, 0.8)
            place(out, lead(rng, f, length * beat_s * 0.9, 0.35), b * beat_s)
        else:
            place(out, lead(rng, f, length * beat_s * 0.92, 0.8 + 0.2 * (b % 2 == 0)), b * beat_s)
    # Harmony: the chord of each bar on the pad, the root on the bass.
    pad = INSTRUMENTS[p.get("pad", "strings")]
    for bar in range(bars):
        root = progression[bar % len(progression)]
        degrees = [root, root + 2, root + 4] if len(SCALES[scale]) >= 7 else [root, root + 1, root + 3]
        at = bar * 4 * beat_s
        last = bar == bars - 1
        for d in degrees:
            place(out, pad(rng, hz(midi(d) - 12), 4 * beat_s * (1.3 if last else 0.98), 0.18), at)
        bass = hz(midi(root) - 24)
        for q in range(4 if p.get("beat", "pop") != "none" else 1):
            place(out, INSTRUMENTS["sine"](rng, bass, beat_s * 0.8, 0.5), at + q * beat_s)
    if p.get("drone"):
        place(out, INSTRUMENTS["reed"](rng, hz(key - 12), seconds - 1.2, 0.15), 0)
        place(out, INSTRUMENTS["reed"](rng, hz(key - 5), seconds - 1.2, 0.1), 0)
    beat = p.get("beat", "pop")
    for k in range(bars * 4):
        at = k * beat_s
        if beat in ("pop", "march", "shuffle"):
            if k % 2 == 0:
                place(out, kick(rng), at, 0.7)
            else:
                place(out, snare(rng), at, 0.45)
            place(out, hat(rng), at + beat_s / 2, 0.2)
            if beat == "march" and k % 4 == 3:
                place(out, snare(rng), at + beat_s / 2, 0.3)
            if beat == "shuffle":
                place(out, hat(rng), at + beat_s * 2 / 3, 0.15)
        elif beat == "opera":
            place(out, woodblock(rng), at, 0.35)
            if k % 4 == 0:
                place(out, woodblock(rng), at + beat_s / 2, 0.2)
        elif beat == "soft" and k % 4 == 0:
            place(out, kick(rng), at, 0.35)
    if p.get("intro") == "gong":
        place(out, gong_hit(rng), 0, 0.6)
    elif p.get("intro") == "cymbal":
        t = t_axis(2.0)
        place(out, highpass(noise(rng, 2.0), 4000) * np.exp(-t / 0.5), 0, 0.3)
    if p.get("bells"):  # sleigh bells on every half beat
        for k in range(bars * 8):
            t = t_axis(0.15)
            jingle_ = highpass(noise(rng, 0.15), 6000) * np.exp(-t / 0.04)
            place(out, jingle_, k * beat_s / 2, 0.25)
    return reverb(out, rng, 1.2, p.get("wet", 0.2))


def estimate_f0(x):
    """The pitch of a voiced sound by autocorrelation over its loudest 0.1 s (80-500 Hz)."""
    n = int(0.1 * RATE)
    i = int(np.argmax(np.convolve(x * x, np.ones(n), mode="valid")))
    seg = x[i : i + n] - np.mean(x[i : i + n])
    ac = np.correlate(seg, seg, mode="full")[n - 1 :]
    lo, hi = int(RATE / 500), int(RATE / 80)
    lag = lo + int(np.argmax(ac[lo:hi]))
    return RATE / lag


@recipe
def sting(rng, p):
    """A short figure written out in the table: `notes` are events "beat:midi+midi...:beats"
    played on `lead` at `tempo`, with `hits` (kick, timpani, crash or gong on chosen beats,
    "beat:kind") and `bend` (the last note slides down by that many semitones)."""
    tempo = p.get("tempo", 120)
    beat_s = 60.0 / tempo
    events = []
    for item in str(p["notes"]).split(","):
        b, chord, length = item.split(":")
        events.append((float(b), [int(m) for m in chord.split("+")], float(length)))
    end = max(b + length for b, _, length in events)
    out = silence(end * beat_s + 2.0)
    lead = INSTRUMENTS[p.get("lead", "brass")]
    for k, (b, chord, length) in enumerate(events):
        for m in chord:
            y = lead(rng, hz(m), length * beat_s, 0.6 / len(chord) ** 0.5)
            if p.get("bend") and k == len(events) - 1:
                t = t_axis(len(y) / RATE)[: len(y)]
                y = varispeed(y, 2 ** (-p["bend"] / 12 * np.clip(t / (length * beat_s), 0, 1)))
            place(out, y, b * beat_s)
            if p.get("layer"):
                place(out, INSTRUMENTS[p["layer"]](rng, hz(m + 12), length * beat_s, 0.3 / len(chord) ** 0.5), b * beat_s)
    for item in str(p.get("hits", "")).split(","):
        if not item:
            continue
        b, kind = item.split(":")
        at = float(b) * beat_s
        if kind == "kick":
            place(out, kick(rng), at, 1.0)
        elif kind == "timpani":
            t = t_axis(1.2)
            place(out, np.sin(2 * math.pi * 65 * t * (1 + 0.2 * np.exp(-t / 0.05))) * np.exp(-t / 0.4), at, 1.0)
        elif kind == "crash":
            t = t_axis(2.0)
            place(out, highpass(noise(rng, 2.0), 3500) * np.exp(-t / 0.6), at, 0.5)
        elif kind == "gong":
            place(out, gong_hit(rng), at, 0.8)
        elif kind == "snare":
            place(out, snare(rng), at, 0.6)
    return reverb(out, rng, 1.5, p.get("wet", 0.25))
