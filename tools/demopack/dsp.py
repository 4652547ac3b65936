"""Signal helpers of the demo pack: loudness (ITU-R BS.1770-4, K-weighted and gated), true
peak (4x oversampled), a look-ahead peak limiter, and the small building blocks the recipes
share (envelopes, filters, noise, resampling, reverb). Every sound is mono float64 at RATE."""

import math

import numpy as np
from scipy import ndimage, signal

RATE = 44100


# --- Loudness and peak -----------------------------------------------------------------------

def _k_weighting(rate):
    """The two biquads of BS.1770's K filter (a high shelf and a high pass), for any rate."""
    f0, gain_db, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = math.tan(math.pi * f0 / rate)
    vh = 10 ** (gain_db / 20)
    vb = vh ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    shelf_b = [(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0]
    shelf_a = [1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0]
    f0, q = 38.13547087602444, 0.5003270373238773
    k = math.tan(math.pi * f0 / rate)
    a0 = 1 + k / q + k * k
    high_b = [1.0, -2.0, 1.0]
    high_a = [1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0]
    return (shelf_b, shelf_a), (high_b, high_a)


def loudness(x, rate=RATE):
    """Integrated loudness in LUFS of a mono signal (BS.1770-4: 400 ms blocks overlapping by
    75 %, absolute gate -70 LUFS, relative gate -10 LU). A sound shorter than one block is
    measured as one block padded with silence. -inf for silence."""
    x = np.asarray(x, dtype=np.float64)
    (b1, a1), (b2, a2) = _k_weighting(rate)
    y = signal.lfilter(b2, a2, signal.lfilter(b1, a1, x))
    block, step = int(0.4 * rate), int(0.1 * rate)
    if len(y) < block:
        y = np.concatenate([y, np.zeros(block - len(y))])
    count = 1 + (len(y) - block) // step
    power = np.cumsum(np.concatenate([[0.0], y * y]))
    starts = np.arange(count) * step
    z = (power[starts + block] - power[starts]) / block
    with np.errstate(divide="ignore"):
        levels = -0.691 + 10 * np.log10(z)
    z = z[levels > -70]
    if not len(z):
        return -math.inf
    relative = -0.691 + 10 * math.log10(z.mean()) - 10
    z = z[-0.691 + 10 * np.log10(z) > relative]
    return -0.691 + 10 * math.log10(z.mean())


def true_peak(x):
    """The peak of the signal 4x oversampled, in dBTP (BS.1770-4 annex 2)."""
    up = signal.resample_poly(np.asarray(x, dtype=np.float64), 4, 1)
    peak = np.max(np.abs(up)) if len(up) else 0.0
    return 20 * math.log10(peak) if peak > 0 else -math.inf


def limit(x, ceiling_db, lookahead=0.003):
    """Brings every 4x-oversampled peak under ceiling_db with a smooth gain: the gain each sample
    needs is spread over `lookahead` seconds either side (a running minimum, then a moving
    average no wider, so the average never rises above what any sample needs)."""
    ceiling = 10 ** (ceiling_db / 20)
    up = np.abs(signal.resample_poly(x, 4, 1))[: 4 * len(x)]
    up = np.concatenate([up, np.zeros(4 * len(x) - len(up))])
    env = up.reshape(-1, 4).max(axis=1)
    need = np.minimum(1.0, ceiling / np.maximum(env, 1e-12))
    if need.min() >= 1.0:
        return x
    radius = max(1, int(lookahead * RATE))
    need = ndimage.minimum_filter1d(need, 2 * radius + 1, mode="nearest")
    gain = ndimage.uniform_filter1d(need, radius + 1, mode="nearest")
    return x * np.minimum(gain, need)


def master(x, target_lufs=-16.0, ceiling_db=-2.0):
    """Sets the loudness to target_lufs with every true peak at most ceiling_db: the gain
    before the limiter is searched for (the loudness after limiting rises with it), so a
    sound with sharp peaks is limited rather than left quieter."""
    x = np.asarray(x, dtype=np.float64)
    gain = 10 ** ((target_lufs - loudness(x)) / 20)
    y = x * gain
    for _ in range(12):
        # Twice: a deep cut of the gain makes small overshoots between samples of its own.
        y = limit(limit(x * gain, ceiling_db - 0.3), ceiling_db - 0.3)
        error = target_lufs - loudness(y)
        if abs(error) < 0.05:
            break
        gain *= 10 ** (error / 20)
    if true_peak(y) > ceiling_db:  # what the limiter could not hold goes at the expense of level
        y = y * 10 ** ((ceiling_db - 0.1 - true_peak(y)) / 20)
    return y


def fade(x, start=0.005, end=0.02):
    """Raised-cosine fades in and out, so that no sound starts or ends with a step."""
    x = np.array(x, dtype=np.float64)
    for length, where in ((int(start * RATE), "in"), (int(end * RATE), "out")):
        length = min(length, len(x) // 2)
        if length < 2:
            continue
        ramp = 0.5 - 0.5 * np.cos(np.linspace(0, math.pi, length))
        if where == "in":
            x[:length] *= ramp
        else:
            x[-length:] *= ramp[::-1]
    return x


def trim(x, threshold=1e-3, pad=0.02):
    """Cuts the silence before the first and after the last sample above threshold * peak."""
    peak = np.max(np.abs(x)) if len(x) else 0
    if peak == 0:
        return x
    loud = np.nonzero(np.abs(x) > threshold * peak)[0]
    a = max(0, loud[0] - int(pad * RATE))
    b = min(len(x), loud[-1] + int(pad * RATE))
    return x[a:b]


# --- Building blocks -------------------------------------------------------------------------

def t_axis(seconds):
    return np.arange(int(round(seconds * RATE))) / RATE


def silence(seconds):
    return np.zeros(int(round(seconds * RATE)))


def noise(rng, seconds):
    return rng.standard_normal(int(round(seconds * RATE)))


def brown(rng, seconds):
    """Brownian (1/f^2) noise, leaky so that it stays centred, scaled to unit RMS."""
    y = signal.lfilter([1.0], [1.0, -0.995], noise(rng, seconds))
    return y / (np.sqrt(np.mean(y * y)) + 1e-12)


def pink(rng, seconds):
    """Pink (1/f) noise by Kellet's filter, unit RMS."""
    b = [0.049922035, -0.095993537, 0.050612699, -0.004408786]
    a = [1, -2.494956002, 2.017265875, -0.522189400]
    y = signal.lfilter(b, a, noise(rng, seconds))
    return y / (np.sqrt(np.mean(y * y)) + 1e-12)


def _sos(kind, freq, order=2):
    freq = np.clip(np.asarray(freq, dtype=float), 10, RATE / 2 - 100)
    return signal.butter(order, freq, btype=kind, fs=RATE, output="sos")


def lowpass(x, freq, order=2):
    return signal.sosfilt(_sos("lowpass", freq, order), x)


def highpass(x, freq, order=2):
    return signal.sosfilt(_sos("highpass", freq, order), x)


def bandpass(x, low, high, order=2):
    return signal.sosfilt(_sos("bandpass", [low, high], order), x)


def resonator(x, freq, q):
    """A two-pole resonance (a mode of a body): peak gain about 1 at freq."""
    r = math.exp(-math.pi * freq / q / RATE)
    w = 2 * math.pi * freq / RATE
    return signal.lfilter([1 - r], [1, -2 * r * math.cos(w), r * r], x)


def moving_lowpass(x, cutoff, q=0.7):
    """A state-variable low-pass whose cutoff (an array, Hz) moves sample by sample: done in
    blocks of 256 samples, each with its own coefficients and the state carried over."""
    y = np.empty_like(x)
    zi = np.zeros((1, 2))
    for a in range(0, len(x), 256):
        f = float(np.clip(cutoff[min(a + 128, len(x) - 1)], 30, RATE / 2 - 500))
        sos = signal.butter(2, f, btype="lowpass", fs=RATE, output="sos")
        y[a : a + 256], zi = signal.sosfilt(sos, x[a : a + 256], zi=zi)
    return y


def moving_bandpass(x, centre, width_octaves=0.5):
    """A band-pass whose centre (an array, Hz) moves, in blocks like moving_lowpass."""
    y = np.empty_like(x)
    zi = np.zeros((2, 2))
    half = 2 ** (width_octaves / 2)
    for a in range(0, len(x), 256):
        f = float(np.clip(centre[min(a + 128, len(x) - 1)], 40, RATE / 2.5))
        sos = signal.butter(2, [f / half, min(f * half, RATE / 2 - 200)], btype="bandpass",
                            fs=RATE, output="sos")
        y[a : a + 256], zi = signal.sosfilt(sos, x[a : a + 256], zi=zi)
    return y


def osc(freq, kind="sine", phase0=0.0):
    """An oscillator following freq (an array, Hz): sine, saw, square, triangle, each
    band-limited enough by a gentle low-pass for the purpose of a button sound."""
    phase = phase0 + 2 * math.pi * np.cumsum(freq) / RATE
    if kind == "sine":
        return np.sin(phase)
    # Additive up to the rate's limit would be exact; a sum of harmonics to 8 kHz is enough.
    top = float(np.max(freq)) if len(freq) else 1.0
    n = max(1, int(min(40, 9000 / max(top, 20))))
    y = np.zeros_like(phase)
    for k in range(1, n + 1):
        if kind == "saw":
            y += np.sin(k * phase) / k
        elif kind == "square" and k % 2:
            y += np.sin(k * phase) / k
        elif kind == "triangle" and k % 2:
            y += (-1) ** ((k - 1) // 2) * np.sin(k * phase) / (k * k)
    return y


def env_adsr(n, attack, decay, sustain, release):
    """An ADSR envelope of n samples (times in seconds)."""
    a, d, r = (max(1, int(v * RATE)) for v in (attack, decay, release))
    s = max(0, n - a - d - r)
    e = np.concatenate([np.linspace(0, 1, a), np.linspace(1, sustain, d), np.full(s, sustain),
                        np.linspace(sustain, 0, r)])
    return np.pad(e, (0, max(0, n - len(e))))[:n]


def env_exp(n, tau):
    return np.exp(-np.arange(n) / (tau * RATE))


def place(out, x, at, gain=1.0):
    """Adds x into out from second `at` on, growing nothing: what overhangs is cut."""
    i = int(round(at * RATE))
    if i >= len(out) or i < 0:
        return out
    m = min(len(x), len(out) - i)
    out[i : i + m] += gain * x[:m]
    return out


def mix(length, parts):
    """Sums (signal, start second, gain) parts into a buffer of `length` seconds."""
    out = silence(length)
    for x, at, gain in parts:
        place(out, x, at, gain)
    return out


def varispeed(x, ratio):
    """Plays x at a speed that follows ratio (a scalar or an array over the output, 1 = as is):
    pitch and tempo move together, like a tape. Linear interpolation."""
    if np.isscalar(ratio):
        n = int(len(x) / ratio)
        pos = np.arange(n) * ratio
    else:
        pos = np.cumsum(ratio) - ratio[0]
        pos = pos[pos < len(x) - 1]
    return np.interp(pos, np.arange(len(x)), x)


def resample(x, src_rate):
    """x at src_rate, brought to RATE."""
    g = math.gcd(int(src_rate), RATE)
    return signal.resample_poly(x, RATE // g, int(src_rate) // g)


def reverb(x, rng, seconds=1.2, wet=0.3, damp=4000.0):
    """A room: x convolved with decaying, darkening noise (seeded, so deterministic)."""
    n = int(seconds * RATE)
    tail = rng.standard_normal(n) * np.exp(-6.9 * np.arange(n) / n)
    tail = lowpass(tail, damp)
    tail[: int(0.01 * RATE)] *= np.linspace(0, 1, int(0.01 * RATE))
    tail /= np.sqrt(np.sum(tail * tail)) + 1e-12
    y = np.concatenate([signal.fftconvolve(x, tail), [0.0]])
    dry = np.concatenate([x, np.zeros(n)])
    return (1 - wet) * dry + wet * y * 3.0


def echo(x, delay, feedback, count=4):
    out = np.concatenate([x, np.zeros(int(delay * RATE * count))])
    for k in range(1, count + 1):
        place(out, x, delay * k, feedback ** k)
    return out


def normalise_peak(x, peak=1.0):
    m = np.max(np.abs(x)) if len(x) else 0
    return x * (peak / m) if m > 0 else x
