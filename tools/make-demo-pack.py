#!/usr/bin/env python3
"""Makes the demo sound pack: every file of the sound catalogue, made from code by the recipe
of its row in tools/demopack/recipes.txt (effects by synthesis, voices from espeak-ng shaped
per sound, original jingles), mastered to -16 LUFS with true peaks under -1 dBTP and encoded
as 44.1 kHz mono MP3 (lame), in SoundRoot/yinxiao/ under the catalogue's exact file names. A
file that is already there is never replaced. The same inputs give the same bytes.

The catalogue comes from the layout-dump tool (its controls with a "file").

Usage: tools/make-demo-pack.py [--layout-dump PATH] [--sound-root DIR] [--jobs N]
                               [--sheet PNG] [FILE ...]
  --layout-dump  the layout-dump executable, or a JSON file it wrote
                 (default: build/linux/bin/layout-dump)
  --sound-root   the directory that holds yinxiao/ (default: the program's SoundRoot,
                 $XDG_DATA_HOME/vornel-soundboard, else ~/.local/share/vornel-soundboard)
  --jobs         files made at once (default 2)
  --sheet        also draw the listening sheet (a spectrogram per file, captioned with the
                 button's caption and the recipe) into this PNG, e.g. docs/demo-pack-sheet.png
  FILE ...       make only these catalogue files (default: all)
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))

sys.dont_write_bytecode = True  # the build runs this from the source tree: leave it clean
from demopack.system_python import ensure_numpy  # noqa: E402

ensure_numpy("make-demo-pack")
import numpy as np  # noqa: E402

from demopack import dsp, effects, music, voices  # noqa: E402

RECIPE_TABLE = os.path.join(ROOT, "tools", "demopack", "recipes.txt")
MODULES = {"effect": effects.RECIPES, "voice": voices.RECIPES, "music": music.RECIPES}
# The encoders whose output the pack's bytes are: another version may encode differently.
PINNED = {"lame": "3.100", "espeak-ng": "1.51"}
BITRATE = 56  # kbit/s, mono: the whole pack stays well under 8 MB
ENCODER_LOWPASS = 15000
TARGET_LUFS = -16.0
CEILING_DBTP = -1.0
# Longest sound: jingles and ambiences may run longer than the other sounds.
LONG_RECIPES = {"jingle", "spooky", "hypnotic", "rain", "wind", "waves", "thunder", "train"}
MAX_SECONDS, MAX_LONG_SECONDS, MIN_SECONDS = 8.0, 20.0, 0.3


def default_sound_root():
    data = os.environ.get("XDG_DATA_HOME", "")
    if not os.path.isabs(data):  # a relative XDG_DATA_HOME is to be ignored
        data = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(data, "vornel-soundboard")


def read_catalogue(dump):
    """The distinct files of the catalogue, each with the caption of its first button."""
    if dump.endswith(".json"):
        with open(dump, encoding="utf-8") as f:
            layout = json.load(f)
    else:
        out = subprocess.run([dump], check=True, stdout=subprocess.PIPE).stdout
        layout = json.loads(out.decode("utf-8"))
    files = {}
    for control in layout["controls"]:
        name = control.get("file")
        if name and name not in files:
            files[name] = control["text"]
    return files


def parse_value(text):
    try:
        return int(text)
    except ValueError:
        try:
            return float(text)
        except ValueError:
            return text


def read_recipes(path=RECIPE_TABLE):
    """file -> (kind, recipe, parameters) from the table; a parameter's value runs up to the
    next ` key=` (so a phrase to be spoken may hold spaces)."""
    rows = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            cells = [c.strip() for c in line.split(" | ")]
            if len(cells) == 3:  # no parameters
                cells.append("")
            if len(cells) != 4:
                raise ValueError("%s:%d: expected 'file | kind | recipe | parameters'" % (path, number))
            name, kind, recipe, params = cells
            if kind not in MODULES or recipe not in MODULES[kind]:
                raise ValueError("%s:%d: no %s recipe %r" % (path, number, kind, recipe))
            if name in rows:
                raise ValueError("%s:%d: %s has a row already" % (path, number, name))
            values = {}
            for m in re.finditer(r"(\w+)=(.*?)(?=\s+\w+=|$)", params):
                values[m.group(1)] = parse_value(m.group(2).strip())
            rows[name] = (kind, recipe, values)
    return rows


def seed_of(name, params):
    return zlib.crc32(name.encode("utf-8")) + 1000003 * int(params.get("seed", 0))


def render(name, kind, recipe, params):
    """The samples of one file before mastering (mono float at dsp.RATE)."""
    rng = np.random.default_rng(seed_of(name, params))
    x = np.asarray(MODULES[kind][recipe](rng, dict(params)), dtype=np.float64)
    x = dsp.trim(x, 1e-3, 0.01)
    longest = MAX_LONG_SECONDS if (kind == "music" or recipe in LONG_RECIPES) else MAX_SECONDS
    if len(x) > longest * dsp.RATE:  # cut with a fade rather than end abruptly
        x = x[: int(longest * dsp.RATE)]
        x = dsp.fade(x, 0.005, 0.5)
    if len(x) < MIN_SECONDS * dsp.RATE:
        x = np.concatenate([x, np.zeros(int(MIN_SECONDS * dsp.RATE) - len(x))])
    x = x - np.mean(x)
    x = dsp.highpass(x, 25)  # no sub-sonic rumble or offset
    x = dsp.fade(x, 0.004, 0.06)
    # A little silence at both ends: the encoder's noise spreads over a granule (13 ms) around
    # a sound, and must not spill over the ends as a click.
    x = np.concatenate([np.zeros(int(0.015 * dsp.RATE)), x, np.zeros(int(0.03 * dsp.RATE))])
    # The encoder keeps nothing above its low-pass at this bitrate (15.1 kHz): what is mastered
    # is what is heard.
    return dsp.lowpass(x, ENCODER_LOWPASS, 6)


def to_pcm16(x, rng):
    """16-bit samples with TPDF dither (seeded, so the bytes repeat)."""
    d = (rng.random(len(x)) - rng.random(len(x))) / 32768
    return np.clip(np.round((x + d) * 32767), -32768, 32767).astype("<i2").tobytes()


def wav_bytes(pcm):
    """A 16-bit mono WAV file around the samples."""
    head = b"RIFF" + (36 + len(pcm)).to_bytes(4, "little") + b"WAVEfmt "
    head += (16).to_bytes(4, "little") + (1).to_bytes(2, "little") + (1).to_bytes(2, "little")
    head += dsp.RATE.to_bytes(4, "little") + (2 * dsp.RATE).to_bytes(4, "little")
    head += (2).to_bytes(2, "little") + (16).to_bytes(2, "little")
    return head + b"data" + len(pcm).to_bytes(4, "little") + pcm


def encode(pcm):
    """lame's CBR mono MP3 of the samples (through files: lame reads a pipe with seeks)."""
    with tempfile.TemporaryDirectory(prefix="demo-pack-") as work:
        wav, mp3 = os.path.join(work, "in.wav"), os.path.join(work, "out.mp3")
        with open(wav, "wb") as f:
            f.write(wav_bytes(pcm))
        # lame would resample to 32 kHz at this bitrate of its own accord: the rate is kept.
        subprocess.run(["lame", "--quiet", "-m", "m", "-b", str(BITRATE), "--resample", "44.1", wav, mp3],
                       check=True)
        with open(mp3, "rb") as f:
            return f.read()


def decode(mp3):
    """The MP3's samples as lame decodes them (float, mono)."""
    with tempfile.TemporaryDirectory(prefix="demo-pack-") as work:
        src, wav = os.path.join(work, "in.mp3"), os.path.join(work, "out.wav")
        with open(src, "wb") as f:
            f.write(mp3)
        subprocess.run(["lame", "--quiet", "--decode", src, wav], check=True)
        with open(wav, "rb") as f:
            data = f.read()
    at = data.find(b"data") + 8
    return np.frombuffer(data[at : at + (len(data) - at) // 2 * 2], dtype="<i2").astype(np.float64) / 32768


def make_mp3(name, x):
    """Masters x and encodes it. The encoder takes a little level (it drops the faintest
    high partials of noise) and adds a little to the peaks, so the decoded file is measured and
    the mastering's aims moved by what it missed, a few times at most."""
    aim, ceiling = TARGET_LUFS, CEILING_DBTP - 1.0
    best = None
    for _ in range(5):
        mastered = dsp.master(x, aim, ceiling)
        mp3 = encode(to_pcm16(mastered, np.random.default_rng(seed_of(name, {}))))
        y = decode(mp3)
        level, peak = dsp.loudness(y), dsp.true_peak(y)
        miss = abs(level - TARGET_LUFS) if peak <= CEILING_DBTP - 0.05 else np.inf
        if best is None or miss < best[0]:
            best = (miss, mp3, mastered, level, peak)
        if miss <= 0.3:
            break
        aim += TARGET_LUFS - level
        if peak > CEILING_DBTP - 0.05:
            ceiling -= peak - (CEILING_DBTP - 0.2)
    if not np.isfinite(best[0]):
        raise RuntimeError("%s: true peak %.2f dBTP stays over the ceiling" % (name, best[4]))
    return best[1], best[2]


def spectrogram(x, bins=48, frames=120):
    """A small picture of the sound: dB magnitude, log-spaced frequencies 100 Hz..16 kHz (each
    row the strongest of its FFT bins, or the nearest bin where a row holds none)."""
    from scipy import signal
    f, _, s = signal.stft(x, dsp.RATE, nperseg=2048, noverlap=1536, boundary=None)
    db = 20 * np.log10(np.abs(s) + 1e-6)
    edges = np.geomspace(100, 16000, bins + 1)
    rows = []
    for lo, hi in zip(edges[:-1], edges[1:]):
        inside = (f >= lo) & (f < hi)
        rows.append(db[inside].max(axis=0) if inside.any() else db[np.argmin(np.abs(f - (lo + hi) / 2))])
    img = np.array(rows)
    cols = np.array_split(np.arange(img.shape[1]), min(frames, img.shape[1]))
    img = np.stack([img[:, c].max(axis=1) for c in cols], axis=1)
    return np.clip((img - img.max() + 70) / 70, 0, 1)


def make_one(task):
    """Makes folder/name. Returns (name, 'made' | 'kept' | error text, figures)."""
    folder, name, caption, (kind, recipe, params), sheet = task
    target = os.path.join(folder, name)
    if os.path.lexists(target) and not sheet:
        return name, "kept", None
    try:
        mp3, x = make_mp3(name, render(name, kind, recipe, params))
        figures = {"seconds": len(x) / dsp.RATE, "bytes": len(mp3), "kind": kind, "recipe": recipe,
                   "caption": caption, "picture": spectrogram(x) if sheet else None}
        if os.path.lexists(target):
            return name, "kept", figures
        fd, tmp = tempfile.mkstemp(prefix=".demo-", suffix=".mp3", dir=folder)
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(mp3)
            # A hard link never replaces: if the name appeared meanwhile, it is kept.
            try:
                os.link(tmp, target)
            except FileExistsError:
                return name, "kept", figures
        finally:
            os.unlink(tmp)
        return name, "made", figures
    except (OSError, subprocess.CalledProcessError, RuntimeError, ValueError) as e:
        return name, "failed: %s" % e, None


def draw_sheet(path, order, figures):
    """One small spectrogram per file in catalogue order, captioned with caption and recipe."""
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import font_manager
    from matplotlib import pyplot as plt
    for font in ("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",):
        if os.path.exists(font):
            font_manager.fontManager.addfont(font)
            matplotlib.rcParams["font.family"] = font_manager.FontProperties(fname=font).get_name()
    matplotlib.rcParams["svg.hashsalt"] = "demo-pack"
    cols = 10
    rows = (len(order) + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(cols * 1.9, rows * 1.25), dpi=72)
    colours = {"effect": "#1f6f3f", "voice": "#7a2a86", "music": "#1d4f8f"}
    for ax, name in zip(axes.flat, order):
        fig_ = figures[name]
        ax.imshow(fig_["picture"], origin="lower", aspect="auto", cmap="magma",
                  extent=(0, fig_["seconds"], 0, 1), interpolation="nearest")
        ax.set_xticks([])
        ax.set_yticks([])
        ax.set_title("%s\n%s %s, %.1f s" % (fig_["caption"], fig_["kind"], fig_["recipe"], fig_["seconds"]),
                     fontsize=7, color=colours[fig_["kind"]], pad=2, linespacing=1.1)
    for ax in list(axes.flat)[len(order):]:
        ax.axis("off")
    fig.suptitle("Demo sound pack: one spectrogram per file (100 Hz - 16 kHz, log scale; "
                 "green effect, purple voice, blue music)", fontsize=10)
    fig.tight_layout(rect=(0, 0, 1, 0.99), h_pad=0.4, w_pad=0.3)
    import io
    from PIL import Image
    buf = io.BytesIO()
    fig.savefig(buf, format="png", metadata={"Software": None})
    plt.close(fig)
    # 256 colours are plenty for the picture and keep the file small in the repository.
    Image.open(buf).convert("RGB").quantize(256, dither=Image.Dither.NONE).save(path, optimize=True)


def check_tools(strict):
    for tool in ("espeak-ng", "lame"):
        if shutil.which(tool) is None:
            sys.exit("make-demo-pack: %s is missing (tools/install-deps.sh linux installs it)" % tool)
    lame = subprocess.run(["lame", "--version"], stdout=subprocess.PIPE, text=True).stdout
    speak = subprocess.run(["espeak-ng", "--version"], stdout=subprocess.PIPE, text=True).stdout
    found = {"lame": re.search(r"version (\S+)", lame), "espeak-ng": re.search(r"NG text-to-speech: (\S+)", speak)}
    for tool, m in found.items():
        version = m.group(1) if m else "unknown"
        if version != PINNED[tool]:
            message = ("make-demo-pack: %s is version %s, the pack is made with %s; its bytes may "
                       "differ" % (tool, version, PINNED[tool]))
            if strict:
                sys.exit(message + " (--any-encoder to make it anyway)")
            print(message, file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--layout-dump", default=os.path.join(ROOT, "build/linux/bin/layout-dump"))
    parser.add_argument("--sound-root", default=default_sound_root())
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--sheet")
    parser.add_argument("--any-encoder", action="store_true",
                        help="make the pack with other versions of lame and espeak-ng than pinned")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()

    check_tools(not args.any_encoder)
    catalogue = read_catalogue(args.layout_dump)
    recipes = read_recipes()
    missing = sorted(set(catalogue) - set(recipes))
    if missing:
        sys.exit("make-demo-pack: no recipe for: %s" % ", ".join(missing))
    unknown = [f for f in args.files if f not in catalogue]
    if unknown:
        sys.exit("make-demo-pack: not in the catalogue: %s" % ", ".join(unknown))
    wanted = [f for f in catalogue if not args.files or f in args.files]

    folder = os.path.join(args.sound_root, "yinxiao")
    os.makedirs(folder, exist_ok=True)
    start = time.monotonic()
    tasks = [(folder, name, catalogue[name], recipes[name], bool(args.sheet)) for name in wanted]
    # Longest first, so that two workers finish together.
    tasks.sort(key=lambda t: (t[3][0] != "music", t[1]))
    results = {}
    if args.jobs > 1:
        import multiprocessing
        with multiprocessing.get_context("fork").Pool(args.jobs) as pool:
            for name, status, figures in pool.imap_unordered(make_one, tasks):
                results[name] = (status, figures)
    else:
        for task in tasks:
            name, status, figures = make_one(task)
            results[name] = (status, figures)
    made = sum(1 for s, _ in results.values() if s == "made")
    kept = sum(1 for s, _ in results.values() if s == "kept")
    failed = {n: s for n, (s, _) in results.items() if s not in ("made", "kept")}
    for name, reason in sorted(failed.items()):
        print("make-demo-pack: %s: %s" % (name, reason), file=sys.stderr)
    if args.sheet and not failed:
        draw_sheet(args.sheet, wanted, {n: f for n, (_, f) in results.items()})
        print("Listening sheet: %s" % args.sheet)
    print("Demo sound pack in %s: %d made, %d already there, %d failed (%.1f s)."
          % (folder, made, kept, len(failed), time.monotonic() - start))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
