#!/usr/bin/env python3
"""Makes the demo sound pack: every file of the sound catalogue, speaking its button's caption
in Mandarin (espeak-ng) as an MP3 (lame), in SoundRoot/yinxiao/ under the catalogue's exact
file names. A file that is already there is never replaced.

The catalogue comes from the layout-dump tool (its controls with a "file").

Usage: tools/make-demo-pack.py [--layout-dump PATH] [--sound-root DIR] [--jobs N] [FILE ...]
  --layout-dump  the layout-dump executable, or a JSON file it wrote
                 (default: build/linux/bin/layout-dump)
  --sound-root   the directory that holds yinxiao/ (default: the program's SoundRoot,
                 $XDG_DATA_HOME/vornel-soundboard, else ~/.local/share/vornel-soundboard)
  --jobs         files made at once (default 2)
  FILE ...       make only these catalogue files (default: all)
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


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


def safe_name(name):
    return name and "/" not in name and name not in (".", "..") and "\0" not in name


def make_one(folder, name, caption):
    """Speaks `caption` into folder/name. Returns 'made', 'kept' or an error text."""
    target = os.path.join(folder, name)
    if os.path.lexists(target):
        return "kept"
    fd, wav = tempfile.mkstemp(prefix=".demo-", suffix=".wav", dir=folder)
    os.close(fd)
    mp3 = wav[:-4] + ".mp3"
    try:
        subprocess.run(["espeak-ng", "-v", "cmn", "-w", wav, "--", caption], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        subprocess.run(["lame", "--quiet", "-b", "64", wav, mp3], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # A hard link never replaces: if the name appeared meanwhile, it is kept.
        try:
            os.link(mp3, target)
        except FileExistsError:
            return "kept"
        return "made"
    except (OSError, subprocess.CalledProcessError) as e:
        detail = getattr(e, "stderr", b"") or b""
        return "failed: %s %s" % (e, detail.decode("utf-8", "replace").strip())
    finally:
        for path in (wav, mp3):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--layout-dump", default=os.path.join(ROOT, "build/linux/bin/layout-dump"))
    parser.add_argument("--sound-root", default=default_sound_root())
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()

    for tool in ("espeak-ng", "lame"):
        if shutil.which(tool) is None:
            sys.exit("make-demo-pack: %s is missing (tools/install-deps.sh linux installs it)" % tool)
    catalogue = read_catalogue(args.layout_dump)
    unknown = [f for f in args.files if f not in catalogue]
    if unknown:
        sys.exit("make-demo-pack: not in the catalogue: %s" % ", ".join(unknown))
    wanted = {f: catalogue[f] for f in (args.files or catalogue)}
    bad = [f for f in wanted if not safe_name(f)]
    if bad:
        sys.exit("make-demo-pack: not a plain file name: %s" % ", ".join(bad))

    folder = os.path.join(args.sound_root, "yinxiao")
    os.makedirs(folder, exist_ok=True)
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        jobs = {pool.submit(make_one, folder, name, caption): name
                for name, caption in wanted.items()}
        for job in concurrent.futures.as_completed(jobs):
            results[jobs[job]] = job.result()
    made = sum(1 for r in results.values() if r == "made")
    kept = sum(1 for r in results.values() if r == "kept")
    failed = {n: r for n, r in results.items() if r not in ("made", "kept")}
    for name, reason in sorted(failed.items()):
        print("make-demo-pack: %s: %s" % (name, reason), file=sys.stderr)
    print("Demo sound pack in %s: %d made, %d already there, %d failed."
          % (folder, made, kept, len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
