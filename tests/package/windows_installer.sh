#!/usr/bin/env bash
# The Windows installer, as a person on Windows runs it, under wine on the 32-bit route
# (tools/wine-i686.sh: Wine's 32-bit loader under qemu-i386), in a fresh prefix, with a
# private X server (Xvfb) and sound server (PulseAudio null sink).
#   1. A silent install (/S) over a sound folder that already holds one file of the user's
#      (a 1 kHz tone under a catalogue name): the program, its uninstaller, the Start-menu and
#      desktop shortcuts, the uninstall entry for the user, and every catalogue sound are in
#      place; the user's file is left byte for byte.
#   2. The installed program starts; a click on the button of the user's file plays the tone,
#      a click on the button of a demo sound (light applause) plays a sound with that file's
#      spectrum.
#   3. A silent uninstall removes the program, the uninstaller, the shortcuts and the entry,
#      and keeps music.ini and settings.ini beside the program and the sound folder.
#
# Usage: windows_installer.sh LAYOUT_DUMP
# Environment: SB_WIN32_BUILD (default build/win32), SB_SKIP_BUILD=1 to use it as it is.
# Exit status 77: skipped (the 32-bit route or a tool is missing), said plainly.
set -euo pipefail
. "$(dirname "$0")/../lib/desktop.sh"

root=$(cd "$(dirname "$0")/../.." && pwd)
layout_dump=$1
win32=${SB_WIN32_BUILD:-$root/build/win32}
route=$root/tools/wine-i686.sh
wineserver=/usr/lib/wine/wineserver
name=vornel-soundboard

skip() { echo "SKIPPED: $*"; exit 77; }
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what" >&2; failures=$((failures + 1)); fi
}

[ -x "$route" ] || skip "the 32-bit wine route tools/wine-i686.sh is not in this tree"
for tool in makensis Xvfb pulseaudio pactl parec xdotool sox lame python3 iconv unshare; do
  command -v "$tool" >/dev/null || skip "$tool is missing (tools/install-deps.sh installs it)"
done
[ -x /usr/lib/wine/wine ] || skip "wine32:i386 is missing (tools/install-deps.sh windows installs it)"

if [ "${SB_SKIP_BUILD:-0}" != 1 ]; then
  (cd "$root" && cmake --preset win32 -B "$win32" -DSB_LAYOUT_DUMP="$layout_dump" >/dev/null)
  cmake --build "$win32" -j2 --target installer package-win32
fi
setup=$win32/$name-4.0.0.0-setup.exe
[ -f "$setup" ] || { echo "no installer $setup" >&2; exit 1; }
echo "installer: $setup, $(stat -c %s "$setup") bytes"
zip=$win32/$name-4.0.0.0-win32.zip

# The route keeps qemu in the user's cache; the test's own HOME must not hide it.
export SB_CACHE_DIR=${SB_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vornel-soundboard}
work=$(mktemp -d /tmp/sb-installer.XXXXXX)
pids=()
cleanup() {
  set +e
  "$wineserver" -k >/dev/null 2>&1
  stop_pids
  rm -rf "$work"
}
trap cleanup EXIT
private_session "$work"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
export SB_WINE_QUIET=1
wine() { "$route" wine "$@"; }
settle() { "$wineserver" -w; }  # every Wine process of the prefix has ended

start_xvfb "$work" || exit 1
pids+=("$xvfb_pid")
start_pulse "$work" inst || exit 1
pids+=("$pulse_pid")

# The prefix; Wine draws the window frames (no window manager runs), Chinese glyphs in them.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
  /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
settle
users=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming | grep -v /Public/ | head -1)
profile=${users%/AppData/Roaming}
appdata=$profile/AppData/Roaming
instdir=$profile/AppData/Local/Programs/VornelSoundboard
sounds=$appdata/VornelSoundboard/yinxiao
shortcut="Vornel主持人音效板.lnk"

# The catalogue, and the two buttons used, both on the first page: its first sound button
# (its file is the user's own) and the light applause (a demo sound whose spectrum is unlike
# a tone's or speech's).
"$layout_dump" >"$work/layout.json"
python3 - "$work" <<'EOF'
import json, sys
work = sys.argv[1]
layout = json.load(open(work + "/layout.json", encoding="utf-8"))
files = sorted({c["file"] for c in layout["controls"] if c.get("file")})
open(work + "/catalogue.txt", "w", encoding="utf-8").write("\n".join(files) + "\n")
tab = next(c for c in layout["controls"] if c["kind"] == "tab-control")
def centre(c):
    return c["left"] + tab["left"] + c["width"] // 2, c["top"] + tab["top"] + c["height"] // 2
pick = []
on_page = [c for c in layout["controls"] if c["container"] == 1]
pause = next(c for c in on_page if c["text"] == "暂停")
for sound in (next(c for c in on_page if c.get("file")),
              next(c for c in on_page if c.get("file") == "轻微掌声.mp3")):
    pick.append((1, sound["file"], *centre(sound), *centre(pause)))
with open(work + "/picks.txt", "w", encoding="utf-8") as out:
    for p in pick:
        print(*p, sep="\t", file=out)
# The volume label does nothing when clicked: a click there activates the window.
label = next(c for c in layout["controls"] if c["name"] == "标签1")
x, y = centre(label)
if label["container"] == "window":
    x, y = x - tab["left"], y - tab["top"]
open(work + "/activate.txt", "w").write(f"{x} {y}\n")
EOF
{ IFS=$'\t' read -r _ user_file ux uy upx upy
  IFS=$'\t' read -r _ demo_file dx dy dpx dpy; } <"$work/picks.txt"

# 0. The release zip: the program, the read-me and the demo pack as its yinxiao folder, the
#    Chinese names flagged as UTF-8; the read-me says where the folder goes, in both languages,
#    and names the installer.
python3 - "$zip" "$work/catalogue.txt" <<'EOF' || failures=$((failures + 1))
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
catalogue = open(sys.argv[2], encoding="utf-8").read().split("\n")[:-1]
top = "vornel-soundboard-4.0.0.0/"
names = {i.filename: i for i in z.infolist()}
bad = []
def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    ok or bad.append(what)
check(top + "vornel-soundboard.exe" in names, "the zip holds the program")
sounds = sorted(n[len(top + "yinxiao/"):] for n in names
                if n.startswith(top + "yinxiao/") and not n.endswith("/"))
check(sounds == sorted(catalogue),
      f"the zip's yinxiao folder holds the catalogue's {len(catalogue)} files ({len(sounds)})")
check(all(names[top + "yinxiao/" + f].flag_bits & 0x800 for f in sounds if not f.isascii()),
      "the Chinese file names are flagged as UTF-8")
readme = z.read(top + "README.txt").decode("utf-8-sig")
check(readme.count("%APPDATA%\\VornelSoundboard\\yinxiao\\") >= 2,
      "the read-me says where the yinxiao folder goes, in both languages")
check("安装程序" in readme and "installer" in readme and "setup.exe" in readme,
      "the read-me points to the installer, in both languages")
sys.exit(1 if bad else 0)
EOF

# 1. The silent install, over a sound folder that holds one file of the user's.
mkdir -p "$sounds"
# 22,050 Hz mono: a 44.1 kHz stereo MP3 was not heard at all from the 32-bit program under
# emulation (the demo pack's 44.1 kHz mono is), and the tone comes through with gaps (a 1 kHz
# share of about 0.7 there against 0.9 natively), hence the test's bound of 0.5.
sox -q -n -r 22050 -c 1 -b 16 "$work/tone.wav" synth 20 sine 1000 vol 0.5
lame --quiet -b 64 "$work/tone.wav" "$sounds/$user_file"
sha_before=$(sha256sum <"$sounds/$user_file")
wine "$setup" /S
settle
check "the program is installed in %LOCALAPPDATA%\\Programs\\VornelSoundboard" \
  cmp -s "$win32/bin/$name.exe" "$instdir/$name.exe"
check "its uninstaller is installed" test -f "$instdir/uninstall.exe"
check "the Start-menu shortcut" \
  test -f "$appdata/Microsoft/Windows/Start Menu/Programs/$shortcut"
check "the desktop shortcut" test -f "$profile/Desktop/$shortcut"
key='[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\VornelSoundboard]'
awk -v k="$key" 'index($0, k) == 1 { on = 1; next } /^\[/ { on = 0 } on' "$WINEPREFIX/user.reg" \
  >"$work/entry.txt"
sed 's/^/  entry: /' "$work/entry.txt"
check "the uninstall entry for the user, version 4.0.0.0" grep -q '^"DisplayVersion"="4.0.0.0"' "$work/entry.txt"
check "the entry's uninstall command" grep -q '^"UninstallString"=.*uninstall.exe' "$work/entry.txt"
(cd "$sounds" && ls) | sort >"$work/sounds.txt"
check "the sound folder holds the catalogue's $(wc -l <"$work/catalogue.txt") files" \
  cmp -s "$work/catalogue.txt" "$work/sounds.txt"
check "the user's own $user_file is left byte for byte" \
  test "$(sha256sum <"$sounds/$user_file")" = "$sha_before"

# 2. The installed program: one click on each picked button, heard on the null sink.
wine "$instdir/$name.exe" >"$work/app.log" 2>&1 &
pids+=($!)
window=
for _ in $(seq 600); do
  for id in $(xdotool search --onlyvisible --name '^Vornel' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "$WIDTH" -gt 400 ] && [ "$HEIGHT" -gt 400 ] && { window=$id; break 2; }
  done
  sleep 0.2
done
if [ -n "$window" ]; then
  # Wine draws the frame: equal borders left, right and below, the caption above. The client
  # area is the layout's 520 x 519 at least, so the border is at most (WIDTH - 520) / 2.
  border=$(((WIDTH - 520) / 2))
  cx=$((X + border)) cy=$((Y + HEIGHT - border - 519))
  echo "window $window at $X,$Y, $WIDTH x $HEIGHT; client area from $cx,$cy"
  sleep 3  # the start-up chime ends
  read -r ax ay <"$work/activate.txt"
  xdotool mousemove --sync $((cx + ax)) $((cy + ay)) click 1
  sleep 1
  listen() {  # listen X Y: clicks there while the sink is recorded; prints level and 1 kHz share
    parec -d inst.monitor --raw --format=s16le --rate=22050 --channels=1 --latency-msec=20 \
      >"$work/rec.raw" 2>/dev/null &
    local rec=$!
    sleep 0.3
    xdotool mousemove --sync $((cx + $1)) $((cy + $2)) click 1
    sleep 10  # under emulation the first sound may take seconds to open the output
    kill "$rec"
    wait "$rec" 2>/dev/null || true
    python3 "$(dirname "$0")/tone_share.py" "$work/rec.raw"
  }
  read -r level share peak < <(listen "$ux" "$uy")
  echo "$user_file (the user's own): level $level, 1 kHz share $share, strongest frequency $peak Hz"
  check "a click plays the user's own file (the 1 kHz tone)" \
    python3 -c "import sys; sys.exit(not ($level > 1000 and $share > 0.5 and 980 <= $peak <= 1020))"
  xdotool mousemove --sync $((cx + upx)) $((cy + upy)) click 1
  sleep 1
  read -r level share peak < <(listen "$dx" "$dy")
  read -r corr dist < <(python3 "$(dirname "$0")/heard_like.py" "$work/rec.raw" "$sounds/$demo_file")
  echo "$demo_file (demo pack): level $level, 1 kHz share $share, strongest frequency $peak Hz;" \
    "spectrum against the file's: correlation $corr, $dist dB apart"
  check "a click plays the installed demo sound (its spectrum heard)" \
    python3 -c "import sys; sys.exit(not ($level > 300 and $share < 0.3 and $dist < 4))"
else
  check "the installed program's window appears" false
  cat "$work/app.log" >&2
fi
"$wineserver" -k >/dev/null 2>&1 || true
settle

# 3. The silent uninstall, after an add wrote music.ini beside the program and the settings
#    dialog wrote settings.ini there.
printf '[音乐]\r\nmy own.wav=C:\\my own.wav\r\n' | iconv -f UTF-8 -t GBK >"$instdir/music.ini"
cp "$instdir/music.ini" "$work/music.ini"
printf '; UTF-8\r\n[room]\r\nplay=1\r\noutput_name=虚拟线缆\r\n' >"$instdir/settings.ini"
cp "$instdir/settings.ini" "$work/settings.ini"
wine "$instdir/uninstall.exe" /S
settle  # the uninstaller runs from a copy of itself, which ends last
check "the uninstall removes the program" test ! -e "$instdir/$name.exe"
check "the uninstall removes the uninstaller" test ! -e "$instdir/uninstall.exe"
check "the uninstall removes the Start-menu shortcut" \
  test ! -e "$appdata/Microsoft/Windows/Start Menu/Programs/$shortcut"
check "the uninstall removes the desktop shortcut" test ! -e "$profile/Desktop/$shortcut"
check "the uninstall removes the uninstall entry" \
  sh -c "! grep -q 'Uninstall.*VornelSoundboard' '$WINEPREFIX/user.reg'"
check "the uninstall keeps music.ini byte for byte" cmp -s "$work/music.ini" "$instdir/music.ini"
check "the uninstall keeps settings.ini byte for byte" \
  cmp -s "$work/settings.ini" "$instdir/settings.ini"
(cd "$sounds" && ls) | sort >"$work/sounds-after.txt"
check "the uninstall keeps the sound folder" cmp -s "$work/catalogue.txt" "$work/sounds-after.txt"
check "the user's own $user_file is still byte for byte" \
  test "$(sha256sum <"$sounds/$user_file")" = "$sha_before"

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo PASSED
