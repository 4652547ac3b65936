#!/usr/bin/env python3
"""The Windows audio output and decoders under wine64 (run by run-audio-tests.sh).

- Recovery: the audio check in its --serve mode plays a long tone through the player while a
  private PulseAudio server is killed and started again. The WASAPI stream it opens holds at
  least 100 ms; once the server is back the output plays through WASAPI again (at once, or after
  waveOut has stood in for 10 s). A play with no server must answer, and
  once the server is back the tone must be heard again within a few plays.
- Whole sounds: short tones played one after another are each heard whole and on their own,
  with none of one sound's end held back and played before the next.
- The WASAPI device on fake endpoints (win32_wasapi_device_tests): whatever period the engine
  offers, the stream holds 100 ms and a sound's start fills it.
- The room output: with a second device ("SbRoom", a second null sink) chosen as the room
  output by its name, a sound plays on the default device and on the room device alike.
- The room output with the microphone: a third null sink fed with a steady 300 Hz tone, seen by
  Wine as a capture device through a source of its own ("SbMic"), is mixed into the room: the
  room device carries the 1 kHz sound and the tone together, and the tone alone once the sound
  has ended; the default device carries the sound and never the tone. A microphone that is not
  there is told as missing, and both devices play the sound all the same.
- Paths that are not disk files (devices, a pipe name, a FIFO, a directory) must be refused
  without waiting on them, and a real MP3 next to them still decodes.
Exits 1 when a check fails; prints what Wine did, for the notes.
"""
import argparse
import array
import math
import os
import re
import subprocess
import sys
import threading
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
        device = serve.device()  # device <kind> opens <count> buffer-ms <ms>
        f.check(device[1] == "wasapi", f"the output opens WASAPI: {device}")
        # The stream's buffer is what plays while the output's thread is held: 100 ms at least.
        f.check(float(device[5]) >= 100, f"the WASAPI stream's buffer holds 100 ms: {device}")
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
        if kind == "waveout":
            # Wine may refuse the first WASAPI stream after the server's return while waveOut
            # opens at once: waveOut then stands in, and a play more than 10 s after that try
            # must open WASAPI again.
            print(f"waveOut stands in ({opens} opens); playing again after 10 s")
            time.sleep(10.5)
            serve.ask_raw("play " + tone)
            time.sleep(0.5)
            serve.ask_raw("pause")
            kind, opens = serve.device()[1], int(serve.device()[3])
        f.check(kind == "wasapi" and opens >= 2,
                f"the default device was opened again through WASAPI ({kind}, {opens} opens)")
        serve.quit()
    finally:
        if serve.p.poll() is None:
            serve.p.kill()
        server.kill()
        server.wait()


def bursts(samples, window=44):
    """The loud runs of a recording, as (start, length) in milliseconds: 1 ms windows whose peak
    is above HEARD, joined while no quiet window comes between them."""
    loud = [max(abs(s) for s in samples[i:i + window * 2]) > HEARD
            for i in range(0, len(samples) - window * 2, window * 2)]
    runs, start = [], None
    for i, on in enumerate(loud + [False]):
        if on and start is None:
            start = i
        elif not on and start is not None:
            runs.append((start * window * 1000 / RATE, (i - start) * window * 1000 / RATE))
            start = None
    return runs


def pitch(samples, at, length):
    """The frequency in Hz of the left channel from `at` for `length` milliseconds, counted by
    its rising zero crossings."""
    first, last = int(at * RATE / 1000), int((at + length) * RATE / 1000)
    left = samples[first * 2:last * 2:2]
    rises = sum(1 for a, b in zip(left, left[1:]) if a < 0 <= b)
    return rises * 1000 / max(length, 1)


def test_sounds_heard_whole(f, args, _tone):
    """A 100 ms tone played again and again, each time once the last one has ended: every play
    must be heard as 100 ms of tone. A device stopped while the system still held the end of a
    sound plays that end before the next sound: one play comes out short, the next long."""
    # The plays that are counted are of a 1 kHz tone; the warm-up plays before them of 500 Hz,
    # so that they are told apart by ear whichever of them the recording caught.
    tones = {}
    for name, hz in (("short", 1000), ("warm", 500)):
        wav = os.path.join(args.work, f"{name}.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "0.1",
                        "sine", str(hz), "vol", "0.5"], check=True)
        tones[name] = "Z:" + wav.replace("/", "\\")
    server = start_pulse(args.work)
    serve = Serve(args.wine, args.check)
    rec = None
    try:
        start = time.time()
        while serve.device()[1] == "none" and time.time() - start < 30:
            time.sleep(0.2)
        rec = subprocess.Popen(["parec", "-d", "sbtest.monitor", "--raw", "--format=s16le",
                                f"--rate={RATE}", "--channels=2", "--latency-msec=10"],
                               stdout=subprocess.PIPE)
        chunks = []

        def read():
            for chunk in iter(lambda: rec.stdout.read(4096), b""):
                chunks.append(chunk)

        reader = threading.Thread(target=read)
        reader.start()
        start = time.time()
        while time.time() - start < 10 and not subprocess.run(
                ["pactl", "list", "short", "source-outputs"], capture_output=True).stdout:
            time.sleep(0.1)
        # Plays that are not counted: the sink records nothing until something plays, which on
        # a busy machine can be a second or more after the recording started, and what the
        # first sounds of a new stream do is no concern here. Two more follow the first one
        # heard.
        def recorded_sound():
            data = b"".join(chunks)
            return any(abs(s) > HEARD for s in array.array("h", data[:len(data) // 2 * 2]))

        first_heard = None
        for n in range(40):
            serve.ask_raw("play " + tones["warm"])
            time.sleep(0.4)
            if first_heard is None and recorded_sound():
                first_heard = n
            if first_heard is not None and n - first_heard == 2:
                break
        plays = 24
        for n in range(plays):
            serve.ask_raw("play " + tones["short"])
            time.sleep(0.25 + 0.01 * (n % 7))  # the sound, its drain, and a varying pause
        time.sleep(0.3)
        rec.terminate()
        reader.join()
        data = b"".join(chunks)
        samples = array.array("h", data[:len(data) // 2 * 2])
        # A sound may come out in pieces (a sound server that underran): its pieces, less than
        # 50 ms apart, are one play, and the play's loud time counts.
        heard = []
        for at, length in bursts(samples):
            if heard and at - (heard[-1][0] + heard[-1][2]) < 50:
                heard[-1] = (heard[-1][0], heard[-1][1] + length, at + length - heard[-1][0])
            else:
                heard.append((at, length, length))
        # The recording holds some or all of the warm-up plays: their pitch leaves them out.
        heard = [h for h in heard if pitch(samples, h[0], h[2]) > 750]
        lengths = [round(loud) for _, loud, _ in heard]
        whole = [length for length in lengths if 94 <= length <= 106]
        f.check(len(heard) == plays and len(whole) == plays,
                f"{plays} plays are heard as {plays} tones of 100 ms: {lengths} "
                f"(starting at {[round(at) for at, _, _ in heard]} ms)")
        serve.quit()
    finally:
        if rec is not None and rec.poll() is None:
            rec.kill()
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


def test_room_output(f, args, tone):
    """A second null sink is a second device to Wine: chosen by its name as the room output, it
    plays the sound as the default device does; and so it does through waveOut, where the room's
    endpoint is found among waveOut's devices by its id."""
    server = start_pulse(args.work)
    try:
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=sbroom",
                        "rate=44100", "channels=2", "sink_properties=device.description=SbRoom"],
                       check=True, capture_output=True)
        for mode, what in (("--room", "the device named SbRoom"),
                           ("--room-waveout", "SbRoom's waveOut device")):
            levels = {}

            def record(sink):
                # Long enough for the i686 build, which starts slowly under emulation.
                rec = subprocess.run(["timeout", "8", "parec", "-d", sink + ".monitor", "--raw",
                                      "--format=s16le", f"--rate={RATE}", "--channels=2"],
                                     capture_output=True)
                samples = array.array("h", rec.stdout[:len(rec.stdout) // 2 * 2])
                levels[sink] = max((abs(x) for x in samples), default=0)

            recorders = [threading.Thread(target=record, args=(sink,))
                         for sink in ("sbtest", "sbroom")]
            for r in recorders:
                r.start()
            run = subprocess.run([args.wine, args.check, mode, "SbRoom", "2", tone],
                                 capture_output=True, text=True, timeout=60)
            for r in recorders:
                r.join()
            print(run.stdout.strip())
            f.check(run.returncode == 0 and "room output made" in run.stdout,
                    f"the room output is made for {what} (exit {run.returncode})")
            f.check(levels.get("sbtest", 0) > HEARD,
                    f"the default device plays the sound: {levels}")
            f.check(levels.get("sbroom", 0) > HEARD,
                    f"{what} plays it too: {levels}")
    finally:
        server.kill()
        server.wait()


def goertzel(samples, hz):
    """The amplitude of `hz` in `samples` (16-bit values at RATE)."""
    w = 2 * math.pi * hz / RATE
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    for v in samples:
        s1, s2 = v + c * s1 - s2, s1
    return math.sqrt(max(s1 * s1 + s2 * s2 - c * s1 * s2, 0.0)) * 2 / max(len(samples), 1)


def tones(samples, sound_hz, mic_hz, length=RATE // 4):
    """The left channel's amplitude of the two tones in each quarter second, as pairs."""
    left = samples[0::2]
    return [(round(goertzel(left[i:i + length], sound_hz)), round(goertzel(left[i:i + length], mic_hz)))
            for i in range(0, len(left) - length + 1, length)]


def test_room_microphone(f, args, _tone):
    """The microphone mixed into the room: a 300 Hz tone on the capture device reaches the room
    device with the 1 kHz sound and after it, and never the default device. The two are told
    apart by frequency, quarter second by quarter second: a tone counts as there above 3000, as
    absent below 1500 (the tones are at 16384 and 13107; a gap in a recording spreads some of
    the sound into other frequencies, a few hundred at most)."""
    sound_hz, mic_hz = 1000, 300
    wav = os.path.join(args.work, "room-sound.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1.5",
                    "sine", str(sound_hz), "vol", "0.5"], check=True)
    server = start_pulse(args.work)
    feed = None
    try:
        for module in (["module-null-sink", "sink_name=sbroom", "rate=44100", "channels=2",
                        "sink_properties=device.description=SbRoom"],
                       ["module-null-sink", "sink_name=sbmic", "rate=44100", "channels=2",
                        "sink_properties=device.description=SbMicFeed"],
                       ["module-remap-source", "source_name=sbmicsrc", "master=sbmic.monitor",
                        "source_properties=device.description=SbMic"]):
            subprocess.run(["pactl", "load-module", *module], check=True, capture_output=True)
        # The microphone's tone, for longer than the check runs.
        tone = subprocess.Popen(["sox", "-n", "-r", "44100", "-c", "2", "-t", "s16", "-",
                                 "synth", "60", "sine", str(mic_hz), "vol", "0.4"],
                                stdout=subprocess.PIPE)
        feed = subprocess.Popen(["pacat", "-d", "sbmic", "--raw", "--format=s16le",
                                 f"--rate={RATE}", "--channels=2"], stdin=tone.stdout)
        tone.stdout.close()
        recorded = {}

        def record(sink):
            rec = subprocess.run(["timeout", "12", "parec", "-d", sink + ".monitor", "--raw",
                                  "--format=s16le", f"--rate={RATE}", "--channels=2"],
                                 capture_output=True)
            recorded[sink] = array.array("h", rec.stdout[:len(rec.stdout) // 2 * 2])

        recorders = [threading.Thread(target=record, args=(sink,)) for sink in ("sbtest", "sbroom")]
        for r in recorders:
            r.start()
        run = subprocess.run([args.wine, args.check, "--room", "SbRoom", "3",
                              "Z:" + wav.replace("/", "\\"), "SbMic"],
                             capture_output=True, text=True, timeout=90)
        for r in recorders:
            r.join()
        print("\n".join(l for l in run.stdout.splitlines() if not l.startswith("device ")))
        f.check(run.returncode == 0 and "room output made" in run.stdout
                and "output ok microphone ok" in run.stdout,
                f"the room output with the microphone is made and both devices open "
                f"(exit {run.returncode})")
        room = tones(recorded.get("sbroom", array.array("h")), sound_hz, mic_hz)
        speakers = tones(recorded.get("sbtest", array.array("h")), sound_hz, mic_hz)
        print(f"room (1 kHz, 300 Hz) by quarter second: {room}")
        print(f"speakers: {speakers}")
        mixed = [t for t in room if t[0] > 3000 and t[1] > 3000]
        mic_alone = [t for t in room if t[0] < 1500 and t[1] > 3000]
        f.check(len(mixed) >= 3, f"the room device carries the sound and the microphone together "
                                 f"({len(mixed)} quarter seconds)")
        f.check(len(mic_alone) >= 3, f"the room device carries the microphone once the sound has "
                                     f"ended ({len(mic_alone)} quarter seconds)")
        sound = [t for t in speakers if t[0] > 3000]
        f.check(len(sound) >= 3 and max(t[1] for t in speakers) < 1500,
                f"the default device carries the sound ({len(sound)} quarter seconds) and never "
                f"the microphone (at most {max((t[1] for t in speakers), default=0)})")
    finally:
        if feed is not None:
            feed.kill()
            feed.wait()
        server.kill()
        server.wait()


def test_room_missing_microphone(f, args, tone):
    """A microphone that is not there (an endpoint id no device has) is told as missing, and the
    room device and the default one play the sound all the same."""
    server = start_pulse(args.work)
    try:
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=sbroom",
                        "rate=44100", "channels=2", "sink_properties=device.description=SbRoom"],
                       check=True, capture_output=True)
        levels = {}

        def record(sink):
            rec = subprocess.run(["timeout", "12", "parec", "-d", sink + ".monitor", "--raw",
                                  "--format=s16le", f"--rate={RATE}", "--channels=2"],
                                 capture_output=True)
            samples = array.array("h", rec.stdout[:len(rec.stdout) // 2 * 2])
            levels[sink] = max((abs(x) for x in samples), default=0)

        recorders = [threading.Thread(target=record, args=(sink,)) for sink in ("sbtest", "sbroom")]
        for r in recorders:
            r.start()
        missing = "id:{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}"
        run = subprocess.run([args.wine, args.check, "--room", "SbRoom", "2", tone, missing],
                             capture_output=True, text=True, timeout=90)
        for r in recorders:
            r.join()
        health = [l for l in run.stdout.splitlines() if l.startswith("health")]
        print("\n".join(health))
        f.check(run.returncode == 0 and bool(health)
                and health[-1].endswith("output ok microphone missing"),
                f"the missing microphone is told as missing, the room device as there: {health} "
                f"(exit {run.returncode})")
        f.check(levels.get("sbtest", 0) > HEARD and levels.get("sbroom", 0) > HEARD,
                f"both devices play the sound: {levels}")
    finally:
        server.kill()
        server.wait()


def test_wasapi_device(f, args, _tone):
    """The WASAPI device on fake endpoints (a GoogleTest program): engines with and without
    small periods, the stream holding 100 ms and filled at a sound's start."""
    run = subprocess.run([args.wine, args.device_tests], capture_output=True, text=True,
                         timeout=120)
    summary = [l for l in run.stdout.splitlines() if l.startswith("[  PASSED")
               or l.startswith("[  FAILED")]
    if not f.check(run.returncode == 0 and bool(summary),
                   f"the WASAPI device on fake endpoints: {' '.join(summary)}"):
        print(run.stdout[-4000:])


def main():
    p = argparse.ArgumentParser()
    for option in ("wine", "work", "check", "device-tests"):
        p.add_argument(f"--{option}", required=True)
    p.add_argument("--only", nargs="*", help="run only these tests, by name")
    args = p.parse_args()
    wav = os.path.join(args.work, "tone.wav")
    mp3 = os.path.join(args.work, "tone.mp3")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "30", "sine", "1000",
                    "vol", "0.5"], check=True)
    subprocess.run(["lame", "--quiet", "-b", "128", wav, mp3], check=True)
    tone = "Z:" + mp3.replace("/", "\\")
    f = Checks()
    tests = (test_wasapi_device, test_not_disk_files, test_codec_reuse, test_sounds_heard_whole,
             test_room_output, test_room_microphone, test_room_missing_microphone, test_recovery)
    if args.only:
        tests = [t for t in tests if t.__name__ in args.only]
    for test in tests:
        print(f"== {test.__name__}", flush=True)
        try:
            test(f, args, tone)
        except Exception as e:  # noqa: BLE001 - report and go on with the next test
            f.check(False, f"{test.__name__} stopped: {e!r}")
    print(f"{len(f.failed)} check(s) failed" if f.failed else "all audio checks passed")
    return 1 if f.failed else 0


if __name__ == "__main__":
    sys.exit(main())
