#!/usr/bin/env python3
"""Tests of the Windows program under wine64, as a person would use it.

run-wine-tests.sh prepares the display, the sound server and the Wine prefix and then runs
this script, which starts the program, reads its windows through the test driver, clicks with
xdotool and listens on the PulseAudio null sink. Every check is compared with the layout dump
(the window definition as JSON), whose places, sizes and font heights are in 96-DPI units: at
another DPI (--dpi, the prefix's LogPixels) each is expected scaled as the program scales it.
Exits 1 when any check fails.
"""

import argparse
import array
import glob
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import threading
import sys
import time
import zipfile

GBK = "gbk"
SINK_MONITOR = "sbtest.monitor"
SOUND_LEVEL = 1000  # RMS of 16-bit samples: a tone at half scale gives about 11,500
SILENCE_LEVEL = 150
WINDOW_CLASSES = {
    "push-button": "Button",
    "label": "Static",
    "transparent-label": "Static",
    "picture-box": "VornelPictureBox",
    "list-box": "ListBox",
    "slider": "msctls_trackbar32",
    "tab-control": "SysTabControl32",
}
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "comdlg32.dll", "shell32.dll",
    "ole32.dll", "oleaut32.dll", "msvcrt.dll", "advapi32.dll", "winmm.dll", "shlwapi.dll",
    "uuid.dll", "ws2_32.dll", "mfplat.dll", "mf.dll", "mfreadwrite.dll", "quartz.dll",
    "strmiids.dll", "msacm32.dll", "dsound.dll", "version.dll", "mfplay.dll", "propsys.dll",
    "uxtheme.dll", "windowscodecs.dll", "bcrypt.dll", "ntdll.dll", "mmdevapi.dll",
}


def scale(value, dpi):
    """value * dpi / 96 rounded to the nearest integer, halves away from zero (Windows' MulDiv)."""
    magnitude = (abs(value) * dpi + 48) // 96
    return magnitude if value >= 0 else -magnitude


def inside(inner, outer):
    """Whether the rectangle (left, top, width, height) `inner` lies within `outer`."""
    return (inner[0] >= outer[0] and inner[1] >= outer[1]
            and inner[0] + inner[2] <= outer[0] + outer[2]
            and inner[1] + inner[3] <= outer[1] + outer[3])


class Failures:
    def __init__(self):
        self.items = []
        self.section = ""

    def check(self, ok, what):
        if not ok:
            self.items.append(f"{self.section}: {what}")
            print(f"  FAIL {what}", flush=True)
        return ok


class Driver:
    """The Win32 test driver, kept running: one command per line, answers end with 'end'."""

    def __init__(self, wine, exe):
        self.exe = exe
        self.proc = subprocess.Popen([wine, exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)

    def ask(self, command):
        self.proc.stdin.write((command + "\n").encode("utf-8"))
        self.proc.stdin.flush()
        lines = []
        while True:
            raw = self.proc.stdout.readline()
            if not raw:
                raise RuntimeError(f"driver ended during {command!r}")
            line = raw.decode("utf-8").rstrip("\r\n")
            if line == "end":
                return [l.split("\t") for l in lines]
            lines.append(line)

    def close(self):
        try:
            self.proc.stdin.write(b"quit\n")
            self.proc.stdin.close()
            self.proc.wait(10)
        except Exception:  # noqa: BLE001 - the driver may be gone already
            self.proc.kill()


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def click_at(x, y, double=False):
    xdo("mousemove", x, y)
    time.sleep(0.05)
    if double:
        xdo("click", "--repeat", 2, "--delay", 80, 1)
    else:
        xdo("click", 1)
    time.sleep(0.25)


def centre(rect):
    left, top, width, height = rect
    return left + width // 2, top + height // 2


def start_recording(monitor=SINK_MONITOR):
    """A parec of `monitor`: 16-bit mono at 22,050 Hz on its standard output."""
    return subprocess.Popen(["parec", f"--device={monitor}", "--raw", "--format=s16le",
                             "--rate=22050", "--channels=1", "--latency-msec=50"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def samples_of(data):
    samples = array.array("h")
    samples.frombytes(bytes(data[: len(data) // 2 * 2]))
    return samples


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / len(samples)) if samples else 0.0


def record(seconds, monitor=SINK_MONITOR):
    """RMS of what the null sink (by default the default device's) plays during the next
    `seconds`."""
    rec = start_recording(monitor)
    time.sleep(seconds)
    rec.terminate()
    return rms(samples_of(rec.communicate()[0]))


def wait_for_sound(timeout=8.0):
    end = time.monotonic() + timeout
    level = 0.0
    while time.monotonic() < end:
        level = record(0.5)
        if level > SOUND_LEVEL:
            return record(1.0)  # the settled level
    return level


def wait_for_silence(timeout=4.0):
    end = time.monotonic() + timeout
    level = 0.0
    while time.monotonic() < end:
        level = record(0.5)
        if level < SILENCE_LEVEL:
            return level
    return level


def make_tone(path, seconds=30, frequency=440):
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", str(seconds),
                    "sine", str(frequency), "vol", "0.5"], check=True)


def heard_tone(candidates, seconds=0.7):
    """The level (RMS) of what the null sink plays during the next `seconds`, and which of the
    `candidates` (frequencies in Hz) is the strongest in it (0 for silence)."""
    rec = start_recording()
    time.sleep(seconds)
    rec.terminate()
    samples = samples_of(rec.communicate()[0])
    if len(samples) < 2048:
        return 0.0, 0
    level = rms(samples)

    def power(frequency):  # Goertzel
        coeff = 2 * math.cos(2 * math.pi * frequency / 22050)
        s1 = s2 = 0.0
        for x in samples:
            s1, s2 = x + coeff * s1 - s2, s1
        return s1 * s1 + s2 * s2 - coeff * s1 * s2

    return level, max(candidates, key=power) if level > SILENCE_LEVEL else 0


def wait_for_tone(frequency, others, timeout=8.0):
    """Waits for a sound in which `frequency` is stronger than each of `others`; the level and
    the strongest frequency last heard."""
    end = time.monotonic() + timeout
    heard = (0.0, 0)
    while time.monotonic() < end:
        heard = heard_tone([frequency, *others])
        if heard[0] > SOUND_LEVEL and heard[1] == frequency:
            break
    return heard


class WineTests:
    def __init__(self, args):
        self.args = args
        self.f = Failures()
        self.layout = json.load(open(args.layout, encoding="utf-8"))
        self.controls = {c["name"]: c for c in self.layout["controls"]}
        self.prefix = os.environ["WINEPREFIX"]
        # A folder name with Chinese characters and a space: music.ini goes next to the program.
        self.program_dir = os.path.join(self.prefix, "drive_c", "Vornel 音效板")
        self.test_dir = os.path.join(self.prefix, "drive_c", "sbtest")
        self.music_ini = os.path.join(self.program_dir, "music.ini")
        self.driver = None
        self.program = None
        self.sound = args.sound
        self.measures = {}
        self.dpi = args.dpi
        # Each value is scaled on its own, so an edge may be one pixel off the scaled sum of
        # the values before it; at 96 DPI every figure is the definition's own.
        self.slack = 0 if self.dpi == 96 else 1

    # --- set-up ------------------------------------------------------------------------------

    def install(self):
        os.makedirs(self.program_dir, exist_ok=True)
        os.makedirs(self.test_dir, exist_ok=True)
        shutil.copy(self.args.program, os.path.join(self.program_dir, "vornel-soundboard.exe"))
        # The sound folder of the program's sound root, %APPDATA%\VornelSoundboard\yinxiao\.
        roaming = [p for p in glob.glob(os.path.join(self.prefix, "drive_c", "users", "*",
                                                     "AppData", "Roaming"))
                   if "/Public/" not in p]
        if len(roaming) != 1:
            raise RuntimeError(f"cannot find the prefix's application data folder: {roaming}")
        self.sound_dir = os.path.join(roaming[0], "VornelSoundboard", "yinxiao")
        os.makedirs(self.sound_dir, exist_ok=True)
        tone_wav = os.path.join(self.args.work, "tone.wav")
        tone_mp3 = os.path.join(self.args.work, "tone.mp3")
        make_tone(tone_wav)
        subprocess.run(["lame", "--quiet", "-b", "64", tone_wav, tone_mp3], check=True)
        files = {c["file"] for c in self.layout["controls"] if c.get("file")}
        for name in files:
            target = os.path.join(self.sound_dir, name)
            if os.path.exists(target):
                os.remove(target)
            os.link(tone_mp3, target)
        print(f"installed {len(files)} sound files in {self.sound_dir}")
        # Files the custom list page adds and plays.
        self.added_unix = os.path.join(self.test_dir, "自定义 测试.wav")
        self.added_win = "C:\\sbtest\\自定义 测试.wav"
        self.other_unix = os.path.join(self.test_dir, "鼓掌.mp3")
        self.other_win = "C:\\sbtest\\鼓掌.mp3"
        shutil.copy(tone_wav, self.added_unix)
        shutil.copy(tone_mp3, self.other_unix)
        # A stand-in for the browser and the messenger notes every address that the program
        # asks the system to open.
        shutil.copy(self.args.opener, os.path.join(self.test_dir, "opener.exe"))
        self.opened = os.path.join(self.test_dir, "opened.txt")
        command = '"C:\\sbtest\\opener.exe" --record "C:\\sbtest\\opened.txt" "%1"'
        for scheme in ("https", "vornelchat"):
            for key, value in ((f"HKCR\\{scheme}", ["/v", "URL Protocol", "/d", ""]),
                               (f"HKCR\\{scheme}\\shell\\open\\command", ["/ve", "/d", command])):
                self.reg_add(key, value)
            subprocess.run([self.args.wine, "reg", "delete",
                            f"HKCR\\{scheme}\\shell\\open\\ddeexec", "/f"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def reg_add(self, key, value):
        """Adds a registry value. Wine's reg now and then fails to reach a wine server that is
        just starting or ending; it is tried again, and what it said is shown if it never
        succeeds."""
        for attempt in range(3):
            run = subprocess.run([self.args.wine, "reg", "add", key, *value, "/f"],
                                 capture_output=True, text=True, errors="replace")
            if run.returncode == 0:
                return
            print(f"  reg add {key} failed (exit {run.returncode}): "
                  f"{(run.stdout + run.stderr).strip()[-400:]}", flush=True)
            time.sleep(1 + attempt)
        raise RuntimeError(f"cannot add {key} to the registry")

    def start(self):
        self.program = subprocess.Popen([self.args.wine, "C:\\Vornel 音效板\\vornel-soundboard.exe"],
                                        cwd=self.program_dir, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.driver = Driver(self.args.wine, self.args.driver)
        answer = self.driver.ask("wait")
        if answer[0][0] != "ok":
            raise RuntimeError("the program's window did not appear")
        time.sleep(1.0)

    def stop(self):
        if self.driver:
            self.driver.ask("close")
            try:
                self.program.wait(15)
            except subprocess.TimeoutExpired:
                self.f.check(False, "the program did not end when its window was closed")
                self.program.kill()
            self.driver.close()

    # --- helpers -----------------------------------------------------------------------------

    def px(self, value, dpi=None):
        """A figure of the definition in pixels at the DPI the window is drawn at."""
        return scale(value, self.dpi if dpi is None else dpi)

    def scaled(self, c, dpi=None):
        return [self.px(c[k], dpi) for k in ("left", "top", "width", "height")]

    def near(self, got, expected):
        return len(got) == len(expected) and all(abs(a - b) <= self.slack
                                                 for a, b in zip(got, expected))

    def screen(self, name):
        answer = self.driver.ask(f"screen {name}")[0]
        if answer[0] != "screen":
            raise RuntimeError(f"no control {name}: {answer}")
        return [int(v) for v in answer[1:5]]

    def click(self, name, double=False):
        click_at(*centre(self.screen(name)), double=double)

    def tabs(self):
        answer = self.driver.ask("tabs")
        head = answer[0]
        tabs = [(row[2], [int(v) for v in row[3:7]]) for row in answer[1:]]
        return int(head[1]), int(head[2]), tabs

    def show_page(self, page):
        _, _, tabs = self.tabs()
        click_at(*centre(tabs[page - 1][1]))
        time.sleep(0.3)
        _, shown, _ = self.tabs()
        return shown == page - 1

    def screenshot(self, name):
        os.makedirs(self.args.screenshots, exist_ok=True)
        left, top, width, height = self.scaled(self.layout["window"])
        if self.dpi != 96:
            name = name.replace(".png", f"-{self.dpi}dpi.png")
        subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}",
                        "+repage", os.path.join(self.args.screenshots, name)], check=True)

    def list_items(self):
        answer = self.driver.ask("list")
        head = answer[0]
        return int(head[1]), int(head[2]), [row[2] for row in answer[1:]], int(head[3])

    def list_items_once(self, done, seconds=10):
        """The list once done(items) holds: music.ini is read and written off the window's
        thread, and the list is filled when that is over. The last answer after `seconds`."""
        deadline = time.monotonic() + seconds
        while True:
            answer = self.list_items()
            if done(answer[2]) or time.monotonic() > deadline:
                return answer
            time.sleep(0.05)

    def file_once(self, path, expected, seconds=10):
        """The bytes of `path` once they are `expected`, or after `seconds` as they are."""
        deadline = time.monotonic() + seconds
        while True:
            got = open(path, "rb").read() if os.path.exists(path) else b""
            if got == expected or time.monotonic() > deadline:
                return got
            time.sleep(0.05)

    def page_controls(self, page):
        return [c for c in self.layout["controls"] if c["container"] == page]

    # --- the program file --------------------------------------------------------------------

    def test_program_file(self):
        self.f.section = "program file"
        exe = self.args.program32
        dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", exe], capture_output=True,
                              text=True).stdout
        self.f.check("file format pei-i386" in dump, "the shipped program is a 32-bit PE (PE32)")
        self.f.check(re.search(r"Subsystem\s+00000002", dump) is not None,
                     "the shipped program is a GUI program")
        dlls = {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}
        print(f"  imports: {sorted(dlls)}")
        self.f.check(dlls and dlls <= SYSTEM_DLLS,
                     f"imports only system DLLs: {sorted(dlls - SYSTEM_DLLS)}")
        rc = subprocess.run(["i686-w64-mingw32-windres", "-i", exe, "-O", "rc"],
                            capture_output=True, text=True).stdout
        self.f.check("Has 7 elements" in rc, "the icon group holds seven images")
        languages = set(re.findall(r"LANGUAGE (\d+), (\d+)", rc))
        self.f.check(languages == {("4", "2")}, f"resources are Chinese (PRC): {languages}")
        self.f.check(re.search(r"FILEVERSION 4, 0, 0, 0\s+PRODUCTVERSION 4, 0, 0, 0", rc)
                     is not None, "version 4.0.0.0")
        self.f.check('BLOCK "080404B0"' in rc and "0x804, 1200" in rc,
                     "string table 0x0804 in code page 1200")
        for key in ("FileDescription", "ProductName", "LegalCopyright", "Comments"):
            self.f.check(f'VALUE "{key}", L"' in rc, f"version text {key}")
        for rid in (101, 102):
            self.f.check(re.search(rf"^{rid} RCDATA", rc, re.M) is not None, f"RCDATA {rid}")
        self.f.check('103 "WAVE"' in rc, "the window's WAV resource")
        # The banner, the badge and the sound are carried byte for byte.
        rsrc = os.path.join(self.args.work, "rsrc.bin")
        subprocess.run(["i686-w64-mingw32-objcopy", "-O", "binary", "-j", ".rsrc", exe, rsrc],
                       check=True)
        section = open(rsrc, "rb").read()
        assets = os.path.join(os.path.dirname(__file__), "..", "..", "assets")
        for asset in ("banner.jpg", "badge.bmp", "window.wav"):
            self.f.check(open(os.path.join(assets, asset), "rb").read() in section,
                         f"{asset} is in the program's resources")
        zips = glob.glob(os.path.join(self.args.package_dir, "vornel-soundboard-*-win32.zip"))
        if self.f.check(len(zips) == 1, "the release archive exists"):
            names = zipfile.ZipFile(zips[0]).namelist()
            self.f.check(any(n.endswith("/vornel-soundboard.exe") for n in names)
                         and any(n.endswith("/README.txt") for n in names),
                         f"the archive holds the program and its read-me: {names}")

    def run_gtest(self, program, what, env=None):
        run = subprocess.run([self.args.wine, program], capture_output=True, text=True,
                             encoding="utf-8", errors="replace", timeout=300,
                             env=None if env is None else {**os.environ, **env})
        summary = [l for l in run.stdout.splitlines() if l.startswith("[  PASSED")
                   or l.startswith("[  FAILED")]
        print("  " + "\n  ".join(summary))
        if not self.f.check(run.returncode == 0 and bool(summary), f"the GoogleTest suite of {what}"):
            print(run.stdout[-6000:])

    def test_services(self):
        self.f.section = "Win32 services"
        self.run_gtest(self.args.services_tests, "the Win32 services")

    def test_player_contract(self):
        """The engine on this build's Windows decoders, with a recording output, under the cases
        the fake and the Linux player are held to."""
        self.f.section = "player contract"
        self.run_gtest(self.args.player_contract_tests, "the Windows player's contract",
                       {"SB_PLAYER_DATA": "Z:" + self.args.fixtures.replace("/", "\\")})

    # --- the window as drawn -----------------------------------------------------------------

    def test_layout(self):
        self.f.section = f"layout at {self.dpi} DPI"
        dpi = self.driver.ask("dpi")[0][1]
        self.f.check(dpi == str(self.dpi), f"the window is drawn at {dpi} DPI")
        win = self.layout["window"]
        row = self.driver.ask("window")[0]
        self.f.check(row[1] == win["caption"], f"caption {row[1]!r}")
        outer = [int(v) for v in row[2:6]]
        self.f.check(self.near(outer, self.scaled(win)),
                     f"outer rectangle {outer}, expected {self.scaled(win)}")
        self.f.check(int(row[7]) >= self.px(520) and int(row[8]) >= self.px(519),
                     f"client area {row[7]}x{row[8]}")
        self.check_controls(self.dpi)
        count, shown, tabs = self.tabs()
        self.f.check([t[0] for t in tabs] == [p["caption"] for p in self.layout["pages"]],
                     f"tab captions {[t[0] for t in tabs]}")
        # The row of tabs is measured by the tab strip's font, the list's rows by the list's.
        tab = self.controls["高级选择夹1"]
        tab_screen = self.screen("高级选择夹1")
        for caption, rect in tabs:
            self.f.check(inside(rect, tab_screen) and rect[3] >= self.px(tab["fontHeight"]),
                         f"the tab {caption} {rect} lies in the tab control {tab_screen} and is "
                         f"as high as its font")
        slider = self.driver.ask("slider")
        self.f.check(slider[1][0] == "thumb" and inside([int(v) for v in slider[1][1:5]],
                                                        self.screen("滑块条1")),
                     f"the slider's thumb {slider[1][1:5]} lies in the slider")
        self.f.check(slider[0][1:6] == ["100", "0", "100", "5", "1"],
                     f"slider position, range, page and line step {slider[0][1:6]}")
        items, selected, _, height = self.list_items()
        self.f.check(items == 0 and selected == -1, "the list box starts empty, nothing selected")
        list_font = self.px(self.controls["列表框1"]["fontHeight"])
        self.f.check(list_font <= height <= 2 * list_font,
                     f"the list's rows are {height} pixels high, for its {list_font}-pixel font")

    def check_controls(self, dpi):
        """Every control of the definition has its window, of its class, in its container, at
        its rectangle scaled to `dpi`, with its text; each page covers the tab control."""
        drawn = {}
        pages = {}
        for r in self.driver.ask("controls"):
            if r[0] == "control":
                self.f.check(r[1] not in drawn, f"{r[1]} drawn once")
                drawn[r[1]] = r
            elif r[0] == "page":
                pages[int(r[1])] = r
        for c in self.layout["controls"]:
            name = c["name"]
            if c["kind"] not in WINDOW_CLASSES:
                self.f.check(name not in drawn, f"{name} ({c['kind']}) has no window")
                continue
            r = drawn.get(name)
            if not self.f.check(r is not None, f"{name} is drawn"):
                continue
            self.f.check(r[2] == WINDOW_CLASSES[c["kind"]], f"{name} class {r[2]}")
            self.f.check(r[3] == str(c["container"]), f"{name} container {r[3]}")
            rect = [int(v) for v in r[4:8]]
            self.f.check(self.near(rect, self.scaled(c, dpi)),
                         f"{name} rectangle {rect}, expected {self.scaled(c, dpi)}")
            self.f.check((r[8] == "1") == c["visible"], f"{name} visibility")
            self.f.check((r[9] == "1") == c["tabStop"], f"{name} tab stop")
            self.f.check(r[10] == c["text"], f"{name} text {r[10]!r} != {c['text']!r}")
        tab = self.controls["高级选择夹1"]
        for page in range(1, 7):
            r = pages.get(page)
            if self.f.check(r is not None, f"page {page} window"):
                self.f.check(r[2] == "SysTabControl32",
                             f"page {page} is a child of the tab control")
                self.f.check(self.near([int(v) for v in r[3:7]],
                                       [0, 0, self.px(tab["width"], dpi),
                                        self.px(tab["height"], dpi)]),
                             f"page {page} covers the tab control from its corner")
        shown = self.tabs()[1]
        self.f.check(all(r[7] == ("1" if p == shown + 1 else "0") for p, r in pages.items()),
                     "only the shown page is visible")

    def test_pictures(self):
        """The banner and the badge at natural size (scaled to the DPI) from the boxes' corners,
        cut at the client area's edge, compared with the images themselves (the JPEG within
        decoder rounding). Scaled, each is compared with the image resized by another filter,
        within what two filters differ by at sharp edges, and must be nearer to it than to the
        image resized by repeating its nearest pixels."""
        self.f.section = f"pictures at {self.dpi} DPI"
        client_width = int(self.driver.ask("window")[0][7])
        limit = 0.03 if self.dpi == 96 else 0.09
        assets = os.path.join(os.path.dirname(__file__), "..", "..", "assets")
        for name, image in (("图片框2", "banner.jpg"), ("图片框3", "badge.bmp")):
            left, top, width, height = self.screen(name)
            c = self.controls[name]
            size = subprocess.run(["identify", "-format", "%w %h", os.path.join(assets, image)],
                                  capture_output=True, text=True, check=True).stdout.split()
            image_width, image_height = self.px(int(size[0])), self.px(int(size[1]))
            box_left = self.px(c["left"])
            skip = max(0, -box_left)  # columns left of the client area
            w = min(width, client_width - box_left, image_width) - skip
            h = min(height, image_height)
            shot = os.path.join(self.args.work, f"shot-{image}.png")
            refs = {}
            for how, option in (("filtered", "-resize"), ("nearest", "-sample")):
                refs[how] = os.path.join(self.args.work, f"ref-{how}-{image}.png")
                subprocess.run(["convert", os.path.join(assets, image), option,
                                f"{image_width}x{image_height}!", "-crop", f"{w}x{h}+{skip}+0",
                                "+repage", refs[how]], check=True)
            # The pictures are decoded beside the window's making and drawn when ready: the
            # box may show the background first, so look again until the picture is there
            # (or give up after a while).
            for attempt in range(50):
                if attempt:
                    time.sleep(0.1)
                subprocess.run(["import", "-window", "root", "-crop",
                                f"{w}x{h}+{left + skip}+{top}", "+repage", shot], check=True)
                error = {how: rmse(shot, ref) for how, ref in refs.items()}
                if error["filtered"] < limit:
                    break
            print(f"  {name}: {w}x{h} from column {skip} of {image} at {self.dpi} DPI, RMSE "
                  f"{error['filtered']:.4f} (to the nearest pixels' {error['nearest']:.4f})")
            self.f.check(error["filtered"] < limit,
                         f"{name} shows {image} at natural size ({error['filtered']:.4f})")
            if self.dpi != 96:
                self.f.check(error["filtered"] < error["nearest"],
                             f"{name} is filtered, not the nearest pixels repeated "
                             f"({error['filtered']:.4f}, {error['nearest']:.4f})")

    def test_pin(self):
        self.f.section = "pin and release"
        topmost = lambda: self.driver.ask("window")[0][6]  # noqa: E731
        self.f.check(topmost() == "0", "the window starts not pinned")
        for button, expected in (("按钮_播放85", "1"), ("按钮_播放85", "1"), ("按钮_播放51", "0"),
                                 ("按钮_播放51", "0")):
            self.click(button)
            self.f.check(topmost() == expected, f"after {button}: WS_EX_TOPMOST {expected}")

    def test_tab_key(self):
        self.f.section = "tab key"
        # Activate the window by clicking the volume label, which does nothing.
        self.click("标签1")
        page = self.tabs()[1] + 1
        expected = {c["name"] for c in self.layout["controls"]
                    if c["tabStop"] and c["container"] in ("window", page)}
        reached = set()
        focus = self.driver.ask("focus")[0][1]
        for _ in range(len(expected) + 8):
            xdo("key", "Tab")
            # The answer comes once the focus has left the control it was on.
            focus = self.driver.ask(f"focus-moved {focus}")[0][1]
            reached.add(focus)
        self.f.check(reached == expected,
                     f"Tab reaches exactly the tab stops of page {page} and the window: "
                     f"missing {sorted(expected - reached)}, extra {sorted(reached - expected)}")

    def test_links(self):
        self.f.section = "links"
        source = open(os.path.join(os.path.dirname(__file__), "..", "..", "links", "links.h"),
                      encoding="utf-8").read()
        constants = dict(re.findall(r"k(\w+) =\s*\"([^\"]*)\"", source))
        address = {"open-shop": constants["Shop"], "open-messenger": constants["Messenger"],
                   "open-download-1": constants["Download1"],
                   "open-download-2": constants["Download2"]}
        links = [w for w in self.layout["wiring"] if w["behaviour"] in address]
        self.f.check(len(links) == 5, f"five link bindings: {links}")
        for link in links:
            before = open(self.opened, encoding="utf-8").read().splitlines() \
                if os.path.exists(self.opened) else []
            self.click(link["control"])
            lines = before
            for _ in range(100):
                if os.path.exists(self.opened):
                    lines = open(self.opened, encoding="utf-8").read().splitlines()
                    if len(lines) > len(before):
                        break
                time.sleep(0.1)
            expected = address[link["behaviour"]]
            self.f.check(lines[len(before):] == [expected],
                         f"{link['control']} ({link['event']}) opens {expected}: "
                         f"{lines[len(before):]}")

    # --- sound -------------------------------------------------------------------------------

    def test_sound_pages(self):
        self.f.section = "sound pages"
        for page in range(1, 6):
            if not self.f.check(self.show_page(page), f"page {page} is shown by its tab"):
                continue
            time.sleep(0.3)
            self.screenshot(f"page-{page}.png")
            if not self.sound:
                continue
            buttons = [c for c in self.page_controls(page) if c.get("file")]
            pause = [c for c in self.page_controls(page) if c["text"] == "暂停"]
            button = buttons[(page * 7) % len(buttons)]
            self.click(button["name"])
            level = wait_for_sound()
            print(f"  page {page}: {button['name']} ({button['file']}) level {level:.0f}")
            self.f.check(level > SOUND_LEVEL,
                         f"{button['name']} on page {page} sounds ({level:.0f})")
            self.click(pause[0]["name"])
            level = wait_for_silence()
            self.f.check(level < SILENCE_LEVEL, f"{pause[0]['name']} silences it ({level:.0f})")

    def slider_position(self):
        return int(self.driver.ask("slider")[0][1])

    def move_slider(self, target):
        """Clicks beside the thumb, a page step each, until the slider is within a page step of
        `target`; the arrow keys (a line step each) do the rest."""
        for _ in range(40):
            position = self.slider_position()
            if abs(position - target) < 5:
                break
            thumb = [int(v) for v in self.driver.ask("slider")[1][1:5]]
            x = thumb[0] - 6 if position > target else thumb[0] + thumb[2] + 6
            click_at(x, thumb[1] + thumb[3] // 2)
            if self.slider_position() == position:
                break  # the click landed past the end of the channel
        if self.driver.ask("focus")[0][1] != "滑块条1":
            click_at(*centre([int(v) for v in self.driver.ask("slider")[1][1:5]]))  # the thumb
        for _ in range(120):
            position = self.slider_position()
            if position == target:
                return True
            xdo("key", "Left" if position > target else "Right")
            time.sleep(0.05)
        return self.slider_position() == target

    def test_volume(self):
        self.f.section = "volume"
        if not self.sound or not self.show_page(1):
            return
        button = [c for c in self.page_controls(1) if c.get("file")][0]["name"]
        self.click(button)
        full = wait_for_sound()
        self.f.check(self.move_slider(50), "page steps move the slider to 50")
        self.click(button)
        lower = wait_for_sound(3.0)
        print(f"  level at slider 100 (player default): {full:.0f}, at slider 50: {lower:.0f}")
        self.measures["level at 100 / at 50"] = f"{full:.0f} / {lower:.0f}"
        self.f.check(lower < 0.8 * full,
                     f"moving the slider lowers the level ({full:.0f} -> {lower:.0f})")
        self.f.check(self.move_slider(100), "the slider goes back to 100")
        self.click([c for c in self.page_controls(1) if c["text"] == "暂停"][0]["name"])
        wait_for_silence()

    # --- the custom list page ----------------------------------------------------------------

    def test_custom_list(self):
        self.f.section = "custom list"
        if not self.f.check(self.show_page(6), "page 6 is shown by its tab"):
            return
        time.sleep(0.3)
        self.screenshot("page-6.png")
        if os.path.exists(self.music_ini):
            os.remove(self.music_ini)
        # The tab control cuts its pages' controls at its edges: the twins placed below it are
        # never reached by the mouse; the visible ones are.
        for name in ("按钮1", "按钮2", "按钮9", "列表框1", "透明标签1", "按钮14", "按钮15", "按钮16"):
            hit = self.driver.ask("hit %d %d" % centre(self.screen(name)))[0][1]
            below = name in ("按钮14", "按钮15", "按钮16")
            self.f.check((hit != name) if below else (hit == name),
                         f"a click at the centre of {name} reaches {hit}")

        # Cancelling the dialog changes nothing.
        self.click("按钮1")
        answer = self.driver.ask("dialog-cancel")[0]
        self.f.check(answer[0] == "closed", f"the file dialog opens and cancels: {answer}")
        self.f.check(answer[2:] == ["MP3/WAV"], f"the dialog offers the type MP3/WAV: {answer}")
        self.f.check(not os.path.exists(self.music_ini), "a cancelled add writes nothing")
        self.f.check(self.list_items()[0] == 0, "a cancelled add leaves the list empty")

        # An add through the real file dialog.
        self.click("按钮1")
        answer = self.driver.ask(f"dialog {self.added_win}")[0]
        self.f.check(answer[0] == "closed", f"the file dialog takes the path: {answer}")
        name = self.added_win.rsplit("\\", 1)[1]
        expected = ("[音乐]\r\n" + name + "=" + self.added_win + "\r\n").encode(GBK)
        got = self.file_once(self.music_ini, expected)
        self.f.check(got == expected, f"music.ini after the add: {got!r}")
        count, selected, items, _ = self.list_items_once(lambda items: items == [name])
        self.f.check(items == [name] and selected == -1, f"the list after the add: {items}")

        # A delete with nothing selected shows what a prepared file holds and changes nothing.
        # The list shows the names of every section, "x" of [其他] too.
        prepared = ("; 我的音效\r\n[其他]\r\nx=1\r\n[音乐]\r\n"
                    f"鼓掌.mp3={self.other_win}\r\n{name}={self.added_win}\r\n").encode(GBK)
        open(self.music_ini, "wb").write(prepared)
        self.click("按钮9")
        count, selected, items, item_height = self.list_items_once(
            lambda items: items == ["x", "鼓掌.mp3", name])
        self.f.check(items == ["x", "鼓掌.mp3", name], f"the list after a delete of nothing: {items}")
        self.f.check(open(self.music_ini, "rb").read() == prepared,
                     "a delete with nothing selected leaves music.ini as it was")
        self.screenshot("page-6-list.png")

        # A double-click plays the entry; the page's pause silences it.
        if self.sound:
            left, top, width, _ = self.screen("列表框1")
            click_at(left + 40, top + 2 + item_height * 3 // 2, double=True)
            level = wait_for_sound()
            self.f.check(level > SOUND_LEVEL, f"a double-click plays the entry ({level:.0f})")
            self.click("按钮2")
            self.f.check(wait_for_silence() < SILENCE_LEVEL, "按钮2 pauses it")
            # The twin below the tab control's edge, which no mouse reaches.
            click_at(left + 40, top + 2 + item_height * 3 // 2, double=True)
            wait_for_sound()
            self.driver.ask("bmclick 按钮15")
            self.f.check(wait_for_silence() < SILENCE_LEVEL, "按钮15 pauses too")
        else:
            left, top, width, _ = self.screen("列表框1")
            click_at(left + 40, top + 2 + item_height * 3 // 2)

        # The selected entry is deleted; every other byte stays.
        self.f.check(self.list_items()[1] == 1, "the double-clicked entry is selected")
        self.click("按钮9")
        after = prepared.replace(f"鼓掌.mp3={self.other_win}\r\n".encode(GBK), b"")
        self.f.check(self.file_once(self.music_ini, after) == after,
                     "the delete removes that line only")
        self.f.check(self.list_items_once(lambda items: items == ["x", name])[2] == ["x", name],
                     "the list after the delete")

    def bench_refill(self):
        self.f.section = "list refill"
        lines = [f"音效{i:05d}.mp3=C:\\Users\\主持人\\Music\\主持人音效素材库\\我的音效收藏\\"
                 f"网络K歌房间常用\\第{i // 100:03d}组\\音效{i:05d}.mp3"
                 for i in range(10000)]
        content = ("[音乐]\r\n" + "\r\n".join(lines) + "\r\n").encode(GBK)
        open(self.music_ini, "wb").write(content)
        # Timed until the program waits for input again, so that the redraw the refill posts is
        # in the figure, as it is in the Qt one; the handler's own time beside it.
        times, handler = [], []
        drawn = True
        for _ in range(7):
            # the delete below the edge: no selection
            answer = self.driver.ask("refill 按钮16")[0]
            times.append(float(answer[1]))
            handler.append(float(answer[2]))
            drawn = drawn and answer[3] == "1"
        count = self.list_items_once(lambda items: len(items) == 50)[0]
        self.f.check(count == 10000, f"the list holds all 10,000 names ({count})")
        self.f.check(drawn, "the program waits for input again after each refill")
        what = (f"delete + refill of 10,000 names (file {len(content)} bytes), redraw included, "
                f"median ms")
        self.measures[what] = (
            f"{statistics.median(times):.1f} (min {min(times):.1f}, max {max(times):.1f}; "
            f"the click's handler alone {statistics.median(handler):.1f})")
        time.sleep(0.5)
        self.screenshot("page-6-10000.png")

    def font_heights(self, dpi):
        """The character height of each control's font at `dpi`, by the control's kind."""
        window_font = self.px(self.layout["window"]["fontHeight"], dpi)
        return {"tab-control": self.px(self.controls["高级选择夹1"]["fontHeight"], dpi),
                "list-box": self.px(self.controls["列表框1"]["fontHeight"], dpi),
                "push-button": window_font, "label": window_font,
                "transparent-label": window_font}

    def test_glyphs(self, dpi=None):
        """Every caption, tab and list item has all its characters in the font that its
        control really draws with (read inside the program's process); that font is of the
        definition's height at the DPI, and every caption of a button or label fits its
        control's width."""
        dpi = self.dpi if dpi is None else dpi
        self.f.section = f"glyphs at {dpi} DPI"
        rows = self.driver.ask("glyphs")
        if not self.f.check(rows and rows[0][0] == "glyphs", f"the glyph probe ran: {rows[:1]}"):
            return
        heights = self.font_heights(dpi)
        faces = {}
        checked = 0
        widest = 0.0
        for row in rows[1:]:
            _, name, face, missing, text, asked, extent, room = row[:8]
            faces.setdefault(face, []).append(name)
            checked += 1
            self.f.check(missing == "", f"{name} ({face}): no glyph for {missing!r} of {text!r}")
            kind = self.controls[name.split(" ")[0]]["kind"]
            self.f.check(int(asked) == -heights[kind],
                         f"{name}: its font asks for height {asked}, not {-heights[kind]}")
            if kind in ("push-button", "label", "transparent-label"):
                widest = max(widest, int(extent) / max(1, int(room)))
                self.f.check(int(extent) <= int(room),
                             f"{name}: {text!r} is {extent} pixels wide in {face}, its control "
                             f"{room}")
        print(f"  {checked} texts checked; faces used: "
              + "; ".join(f"{face} ({len(names)})" for face, names in faces.items())
              + f"; the widest caption fills {widest:.0%} of its control")
        self.f.check(checked >= 240, f"the probe saw the captions of every control ({checked})")

    def test_dpi_change(self):
        """Told of a move to a monitor of another DPI, the window lays itself out for it and
        makes its fonts at the new height; told of the move back, it is as it was."""
        other = 144 if self.dpi == 96 else 96
        self.f.section = f"DPI change {self.dpi} -> {other}"
        before = self.driver.ask("controls")
        for dpi in (other, self.dpi):
            answer = self.driver.ask(f"dpi-change {self.dpi if dpi == other else other} {dpi}")
            if not self.f.check(answer[0][0] == "changed", f"the change to {dpi}: {answer}"):
                return
            row = self.driver.ask("window")[0]
            size = [int(v) for v in row[4:6]]
            expected = [self.px(self.layout["window"][k], dpi) for k in ("width", "height")]
            self.f.check(self.near(size, expected), f"at {dpi} DPI the window is {size}, "
                                                    f"expected {expected}")
            if dpi == other:
                self.f.section = f"DPI change {self.dpi} -> {other}"
                self.check_controls(other)
                list_font = self.px(self.controls["列表框1"]["fontHeight"], other)
                height = self.list_items()[3]
                self.f.check(list_font <= height <= 2 * list_font,
                             f"the list's rows are {height} pixels high, for its {list_font}-pixel "
                             "font")
                self.screenshot(f"changed-to-{other}dpi.png")
                self.test_glyphs(other)
        self.f.section = f"DPI change {other} -> {self.dpi}"
        self.f.check(self.driver.ask("controls") == before,
                     "back at the first DPI every control is where it was")

    def test_click(self):
        """A click at the centre of a sound button, wherever the DPI puts it, plays its sound;
        the page's pause button silences it."""
        self.f.section = f"click at {self.dpi} DPI"
        if not self.sound or not self.f.check(self.show_page(2), "page 2 is shown by its tab"):
            return
        buttons = [c for c in self.page_controls(2) if c.get("file")]
        button = buttons[len(buttons) // 2]
        self.click(button["name"])
        level = wait_for_sound()
        self.f.check(level > SOUND_LEVEL, f"{button['name']} sounds ({level:.0f})")
        self.click([c for c in self.page_controls(2) if c["text"] == "暂停"][0]["name"])
        level = wait_for_silence()
        self.f.check(level < SILENCE_LEVEL, f"its page's pause silences it ({level:.0f})")

    # --- the command line ----------------------------------------------------------------------

    def command(self, *args):
        """Starts the program with `args` as a second start does; its exit status, standard
        output and error output."""
        run = subprocess.run([self.args.wine, "C:\\Vornel 音效板\\vornel-soundboard.exe", *args],
                             cwd=self.program_dir, capture_output=True, timeout=120)
        return (run.returncode, run.stdout.decode("utf-8", "replace"),
                run.stderr.decode("utf-8", "replace"))

    def test_command_line(self):
        """Each action of a second start on the running program, through the pipe: --play
        (its sound told by its tone's frequency), --stop, --volume (the slider's place and the
        level), --play-list (the row selected and played, a row the list does not show
        refused); bad arguments refused; a start without arguments bringing the covered or
        minimised window to the front without a second one."""
        self.f.section = "command line"
        for args, expected in ((["--play", "6/1"], "there is no sound page 6"),
                               (["--play-list", "0"], "a number from 1"),
                               (["--volume", "101"], "a number from 0 to 100"),
                               (["--bogus"], "unknown option --bogus"),
                               (["--stop", "--stop"], "one action at a time")):
            status, out, err = self.command(*args)
            self.f.check(status == 2 and expected in err and "--help" in err and not out,
                         f"{' '.join(args)}: status {status}, errors {err!r}")
        status, out, err = self.command("--help")
        self.f.check(status == 0 and "--play PAGE/N" in out, f"--help: {status}, {out!r}")

        # --volume moves the slider as a drag there would, and the player with it.
        status, out, err = self.command("--volume", "80")
        self.f.check(status == 0 and not out + err, f"--volume 80: {status}, {out + err!r}")
        self.f.check(self.slider_position() == 80,
                     f"--volume 80 puts the slider at 80 ({self.slider_position()})")
        if self.sound:
            # The 15th button of page 2 gets a tone of its own.
            button = [c for c in self.page_controls(2) if c.get("file")][14]
            target = os.path.join(self.sound_dir, button["file"])
            os.remove(target)  # a link to the common tone: replaced, not changed
            wav = os.path.join(self.args.work, "cmd-tone.wav")
            make_tone(wav, frequency=700)
            subprocess.run(["lame", "--quiet", "-b", "64", wav, target], check=True)
            # Another button first, so that the tone heard is the command's.
            self.show_page(1)
            self.click([c for c in self.page_controls(1) if c.get("file")][0]["name"])
            wait_for_sound()
            status, out, err = self.command("--play", "2/15")
            lower, frequency = wait_for_tone(700, [440])
            self.f.check(status == 0 and not out + err, f"--play 2/15: {status}, {out + err!r}")
            self.f.check(lower > SOUND_LEVEL and frequency == 700,
                         f"--play 2/15 plays its sound, not the one playing "
                         f"(level {lower:.0f}, strongest {frequency} Hz of 700 and 440)")
            self.command("--volume", "100")
            self.command("--play", "2/15")
            full, frequency = wait_for_tone(700, [440])
            print(f"  --play 2/15 at --volume 80: {lower:.0f}, at --volume 100: {full:.0f}")
            self.f.check(lower < 0.5 * full, f"--volume 80 plays lower ({lower:.0f} / {full:.0f})")
            status, out, err = self.command("--stop")
            self.f.check(status == 0 and wait_for_silence() < SILENCE_LEVEL,
                         f"--stop silences it ({status}, {out + err!r})")
        else:
            self.command("--volume", "100")
        self.f.check(self.slider_position() == 100, "--volume 100 puts the slider back")

        # --play-list: a row the list shows, selected and played; one it does not, refused.
        if self.f.check(self.show_page(6), "page 6 is shown by its tab"):
            open(self.music_ini, "wb").write(
                f"[音乐]\r\n鼓掌.mp3={self.other_win}\r\nb.wav={self.added_win}\r\n".encode(GBK))
            self.click("按钮9")  # a delete with nothing selected fills the list
            items = self.list_items_once(lambda items: items == ["鼓掌.mp3", "b.wav"])[2]
            self.f.check(items == ["鼓掌.mp3", "b.wav"], f"the list to play from: {items}")
            status, out, err = self.command("--play-list", "2")
            self.f.check(status == 0 and self.list_items()[1] == 1,
                         f"--play-list 2 selects the second row ({status}, {out + err!r})")
            if self.sound:
                self.f.check(wait_for_sound() > SOUND_LEVEL, "--play-list 2 plays it")
                self.command("--stop")
                wait_for_silence()
            status, out, err = self.command("--play-list", "3")
            self.f.check(status == 1 and "shows the rows 1 to 2" in err,
                         f"--play-list 3 of two rows is refused: {status}, {err!r}")

        # A start without arguments: the window comes to the front, and no second one opens.
        notepad = subprocess.Popen([self.args.wine, "notepad"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            for _ in range(100):
                if self.driver.ask("foreground")[0][1] == "0":
                    break
                time.sleep(0.1)
            self.f.check(self.driver.ask("foreground")[0][1] == "0",
                         "another program's window takes the foreground")
            for what in ("covered", "minimised"):
                if what == "minimised":
                    self.driver.ask("minimize")
                    self.f.check(self.driver.ask("foreground")[0][2] == "1", "the window minimises")
                status, out, err = self.command()
                answer = self.driver.ask("foreground")[0]
                for _ in range(50):
                    if answer[1:3] == ["1", "0"]:
                        break
                    time.sleep(0.1)
                    answer = self.driver.ask("foreground")[0]
                self.f.check(status == 0 and not out + err,
                             f"{what}: the second start ends at once ({status}, {out + err!r})")
                self.f.check(answer[1:] == ["1", "0", "1", "1"],
                             f"{what}: the window is in front, shown, and alone: {answer}")
        finally:
            notepad.kill()
            notepad.wait()

    def test_command_line_not_running(self):
        self.f.section = "command line, no copy running"
        for args in (["--stop"], ["--play", "1/1"], ["--volume", "50"]):
            status, out, err = self.command(*args)
            self.f.check(status == 1 and "vornel-soundboard is not running" in err,
                         f"{' '.join(args)} with no copy running: {status}, {err!r}")

    # --- keys from anywhere -------------------------------------------------------------------

    def sound_button(self, page, number):
        """The control of the number-th sound button of the page (from 1, in the definition's
        order, as settings.ini and the command line count them)."""
        return [c for c in self.page_controls(page) if c.get("file")][number - 1]

    def give_tone(self, button, frequency, seconds):
        """Replaces the button's sound (a link to the common tone) with a tone of its own."""
        target = os.path.join(self.sound_dir, button["file"])
        if os.path.exists(target):
            os.remove(target)
        wav = os.path.join(self.args.work, f"tone-{frequency}.wav")
        make_tone(wav, seconds=seconds, frequency=frequency)
        subprocess.run(["lame", "--quiet", "-b", "64", wav, target], check=True)

    def settings_rows(self, done=lambda rows: True, seconds=15):
        """The rows of the settings dialog's hotkey list (page, button, keys, state, command),
        once done(rows) holds or after `seconds`; the dialog must be open."""
        deadline = time.monotonic() + seconds
        while True:
            answer = self.driver.ask("settings-rows")
            rows = [r[1:] for r in answer[1:] if r[0] == "row"]
            if answer[0][0] != "settings":
                rows = None
            if (rows is not None and done(rows)) or time.monotonic() > deadline:
                return rows
            time.sleep(0.2)

    def keys_of(self, rows, caption):
        return [r for r in (rows or []) if r[1] == caption]

    def focus_elsewhere(self):
        """Another program's window (notepad) takes the foreground; the process."""
        notepad = subprocess.Popen([self.args.wine, "notepad"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        for _ in range(100):
            if self.driver.ask("foreground")[0][1] == "0":
                break
            time.sleep(0.1)
        self.f.check(self.driver.ask("foreground")[0][1] == "0",
                     "another program's window takes the foreground")
        time.sleep(0.5)  # Wine's X11 driver takes the keyboard's state from X after a change
        return notepad

    def sound_ready(self):
        """Waits until the freshly started program's sound output plays (a long sound through
        the command line, then stopped), so that a short sound played next is not cut by the
        output's start."""
        self.command("--play", "2/1")
        self.f.check(wait_for_sound() > SOUND_LEVEL, "the program sounds (--play 2/1)")
        self.command("--stop")
        wait_for_silence()

    # Virtual-key codes of the keys the checks press.
    VK_CONTROL, VK_MENU, VK_NUMPAD0, VK_NUMPAD7, VK_K = 0x11, 0x12, 0x60, 0x67, 0x4B

    def test_hotkeys(self):
        """Keys of settings.ini, read at start: a key run while another program has the focus
        plays its button's sound (told by its tone); held down it plays once; it works with the
        window minimised; the stop key silences; a combination that another program registered
        first is shown taken; after a restart the keys are there again."""
        self.f.section = "hotkeys"
        ctrl_alt = f"{self.VK_CONTROL},{self.VK_MENU}"
        target = self.sound_button(2, 3)
        other = self.sound_button(1, 2)
        if self.sound:
            self.give_tone(target, 900, 0.3)
        self.stop()
        settings = os.path.join(self.program_dir, "settings.ini")
        with open(settings, "w", encoding="utf-8") as f:
            f.write("[hotkeys]\n2/3=Ctrl+Alt+Num7\n1/2 = ctrl+alt+k\nstop=Ctrl+Alt+Num0\n")
        # Another program holds Ctrl+Alt+K before ours starts.
        helper = Driver(self.args.wine, self.args.driver)
        notepad = None
        try:
            held = helper.ask(f"hold-hotkey 3 {self.VK_K}")[0][0]
            self.f.check(held == "held", f"the helper holds Ctrl+Alt+K ({held})")
            self.start()
            self.f.check(self.driver.ask("settings-open")[0][0] == "opened",
                         "the system menu's item opens the settings dialog")
            rows = self.settings_rows(lambda rows: len(rows) >= 3)
            print(f"  rows: {rows}")
            page2 = self.layout["pages"][1]["caption"]
            page1 = self.layout["pages"][0]["caption"]
            mine = self.keys_of(rows, target["text"])
            self.f.check(mine == [[page2, target["text"], "Ctrl+Alt+Num7", "有效",
                                   "vornel-soundboard --play 2/3"]],
                         f"the key of 2/3 is listed and active: {mine}")
            taken = self.keys_of(rows, other["text"])
            self.f.check(len(taken) == 1 and taken[0][0] == page1 and taken[0][2] == "Ctrl+Alt+K"
                         and taken[0][3].startswith("已被占用："),
                         f"the key the helper holds is shown taken, with the reason: {taken}")
            self.f.check(bool(rows) and rows[0][2:4] == ["Ctrl+Alt+Num0", "有效"],
                         f"the stop key comes first: {rows[:1]}")
            self.driver.ask("dialog-close SysTabControl32")
            if not self.sound:
                return
            self.sound_ready()
            notepad = self.focus_elsewhere()
            keys = f"{ctrl_alt},{self.VK_NUMPAD7}"
            self.driver.ask(f"press {keys}")
            level, frequency = wait_for_tone(900, [440])
            self.f.check(level > SOUND_LEVEL and frequency == 900,
                         f"Ctrl+Alt+Num7 plays 2/3 while notepad has the focus "
                         f"(level {level:.0f}, strongest {frequency} Hz)")
            self.f.check(self.driver.ask("foreground")[0][1] == "0",
                         "the key leaves the focus where it was")
            wait_for_silence()
            # Held down with its auto-repeat for six seconds: one press, one short sound, then
            # silence while the key is still held.
            hold = 6.0
            started = time.monotonic()
            self.driver.ask(f"hold {keys} {int(hold * 1000)}")
            level, frequency = wait_for_tone(900, [440], timeout=3.0)
            self.f.check(level > SOUND_LEVEL and frequency == 900,
                         f"the held key plays 2/3 ({level:.0f}, {frequency} Hz)")
            time.sleep(0.4)
            level = record(1.0)
            still_held = time.monotonic() - started < hold - 0.1
            print(f"  while held, after the sound: {level:.0f}")
            self.f.check(still_held, "the hold lasted through the recording")
            self.f.check(level < SILENCE_LEVEL,
                         f"holding the key does not play it again ({level:.0f})")
            time.sleep(max(0.0, hold + 0.5 - (time.monotonic() - started)))
            # Let go, the key plays again; also with the window minimised.
            self.driver.ask("minimize")
            self.f.check(self.driver.ask("foreground")[0][2] == "1", "the window minimises")
            self.driver.ask(f"press {keys}")
            level, frequency = wait_for_tone(900, [440])
            self.f.check(level > SOUND_LEVEL and frequency == 900,
                         f"after the release, and minimised, the key plays 2/3 again "
                         f"({level:.0f}, {frequency} Hz)")
            # The stop key does what the pause buttons do.
            self.command("--play", "2/1")
            self.f.check(wait_for_sound() > SOUND_LEVEL, "--play 2/1 sounds")
            self.driver.ask(f"press {ctrl_alt},{self.VK_NUMPAD0}")
            self.f.check(wait_for_silence() < SILENCE_LEVEL, "Ctrl+Alt+Num0 stops it")
        finally:
            if notepad:
                notepad.kill()
                notepad.wait()
            # A restart reads the keys again; Ctrl+Alt+K is free now.
            helper.close()
            self.stop()
            self.start()
        self.f.check(self.driver.ask("settings-open")[0][0] == "opened",
                     "the settings dialog opens after the restart")
        rows = self.settings_rows(lambda rows: len(self.keys_of(rows, other["text"])) == 1
                                  and self.keys_of(rows, other["text"])[0][3] == "有效")
        self.f.check([r[2:4] for r in self.keys_of(rows, target["text"])]
                     == [["Ctrl+Alt+Num7", "有效"]],
                     f"after a restart 2/3 has its key: {rows}")
        self.f.check([r[2:4] for r in self.keys_of(rows, other["text"])]
                     == [["Ctrl+Alt+K", "有效"]],
                     f"after a restart Ctrl+Alt+K, let go by the helper, is ours: {rows}")
        self.driver.ask("dialog-close SysTabControl32")
        if self.sound:
            self.sound_ready()
            self.driver.ask(f"press {ctrl_alt},{self.VK_NUMPAD7}")
            level, frequency = wait_for_tone(900, [440])
            self.f.check(level > SOUND_LEVEL and frequency == 900,
                         f"after a restart the key plays 2/3 ({level:.0f}, {frequency} Hz)")

    def right_click(self, name):
        x, y = centre(self.screen(name))
        xdo("mousemove", x, y)
        time.sleep(0.05)
        xdo("click", 3)
        answer = self.driver.ask("menu")[0]
        return [int(v) for v in answer[1:5]] if answer[0] == "menu" else None

    def close_menu(self):
        self.driver.ask("press 27")
        return self.driver.ask("menu-gone")[0][1] == "1"

    def test_settings_dialog(self):
        """The menus of a right-click: a sound button's assigns a key through the capture
        dialog (a refused key told with its reason), and has a clear item once it has one; the
        banner's opens the settings dialog, whose list shows the key, whose button sets the stop
        key; a key of another button moves after a yes; settings.ini holds the keys."""
        self.f.section = "settings dialog"
        if not self.f.check(self.show_page(1), "page 1 is shown by its tab"):
            return
        first, second = self.sound_button(1, 5), self.sound_button(1, 6)
        settings = os.path.join(self.program_dir, "settings.ini")
        # A start without settings.ini: no keys.
        self.stop()
        if os.path.exists(settings):
            os.remove(settings)
        self.start()
        self.show_page(1)
        ctrl_alt = f"{self.VK_CONTROL},{self.VK_MENU}"
        # A button without a key: one item.
        plain = self.right_click(first["name"])
        self.f.check(plain is not None, f"a right-click on {first['name']} opens a menu")
        self.f.check(self.close_menu(), "Esc closes the menu")
        self.click("标签1")  # does nothing: the window keeps the focus
        # Its first item opens the capture dialog.
        self.right_click(first["name"])
        self.driver.ask("press 40")  # Down
        self.driver.ask("press 13")  # Enter
        capture = self.driver.ask("capture")[0]
        self.f.check(capture[0] == "capture" and capture[1] == "设置快捷键",
                     f"the menu's first item opens the capture dialog: {capture}")
        self.driver.ask("press 123")  # F12
        capture = self.driver.ask("capture")[0]
        self.f.check(capture[0] == "capture" and capture[2] == "F12" and "F12" in capture[3],
                     f"F12 is refused with the reason, the dialog stays: {capture}")
        self.driver.ask(f"press {ctrl_alt},{self.VK_NUMPAD0 + 5}")
        self.f.check(self.driver.ask("capture-gone")[0][1] == "1",
                     "Ctrl+Alt+Num5 is taken and the dialog closes")
        # Now the menu has the clear item too: it is higher.
        keyed = self.right_click(first["name"])
        self.f.check(plain is not None and keyed is not None and keyed[3] > plain[3],
                     f"with a key the menu has one more item: {plain} -> {keyed}")
        self.close_menu()
        # The banner's menu opens the settings dialog.
        menu = self.right_click("图片框2")
        self.f.check(menu is not None, "a right-click on the banner opens a menu")
        self.driver.ask("press 40")
        self.driver.ask("press 13")
        page1 = self.layout["pages"][0]["caption"]
        expected = [page1, first["text"], "Ctrl+Alt+Num5", "有效", "vornel-soundboard --play 1/5"]
        rows = self.settings_rows(lambda rows: expected in rows)
        print(f"  rows: {rows}")
        self.f.check(rows is not None, "the banner's menu item opens the settings dialog")
        self.f.check(rows is not None and expected in rows, f"the list shows the key: {rows}")
        self.f.check(rows is not None and rows[0][2:4] == ["", "未设置"],
                     f"the stop action comes first, without a key: {rows[:1]}")
        os.makedirs(self.args.screenshots, exist_ok=True)
        subprocess.run(["import", "-window", "root",
                        os.path.join(self.args.screenshots, f"settings-dialog-{self.dpi}dpi.png")],
                       check=True)
        # The page's button sets the stop key.
        self.driver.ask("settings-click 1023")
        self.f.check(self.driver.ask("capture")[0][0] == "capture",
                     "设置停止键… opens the capture dialog")
        self.driver.ask(f"press {ctrl_alt},{self.VK_NUMPAD0 + 9}")
        rows = self.settings_rows(lambda rows: rows[0][2] == "Ctrl+Alt+Num9", seconds=5)
        self.f.check(rows is not None and rows[0][2:4] == ["Ctrl+Alt+Num9", "有效"],
                     f"the stop key is set and listed: {rows[:1] if rows else rows}")
        self.driver.ask("dialog-close SysTabControl32")
        # The key of 1/5 given to 1/6: a yes moves it.
        self.right_click(second["name"])
        self.driver.ask("press 40")
        self.driver.ask("press 13")
        self.f.check(self.driver.ask("capture")[0][0] == "capture",
                     f"the capture dialog opens for {second['name']}")
        self.driver.ask(f"press {ctrl_alt},{self.VK_NUMPAD0 + 5}")
        question = self.driver.ask("question yes")[0]
        self.f.check(question[0] == "question" and "Ctrl+Alt+Num5" in question[1]
                     and first["text"] in question[1] and second["text"] in question[1],
                     f"a key of another button is moved only after a question: {question}")
        self.driver.ask("settings-open")
        rows = self.settings_rows(lambda rows: len(self.keys_of(rows, second["text"])) == 1)
        self.f.check([r[2] for r in self.keys_of(rows, second["text"])] == ["Ctrl+Alt+Num5"]
                     and not self.keys_of(rows, first["text"]),
                     f"after the yes the key is 1/6's and 1/5 has none: {rows}")
        self.driver.ask("dialog-close SysTabControl32")
        stored = ""
        for _ in range(50):
            stored = open(settings, encoding="utf-8").read() if os.path.exists(settings) else ""
            if "1/6=Ctrl+Alt+Num5" in stored and "stop=Ctrl+Alt+Num9" in stored:
                break
            time.sleep(0.1)
        self.f.check("1/6=Ctrl+Alt+Num5" in stored and "stop=Ctrl+Alt+Num9" in stored
                     and "1/5=" not in stored, f"settings.ini holds the keys: {stored!r}")
        # Clear through the button's menu (its second item).
        self.right_click(second["name"])
        self.driver.ask("press 40")
        self.driver.ask("press 40")
        self.driver.ask("press 13")
        self.driver.ask("menu-gone")
        again = self.right_click(second["name"])
        self.close_menu()
        self.f.check(again is not None and plain is not None and again[3] == plain[3],
                     f"after 清除快捷键 the button's menu has one item again: {again}")
        for _ in range(50):
            stored = open(settings, encoding="utf-8").read()
            if "1/6=" not in stored:
                break
            time.sleep(0.1)
        self.f.check("1/6=" not in stored and "stop=Ctrl+Alt+Num9" in stored,
                     f"the cleared key leaves settings.ini: {stored!r}")

    def room_page(self, done=lambda room: True, seconds=10):
        """The settings dialog's room page, once done(page) holds or after `seconds`; the
        dialog must be open on that page."""
        deadline = time.monotonic() + seconds
        while True:
            a = self.driver.ask("settings-room")[0]
            room = None
            if a[0] == "room" and len(a) >= 9:
                room = {"play": a[1] == "1", "outputs": a[2].split("|") if a[2] else [],
                        "output": int(a[3]), "mix": a[4] == "1",
                        "microphones": a[5].split("|") if a[5] else [], "microphone": int(a[6]),
                        "level": int(a[7]), "state": a[8]}
            if (room is not None and done(room)) or time.monotonic() > deadline:
                return room
            time.sleep(0.2)

    def both_sinks(self, play, seconds=1.5):
        """The levels of the default device and of the room device over `seconds` from `play`
        (a function that starts the sound), with the seconds each recording holds from then on.
        Both recordings are flowing before the play: a recording that starts late (a busy
        machine) would otherwise miss a short sound, and read as silence."""
        monitors = (SINK_MONITOR, "sbroom.monitor")
        recs = [start_recording(m) for m in monitors]
        data = [bytearray() for _ in monitors]
        lock = threading.Lock()

        def drain(i):
            while chunk := recs[i].stdout.read1(4096):
                with lock:
                    data[i] += chunk
        threads = [threading.Thread(target=drain, args=(i,)) for i in range(len(monitors))]
        for t in threads:
            t.start()
        end = time.monotonic() + 10
        while time.monotonic() < end:
            with lock:
                if all(len(d) >= 2205 for d in data):  # 50 ms each
                    break
            time.sleep(0.02)
        with lock:
            start = [len(d) // 2 * 2 for d in data]
        play()
        time.sleep(seconds)
        for r in recs:
            r.terminate()
        for t in threads:
            t.join()
        for r in recs:
            r.wait()
        heard = [samples_of(d[at:]) for d, at in zip(data, start)]
        (speakers, speakers_s), (room, room_s) = [(rms(h), len(h) / 22050) for h in heard]
        return speakers, room, f"recorded {speakers_s:.2f} s and {room_s:.2f} s"

    def test_room(self):
        """The room page: off at first; with a second device (a second null sink) picked as
        the room output a sound plays on the default device and on the room device, and
        settings.ini keeps the choice by id and name; a room device that goes away is told on
        the page while the speakers play on, and is taken again once it is back."""
        self.f.section = "room"
        if not self.sound:
            return
        settings = os.path.join(self.program_dir, "settings.ini")
        load = ["pactl", "load-module", "module-null-sink", "sink_name=sbroom", "rate=44100",
                "channels=2", "sink_properties=device.description=SbRoom"]
        module = subprocess.run(load, check=True, capture_output=True, text=True).stdout.strip()
        self.stop()
        if os.path.exists(settings):
            os.remove(settings)
        self.start()  # the program finds the devices the system has
        self.driver.ask("settings-open")
        self.driver.ask("settings-tab 1")
        room = self.room_page(lambda r: "SbRoom" in r["outputs"])
        print(f"  page: {room}")
        if not self.f.check(room is not None and "SbRoom" in room["outputs"],
                            f"the page offers the second device: {room}"):
            return
        self.f.check(not room["play"] and room["state"] == "未开启" and room["level"] == 99,
                     f"everything is off at first: {room}")
        self.driver.ask(f"settings-click {self.ROOM_PLAY}")
        room = self.room_page(lambda r: r["play"] and r["state"] == "请选择房间输出设备")
        self.f.check(room is not None and room["state"] == "请选择房间输出设备",
                     f"turned on without a device, the page asks for one: {room}")
        self.driver.ask(f"settings-pick {self.ROOM_OUTPUT} SbRoom")
        room = self.room_page(lambda r: r["state"] == "已连接")
        self.f.check(room is not None and room["state"] == "已连接",
                     f"with SbRoom picked the room is connected: {room}")
        self.driver.ask("dialog-close SysTabControl32")
        stored = ""
        for _ in range(50):
            stored = open(settings, encoding="utf-8").read() if os.path.exists(settings) else ""
            if "[room]" in stored and "SbRoom" in stored:
                break
            time.sleep(0.1)
        self.f.check("[room]" in stored and "SbRoom" in stored,
                     f"settings.ini keeps the room output: {stored!r}")
        # The first sound after the device is picked was twice not heard in the room in the
        # full test run, when the recordings still started after the play (it never failed when
        # run alone, nor under load since); until that is understood, up to three plays are
        # made, and the run says so, with what the page showed and how much each recording
        # holds, when the first one was not heard.
        heard = []
        for attempt in range(3):
            if attempt > 0:
                self.command("--stop")
                time.sleep(1)
            heard.append(self.both_sinks(lambda: self.command("--play", "2/1")))
            if heard[-1][1] > SOUND_LEVEL:
                break
            self.driver.ask("settings-open")
            self.driver.ask("settings-tab 1")
            print(f"  NOTE play {attempt + 1} not heard in the room {heard[-1]}; "
                  f"page: {self.room_page(seconds=0)}; settings.ini: {stored!r}", flush=True)
            self.driver.ask("dialog-close SysTabControl32")
        print(f"  plays: {heard}", flush=True)
        speakers, in_room, _ = heard[-1]
        self.f.check(speakers > SOUND_LEVEL and in_room > SOUND_LEVEL,
                     f"a sound plays on both devices: speakers {speakers:.0f}, room {in_room:.0f} "
                     f"(plays: {heard})")
        self.command("--stop")
        # The room device goes away: told, and the speakers play on.
        subprocess.run(["pactl", "unload-module", module], check=True)
        self.command("--play", "2/1")
        speakers = wait_for_sound()
        self.f.check(speakers > SOUND_LEVEL, f"with the room device gone the speakers play on ({speakers:.0f})")
        self.driver.ask("settings-open")
        self.driver.ask("settings-tab 1")
        # Wine keeps listing a device its sound server no longer has: there it is one that does
        # not open, where Windows would list it no more.
        gone = ("房间输出设备不在", "房间输出设备无法打开")
        room = self.room_page(lambda r: r["state"].startswith(gone), seconds=15)
        self.f.check(room is not None and room["state"].startswith(gone)
                     and room["outputs"][room["output"]].startswith("SbRoom"),
                     f"the page tells that the room device is gone, and keeps it chosen: {room}")
        self.command("--stop")
        # Back: taken again with the next sound.
        module = subprocess.run(load, check=True, capture_output=True, text=True).stdout.strip()
        room = self.room_page(lambda r: "SbRoom" in r["outputs"], seconds=15)
        self.driver.ask("dialog-close SysTabControl32")
        heard = 0.0
        for _ in range(10):
            heard = self.both_sinks(lambda: self.command("--play", "2/1"))[1]
            self.command("--stop")
            if heard > SOUND_LEVEL:
                break
            time.sleep(1)
        self.f.check(heard > SOUND_LEVEL, f"the room device is taken again once back ({heard:.0f})")
        subprocess.run(["pactl", "unload-module", module], check=False)
        # Off again: the next start plays to the speakers alone, as before.
        self.driver.ask("settings-open")
        self.driver.ask("settings-tab 1")
        self.driver.ask(f"settings-click {self.ROOM_PLAY}")
        self.room_page(lambda r: not r["play"])
        self.driver.ask("dialog-close SysTabControl32")

    ROOM_PLAY, ROOM_OUTPUT = 1031, 1033

    # --- run ---------------------------------------------------------------------------------

    # --- the Windows decoders against the Linux ones ----------------------------------------

    def test_decoders(self):
        """Decodes every MP3 and WAV fixture with the Windows decoders of this build and with
        the Linux ones, and compares the PCM: the same format, the length within one MP3 frame
        (the decoders may differ in the encoder delay and padding they drop) and a small RMS
        difference once the two are aligned."""
        self.f.section = "decoders"
        fixtures = sorted(glob.glob(os.path.join(self.args.fixtures, "*.mp3")) +
                          glob.glob(os.path.join(self.args.fixtures, "*.wav")))
        if not self.f.check(len(fixtures) >= 8, f"fixtures found: {fixtures}"):
            return
        out = os.path.join(self.args.work, f"pcm-{self.args.label}")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        win_paths = ["Z:" + f.replace("/", "\\") for f in fixtures]
        run = subprocess.run([self.args.wine, self.args.audio_check, "--dump",
                              "Z:" + out.replace("/", "\\"), *win_paths],
                             capture_output=True, text=True, errors="replace", timeout=600)
        print("  " + run.stdout.strip().replace("\n", "\n  "))
        self.f.check(run.returncode == 0, f"the Windows decoder check opens every fixture "
                                          f"({run.returncode})")
        for fixture in fixtures:
            name = os.path.basename(fixture)
            ref = subprocess.run([self.args.linux_decode, fixture,
                                  os.path.join(out, name + ".linux.f32")],
                                 capture_output=True, text=True)
            win_info = os.path.join(out, name + ".txt")
            if not self.f.check(ref.returncode == 0, f"{name}: the Linux decoder reads it"):
                continue
            if not self.f.check(os.path.exists(win_info), f"{name}: the Windows decoder reads it"):
                continue
            rate, channels = (int(v) for v in ref.stdout.split()[:2])
            win_rate, win_channels = (int(v) for v in open(win_info).read().split()[:2])
            if not self.f.check((win_rate, win_channels) == (rate, channels),
                                f"{name}: format {win_rate} Hz {win_channels} ch, Linux {rate} Hz "
                                f"{channels} ch"):
                continue
            a = read_f32(os.path.join(out, name + ".linux.f32"), channels)
            b = read_f32(os.path.join(out, name + ".f32"), channels)
            frame = 1152 if rate >= 32000 else 576  # samples of one MP3 frame
            shift, rms, peak = compare_pcm(a, b, frame)
            print(f"  {name}: {rate} Hz {channels} ch, Linux {len(a)} frames, Windows {len(b)}, "
                  f"offset {shift}, RMS difference {rms:.4f} (signal {peak:.3f})")
            self.f.check(abs(len(a) - len(b)) <= frame,
                         f"{name}: lengths {len(a)} and {len(b)} differ by more than one frame")
            self.f.check(len(a) > 0 and rms < 0.02,
                         f"{name}: RMS difference {rms:.4f} after aligning by {shift}")

    # --- run ---------------------------------------------------------------------------------

    def run(self):
        print(f"=== the {self.args.label} build at {self.dpi} DPI: {self.args.program}",
              flush=True)
        checks = self.args.checks.split(",")
        if not self.args.sound:
            print("The sound checks are not part of this build: the tree had no Windows media "
                  "player when it was configured.")
        if "program-file" in checks:
            self.test_program_file()
        if "services" in checks:
            self.test_services()
        if "decoders" in checks and self.args.sound:
            self.test_decoders()
        if "player-contract" in checks and self.args.sound:
            self.test_player_contract()
        window_tests = [t for t in (self.test_layout, self.test_pictures, self.test_pin,
                                    self.test_tab_key, self.test_links, self.test_sound_pages,
                                    self.test_click, self.test_volume, self.test_custom_list,
                                    self.test_command_line, self.test_glyphs,
                                    self.test_dpi_change, self.bench_refill,
                                    self.test_hotkeys, self.test_settings_dialog, self.test_room)
                        if t.__name__.split("_", 1)[1].replace("_", "-") in checks]
        if window_tests:
            self.install()
            self.start()
            try:
                for test in window_tests:
                    print(f"== {test.__name__}", flush=True)
                    started = time.monotonic()
                    try:
                        test()
                    except Exception as e:  # noqa: BLE001 - report and go on with the next test
                        self.f.check(False, f"{test.__name__} stopped: {e!r}")
                    print(f"   ({time.monotonic() - started:.1f} s)")
            finally:
                self.stop()
            if "command-line" in checks:
                print("== test_command_line_not_running", flush=True)
                self.test_command_line_not_running()
        for what, value in self.measures.items():
            print(f"measured ({self.args.label}, {self.dpi} DPI): {what}: {value}")
        if self.f.items:
            print(f"{len(self.f.items)} check(s) of the {self.args.label} build at {self.dpi} DPI "
                  "failed:")
            for item in self.f.items:
                print(f"  {item}")
            return 1
        print(f"all wine checks of the {self.args.label} build at {self.dpi} DPI passed")
        return 0


def rmse(a, b):
    """The normalised RMS difference of two images of one size (1.0 when they cannot be
    compared)."""
    compared = subprocess.run(["compare", "-metric", "RMSE", a, b, "null:"],
                              capture_output=True, text=True)
    match = re.search(r"\(([0-9.e-]+)\)", compared.stderr)
    return float(match.group(1)) if match else 1.0


def read_f32(path, channels):
    """The first channel of raw interleaved 32-bit float PCM."""
    data = array.array("f")
    with open(path, "rb") as f:
        data.frombytes(f.read())
    return data[::channels]


def compare_pcm(a, b, frame):
    """The offset of b against a (within one frame) that matches them best, the RMS of their
    difference there, and the RMS of a."""
    def rms_at(shift):
        start = max(0, -shift)
        end = min(len(a), len(b) - shift)
        if end - start < 1000:
            return 1.0
        step = 1 if end - start < 50000 else 4
        total = 0.0
        count = 0
        for i in range(start, end, step):
            d = a[i] - b[i + shift]
            total += d * d
            count += 1
        return math.sqrt(total / count)
    best = min(range(-frame, frame + 1, 8), key=rms_at)
    best = min(range(best - 8, best + 9), key=rms_at)
    level = math.sqrt(sum(x * x for x in a[::4]) / max(1, len(a[::4])))
    return best, rms_at(best), level


ALL_CHECKS = ("program-file,services,decoders,player-contract,layout,pictures,pin,tab-key,links,sound-pages,"
              "click,volume,custom-list,command-line,glyphs,dpi-change,refill,hotkeys,settings-dialog,room")


def main():
    p = argparse.ArgumentParser()
    for option in ("wine", "layout", "work", "program", "driver", "opener", "screenshots", "label"):
        p.add_argument(f"--{option}", required=True)
    for option in ("services-tests", "player-contract-tests", "program32", "package-dir", "audio-check", "linux-decode",
                   "fixtures"):
        p.add_argument(f"--{option}")
    p.add_argument("--checks", default=ALL_CHECKS)
    p.add_argument("--dpi", type=int, default=96,
                   help="the DPI the prefix is set to (LogPixels); the window is expected scaled")
    p.add_argument("--sound", action="store_true",
                   help="the tree has the Windows media player: the sound checks are required")
    return WineTests(p.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
