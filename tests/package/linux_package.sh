#!/usr/bin/env bash
# The Debian package, as a person on Debian gets it.
#   contents: makes the package with CPack from the build, checks its file list against the
#             sound catalogue, its dependencies, lintian (no errors), the menu entry
#             (desktop-file-validate) and the AppStream metadata (appstreamcli validate).
#   run:      unpacks it into a scratch root (dpkg -x) and runs that program on a private X
#             server (Xvfb) and sound server (PulseAudio null sink) with XDG_DATA_DIRS pointing
#             into the scratch root and private XDG_DATA_HOME and XDG_CONFIG_HOME: a button
#             without a sound file of the user's plays the packaged demo sound (light applause,
#             heard with that file's spectrum), one with the user's file plays that (a pure
#             tone, told apart by its spectrum), and
#             an add through the file dialog writes $XDG_CONFIG_HOME/vornel-soundboard/music.ini.
#             The session says it is Wayland (with a display that is not there), so the program
#             must choose X by itself.
#
# Usage: linux_package.sh contents|run BUILD_DIR LAYOUT_DUMP TAB_PLACES
# Exit status 77: skipped (a tool is missing), said plainly.
set -euo pipefail
. "$(dirname "$0")/../lib/desktop.sh"

mode=$1 build=$2 layout_dump=$3 tab_places=${4:-}
pkgdir=$build/package
name=vornel-soundboard

skip() { echo "SKIPPED: $*"; exit 77; }
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what" >&2; failures=$((failures + 1)); fi
}
finish() {
  [ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
  echo PASSED
  exit 0
}

work=$(mktemp -d /tmp/sb-package.XXXXXX)
pids=()
cleanup() {
  stop_pids
  rm -rf "$work"
}
trap cleanup EXIT

# The catalogue's distinct sound files, one per line.
"$layout_dump" >"$work/layout.json"
python3 -c '
import json, sys
files = sorted({c["file"] for c in json.load(open(sys.argv[1], encoding="utf-8"))["controls"] if c.get("file")})
print("\n".join(files))' "$work/layout.json" >"$work/catalogue.txt"

deb_file() { ls "$pkgdir"/${name}_*.deb 2>/dev/null | head -1; }

if [ "$mode" = contents ]; then
  for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || skip "$tool is missing (tools/install-deps.sh linux installs it)"
  done
  rm -f "$pkgdir"/${name}_*.deb
  (cd "$build" && cpack -G DEB --config CPackConfig.cmake) >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
  deb=$(deb_file)
  [ -n "$deb" ] || { cat "$work/cpack.log" >&2; exit 1; }
  echo "package: $deb, $(stat -c %s "$deb") bytes"

  dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' |
    sed 's|^\./||; s| -> .*||' | sort >"$work/list.txt"
  sounds=$(grep -c "^usr/share/$name/yinxiao/." "$work/list.txt" || true)
  echo "files: $(grep -vc '/$' "$work/list.txt"), sounds: $sounds"
  check "the program is /usr/bin/$name" grep -qx "usr/bin/$name" "$work/list.txt"
  check "the menu entry" grep -qx "usr/share/applications/$name.desktop" "$work/list.txt"
  check "the AppStream metadata" grep -qx "usr/share/metainfo/example.vornel.soundboard.metainfo.xml" "$work/list.txt"
  for size in 24 32 48 64 72 96; do
    check "the ${size}px icon in the hicolor theme" \
      grep -qx "usr/share/icons/hicolor/${size}x${size}/apps/$name.png" "$work/list.txt"
  done
  check "the copyright file" grep -qx "usr/share/doc/$name/copyright" "$work/list.txt"
  check "the manual page" grep -qx "usr/share/man/man1/$name.1.gz" "$work/list.txt"
  sed -n "s|^usr/share/$name/yinxiao/\(..*\)|\1|p" "$work/list.txt" | sort >"$work/sounds.txt"
  check "the demo pack is the catalogue's $(wc -l <"$work/catalogue.txt") files, each once" \
    cmp -s "$work/catalogue.txt" "$work/sounds.txt"
  # Nothing else: no tests, tools or headers of the build.
  grep -v '/$' "$work/list.txt" | grep -Ev "^usr/(bin/$name|share/(applications|metainfo|icons/hicolor|$name/yinxiao|doc/$name|man/man1/$name.1.gz))" \
    >"$work/extra.txt" || true
  check "no other files: $(tr '\n' ' ' <"$work/extra.txt")" test ! -s "$work/extra.txt"

  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for lib in libc6 libqt6widgets6 libpulse0 libmpg123-0 libqt6gui6; do
    check "depends on $lib" grep -q "\b$lib\b" <<<"$depends"
  done

  mkdir -p "$work/root"
  dpkg-deb -x "$deb" "$work/root"
  check "the program is stripped" sh -c "file '$work/root/usr/bin/$name' | grep -q ', stripped'"
  check "desktop-file-validate accepts the menu entry" \
    desktop-file-validate "$work/root/usr/share/applications/$name.desktop"
  check "appstreamcli validate accepts the metadata" \
    appstreamcli validate --no-net "$work/root/usr/share/metainfo/example.vornel.soundboard.metainfo.xml"
  lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 && lint=0 || lint=$?
  sed 's/^/  lintian: /' "$work/lintian.txt"
  check "lintian reports no errors" test "$lint" = 0
  finish
fi

[ "$mode" = run ] || { echo "usage: $0 contents|run BUILD_DIR LAYOUT_DUMP TAB_PLACES" >&2; exit 2; }
for tool in Xvfb pulseaudio pactl parec xdotool sox lame python3 iconv dpkg-deb; do
  command -v "$tool" >/dev/null || skip "$tool is missing (tools/install-deps.sh linux installs it)"
done
deb=$(deb_file)
[ -n "$deb" ] || { echo "no package in $pkgdir: the contents test makes it" >&2; exit 1; }
root=$work/root
dpkg-deb -x "$deb" "$root"

private_session "$work"
export XDG_DATA_DIRS=$root/usr/share:/usr/share
unset QT_QPA_PLATFORM
# A Wayland session whose compositor is not there: only X works.
export XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=sb-no-such-wayland-display
mkdir -p "$work/mine"

start_xvfb "$work" || exit 1
pids+=("$xvfb_pid")

start_pulse "$work" pkg || exit 1
pids+=("$pulse_pid")

# Places to click (client-area coordinates), and the buttons used: the light applause of page 1
# (no file of the user's) and the first sound button of page 2 (the user's own file), with
# their pages' pauses.
"$tab_places" >"$work/tabs.txt" 2>/dev/null
write_places "$work"
python3 - "$work" <<'EOF'
import json, sys
work = sys.argv[1]
layout = json.load(open(work + "/layout.json", encoding="utf-8"))
with open(work + "/picks.txt", "w", encoding="utf-8") as out:
    for page in (1, 2):
        on_page = [c for c in layout["controls"] if c["container"] == page]
        sound = next(c for c in on_page if c.get("file") and (page != 1 or c["file"] == "轻微掌声.mp3"))
        pause = next(c for c in on_page if c["text"] == "暂停")
        print(page, sound["name"], pause["name"], sound["file"], sep="\t", file=out)
EOF
{ IFS=$'\t' read -r _ demo_button demo_pause demo_file
  IFS=$'\t' read -r _ user_button user_pause user_file; } <"$work/picks.txt"
[ "$demo_file" != "$user_file" ] || { echo "the two buttons share a file" >&2; exit 1; }
check "the package holds the demo sound $demo_file" test -s "$root/usr/share/$name/yinxiao/$demo_file"
# The user's own sound for the page-2 button: a 1 kHz tone, unlike any sound of the demo pack.
mkdir -p "$XDG_DATA_HOME/$name/yinxiao"
sox -q -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 20 sine 1000 vol 0.5
lame --quiet "$work/tone.wav" "$XDG_DATA_HOME/$name/yinxiao/$user_file"
mine="$work/mine/my own.wav"
sox -q -n -r 22050 -c 1 -b 16 "$mine" synth 5 sine 660 vol 0.5

"$root/usr/bin/$name" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
window=
for _ in $(seq 150); do
  window=$(xdotool search --onlyvisible --name '^Vornel' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "FAIL the packaged program's window did not appear on X; its output:" >&2
  cat "$work/app.log" >&2
  exit 1
fi
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
check "under a Wayland session the window opens through X, at its place 50,50 ($X,$Y)" \
  test "$X,$Y" = "50,50"
check "the toolkit never tried Wayland: $(tr '\n' ' ' <"$work/app.log")" \
  sh -c "! grep -qi wayland '$work/app.log'"

place() { awk -v n="$1" '$1 == n { print $2, $3; found = 1 } END { exit !found }' "$work/places.txt"; }
click() {
  local x y
  read -r x y < <(place "$1")
  xdotool mousemove --sync $((X + x)) $((Y + y)) click 1
}
# Clicks CONTROL while the sink is recorded for 2.5 seconds; prints the level (RMS, 0..32767)
# and the share of the sound's power at 1 kHz (about 1 for the tone, small for speech).
listen() {
  parec -d pkg.monitor --raw --format=s16le --rate=22050 --channels=1 --latency-msec=20 \
    >"$work/rec.raw" 2>/dev/null &
  local rec=$!
  sleep 0.3
  click "$1"
  sleep 2.5
  kill "$rec"
  wait "$rec" 2>/dev/null || true
  python3 "$(dirname "$0")/tone_share.py" "$work/rec.raw"
}

click tab1
read -r level share peak < <(listen "$demo_button")
read -r corr dist < <(python3 "$(dirname "$0")/heard_like.py" "$work/rec.raw" "$root/usr/share/$name/yinxiao/$demo_file")
echo "page 1, $demo_button ($demo_file, no file of the user's): level $level, 1 kHz share $share, strongest frequency $peak Hz;" \
  "spectrum against the file's: correlation $corr, $dist dB apart"
check "it plays the packaged demo sound (its spectrum heard, not the tone)" \
  python3 -c "import sys; sys.exit(not ($level > 300 and $share < 0.3 and $dist < 4))"
click "$demo_pause"
click tab2
read -r level share peak < <(listen "$user_button")
echo "page 2, $user_button ($user_file, the user's own file): level $level, 1 kHz share $share, strongest frequency $peak Hz"
check "it plays the user's own file (the 1 kHz tone)" \
  python3 -c "import sys; sys.exit(not ($level > 1000 and $share > 0.5 and 980 <= $peak <= 1020))"
click "$user_pause"

# An add writes music.ini in the config folder, never beside the program.
ini=$XDG_CONFIG_HOME/$name/music.ini
click tab6
before=$(xdotool search --onlyvisible --name '' 2>/dev/null | sort)
click 按钮1
dialog=
for _ in $(seq 100); do
  for id in $(comm -13 <(echo "$before") <(xdotool search --onlyvisible --name '' 2>/dev/null | sort)); do
    eval "$(xdotool getwindowgeometry --shell "$id" | sed 's/^/D_/')"
    [ "$D_WIDTH" -gt 200 ] && [ "$D_HEIGHT" -gt 150 ] && { dialog=$id; break 2; }
  done
  sleep 0.1
done
[ -n "$dialog" ] || { echo "FAIL the file dialog did not open" >&2; exit 1; }
sleep 0.8
xdotool mousemove --sync $((D_X + D_WIDTH / 2)) $((D_Y + 10))
xdotool type --delay 15 "$mine"
for _ in 1 2 3; do
  xdotool key Return
  for _ in $(seq 20); do [ -f "$ini" ] && break 2; sleep 0.1; done
done
expected=$(printf '[音乐]\r\nmy own.wav=%s\r\n' "$mine" | iconv -f UTF-8 -t GBK | od -An -tx1)
check "the add wrote $ini with the entry" test "$(od -An -tx1 "$ini" 2>/dev/null)" = "$expected"
check "nothing was written beside the program" test ! -e "$root/usr/bin/music.ini"
finish
