"""Effects made by synthesis: each recipe is a function (rng, p) -> mono signal, where p holds
the parameters of its row in recipes.tsv (with the defaults given here) and rng is seeded from
the file name. Physically informed where it matters: modes for bells, glass and wood, shaped
noise for weather, crowds of individual events for rain, applause and coins."""

import math

import numpy as np

from .dsp import (RATE, bandpass, brown, echo, env_adsr, env_exp, highpass, lowpass, mix,
                  moving_bandpass, moving_lowpass, noise, osc, pink, place, resonator, reverb,
                  silence, t_axis, varispeed)

RECIPES = {}


def recipe(fn):
    RECIPES[fn.__name__] = fn
    return fn


def modal(freqs, amps, decays, seconds, rng=None, strike=0.002):
    """A struck body: a sum of decaying sines (frequency, amplitude, decay time constant), each
    starting at a random phase when rng is given, with a short noise strike."""
    t = t_axis(seconds)
    y = np.zeros_like(t)
    for k, (f, a, d) in enumerate(zip(freqs, amps, decays)):
        if f >= RATE / 2 - 500:
            continue
        phase = rng.uniform(0, 2 * math.pi) if rng is not None else 0.0
        y += a * np.sin(2 * math.pi * f * t + phase) * np.exp(-t / d)
    if strike and rng is not None:
        n = int(strike * RATE)
        y[:n] += 0.3 * rng.standard_normal(n) * np.linspace(1, 0, n)
    return y


# --- Sirens and alarms -----------------------------------------------------------------------

@recipe
def siren(rng, p):
    """A siren: the pitch moves between lo and hi Hz with the period given, in a shape:
    wail (smooth rise and fall), yelp (fast rising sweeps), hilo (two alternating tones)."""
    seconds, lo, hi, period = p.get("dur", 5.0), p.get("lo", 650), p.get("hi", 1400), p.get("period", 2.0)
    shape = p.get("shape", "wail")
    t = t_axis(seconds)
    ph = (t / period) % 1.0
    if shape == "wail":
        m = 0.5 - 0.5 * np.cos(2 * math.pi * ph)
    elif shape == "yelp":
        m = np.minimum(ph / 0.8, 1.0) * (ph < 0.8) + (ph >= 0.8) * (1 - (ph - 0.8) / 0.2)
    elif shape == "hilo":
        m = (ph >= 0.5).astype(float)
        m = np.convolve(m, np.ones(200) / 200, mode="same")
    else:
        m = ph
    f = lo + (hi - lo) * m
    if p.get("warble"):
        f = f * (1 + 0.03 * np.sin(2 * math.pi * p["warble"] * t))
    y = osc(f, p.get("wave", "square")) * 0.6 + osc(f * 1.005, "saw") * 0.3
    y = lowpass(y, p.get("tone", 4000))
    if p.get("doppler"):
        # Passing by: louder and higher as it comes, then lower and fainter.
        pos = (t - seconds / 2) / (seconds / 4)
        y = varispeed(y, 1 + 0.06 * -np.tanh(pos * 2))
        t = t_axis(len(y) / RATE)
        y = y * (0.25 + 0.75 / (1 + ((t - seconds / 2) / (seconds / 5)) ** 2))
    return reverb(y * env_adsr(len(y), 0.05, 0.01, 1, 0.2), rng, 0.8, p.get("wet", 0.2))


@recipe
def foghorn(rng, p):
    """A fog horn: long low blasts of a buzzy reed with a slow attack."""
    f0, blasts, length, gap = p.get("f", 140), int(p.get("n", 2)), p.get("len", 1.6), p.get("gap", 0.7)
    parts = []
    for k in range(blasts):
        t = t_axis(length)
        f = f0 * (1 + 0.01 * np.sin(2 * math.pi * 5 * t))
        y = osc(f, "saw") + 0.5 * osc(f * 1.5, "saw")
        y = lowpass(y, 900) * env_adsr(len(t), 0.25, 0.1, 0.9, 0.4)
        parts.append((y, k * (length + gap), 1))
    return reverb(mix(blasts * (length + gap), parts), rng, 2.0, 0.35, 2500)


@recipe
def alarm_bell(rng, p):
    """An electric bell: a hammer striking a gong at `rate` per second, on for `on` s,
    off for `off` s, `n` times (a school bell or a fire alarm's bell)."""
    base, rate, on, off, count = p.get("f", 1050), p.get("rate", 18), p.get("on", 2.5), p.get("off", 0.5), int(p.get("n", 1))
    freqs = [base * r for r in (1.0, 2.32, 4.25, 6.63)]
    one = modal(freqs, [1, 0.6, 0.35, 0.2], [0.4, 0.2, 0.1, 0.06], 0.5, rng, 0.001)
    total = count * (on + off)
    out = silence(total + 0.5)
    for k in range(count):
        for h in np.arange(0, on, 1 / rate):
            place(out, one, k * (on + off) + h, 0.6 + 0.4 * rng.random())
    return reverb(out, rng, 0.6, 0.15)


@recipe
def phone_ring(rng, p):
    """A telephone ring: two tones warbled at 20 Hz, rings of `on` s separated by `off` s, in
    groups: `pattern` is the number of rings per group (1 = long rings, 2 = double ring)."""
    f1, f2, on, off, groups, per = p.get("f1", 1300), p.get("f2", 1600), p.get("on", 0.4), p.get("off", 0.2), int(p.get("n", 3)), int(p.get("pattern", 2))
    gap = p.get("gap", 1.6)
    t = t_axis(on)
    warble = (np.sin(2 * math.pi * 20 * t) > 0).astype(float)
    warble = np.convolve(warble, np.ones(40) / 40, mode="same")
    tone = (osc(np.full(len(t), f1), "sine") * warble + osc(np.full(len(t), f2), "sine") * (1 - warble))
    tone = tone * env_adsr(len(t), 0.005, 0.01, 1, 0.01)
    parts, at = [], 0.0
    for g in range(groups):
        for k in range(per):
            parts.append((tone, at, 1))
            at += on + (off if k < per - 1 else gap)
    return mix(at - gap + 0.3, parts)


@recipe
def doorbell(rng, p):
    """A two-tone door chime: a struck bar at each pitch, high then low."""
    notes = p.get("notes", "659,523")
    notes = [float(v) for v in str(notes).split(",")]
    parts = []
    for k, f in enumerate(notes):
        y = modal([f, f * 2.76, f * 5.4, f * 2], [1, 0.3, 0.1, 0.2], [1.2, 0.4, 0.15, 0.7], 2.4, rng)
        parts.append((y, k * p.get("step", 0.55), 1))
    return reverb(mix(len(notes) * p.get("step", 0.55) + 2.2, parts), rng, 1.0, 0.2)


@recipe
def beeper(rng, p):
    """An electronic alarm: square beeps of `f` Hz, `on`/`off` seconds, optionally alternating
    with a second pitch f2 or sweeping (a burglar alarm cycles through several patterns)."""
    seconds, f, f2, on, off = p.get("dur", 4.0), p.get("f", 2800), p.get("f2", 0), p.get("on", 0.12), p.get("off", 0.08)
    t = t_axis(seconds)
    ph = t % (on + off)
    idx = np.floor(t / (on + off))
    freq = np.where((idx % 2 == 1) & (f2 > 0), f2 if f2 else f, f)
    if p.get("sweep"):
        sw = p["sweep"]
        freq = np.where(t > seconds / 2, f * (1 + 0.6 * ((t / sw) % 1.0)), freq)
    gate = (ph < on).astype(float)
    gate = np.convolve(gate, np.ones(60) / 60, mode="same")
    return lowpass(osc(freq, "square"), 6000) * gate


# --- Vehicles ----------------------------------------------------------------------------------

def engine_sound(rng, rpm, cylinders=4, rough=0.15, bright=1500.0):
    """A combustion engine following rpm (an array): one pulse per firing, its spacing jittered,
    through the exhaust's resonances."""
    fire = rpm / 60.0 * cylinders / 2.0
    phase = np.cumsum(fire / RATE)
    k = np.floor(phase)
    pulses = np.zeros_like(rpm)
    edges = np.nonzero(np.diff(k) > 0)[0]
    pulses[edges] = 1 + rough * rng.standard_normal(len(edges))
    body = lowpass(pulses, 300) * 6 + lowpass(pulses, bright)
    body += 0.04 * lowpass(rng.standard_normal(len(rpm)), bright) * (rpm / rpm.max())
    return resonator(body, 120, 3) * 0.5 + body


@recipe
def engine(rng, p):
    """An engine: `mode` start (starter cranks, catches, idles), rev (idle, throttle blips),
    pass (a fast car or motorbike passing, with the Doppler shift)."""
    mode, seconds = p.get("mode", "rev"), p.get("dur", 4.0)
    t = t_axis(seconds)
    idle, top = p.get("idle", 900), p.get("top", 6000)
    cyl = int(p.get("cyl", 4))
    if mode == "start":
        crank = t < 1.0
        rpm = np.where(crank, 250 + 40 * np.sin(2 * math.pi * 3 * t), idle + (1800 - idle) * np.exp(-(t - 1.0) / 0.5) * (t >= 1.0))
        y = engine_sound(rng, rpm, cyl, 0.3, 1200)
        starter = osc(np.full(len(t), 180.0), "saw") * crank * 0.15
        y = y + lowpass(starter, 1500)
    elif mode == "rev":
        rpm = np.full(len(t), float(idle))
        for at in np.arange(0.7, seconds - 0.8, p.get("every", 1.3)):
            bump = np.exp(-np.maximum(0, t - at - 0.25) / 0.35) * np.clip((t - at) / 0.25, 0, 1)
            rpm = rpm + (top - idle) * bump
        y = engine_sound(rng, rpm, cyl, 0.12, 2500)
    else:  # pass
        rpm = np.full(len(t), float(top)) * (1 + 0.05 * np.sin(2 * math.pi * 0.7 * t))
        y = engine_sound(rng, rpm, cyl, 0.05, 5000)
        pos = (t - seconds / 2) / (seconds / 5)
        ratio = 1 + p.get("doppler", 0.15) * -np.tanh(pos * 1.5)
        y = varispeed(y, ratio[: len(y)])
        t = t_axis(len(y) / RATE)
        y = y * (0.15 + 0.85 / (1 + ((t - seconds / 2) / (seconds / 7)) ** 2))
    return y


@recipe
def horn(rng, p):
    """A horn: a chord of buzzy reeds (car: two tones; truck and train: three, lower),
    honked in blasts given as on-times separated by 0.15 s."""
    freqs = [float(v) for v in str(p.get("f", "400,500")).split(",")]
    blasts = [float(v) for v in str(p.get("blasts", "0.3,0.8")).split(",")]
    parts, at = [], 0.0
    for b in blasts:
        n = int(b * RATE)
        y = sum(osc(np.full(n, f), "saw") + 0.6 * osc(np.full(n, f * 1.002), "square") for f in freqs)
        y = bandpass(y, 200, p.get("tone", 3500)) * env_adsr(n, 0.02, 0.05, 0.85, 0.05)
        parts.append((y, at, 1))
        at += b + 0.15
    y = mix(at + 0.2, parts)
    if p.get("doppler"):
        t = t_axis(len(y) / RATE)
        mid = len(y) / RATE / 2
        y = varispeed(y, 1 - p["doppler"] * np.tanh((t - mid) * 2))
    return reverb(y, rng, 1.5, p.get("wet", 0.25))


@recipe
def train(rng, p):
    """A train coming and passing: wheels clicking over rail joints in pairs, a rumble, and a
    horn blast as it comes."""
    seconds = p.get("dur", 8.0)
    t = t_axis(seconds)
    rumble = lowpass(brown(rng, seconds), 250) * 0.6
    clicks = silence(seconds)
    clack = modal([700, 1300, 2300], [1, 0.5, 0.3], [0.03, 0.02, 0.01], 0.08, rng)
    for at in np.arange(0.1, seconds, 0.9):
        place(clicks, clack, at, 1.0)
        place(clicks, clack, at + 0.12, 0.8)
    near = 0.15 + 0.85 / (1 + ((t - seconds * 0.55) / (seconds / 6)) ** 2)
    y = (rumble + clicks * 0.7) * near
    n = int(2.0 * RATE)
    hornf = [float(v) for v in str(p.get("f", "311,370,440")).split(",")]
    h = sum(osc(np.full(n, f), "saw") for f in hornf)
    h = lowpass(h, 2500) * env_adsr(n, 0.05, 0.1, 0.9, 0.2)
    place(y, h * 0.35, 0.6)
    return y


@recipe
def helicopter(rng, p):
    """A helicopter: blade slaps at `blade` per second over a turbine whine, coming near."""
    seconds, rate = p.get("dur", 6.0), p.get("blade", 18.0)
    t = t_axis(seconds)
    ph = (t * rate) % 1.0
    slap = np.exp(-ph / 0.08) * lowpass(brown(rng, seconds), 600)
    whine = 0.05 * osc(np.full(len(t), 3200.0) * (1 + 0.01 * np.sin(t)), "sine")
    wash = 0.2 * lowpass(noise(rng, seconds), 2000)
    near = 0.3 + 0.7 * np.clip(t / (seconds * 0.7), 0, 1)
    return (slap * 1.5 + whine + wash * (0.5 + 0.5 * np.exp(-ph / 0.2))) * near


@recipe
def tyre_squeal(rng, p):
    """Tyres sliding: a narrow band of noise around `f` Hz whose pitch wanders (a drift adds the
    engine under it), then for braking a stop."""
    seconds, f = p.get("dur", 2.0), p.get("f", 1800)
    t = t_axis(seconds)
    centre = f * (1 + 0.12 * np.sin(2 * math.pi * 1.3 * t) + 0.05 * np.sin(2 * math.pi * 7 * t))
    if p.get("brake"):
        centre = centre * (1 - 0.3 * t / seconds)
    n = noise(rng, seconds)
    sq = moving_bandpass(n, centre, 0.12) * 3
    sq += 0.5 * osc(centre, "sine") * (0.6 + 0.4 * lowpass(rng.standard_normal(len(t)), 30) * 3)
    sq = sq * env_adsr(len(t), 0.05, 0.1, 0.9, 0.25 if p.get("brake") else 0.5)
    if p.get("engine"):
        rpm = np.full(len(t), 5500.0) * (1 + 0.1 * np.sin(2 * math.pi * 0.8 * t))
        sq = sq + 0.6 * engine_sound(rng, rpm, 6, 0.1, 3000) / 3
    return sq


@recipe
def tyre_burst(rng, p):
    """A tyre bursting: a bang, then (leak) air hissing out as the pressure falls."""
    seconds = p.get("dur", 2.5)
    out = silence(seconds)
    bang = noise(rng, 0.4) * env_exp(int(0.4 * RATE), 0.04)
    bang = lowpass(bang, 3000) + 0.5 * lowpass(bang, 200) * 4
    if p.get("bang", 1):
        place(out, bang, 0.02, 1.0)
    t = t_axis(seconds - 0.1)
    hiss = highpass(noise(rng, seconds - 0.1), 2500) * np.exp(-t / p.get("leak", 0.8))
    place(out, hiss, 0.1, p.get("hiss", 0.3))
    return out


# --- Weapons and fights ------------------------------------------------------------------------

def shot(rng, size=1.0, tail=0.25):
    """One gunshot: a sharp crack, the muzzle boom and a short room tail."""
    n = int((0.05 + tail) * RATE)
    t = np.arange(n) / RATE
    crack = rng.standard_normal(n) * np.exp(-t / 0.004)
    boom = lowpass(rng.standard_normal(n), 700 / size) * np.exp(-t / (0.03 * size)) * 3
    tailn = lowpass(rng.standard_normal(n), 2000) * np.exp(-t / (tail / 3)) * 0.3
    return crack + boom + tailn


@recipe
def gunfire(rng, p):
    """Shots at given times: `pattern` single (one shot), burst (n shots `gap` apart, evenly),
    battle (random shots and far explosions), with a size (bigger = deeper) and an echo."""
    pattern, size = p.get("pattern", "single"), p.get("size", 1.0)
    seconds = p.get("dur", 1.5)
    out = silence(seconds)
    if pattern == "single":
        for at in [float(v) for v in str(p.get("at", "0.02")).split(",")]:
            place(out, shot(rng, size, p.get("tail", 0.3)), at)
    elif pattern == "burst":
        gap, count = p.get("gap", 0.09), int(p.get("n", 20))
        for k in range(count):
            place(out, shot(rng, size, p.get("tail", 0.12)), 0.02 + k * gap, 0.85 + 0.15 * rng.random())
    else:
        for k in range(int(p.get("n", 25))):
            at = rng.uniform(0, seconds - 0.4)
            place(out, shot(rng, rng.uniform(0.6, 1.4), 0.2), at, rng.uniform(0.2, 1.0))
        for k in range(int(p.get("booms", 2))):
            boom = lowpass(brown(rng, 1.2), 300) * env_exp(int(1.2 * RATE), 0.3)
            place(out, boom, rng.uniform(0, seconds - 1.2), 0.8)
    if p.get("echo"):
        out = echo(out, p["echo"], 0.35, 3)[: len(out) + int(p["echo"] * 3 * RATE)]
    return reverb(out, rng, 1.0, p.get("wet", 0.2), 3000)


@recipe
def reload(rng, p):
    """A gun loaded and cocked: metallic clicks of sliding parts."""
    times = [float(v) for v in str(p.get("at", "0.05,0.35,0.75,0.85")).split(",")]
    out = silence(times[-1] + 0.4)
    for k, at in enumerate(times):
        f = rng.uniform(1800, 3600)
        click = modal([f, f * 1.7, f * 2.9], [1, 0.6, 0.4], [0.02, 0.015, 0.01], 0.12, rng, 0.003)
        slide = highpass(noise(rng, 0.08), 2000) * np.linspace(0.3, 0, int(0.08 * RATE))
        place(out, slide, max(0, at - 0.07), 0.5)
        place(out, click, at, 1.0)
    return reverb(out, rng, 0.4, 0.1)


@recipe
def swords(rng, p):
    """Sword clashes: steel on steel, bright inharmonic modes with a scrape, n blows."""
    count = int(p.get("n", 6))
    out = silence(count * 0.45 + 1.0)
    at = 0.02
    for k in range(count):
        f = rng.uniform(1500, 2600)
        ring = modal([f, f * 2.41, f * 3.93, f * 5.2], [1, 0.7, 0.5, 0.3], [0.5, 0.3, 0.2, 0.1], 0.9, rng, 0.004)
        place(out, ring, at, rng.uniform(0.6, 1.0))
        place(out, highpass(noise(rng, 0.15), 3000) * np.linspace(1, 0, int(0.15 * RATE)), at, 0.3)
        at += rng.uniform(0.25, 0.55)
    return reverb(out[: int((at + 0.9) * RATE)], rng, 1.0, 0.25)


def punch(rng, heavy=1.0):
    n = int(0.25 * RATE)
    t = np.arange(n) / RATE
    thump = np.sin(2 * math.pi * (90 * heavy) * t * (1 - t)) * np.exp(-t / 0.05)
    slap = bandpass(rng.standard_normal(n), 800, 4000) * np.exp(-t / 0.012)
    return thump * 1.2 + slap


@recipe
def fight(rng, p):
    """Punches and slaps at random, with (brawl) shuffling and grunts of breath."""
    seconds, count = p.get("dur", 3.0), int(p.get("n", 6))
    out = silence(seconds)
    times = np.sort(rng.uniform(0.05, seconds - 0.3, count))
    for at in times:
        place(out, punch(rng, rng.uniform(0.7, 1.3)), at, rng.uniform(0.6, 1.0))
        if p.get("grunt"):
            g = bandpass(noise(rng, 0.2), 300, 1200) * env_adsr(int(0.2 * RATE), 0.01, 0.05, 0.5, 0.1)
            place(out, g, at + 0.05, 0.25)
    if p.get("shuffle"):
        out += 0.05 * bandpass(noise(rng, seconds), 500, 3000) * (0.5 + 0.5 * np.sin(2 * math.pi * 3 * t_axis(seconds)))
    return reverb(out, rng, 0.5, 0.15)


@recipe
def whip(rng, p):
    """A whip crack: a swish rising in pitch ending in a sharp supersonic crack, n times."""
    count = int(p.get("n", 2))
    out = silence(count * 0.7 + 0.5)
    for k in range(count):
        n = int(0.3 * RATE)
        t = np.arange(n) / RATE
        swish = moving_bandpass(rng.standard_normal(n), 500 + 5000 * (t / t[-1]) ** 2, 1.0) * (t / t[-1]) ** 2
        crack = rng.standard_normal(int(0.03 * RATE)) * env_exp(int(0.03 * RATE), 0.003)
        place(out, swish, k * 0.7, 0.5)
        place(out, crack, k * 0.7 + 0.3, 1.5)
    return reverb(out, rng, 0.7, 0.2)


# --- Weather and water -------------------------------------------------------------------------

@recipe
def thunder(rng, p):
    """Thunder: (near) a crack, then a rolling rumble of brown noise with slow swells."""
    seconds = p.get("dur", 6.0)
    t = t_axis(seconds)
    swell = np.zeros_like(t)
    for k in range(int(p.get("rolls", 5))):
        at = rng.uniform(0, seconds * 0.6)
        swell += rng.uniform(0.4, 1.0) * np.exp(-np.abs(t - at) / rng.uniform(0.2, 0.8)) * (t >= at - 0.05)
    y = lowpass(brown(rng, seconds), p.get("tone", 400)) * swell * np.exp(-t / (seconds / 2))
    if p.get("crack"):
        c = highpass(noise(rng, 0.6), 800) * env_exp(int(0.6 * RATE), 0.08)
        y = place(y, c, 0.0, p["crack"])
    if p.get("rain"):
        y = y + p["rain"] * rain(rng, {"dur": seconds, "drops": 120})
    return y


@recipe
def rain(rng, p):
    """Rain: a wash of filtered noise and many single drops (short falling chirps)."""
    seconds = p.get("dur", 6.0)
    y = lowpass(highpass(pink(rng, seconds), 400), p.get("tone", 6000)) * 0.4
    drops = int(p.get("drops", 80) * seconds)
    d_len = int(0.02 * RATE)
    tt = np.arange(d_len) / RATE
    for k in range(drops):
        f = rng.uniform(1500, 5000)
        d = np.sin(2 * math.pi * f * tt * (1 + 20 * tt)) * np.exp(-tt / 0.004)
        place(y, d, rng.uniform(0, seconds - 0.03), rng.uniform(0.05, 0.3) * p.get("drop_gain", 1.0))
    return y


@recipe
def wind(rng, p):
    """Wind: noise through a band-pass whose centre and level follow slow gusts (a storm adds
    a howl: a narrow resonant whistle)."""
    seconds = p.get("dur", 6.0)
    t = t_axis(seconds)
    gust = lowpass(rng.standard_normal(len(t)), 0.6, 1)
    gust = (gust - gust.min()) / (np.ptp(gust) + 1e-9)
    centre = p.get("f", 500) * (0.6 + 1.4 * gust)
    y = moving_bandpass(pink(rng, seconds), centre, p.get("width", 1.5)) * (0.3 + gust)
    if p.get("howl"):
        y = y + p["howl"] * moving_bandpass(noise(rng, seconds), centre * 2.2, 0.08) * 4 * gust
    return y


@recipe
def waves(rng, p):
    """Sea waves: each wave a swell of noise that breaks and washes back (brighter at the
    break), every `period` s."""
    seconds, period = p.get("dur", 8.0), p.get("period", 3.2)
    t = t_axis(seconds)
    ph = ((t + 0.5) / period) % 1.0
    env = np.where(ph < 0.35, (ph / 0.35) ** 2, np.exp(-(ph - 0.35) / 0.25))
    bright = 400 + 3500 * env
    y = moving_lowpass(pink(rng, seconds), bright) * (0.15 + env)
    return y


@recipe
def water(rng, p):
    """Water: `mode` pour (a stream with bubbles rising in pitch as the vessel fills), shower
    (dense bright spray), flush (a toilet: a rushing swell, a gurgle sinking away)."""
    mode, seconds = p.get("mode", "pour"), p.get("dur", 4.0)
    t = t_axis(seconds)
    if mode == "shower":
        y = highpass(noise(rng, seconds), 1500) * 0.4 + bandpass(pink(rng, seconds), 300, 3000) * 0.3
        y *= env_adsr(len(t), 0.3, 0.1, 1, 0.6)
        return y
    y = bandpass(pink(rng, seconds), 200, 2500) * 0.3
    rate = 40 if mode == "pour" else 25
    bub_len = int(0.04 * RATE)
    tb = np.arange(bub_len) / RATE
    for k in range(int(rate * seconds)):
        at = rng.uniform(0, seconds - 0.05)
        frac = at / seconds
        if mode == "pour":
            f = rng.uniform(300, 600) * (1 + 1.5 * frac)
        else:
            f = rng.uniform(150, 500) * (1.3 - frac)
        b = np.sin(2 * math.pi * f * tb * (1 + 8 * tb)) * np.exp(-tb / 0.01)
        place(y, b, at, rng.uniform(0.1, 0.5))
    if mode == "flush":
        y *= np.clip(t / 0.4, 0, 1) * np.exp(-np.maximum(0, t - 1.0) / 1.5)
    else:
        y *= env_adsr(len(t), 0.2, 0.1, 1, 0.4)
    return y


# --- Impacts -----------------------------------------------------------------------------------

@recipe
def glass(rng, p):
    """Glass breaking: a hit, then many shards, each a few high inharmonic modes with short
    decays, falling over `dur` s."""
    seconds = p.get("dur", 2.0)
    out = silence(seconds)
    hit = highpass(noise(rng, 0.2), 500) * env_exp(int(0.2 * RATE), 0.02)
    place(out, hit, 0.02, 1.2)
    for k in range(int(p.get("shards", 60))):
        f = rng.uniform(2500, 9000)
        s = modal([f, f * 1.52, f * 2.37], [1, 0.6, 0.4], [0.08, 0.05, 0.03], 0.15, rng, 0.0005)
        at = 0.02 + rng.exponential(seconds / 5)
        place(out, s, min(at, seconds - 0.16), rng.uniform(0.1, 0.5))
    return reverb(out, rng, 0.7, 0.15)


@recipe
def knock(rng, p):
    """Knocks on a wooden door at the times given: a hollow wood body (low modes) struck."""
    times = [float(v) for v in str(p.get("at", "0.05,0.3,0.55")).split(",")]
    f = p.get("f", 180)
    out = silence(times[-1] + 0.6)
    for at in times:
        body = modal([f, f * 2.3, f * 3.9, 1100], [1, 0.6, 0.3, 0.4], [0.06, 0.04, 0.03, 0.01], 0.3, rng, 0.004)
        place(out, body, at, rng.uniform(0.85, 1.0))
    return reverb(out, rng, 0.4, 0.15)


@recipe
def slip(rng, p):
    """A cartoon slip: a falling slide whistle, a thud, and a wobble of the thing landed on."""
    out = silence(1.8)
    n = int(0.7 * RATE)
    f = np.linspace(p.get("f", 1800), 300, n)
    place(out, osc(f, "sine") * env_adsr(n, 0.02, 0.1, 0.8, 0.1), 0.0, 0.6)
    place(out, punch(rng, 0.6), 0.7, 1.2)
    m = int(0.6 * RATE)
    tt = np.arange(m) / RATE
    place(out, np.sin(2 * math.pi * 120 * tt) * np.exp(-tt / 0.25) * (1 + 0.5 * np.sin(2 * math.pi * 12 * tt)), 0.75, 0.5)
    return out


@recipe
def coins(rng, p):
    """Coins poured out: many small bright strikes, each coin's two modes, densest early."""
    seconds = p.get("dur", 2.0)
    out = silence(seconds)
    for k in range(int(p.get("n", 50))):
        f = rng.uniform(3000, 6500)
        c = modal([f, f * 1.43, f * 2.2], [1, 0.7, 0.4], [0.15, 0.1, 0.05], 0.25, rng, 0.0005)
        at = min(rng.gamma(2.0, seconds / 8), seconds - 0.26)
        place(out, c, at, rng.uniform(0.2, 0.8))
    return reverb(out, rng, 0.3, 0.1)


@recipe
def keyboard(rng, p):
    """Typing on a keyboard: clicks with thock, at typing rhythm, a space bar now and then."""
    seconds = p.get("dur", 3.0)
    out = silence(seconds)
    at = 0.05
    while at < seconds - 0.1:
        f = rng.uniform(2000, 4000)
        k = modal([f, 400], [0.6, 1.0], [0.008, 0.02], 0.06, rng, 0.002)
        place(out, k, at, rng.uniform(0.5, 1.0))
        at += rng.choice([0.08, 0.1, 0.12, 0.15, 0.3]) * p.get("pace", 1.0)
    return out


@recipe
def switch_off(rng, p):
    """A light switched off: a click, and the hum of the lamp sinking away."""
    out = silence(1.5)
    place(out, modal([3000, 1200], [1, 0.8], [0.01, 0.02], 0.1, rng, 0.003), 0.02, 1.0)
    n = int(1.3 * RATE)
    f = 100 * np.exp(-np.arange(n) / RATE / 0.6) + 30
    place(out, osc(f, "saw") * np.exp(-np.arange(n) / RATE / 0.4), 0.05, 0.4)
    return out


# --- Bells and gongs -------------------------------------------------------------------------

@recipe
def bell(rng, p):
    """A bell: partials in a bell's ratios (hum, prime, tierce, quint, nominal), each decaying
    at its own rate, the higher faster; struck n times `every` s apart."""
    f = p.get("f", 220)
    ratios = [0.5, 1.0, 1.19, 1.5, 2.0, 2.51, 2.66, 3.01, 4.1]
    decays = [d * p.get("decay", 1.0) for d in (6.0, 4.0, 3.0, 2.4, 1.8, 1.2, 1.0, 0.7, 0.4)]
    amps = [0.6, 1.0, 0.7, 0.4, 0.6, 0.3, 0.25, 0.2, 0.1]
    count, every = int(p.get("n", 1)), p.get("every", 2.5)
    seconds = p.get("dur", 6.0)
    out = silence(seconds)
    for k in range(count):
        one = modal([f * r for r in ratios], amps, decays, seconds - k * every, rng, 0.003)
        place(out, one, k * every, 1.0)
    return out


@recipe
def gong(rng, p):
    """A gong: a dense cluster of inharmonic modes whose energy blooms upward after the strike
    (a Chinese opera gong's pitch glides), struck n times."""
    f, count, every = p.get("f", 110), int(p.get("n", 1)), p.get("every", 1.0)
    seconds = p.get("dur", 4.0)
    out = silence(seconds)
    for k in range(count):
        t = t_axis(seconds - k * every)
        y = np.zeros_like(t)
        for m in range(18):
            fm = f * (1 + m * rng.uniform(0.55, 0.85))
            glide = 1 + p.get("glide", 0.0) * (1 - np.exp(-t / 0.3))
            amp = np.exp(-t / rng.uniform(0.8, 2.5)) * (1 - np.exp(-t / (0.02 + 0.03 * m)))
            y += amp * np.sin(2 * math.pi * np.cumsum(fm * glide) / RATE) / (1 + 0.15 * m)
        y[: int(0.01 * RATE)] += 0.3 * rng.standard_normal(int(0.01 * RATE))
        place(out, y, k * every, 1.0)
    return out


@recipe
def cymbal(rng, p):
    """A cymbal crash (a Chinese cymbal's trashy sting): bright noise with a metallic ring."""
    seconds = p.get("dur", 2.5)
    t = t_axis(seconds)
    y = highpass(noise(rng, seconds), 3000) * np.exp(-t / p.get("decay", 0.6))
    ring = sum(np.sin(2 * math.pi * f * t + rng.uniform(0, 6)) for f in rng.uniform(3000, 8000, 12)) / 6
    return y + 0.2 * ring * np.exp(-t / 0.5)


# --- Body sounds -------------------------------------------------------------------------------

@recipe
def heartbeat(rng, p):
    """A heartbeat: lub-dub pairs at `bpm`, each beat a low damped thump with a little click."""
    bpm, count = p.get("bpm", 70), int(p.get("n", 6))
    period = 60.0 / bpm
    out = silence(count * period + 0.3)

    def beat(f, loud):
        n = int(0.18 * RATE)
        t = np.arange(n) / RATE
        y = np.sin(2 * math.pi * f * t * (1 - 1.5 * t)) * np.sin(math.pi * np.minimum(t / 0.015, 1) / 2) * np.exp(-t / 0.04)
        return loud * (y + 0.15 * bandpass(rng.standard_normal(n), 150, 600) * np.exp(-t / 0.02))
    for k in range(count):
        place(out, beat(65, 1.0), 0.05 + k * period)
        place(out, beat(85, 0.7), 0.05 + k * period + 0.28 * period ** 0.5)
    return out


@recipe
def snore(rng, p):
    """Snoring: a rattling inhale (noise chopped at the soft palate's flutter rate), a soft
    exhale, n breaths."""
    count, flutter = int(p.get("n", 2)), p.get("flutter", 32)
    out = silence(count * 2.6 + 0.3)
    for k in range(count):
        n = int(1.3 * RATE)
        t = np.arange(n) / RATE
        flap = (0.5 + 0.5 * np.sin(2 * math.pi * flutter * t)) ** 4
        inhale = bandpass(noise(rng, 1.3), 80, 1400) * flap * np.sin(math.pi * t / 1.3)
        inhale = resonator(inhale, 300, 2) + resonator(inhale, 650, 3)
        ex = bandpass(noise(rng, 0.9), 200, 2000) * np.sin(math.pi * np.arange(int(0.9 * RATE)) / (0.9 * RATE)) * 0.15
        place(out, inhale, k * 2.6 + 0.05)
        place(out, ex, k * 2.6 + 1.5)
    return out


@recipe
def burp(rng, p):
    """A burp: a low voiced rasp (a pulse train at a wobbling low pitch) through an 'o' mouth."""
    seconds = p.get("dur", 0.9)
    t = t_axis(seconds)
    f = p.get("f", 75) * (1 + 0.15 * np.sin(2 * math.pi * 6 * t)) * (1 + 0.1 * rng.standard_normal(len(t)).cumsum() / len(t) ** 0.5)
    src = osc(f, "saw") + 0.3 * noise(rng, seconds)[: len(t)]
    y = resonator(src, 450, 4) + 0.7 * resonator(src, 800, 5) + 0.2 * resonator(src, 2400, 6)
    return y * env_adsr(len(t), 0.03, 0.2, 0.7, 0.25)


@recipe
def fart(rng, p):
    """A fart: a low buzz of irregular pulses (a flapping outlet), pitch and level wandering."""
    seconds = p.get("dur", 1.2)
    t = t_axis(seconds)
    f = p.get("f", 90) * (1 + 0.35 * np.sin(2 * math.pi * p.get("wob", 3) * t + 1) - 0.2 * t / seconds)
    f = f * (1 + 0.08 * lowpass(rng.standard_normal(len(t)), 40) * 10)
    ph = np.cumsum(f) / RATE % 1.0
    pulses = np.exp(-ph / 0.15) - 0.3
    y = lowpass(pulses, 1500) + 0.1 * bandpass(noise(rng, seconds), 200, 2000)
    if p.get("wet"):
        y += 0.3 * bandpass(noise(rng, seconds), 800, 4000) * (lowpass(rng.standard_normal(len(t)), 20) > 0.02)
    return resonator(y, 200, 1.5) + y * 0.5


@recipe
def kiss(rng, p):
    """Kisses ("mwah"): lips pressed (a short hum through closed lips), a suction hiss as they
    part and the pop of the seal breaking; n of them, `every` s apart."""
    count, every = int(p.get("n", 2)), p.get("every", 0.45)
    out = silence(count * every + 0.5)
    for k in range(count):
        at = 0.03 + k * every
        m = int(0.16 * RATE)
        tm = np.arange(m) / RATE
        hum = osc(np.full(m, p.get("hum", 220.0)) * (1 + 0.3 * tm), "triangle")
        hum = lowpass(hum, 900) * np.sin(math.pi * tm / tm[-1]) ** 2
        place(out, hum, at, 0.25)
        suck = bandpass(rng.standard_normal(m), 1500, 6000) * np.sin(math.pi * tm / tm[-1]) ** 3
        place(out, suck, at + 0.04, 0.35)
        n = int(0.08 * RATE)
        t = np.arange(n) / RATE
        pop = np.sin(2 * math.pi * p.get("f", 1400) * t * (1 - 3 * t)) * np.exp(-t / 0.012)
        place(out, pop, at + 0.16, 1.0)
        if p.get("mic"):  # close to a microphone: the breath and the low pop
            b = lowpass(rng.standard_normal(int(0.3 * RATE)), 400) * np.hanning(int(0.3 * RATE))
            place(out, b, at, p["mic"])
    return out


@recipe
def clicks(rng, p):
    """A run of ticks or buzzes: the electric 'zz' (a mains buzz switched on and off), teeth
    chattering (irregular clicks), brushing (scrubbing noise strokes)."""
    mode, seconds = p.get("mode", "buzz"), p.get("dur", 2.0)
    t = t_axis(seconds)
    if mode == "buzz":
        y = osc(np.full(len(t), 100.0), "saw") + 0.5 * osc(np.full(len(t), 150.0), "square")
        gate = (lowpass(rng.standard_normal(len(t)), 6) > 0).astype(float)
        return highpass(y, 300) * np.convolve(gate, np.ones(200) / 200, mode="same")
    if mode == "chatter":
        out = silence(seconds)
        at = 0.02
        while at < seconds - 0.05:
            place(out, modal([rng.uniform(2500, 4000), 1200], [1, 0.6], [0.004, 0.006], 0.03, rng, 0.001), at, rng.uniform(0.5, 1))
            at += rng.uniform(0.035, 0.06)
        shiver = osc(np.full(len(t), 150.0) * (1 + 0.05 * np.sin(2 * math.pi * 9 * t)), "saw")
        return out + 0.1 * lowpass(shiver, 1000) * (0.5 + 0.5 * np.sin(2 * math.pi * 9 * t))
    strokes = 0.5 + 0.5 * np.sin(2 * math.pi * p.get("rate", 4) * t)
    return bandpass(noise(rng, seconds), 2000, 9000) * strokes ** 2 * env_adsr(len(t), 0.1, 0.1, 1, 0.2)


@recipe
def whistle(rng, p):
    """A whistle by mouth: a breathy sine with vibrato following a contour of (time, Hz)."""
    pts = [tuple(float(v) for v in q.split(":")) for q in str(p.get("contour", "0:1200,0.25:2600,0.4:1500,0.5:1500,0.9:2800,1.1:1800")).split(",")]
    seconds = pts[-1][0] + 0.1
    t = t_axis(seconds)
    f = np.interp(t, [q[0] for q in pts], [q[1] for q in pts]) * (1 + 0.01 * np.sin(2 * math.pi * 6 * t))
    y = osc(f, "sine") + 0.08 * bandpass(noise(rng, seconds), 1000, 4000)
    return y * env_adsr(len(t), 0.03, 0.05, 0.9, 0.1)


@recipe
def bubbles(rng, p):
    """Bubbles: single bubble pops (a sine whose pitch rises as it decays), n per second."""
    seconds = p.get("dur", 2.5)
    out = silence(seconds)
    m = int(0.06 * RATE)
    tt = np.arange(m) / RATE
    for k in range(int(p.get("rate", 10) * seconds)):
        f = rng.uniform(*[float(v) for v in str(p.get("range", "400,1200")).split(",")])
        b = np.sin(2 * math.pi * f * tt * (1 + 12 * tt)) * np.exp(-tt / 0.015)
        place(out, b, rng.uniform(0, seconds - 0.07), rng.uniform(0.3, 1))
    return out


# --- Crowds ------------------------------------------------------------------------------------

@recipe
def applause(rng, p):
    """Applause: `people` clappers, each clapping at their own rate with jitter; each clap a
    band of noise whose centre is the clapper's hands. Cheers add a crowd's 'ah' (formant
    noise) and whistles."""
    seconds, people = p.get("dur", 5.0), int(p.get("people", 20))
    out = silence(seconds)
    n = int(0.03 * RATE)
    tt = np.arange(n) / RATE
    for k in range(people):
        centre = rng.uniform(900, 2500)
        clap = bandpass(rng.standard_normal(n), centre / 1.6, centre * 1.6) * np.exp(-tt / 0.006)
        rate = rng.uniform(3.5, 6.0)
        at = rng.uniform(0, 0.4)
        stop = seconds - rng.uniform(0.3, 1.2)
        while at < stop:
            place(out, clap, at, rng.uniform(0.5, 1.0))
            at += 1 / rate * rng.uniform(0.9, 1.1)
    t = t_axis(seconds)
    out *= env_adsr(len(t), 0.3, 0.1, 1, 1.0)
    if p.get("cheer"):
        crowd = bandpass(pink(rng, seconds), 300, 1500) * 0.5 + bandpass(pink(rng, seconds), 2000, 3200) * 0.2
        crowd *= (0.3 + 0.7 * np.clip(t / 0.5, 0, 1)) * np.exp(-np.maximum(0, t - seconds * 0.5) / 1.5)
        out = out + p["cheer"] * crowd
        for k in range(int(p.get("whistles", 2))):
            w = whistle(rng, {"contour": "0:%d,0.2:%d,0.5:%d" % (rng.uniform(1800, 2200), rng.uniform(2800, 3200), rng.uniform(2400, 2600))})
            place(out, w, rng.uniform(0.3, seconds - 1.0), 0.25)
    return reverb(out, rng, 1.0, 0.25)


# --- Animals -----------------------------------------------------------------------------------

def voiced(f, rng, formants, breath=0.1, kind="saw"):
    """A voice-like source (a pulse train following f) through formant resonators."""
    src = osc(f, kind) + breath * rng.standard_normal(len(f))
    return sum(g * resonator(src, fr, q) for fr, q, g in formants)


@recipe
def bark(rng, p):
    """Dog barks: each a short voiced burst with a fast rise and fall of pitch and a noisy
    onset; `pitch` sets the dog's size, `times` the barks. A comic bark rises at the end."""
    times = [float(v) for v in str(p.get("at", "0.05,0.4,1.1,1.4")).split(",")]
    f0 = p.get("pitch", 420)
    out = silence(times[-1] + 0.6)
    for at in times:
        n = int(0.2 * RATE)
        t = np.arange(n) / RATE
        f = f0 * (0.7 + 0.5 * np.sin(math.pi * t / 0.2) ** 0.5) * (1 + p.get("rise", 0) * t / 0.2)
        y = voiced(f, rng, [(800, 4, 1.0), (1600, 5, 0.5), (2800, 6, 0.3)], 0.6)
        y *= np.exp(-t / 0.07) * np.minimum(1, t / 0.01)
        place(out, y, at, rng.uniform(0.8, 1.0))
    return reverb(out, rng, 0.8, 0.2)


@recipe
def pant(rng, p):
    """A dog panting: quick breaths, in and out, through an open mouth."""
    seconds, rate = p.get("dur", 3.0), p.get("rate", 5.0)
    t = t_axis(seconds)
    ph = (t * rate) % 1.0
    env = np.sin(math.pi * np.minimum(ph / 0.45, 1)) ** 2 * (ph < 0.45) + 0.6 * np.sin(math.pi * np.clip((ph - 0.5) / 0.4, 0, 1)) ** 2 * (ph >= 0.5)
    y = bandpass(noise(rng, seconds), 600, 3500)
    y = resonator(y, 1100, 3) + resonator(y, 2200, 4) * 0.5
    return y * env


@recipe
def howl(rng, p):
    """A wolf's howl: a long voiced glide up, held and wavering, falling away; n howls."""
    f0, count = p.get("f", 420), int(p.get("n", 1))
    length = p.get("len", 3.0)
    out = silence(count * (length + 0.3) + 1.5)
    for k in range(count):
        t = t_axis(length)
        f = f0 * np.interp(t, [0, 0.4, 0.7, length * 0.75, length], [0.7, 1.3, 1.35, 1.3, 0.9])
        f = f * (1 + 0.015 * np.sin(2 * math.pi * 5 * t)) * (1 + 0.1 * k)
        y = voiced(f, rng, [(700, 3, 1.0), (1100, 4, 0.6), (2500, 6, 0.15)], 0.05, "triangle")
        place(out, y * env_adsr(len(t), 0.3, 0.2, 0.9, 0.8), k * (length + 0.3))
    return reverb(out, rng, 2.0, 0.4, 3000)


@recipe
def caw(rng, p):
    """Crows cawing as they fly over: harsh caws (noisy voiced 'aaa' with a fall) and wing
    flaps."""
    times = [float(v) for v in str(p.get("at", "0.1,0.6,1.1")).split(",")]
    out = silence(times[-1] + 1.2)
    for at in times:
        n = int(0.35 * RATE)
        t = np.arange(n) / RATE
        f = p.get("f", 600) * (1 - 0.25 * t / 0.35)
        y = voiced(f, rng, [(1100, 3, 1.0), (1800, 4, 0.7), (3000, 5, 0.3)], 1.2)
        y = y * (1 + 0.8 * np.sin(2 * math.pi * 70 * t)) * env_adsr(n, 0.02, 0.05, 0.8, 0.1)
        place(out, y, at)
    if p.get("wings", 1):
        for k in range(10):
            flap = lowpass(noise(rng, 0.1), 1200) * np.hanning(int(0.1 * RATE))
            place(out, flap, times[0] + k * 0.2, 0.3)
    return reverb(out, rng, 1.0, 0.25)


@recipe
def rooster(rng, p):
    """A cock crowing: four voiced phrases, the third long and high."""
    f0 = p.get("f", 550)
    shape = [(0.15, 0.9, 1.1), (0.2, 1.0, 1.2), (0.7, 1.3, 1.25), (0.4, 1.1, 0.8)]
    out = silence(2.2)
    at = 0.05
    for length, a, b in shape:
        t = t_axis(length)
        f = f0 * np.linspace(a, b, len(t)) * (1 + 0.02 * np.sin(2 * math.pi * 30 * t))
        y = voiced(f, rng, [(900, 4, 1), (1800, 5, 0.6), (3000, 6, 0.3)], 0.4) * env_adsr(len(t), 0.02, 0.05, 0.9, 0.05)
        place(out, y, at)
        at += length + 0.02
    return reverb(out, rng, 0.8, 0.2)


@recipe
def cluck(rng, p):
    """A hen: short clucks at an uneven pace, then (egg) the long 'buk-buk-BAAK' cackle."""
    out = silence(p.get("dur", 3.0))
    at = 0.05
    k = 0
    while at < len(out) / RATE - 0.6:
        n = int(0.08 * RATE)
        t = np.arange(n) / RATE
        long = p.get("egg") and k % 5 == 4
        if long:
            n = int(0.4 * RATE)
            t = np.arange(n) / RATE
        f = p.get("f", 700) * (1.3 if long else 1.0) * (1 - 0.2 * t / t[-1])
        y = voiced(f, rng, [(1000, 4, 1), (2200, 5, 0.5)], 0.8) * env_adsr(n, 0.005, 0.02, 0.7, 0.03)
        place(out, y, at)
        at += (0.5 if long else rng.uniform(0.12, 0.25))
        k += 1
    return out


@recipe
def animal_call(rng, p):
    """A call of a voiced animal following a pitch contour of (time, Hz) points through
    formants: a cow's moo (low, an 'm' opening to 'oo'), a pig's squeal (high, harsh), a guinea
    pig's wheek (rising whistles), a skylark's trill (fast warbling), a monkey's chatter."""
    kind = p.get("kind", "moo")
    if kind == "moo":
        t = t_axis(2.2)
        f = np.interp(t, [0, 0.3, 1.6, 2.2], [110, 140, 125, 90])
        y = voiced(f, rng, [(300, 3, 1), (700, 4, 0.4 + 0.4 * 0), (2300, 6, 0.05)], 0.05)
        return reverb(y * env_adsr(len(t), 0.2, 0.2, 0.9, 0.4) * np.clip(t / 0.5, 0.3, 1), rng, 1.2, 0.25)
    if kind == "squeal":
        out = silence(2.2)
        for at, length in ((0.05, 0.7), (0.9, 1.0)):
            t = t_axis(length)
            f = 900 * (1 + 0.3 * np.sin(math.pi * t / length)) * (1 + 0.05 * np.sin(2 * math.pi * 23 * t))
            y = voiced(f, rng, [(1500, 3, 1), (3000, 4, 0.6), (4500, 5, 0.3)], 1.5)
            place(out, y * env_adsr(len(t), 0.02, 0.1, 0.8, 0.1), at)
        return out
    if kind == "wheek":
        out = silence(2.0)
        for k in range(4):
            t = t_axis(0.3)
            f = np.interp(t, [0, 0.25, 0.3], [1200, 2400, 2000])
            place(out, (osc(f, "sine") + 0.3 * osc(f * 2, "sine")) * env_adsr(len(t), 0.02, 0.05, 0.8, 0.05), 0.05 + k * 0.45)
        return out
    if kind == "trill":
        out = silence(p.get("dur", 3.0))
        at = 0.05
        while at < len(out) / RATE - 0.4:
            n = int(rng.uniform(0.15, 0.35) * RATE)
            t = np.arange(n) / RATE
            base = rng.uniform(2500, 4500)
            f = base * (1 + 0.25 * np.sin(2 * math.pi * rng.uniform(20, 40) * t)) * (1 + rng.uniform(-0.3, 0.3) * t / t[-1])
            place(out, osc(f, "sine") * env_adsr(n, 0.01, 0.02, 0.8, 0.03), at, rng.uniform(0.5, 1))
            at += n / RATE + rng.uniform(0.03, 0.12)
        return reverb(out, rng, 1.0, 0.2)
    # monkey chatter: rapid 'ook' and shrieks
    out = silence(2.5)
    at = 0.05
    while at < 2.1:
        n = int(rng.uniform(0.08, 0.18) * RATE)
        t = np.arange(n) / RATE
        hi = rng.random() < 0.3
        f = (rng.uniform(900, 1400) if hi else rng.uniform(300, 500)) * (1 + 0.4 * t / t[-1])
        y = voiced(f, rng, [(900 if not hi else 2000, 4, 1), (1500 if not hi else 3200, 5, 0.5)], 0.5)
        place(out, y * env_adsr(n, 0.01, 0.03, 0.6, 0.03), at)
        at += n / RATE + rng.uniform(0.02, 0.1)
    return out


# --- Studio stings -----------------------------------------------------------------------------

@recipe
def scratch(rng, p):
    """Record scratching: a short sample (a chord stab and noise) pushed back and forth by a
    hand: varispeed following a zig-zag of speeds, with crossfader cuts."""
    seconds = p.get("dur", 2.5)
    t = t_axis(1.0)
    src = osc(np.full(len(t), p.get("f", 220.0)), "saw") * 0.5 + osc(np.full(len(t), p.get("f", 220.0) * 1.5), "saw") * 0.3
    src = lowpass(src, 3000) * np.exp(-t / 0.4) + 0.2 * noise(rng, 1.0)
    src = np.concatenate([src, src[::-1]] * 6)
    tt = t_axis(seconds)
    hand = np.sin(2 * math.pi * p.get("rate", 3.0) * tt + 0.5 * np.sin(2 * math.pi * 1.1 * tt))
    speed = 2.5 * np.abs(hand) + 0.05
    pos = np.cumsum(speed * np.sign(hand + 1e-9)) + len(src) / 2
    pos = np.clip(pos, 0, len(src) - 2)
    y = np.interp(pos, np.arange(len(src)), src)
    y = y * np.abs(hand) ** 0.5
    if p.get("cuts"):
        y *= np.convolve((np.sin(2 * math.pi * p["cuts"] * tt) > -0.3).astype(float), np.ones(50) / 50, mode="same")
    return y


@recipe
def whoosh(rng, p):
    """A transition: a noise sweep rising (and falling) with a tonal riser, ending in a hit."""
    seconds = p.get("dur", 1.5)
    t = t_axis(seconds)
    centre = 300 * (20 ** (t / seconds) if p.get("up", 1) else 20 ** (1 - t / seconds))
    y = moving_bandpass(noise(rng, seconds), centre, 1.0) * np.sin(math.pi * t / seconds) ** 2
    y = y + 0.3 * osc(centre / 2, "saw") * np.sin(math.pi * t / seconds) ** 2 * p.get("tone", 1.0)
    if p.get("hit", 1):
        out = silence(seconds + 1.5)
        place(out, y, 0)
        hit = lowpass(noise(rng, 1.5), 5000) * env_exp(int(1.5 * RATE), 0.2)
        kick = np.sin(2 * math.pi * 55 * t_axis(1.5) * (1 + 2 * np.exp(-t_axis(1.5) / 0.02))) * env_exp(int(1.5 * RATE), 0.3)
        place(out, hit * 0.5 + kick, seconds - 0.05)
        return reverb(out, rng, 1.5, 0.3)
    return y


@recipe
def bass_drop(rng, p):
    """A bass drop: a riser, a beat of silence, then a sub bass sliding down with a kick."""
    out = silence(p.get("dur", 4.0))
    place(out, whoosh(rng, {"dur": 1.2, "hit": 0}), 0, 0.5)
    t = t_axis(2.6)
    f = p.get("f", 80) * (1 + 1.5 * np.exp(-t / 0.15)) * np.exp(-t / 4)
    wobble = 0.5 + 0.5 * np.sin(2 * math.pi * p.get("wobble", 4) * t)
    bass = osc(f, "saw") * 0.4 + osc(f, "sine")
    bass = moving_lowpass(bass, 200 + 1800 * wobble) * env_adsr(len(t), 0.005, 0.3, 0.8, 0.6)
    place(out, bass, 1.35)
    return out


@recipe
def drum_roll(rng, p):
    """A snare drum roll, rising in level, ending with a cymbal crash (and a bass drum)."""
    seconds = p.get("dur", 3.0)
    out = silence(seconds + 2.0)
    n = int(0.1 * RATE)
    tt = np.arange(n) / RATE
    at = 0.0
    while at < seconds:
        hit = (bandpass(rng.standard_normal(n), 1500, 7000) + 0.6 * np.sin(2 * math.pi * 190 * tt)) * np.exp(-tt / 0.03)
        place(out, hit, at, 0.3 + 0.7 * at / seconds)
        at += 1 / p.get("rate", 22) * rng.uniform(0.92, 1.08)
    if p.get("crash", 1):
        place(out, cymbal(rng, {"dur": 2.0}), seconds, 1.0)
        place(out, np.sin(2 * math.pi * 60 * t_axis(0.5)) * env_exp(int(0.5 * RATE), 0.15), seconds, 1.2)
    return out


@recipe
def rimshot(rng, p):
    """The joke sting: two tom hits and a cymbal (ba-dum-tss)."""
    out = silence(2.0)
    for k, f in enumerate((p.get("f", 180), p.get("f", 180) * 0.75)):
        t = t_axis(0.3)
        tom = np.sin(2 * math.pi * f * t * (1 - 0.5 * t)) * np.exp(-t / 0.12) + 0.2 * noise(rng, 0.3)[: len(t)] * np.exp(-t / 0.01)
        place(out, tom, 0.05 + k * 0.18)
    place(out, cymbal(rng, {"dur": 1.4, "decay": 0.35}), 0.5, 0.8)
    return out


@recipe
def cartoon(rng, p):
    """Cartoon noises: boing (a spring: a sine bending down with vibrato), slide (a slide
    whistle up and down), zip (a quick rising chirp), pop, wobble."""
    kind = p.get("kind", "boing")
    if kind == "boing":
        t = t_axis(p.get("dur", 1.0))
        f = p.get("f", 200) * (1 + 0.5 * np.exp(-t / 0.05)) * (1 + 0.15 * np.sin(2 * math.pi * 14 * t) * np.exp(-t / 0.5))
        return (osc(f, "triangle") + 0.3 * osc(2 * f, "sine")) * env_exp(len(t), 0.4)
    if kind == "slide":
        pts = [tuple(float(v) for v in q.split(":")) for q in str(p.get("contour", "0:400,0.5:1600,1.0:500")).split(",")]
        t = t_axis(pts[-1][0])
        f = np.interp(t, [q[0] for q in pts], [q[1] for q in pts]) * (1 + 0.02 * np.sin(2 * math.pi * 6 * t))
        return (osc(f, "sine") + 0.1 * noise(rng, t[-1] + 1 / RATE)[: len(t)] * 0.3) * env_adsr(len(t), 0.02, 0.05, 0.9, 0.08)
    if kind == "zip":
        out = silence(1.0)
        for k in range(int(p.get("n", 3))):
            t = t_axis(0.12)
            f = np.linspace(400, 2500, len(t)) * (1 + 0.2 * k)
            place(out, osc(f, "square") * env_adsr(len(t), 0.005, 0.02, 0.7, 0.03), 0.05 + k * 0.2, 0.5)
        return lowpass(out, 5000)
    if kind == "pop":
        out = silence(1.2)
        for k in range(int(p.get("n", 4))):
            t = t_axis(0.1)
            f = rng.uniform(500, 1200) * (1 + 6 * t)
            place(out, osc(f, "sine") * env_exp(len(t), 0.02), 0.05 + k * 0.22)
        return out
    t = t_axis(p.get("dur", 1.5))  # wobble
    f = p.get("f", 300) * (1 + 0.3 * np.sin(2 * math.pi * 7 * t)) * (1 - 0.3 * t / t[-1])
    return osc(f, "triangle") * env_adsr(len(t), 0.02, 0.1, 0.9, 0.2)


@recipe
def spooky(rng, p):
    """A spooky ambience: a low drone of detuned tones beating, dark wind, a dissonant high
    glass tone wavering, and random distant thuds or creaks."""
    seconds = p.get("dur", 8.0)
    t = t_axis(seconds)
    f0 = p.get("f", 55)
    drone = sum(osc(np.full(len(t), f0 * r), "saw") for r in (1, 1.007, 1.5 * 0.996, 2.83))
    drone = moving_lowpass(drone, 300 + 600 * (0.5 + 0.5 * np.sin(2 * math.pi * t / 5))) * 0.3
    air = moving_bandpass(pink(rng, seconds), 400 * (1.5 + np.sin(2 * math.pi * t / 3.7)), 1.0) * 0.4
    glass_tone = osc(p.get("hi", 1244) * (1 + 0.01 * np.sin(2 * math.pi * 0.7 * t)), "sine") * 0.12 * (0.5 + 0.5 * np.sin(2 * math.pi * t / 6 + 2))
    y = drone + air + glass_tone * p.get("glass", 1.0)
    for k in range(int(p.get("thuds", 2))):
        at = rng.uniform(1, seconds - 1.5)
        place(y, lowpass(noise(rng, 0.6), 200) * env_exp(int(0.6 * RATE), 0.1), at, 2.0)
    return reverb(y * env_adsr(len(t), 1.0, 0.1, 1, 1.5), rng, 2.5, 0.4, 2500)


@recipe
def hypnotic(rng, p):
    """A hypnotic drone: a soft pad with a slow swelling pulse and a pendulum tick."""
    seconds = p.get("dur", 8.0)
    t = t_axis(seconds)
    pad = sum(osc(np.full(len(t), f), "sine") * (0.6 + 0.4 * np.sin(2 * math.pi * t * 0.25 + k)) for k, f in enumerate((220, 277.2, 329.6, 440.8)))
    tick = silence(seconds)
    for at in np.arange(0.2, seconds, 1.0):
        place(tick, modal([2000, 3100], [1, 0.5], [0.03, 0.02], 0.1, rng), at, 0.5)
    return reverb(pad * 0.3 + tick, rng, 2.0, 0.4) * 1.0


@recipe
def notify(rng, p):
    """A chat or screen chime: a few soft bell-like notes (FM) in the given pitches and
    times, like an instant messenger's 'ding-dong' or a light turning on."""
    notes = [tuple(float(v) for v in q.split(":")) for q in str(p.get("notes", "0:880,0.12:1320")).split(",")]
    out = silence(notes[-1][0] + 1.5)
    for at, f in notes:
        t = t_axis(1.4)
        mod = np.sin(2 * math.pi * f * p.get("ratio", 2.0) * t) * 2.0 * np.exp(-t / 0.2)
        y = np.sin(2 * math.pi * f * t + mod) * np.exp(-t / p.get("decay", 0.35))
        place(out, y, at)
    return reverb(out, rng, 1.0, p.get("wet", 0.2))
