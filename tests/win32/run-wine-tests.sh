#!/usr/bin/env bash
# Builds the Windows program (win64 for the tests, win32 the shipped one) and tests it under
# wine64 as a person would use it: in a private Xvfb display, with a private PulseAudio server
# whose null sink records what the program plays, and a fresh Wine prefix holding a test sound
# pack in the program's sound folder. Exits non-zero when a check fails.
#
# Usage: run-wine-tests.sh [LAYOUT]
#   LAYOUT: the layout-dump tool, or a JSON file it wrote (default build/linux/bin/layout-dump).
# Environment: SB_WIN64_BUILD, SB_WIN32_BUILD (build directories, default build/win64 and
# build/win32), SB_SKIP_BUILD=1 to use the builds as they are.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
win64=${SB_WIN64_BUILD:-$root/build/win64}
win32=${SB_WIN32_BUILD:-$root/build/win32}
layout=${1:-$root/build/linux/bin/layout-dump}
wine=/usr/lib/wine/wine64

log() { printf '[wine-tests] %s\n' "$*"; }

if [ "${SB_SKIP_BUILD:-0}" != 1 ]; then
  log "building $win64 and $win32"
  (cd "$root" && cmake --preset win64 -B "$win64" >/dev/null)
  cmake --build "$win64" -j2 --target vornel-soundboard win32-test-driver win32_services_tests
  (cd "$root" && cmake --preset win32 -B "$win32" >/dev/null)
  cmake --build "$win32" -j2 --target vornel-soundboard package-win32
fi

work=$win64/wine-tests
rm -rf "$work"
mkdir -p "$work/run" "$work/home" "$work/pulse-state"
chmod 700 "$work/run"

pids=()
cleanup() {
  set +e
  if [ -n "${WINEPREFIX:-}" ]; then "$(dirname "$wine")/wineserver" -k >/dev/null 2>&1; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT

if [ -f "$layout" ] && [ ! -x "$layout" ]; then
  cp "$layout" "$work/layout.json"
else
  "$layout" >"$work/layout.json"
fi

# A display of our own.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
log "display $DISPLAY"

# A sound server of our own whose only output is a null sink.
export XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run PULSE_STATE_PATH=$work/pulse-state
export PULSE_SERVER=unix:$work/run/pulse.sock HOME=$work/home
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  -L "module-native-protocol-unix socket=$work/run/pulse.sock auth-anonymous=1" \
  -L "module-null-sink sink_name=sbtest rate=44100 channels=2" \
  -L "module-always-sink" >"$work/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink sbtest
log "pulseaudio ready, sink sbtest"

# A fresh Wine prefix.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
log "initialising $WINEPREFIX"
"$wine" wineboot -i >"$work/wineboot.log" 2>&1
# No window manager runs on the display: Wine draws the frames and keeps the stacking order.
# Chinese captions in the frames need a font with Chinese glyphs behind the caption font.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
  /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
"$(dirname "$wine")/wineserver" -w

python3 "$root/tests/win32/wine_tests.py" \
  --wine "$wine" --layout "$work/layout.json" --work "$work" \
  --program "$win64/bin/vornel-soundboard.exe" --driver "$win64/bin/win32-test-driver.exe" \
  --services-tests "$win64/bin/win32_services_tests.exe" \
  --program32 "$win32/bin/vornel-soundboard.exe" --screenshots "$win64/screenshots" \
  --package-dir "$win32"
