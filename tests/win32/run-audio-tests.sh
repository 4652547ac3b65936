#!/usr/bin/env bash
# Tests the Windows audio output under wine64 against a sound server that goes away and comes
# back, the WASAPI device on fake endpoints, and the decoders against paths that are not disk
# files. Builds the win64 audio check,
# starts a private PulseAudio server with a null sink, and makes a fresh Wine prefix.
#
# Usage: run-audio-tests.sh [--only TEST...]
# Environment: SB_WIN64_BUILD (default build/win64), SB_SKIP_BUILD=1 to use the build as it is.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
win64=${SB_WIN64_BUILD:-$root/build/win64}
wine=/usr/lib/wine/wine64

if [ "${SB_SKIP_BUILD:-0}" != 1 ]; then
  (cd "$root" && cmake --preset win64 -B "$win64" >/dev/null)
  cmake --build "$win64" -j2 --target sb_audio_win32_check win32_wasapi_device_tests
fi

work=$win64/audio-tests
rm -rf "$work"
mkdir -p "$work/run" "$work/home" "$work/pulse-state"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run PULSE_STATE_PATH=$work/pulse-state
export PULSE_SERVER=unix:$work/run/pulse.sock HOME=$work/home
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap '"$(dirname "$wine")/wineserver" -k >/dev/null 2>&1 || true' EXIT
"$wine" wineboot -i >"$work/wineboot.log" 2>&1
"$(dirname "$wine")/wineserver" -w

python3 "$root/tests/win32/audio_tests.py" --wine "$wine" --work "$work" \
  --check "$win64/bin/sb_audio_win32_check.exe" \
  --device-tests "$win64/bin/win32_wasapi_device_tests.exe" "$@"
