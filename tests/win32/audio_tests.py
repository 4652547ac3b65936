#!/usr/bin/env python3
"""The Windows audio output and decoders under wine64 (run by run-audio-tests.sh).

- Recovery: the audio check in its --serve mode plays a long tone through the player while a
  private PulseAudio server is killed and started again. A play with no server must answer, and
  once the server is back the tone must be heard again within a few plays.
- Paths that are not disk files (devices, a pipe name, a FIFO, a directory) must be refused
  without waiting on them, and a real MP3 next to them still decodes.
Exits 1 when a check fails; prints what Wine did, for the notes.
"""
import argparse
import array
import os
import re
import subprocess
import sys
import time

RATE = 44100
HEARD = 3000  # peak of a 16-bit sample: the tone is at half scale, silence is 0


class Checks:
    def __init__(self):
        self.failed = []

    def check(self, ok, what):
        print(("PASS " if ok else "FAIL ") + what, flush=True)
        if not ok:
            self.failed.append(what)
        return ok


def start_pulse(work):
    server = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--disable-shm=yes",
         "-L", f"module-native-protocol-unix socket={work}/run/pulse.sock auth-anonymous=1",
         "-L", "module-null-sink sink_name=sbtest rate=44100 channels=2",
         "-L", "module-always-sink"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if subprocess.run(["pactl", "info"], capture_output=True).returncode == 0:
            break
        time.sleep(0.1)
    subprocess.run(["pactl", "set-default-sink", "sbtest"], check=True)
    return server


def peak(seconds):
    """The loudest sample on the null sink over the next `seconds`."""
    rec = subprocess.run(["timeout", str(seconds), "parec", "-d", "sbtest.monitor", "--raw",
                          "--format=s16le", f"--rate={RATE}", "--channels=2"],
                         capture_output=True)
    samples = array.array("h", rec.stdout[:len(rec.stdout) // 2 * 2])
    return max((abs(s) for s in samples), default=0)


class Serve:
    def __init__(self, wine, check):
        self.p = subprocess.Popen([wine, check, "--serve"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.ask_raw(None)  # "ready"

    def ask_raw(self, command, timeout=20):
        if command is not None:
            self.p.stdin.write(command + "\n")
            self.p.stdin.flush()
        # A generous limit that only catches a hang.
        start = time.time()
        line = self.p.stdout.readline().strip()
        if time.time() - start > timeout:
            raise RuntimeError(f"{command!r} took {time.time() - start:.0f} s")
        return line

    def device(self):
        return self.ask_raw("device").split()  # device <kind> opens <count>

    def quit(self):
        self.ask_raw("quit")
        self.p.wait(timeout=20)


def test_recovery(f, args, tone):
    server = start_pulse(args.work)
    serve = Serve(args.wine, args.check)
    try:
        start = time.time()
        while serve.device()[1] == "none" and time.time() - start < 30:
            time.sleep(0.2)
        f.check(serve.device()[1] == "wasapi", f"the output opens WASAPI: {serve.device()}")
        serve.ask_raw("play " + tone)
        f.check(peak(3) > HEARD, "the tone is heard")
        serve.ask_raw("pause")

        server.kill()
        server.wait()
        answer = serve.ask_raw("play " + tone)
        f.check(answer.startswith("t "), f"a play with no sound server answers: {answer}")
        time.sleep(1)
        serve.ask_raw("pause")
        print(f"with no server: {serve.device()}")

        server = start_pulse(args.work)
        back = time.time()
        heard_after = None
        for attempt in range(6):
            serve.ask_raw("play " + tone)
            level = peak(2.5)
            serve.ask_raw("pause")
            print(f"play {attempt + 1} after the server's return: peak {level}, "
                  f"{' '.join(serve.device())}")
            if level > HEARD:
                heard_after = attempt + 1
                break
            time.sleep(0.5)
        f.check(heard_after is not None,
                f"the tone is heard again after the server's return (play {heard_after}, "
                f"{time.time() - back:.1f} s after it)")
        kind, opens = serve.device()[1], int(serve.device()[3])
        f.check(kind == "wasapi" and opens >= 2,
                f"the default device was opened again through WASAPI ({kind}, {opens} opens)")
        serve.quit()
    finally:
        if serve.p.poll() is None:
            serve.p.kill()
        server.kill()
        server.wait()


def test_not_disk_files(f, args, tone):
    fifo = os.path.join(args.work, "fifo.mp3")
    folder = os.path.join(args.work, "folder.mp3")
    os.mkfifo(fifo)
    os.makedirs(folder)
    win = lambda p: "Z:" + p.replace("/", "\\")  # noqa: E731
    refused = ["CON", "NUL", "COM1", "\\\\.\\pipe\\sb-none", win(fifo), win(folder),
               "C:\\no such folder\\x.mp3", ""]
    run = subprocess.run([args.wine, args.check, *refused, tone], capture_output=True, text=True,
                         timeout=120)
    lines = run.stdout.splitlines()
    for path in refused:
        line = next((l for l in lines if l.startswith(path + ":")), None)
        f.check(line is not None and "not playable" in line, f"{path!r} is refused: {line}")
    line = next((l for l in lines if l.startswith(tone + ":")), "")
    f.check("44100 Hz, 2 ch" in line and "tone ~1000 Hz" in line, f"the tone decodes: {line}")


def test_codec_reuse(f, args, tone):
    """The MP3 codec's stream is kept between files: a file decoded after another one on the
    same stream must come out exactly as it did the first time."""
    other = os.path.join(args.work, "other.mp3")
    wav = os.path.join(args.work, "other.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "3", "sine", "440",
                    "vol", "0.7"], check=True)
    subprocess.run(["lame", "--quiet", "-b", "128", wav, other], check=True)
    other = "Z:" + other.replace("/", "\\")
    run = subprocess.run([args.wine, args.check, tone, other, tone, other], capture_output=True,
                         text=True, timeout=300)
    digests = [re.search(r"digest (\w+)", l) for l in run.stdout.splitlines()]
    digests = [d.group(1) for d in digests if d]
    f.check(len(digests) == 4 and digests[0] == digests[2] and digests[1] == digests[3]
            and digests[0] != digests[1], f"two decodes of each file agree: {digests}")


def main():
    p = argparse.ArgumentParser()
    for option in ("wine", "work", "check"):
        p.add_argument(f"--{option}", required=True)
    args = p.parse_args()
    wav = os.path.join(args.work, "tone.wav")
    mp3 = os.path.join(args.work, "tone.mp3")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "30", "sine", "1000",
                    "vol", "0.5"], check=True)
    subprocess.run(["lame", "--quiet", "-b", "128", wav, mp3], check=True)
    tone = "Z:" + mp3.replace("/", "\\")
    f = Checks()
    for test in (test_not_disk_files, test_codec_reuse, test_recovery):
        print(f"== {test.__name__}", flush=True)
        try:
            test(f, args, tone)
        except Exception as e:  # noqa: BLE001 - report and go on with the next test
            f.check(False, f"{test.__name__} stopped: {e!r}")
    print(f"{len(f.failed)} check(s) failed" if f.failed else "all audio checks passed")
    return 1 if f.failed else 0


if __name__ == "__main__":
    sys.exit(main())
