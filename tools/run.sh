#!/usr/bin/env bash
# Runs the sound board on this Linux machine: installs the Debian packages that are missing,
# builds the program with the "linux" preset, installs the demo sound pack when the sound
# folder is absent, and starts the window.
#
# Usage: tools/run.sh [--virtual-display]
#   --virtual-display  start the window on a virtual X display (Xvfb) and save a screenshot
#                      of it instead of showing it; what happens anyway when there is no
#                      display and you agree to it (or give this option)
# Environment: SB_BUILD_DIR, the build directory (default build/linux).
set -euo pipefail

cd "$(dirname "$0")/.."
. tests/lib/desktop.sh
virtual=0
for arg in "$@"; do
  case "$arg" in
    --virtual-display) virtual=1 ;;
    -h | --help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $arg (see --help)" >&2; exit 2 ;;
  esac
done

build=${SB_BUILD_DIR:-build/linux}
exe=$build/bin/vornel-soundboard

echo "== Checking the packages the program needs"
tools/install-deps.sh linux

echo "== Building $exe"
cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" -j2 --target vornel-soundboard layout-dump

# The program's sound root: $XDG_DATA_HOME/vornel-soundboard (a relative one is ignored).
data=${XDG_DATA_HOME:-}
[[ "$data" == /* ]] || data=$HOME/.local/share
sound_root=$data/vornel-soundboard
if [ ! -d "$sound_root/yinxiao" ]; then
  echo "== Making the demo sound pack into $sound_root/yinxiao (from code: a minute or two)"
  python3 tools/make-demo-pack.py --layout-dump "$build/bin/layout-dump" --sound-root "$sound_root"
else
  echo "== Sounds: $sound_root/yinxiao"
fi

if [ "$virtual" = 0 ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "== Starting the window"
    exec "$exe"
  fi
  echo
  echo "There is no display here: neither DISPLAY nor WAYLAND_DISPLAY is set, so the window"
  echo "cannot be shown. It can run on a virtual display (Xvfb) instead, and a screenshot of it"
  echo "is saved."
  if [ -t 0 ] && [ -t 1 ]; then
    read -r -p "Run it on a virtual display and save a screenshot? [y/N] " answer
    case "$answer" in
      y | Y | yes | Yes) virtual=1 ;;
      *) echo "Not started."; exit 0 ;;
    esac
  else
    echo "To do so, run: tools/run.sh --virtual-display"
    exit 2
  fi
fi

# On a private virtual display: start, wait for the window, save its picture, close it.
shots=$build/screenshots
mkdir -p "$shots"
shot=$(cd "$shots" && pwd)/vornel-soundboard.png
work=$(mktemp -d /tmp/sb-run.XXXXXX)
pids=()
cleanup() {
  set +e
  stop_pids
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work" || exit 1
pids+=("$xvfb_pid")
unset WAYLAND_DISPLAY
echo "== Starting the window on the virtual display $DISPLAY"
QT_QPA_PLATFORM=xcb "$exe" >"$work/app.log" 2>&1 &
pids=("$!" "${pids[@]}")  # the program is ended before its X server
started=0
wait_for_window "${pids[0]}" || started=$?
if [ "$started" = 1 ]; then
  echo "The program ended:" >&2
  cat "$work/app.log" >&2
  exit 1
fi
[ "$started" = 0 ] || { echo "The window did not appear." >&2; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$shot"
echo "The window ran on the virtual display and was closed again."
echo "Screenshot saved: $shot"
