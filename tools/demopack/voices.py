"""Voices from espeak-ng: phrases spoken with their own pitch, speed and colour, and vocal
sounds built from single spoken syllables: laughter (syllables in a rhythm, the pitch falling,
a breath at the end), crying (wailing syllables with sobbing inhales), screams, ghostly moans.
A syllable is reshaped by playing it faster or slower (pitch and length move together)."""

import math
import subprocess

import numpy as np

from .dsp import (RATE, bandpass, echo, env_adsr, highpass, lowpass, mix, noise, place, resample,
                  reverb, silence, t_axis, trim, varispeed)

RECIPES = {}


def recipe(fn):
    RECIPES[fn.__name__] = fn
    return fn


def espeak(text, voice="cmn", pitch=50, speed=160, amp=100, gap=None):
    """What espeak-ng says, as float samples at RATE (it speaks at 22,050 Hz)."""
    cmd = ["espeak-ng", "-v", voice, "-p", str(int(pitch)), "-s", str(int(speed)), "-a", str(int(amp))]
    if gap is not None:
        cmd += ["-g", str(int(gap))]
    wav = subprocess.run(cmd + ["--stdout", "--", text], check=True, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout
    # A RIFF header of 44 bytes (espeak-ng writes the plain form), then 16-bit mono.
    rate = int.from_bytes(wav[24:28], "little")
    pcm = np.frombuffer(wav[44 : 44 + (len(wav) - 44) // 2 * 2], dtype="<i2").astype(np.float64) / 32768
    return trim(resample(pcm, rate), 0.01, 0.01)


def breath(rng, seconds, inhale=True, level=0.15):
    """A breath: band-passed noise swelling (in) or fading (out)."""
    n = int(seconds * RATE)
    t = np.arange(n) / n
    shape = np.sin(math.pi * t) ** 2 * (1 + (0.6 * t if inhale else -0.6 * t))
    return level * bandpass(rng.standard_normal(n), 700 if inhale else 400, 5000) * shape


def syllable(text, voice, pitch, speed, length):
    """One spoken syllable, cut to `length` seconds with soft edges."""
    s = espeak(text, voice, pitch, speed)
    s = s[: int(length * RATE)]
    n = len(s)
    s = s * env_adsr(n, 0.008, 0.02, 0.9, min(0.06, n / RATE / 3))
    return s / (np.max(np.abs(s)) + 1e-9)


@recipe
def laugh(rng, p):
    """Laughter: `bursts` runs of `n` syllables (`syl`, e.g. 哈, 嘿, 呵, 嘻) at `rate` per
    second, each run starting at speed `hi` and falling to `lo` (pitch and length), louder
    first; an inhale between runs. `evil` adds a low double and a room; `wet` a reverb."""
    voice, pitch, speed = p.get("voice", "cmn"), p.get("pitch", 50), p.get("speed", 200)
    syl = syllable(p.get("syl", "哈"), voice, pitch, speed, p.get("len", 0.2))
    out = []
    for b in range(int(p.get("bursts", 2))):
        count = int(p.get("n", 7)) - b
        rate = p.get("rate", 5.0)
        run = silence(count / rate + 0.5)
        for i in range(max(2, count)):
            frac = i / max(1, count - 1)
            ratio = p.get("hi", 1.2) + (p.get("lo", 0.9) - p.get("hi", 1.2)) * frac
            ratio *= 1 + 0.04 * rng.standard_normal()
            s = varispeed(syl, ratio)
            place(run, s, i / rate * (1 + p.get("accel", 0.0) * frac), 1.0 - 0.45 * frac)
        out.append(trim(run, 0.003))
        out.append(breath(rng, p.get("inhale", 0.35), True, p.get("breath", 0.12)))
    y = np.concatenate(out)
    if p.get("evil"):  # a low shadow of the same laugh under it
        y = y + 0.35 * varispeed(y, 0.7)[: len(y)]
    if p.get("wet"):
        y = reverb(y, rng, p.get("room", 1.2), p["wet"])
    return y


@recipe
def cry(rng, p):
    """Crying: `n` wails of a syllable (`syl`: 哇, 呜, 啊) whose speed follows a sob contour
    (rising, held with a tremble, falling), each followed by quick sobbing inhales."""
    voice, pitch = p.get("voice", "cmn"), p.get("pitch", 70)
    base = espeak(p.get("syl", "哇"), voice, pitch, p.get("speed", 80))
    base = base[: int(0.5 * RATE)]
    base = np.concatenate([base, base[::-1], base, base[::-1]])  # long enough to bend
    parts = []
    for k in range(int(p.get("n", 3))):
        length = p.get("wail", 0.9) * rng.uniform(0.8, 1.2)
        t = t_axis(length)
        contour = np.interp(t, [0, length * 0.25, length * 0.7, length], [1.0, 1.25, 1.2, 0.85])
        contour *= (1 + 0.05 * np.sin(2 * math.pi * p.get("tremble", 7) * t)) * p.get("hi", 1.15)
        w = varispeed(base, contour)
        w = w[: len(t)] * env_adsr(min(len(t), len(w)), 0.04, 0.1, 0.9, 0.15)
        parts.append(w)
        for s in range(int(rng.integers(2, 4))):
            parts.append(breath(rng, 0.11, True, 0.3))
            parts.append(silence(0.03))
    y = np.concatenate(parts)
    return reverb(y, rng, 0.8, 0.15)


@recipe
def scream(rng, p):
    """A scream: a high open vowel pushed up in pitch, held with a fast tremble, falling at
    the end; `n` of them (a gasp: short and rising)."""
    voice = p.get("voice", "cmn+f3")
    base = espeak(p.get("syl", "啊"), voice, p.get("pitch", 99), p.get("speed", 60))
    base = np.tile(base[: int(0.4 * RATE)], 8)
    parts = []
    for k in range(int(p.get("n", 1))):
        length = p.get("len", 1.4)
        t = t_axis(length)
        contour = np.interp(t, [0, 0.15, length * 0.8, length], [1.2, 1.7, 1.6, 1.2]) * p.get("hi", 1.0)
        contour *= 1 + 0.04 * np.sin(2 * math.pi * 9 * t)
        s = varispeed(base, contour)[: len(t)]
        parts.append(s * env_adsr(len(s), 0.02, 0.05, 0.9, 0.3))
        parts.append(silence(0.15))
    y = np.concatenate(parts)
    y = np.tanh(2.5 * y / (np.max(np.abs(y)) + 1e-9))  # a strained voice
    return reverb(y, rng, 1.0, p.get("wet", 0.2))


@recipe
def ghost(rng, p):
    """A ghost's moan: a slow 'wu'/'ah' gliding down and up, trembling, echoing, with a cold
    wind under it."""
    voice = p.get("voice", "cmn")
    base = espeak(p.get("syl", "呜"), voice, p.get("pitch", 30), 60)
    base = np.tile(np.concatenate([base, base[::-1]]), 6)
    length = p.get("len", 3.5)
    t = t_axis(length)
    pts = [float(v) for v in str(p.get("contour", "0.9,1.2,0.8,1.0,0.6")).split(",")]
    contour = np.interp(t, np.linspace(0, length, len(pts)), pts)
    contour *= 1 + 0.05 * np.sin(2 * math.pi * p.get("tremble", 5) * t)
    y = varispeed(base, contour)[: len(t)]
    y = y * env_adsr(len(y), 0.4, 0.2, 0.9, 0.8)
    y = y + 0.15 * bandpass(noise(rng, len(y) / RATE), 300, 2000)[: len(y)] * np.sin(math.pi * np.arange(len(y)) / len(y))
    y = echo(y, p.get("delay", 0.3), 0.4, 4)
    return reverb(y, rng, 2.5, 0.45, 3000)


@recipe
def moan(rng, p):
    """Soft sighs and hums (嗯, 啊) with breath, pitch bending up then down, `n` of them."""
    voice = p.get("voice", "cmn+f2")
    parts = []
    for k in range(int(p.get("n", 3))):
        base = espeak(p.get("syl", "嗯"), voice, p.get("pitch", 60) + 5 * k, 70)
        base = np.tile(base[: int(0.3 * RATE)], 6)
        length = p.get("len", 0.8) * rng.uniform(0.8, 1.2)
        t = t_axis(length)
        contour = np.interp(t, [0, length * 0.5, length], [0.95, 1.15, 0.85])
        s = varispeed(base, contour)[: len(t)]
        parts.append(breath(rng, 0.25, True, 0.1))
        parts.append(s * env_adsr(len(s), 0.1, 0.1, 0.8, 0.3) * 0.7)
        parts.append(silence(0.2))
    return reverb(np.concatenate(parts), rng, 1.0, 0.2)


@recipe
def say(rng, p):
    """A phrase spoken: `text` in `voice` with `pitch` and `speed`; then shaped: `shift`
    (a tape speed: >1 a child's or a cartoon voice, <1 a giant's), `radio` (a telephone's
    narrow band), `echo` (a hall's repeats, seconds), `wet` (a room), `repeat` times said."""
    y = espeak(p["text"], p.get("voice", "cmn"), p.get("pitch", 50), p.get("speed", 160), p.get("amp", 100))
    if p.get("shift"):
        y = varispeed(y, p["shift"])
    if p.get("tremble"):
        t = t_axis(len(y) / RATE)[: len(y)]
        y = varispeed(y, 1 + p["tremble"] * np.sin(2 * math.pi * 8 * t))
    if p.get("repeat"):
        y = np.concatenate([np.concatenate([y, silence(0.25)]) for _ in range(int(p["repeat"]))])
    if p.get("radio"):
        y = np.tanh(3 * bandpass(y, 350, 3200, 3))
    if p.get("drive"):
        y = np.tanh(p["drive"] * y / (np.max(np.abs(y)) + 1e-9))
    if p.get("echo"):
        y = echo(y, p["echo"], 0.45, 4)
    if p.get("wet"):
        y = reverb(y, rng, p.get("room", 1.2), p["wet"])
    return y


@recipe
def babble(rng, p):
    """Vocal play built from syllables: a list in `syls` said one after another, each at
    its own speed from `speeds` (a child's 'wow', 'oh-oh', 'hm!'), with gaps `gap`."""
    voice, pitch = p.get("voice", "cmn+f4"), p.get("pitch", 80)
    syls = str(p.get("syls", "哇")).split(",")
    speeds = [float(v) for v in str(p.get("speeds", "1.3")).split(",")]
    parts = []
    for k, s in enumerate(syls):
        y = espeak(s, voice, pitch, p.get("speed", 150))
        ratio = speeds[k % len(speeds)]
        if p.get("glide"):
            t = t_axis(len(y) / RATE / ratio)
            y = varispeed(y, ratio * np.linspace(1 - p["glide"], 1 + p["glide"], len(t)))
        else:
            y = varispeed(y, ratio)
        parts.append(y)
        parts.append(silence(p.get("gap", 0.12)))
    y = np.concatenate(parts)
    return reverb(y, rng, 0.8, p.get("wet", 0.1))


@recipe
def crowd_laugh(rng, p):
    """A room laughing: `people` laughs of different voices, pitches and rates, started within
    the first second, over a murmur."""
    seconds = p.get("dur", 4.5)
    out = silence(seconds)
    voices = ["cmn", "cmn+m3", "cmn+f2", "cmn+m1", "cmn+f4", "cmn+m6", "cmn+f3", "cmn+m2"]
    syls = ["哈", "呵", "嘿", "哈", "嘻"]
    for k in range(int(p.get("people", 6))):
        one = laugh(rng, {"voice": voices[k % len(voices)], "syl": syls[int(rng.integers(len(syls)))],
                          "pitch": rng.uniform(30, 80), "rate": rng.uniform(4, 6.5),
                          "n": int(rng.integers(5, 9)), "bursts": 2, "hi": rng.uniform(1.05, 1.3),
                          "lo": rng.uniform(0.8, 0.95), "breath": 0.05})
        place(out, one, rng.uniform(0, p.get("spread", 0.8)), rng.uniform(0.4, 1.0))
    murmur = bandpass(noise(rng, seconds), 200, 1500) * 0.03
    t = t_axis(seconds)
    out = (out + murmur) * env_adsr(len(t), 0.05, 0.1, 1, 1.2)
    return reverb(out, rng, 1.2, 0.3)


@recipe
def announce(rng, p):
    """A phrase with what comes before it: `pre` chime (a two-note public-address chime),
    beeps (a countdown, `n` short beeps and a long one), dial (a telephone line's tones) or
    none; then `text` as `say` speaks it (the same shaping parameters)."""
    pre = p.get("pre", "chime")
    parts = []
    t = t_axis(0.9)
    if pre == "chime":
        for k, f in enumerate([float(v) for v in str(p.get("notes", "784,659,523")).split(",")]):
            y = np.sin(2 * math.pi * f * t) * np.exp(-t / 0.4) + 0.3 * np.sin(4 * math.pi * f * t) * np.exp(-t / 0.2)
            parts.append((y, 0.35 * k, 0.5))
        lead = 0.35 * k + 0.8
    elif pre == "beeps":
        n = int(p.get("n", 3))
        for k in range(n + 1):
            length = 0.12 if k < n else 0.5
            tt = t_axis(length)
            f = 880 if k < n else 1760
            parts.append((np.sin(2 * math.pi * f * tt) * env_adsr(len(tt), 0.005, 0.02, 0.8, 0.02), 0.5 * k, 0.5))
        lead = 0.5 * n + 0.6
    elif pre == "dial":
        for k in range(3):
            tt = t_axis(0.35)
            y = np.sin(2 * math.pi * 450 * tt) * env_adsr(len(tt), 0.01, 0.01, 1, 0.01)
            parts.append((y, 0.6 * k, 0.4))
        lead = 1.9
    else:
        lead = 0.0
    voice = say(rng, p)
    parts.append((voice, lead, 1.0))
    return mix(lead + len(voice) / RATE + 0.1, parts)
