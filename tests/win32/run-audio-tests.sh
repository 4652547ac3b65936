#!/usr/bin/env bash
# Tests the Windows audio output under wine64 against a sound server that goes away and comes
# back, the WASAPI device on fake endpoints, and the decoders against paths that are not disk
# files. Builds the win64 audio check,
# starts a private PulseAudio server with a null sink, and makes a fresh Wine prefix.
# The room's checks (the room device, through WASAPI and waveOut, the microphone mixed in, and
# one that is missing)
# run again with the shipped i686 build, through Wine's 32-bit loader under qemu-i386
# (tools/wine-i686.sh), in a WoW64 prefix of their own.
#
# Usage: run-audio-tests.sh [--only TEST...]
# Environment: SB_WIN64_BUILD (default build/win64), SB_WIN32_BUILD (default build/win32),
# SB_SKIP_BUILD=1 to use the builds as they are, SB_AUDIO_I686=0 to leave out the i686 run.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
win64=${SB_WIN64_BUILD:-$root/build/win64}
win32=${SB_WIN32_BUILD:-$root/build/win32}
wine=/usr/lib/wine/wine64
i686=${SB_AUDIO_I686:-1}
i686_tests=(test_room_output test_room_microphone test_room_missing_microphone)
# qemu-user stays where tools/wine-i686.sh keeps it for this user, whatever HOME is set to below.
export SB_CACHE_DIR=${SB_CACHE_DIR:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/vornel-soundboard}

if [ "${SB_AUDIO_TESTS_INSIDE:-}" = 1 ]; then
  # In the namespace of tools/wine-i686.sh, with the i686 prefix made: the room's checks.
  work=$win32/audio-tests
  mkdir -p "$work/run" "$work/home" "$work/pulse-state"
  chmod 700 "$work/run"
  export XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run PULSE_STATE_PATH=$work/pulse-state
  export PULSE_SERVER=unix:$work/run/pulse.sock
  trap '"$(dirname "$wine")/wineserver" -k >/dev/null 2>&1 || true' EXIT
  exec python3 "$root/tests/win32/audio_tests.py" --wine "$wine" --work "$work" \
    --check "$win32/bin/sb_audio_win32_check.exe" \
    --device-tests "$win64/bin/win32_wasapi_device_tests.exe" --only $SB_AUDIO_I686_TESTS
fi

if [ "${SB_SKIP_BUILD:-0}" != 1 ]; then
  (cd "$root" && cmake --preset win64 -B "$win64" >/dev/null)
  cmake --build "$win64" -j2 --target sb_audio_win32_check win32_wasapi_device_tests
  if [ "$i686" = 1 ]; then
    (cd "$root" && cmake --preset win32 -B "$win32" >/dev/null)
    cmake --build "$win32" -j2 --target sb_audio_win32_check
  fi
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

rc=0
python3 "$root/tests/win32/audio_tests.py" --wine "$wine" --work "$work" \
  --check "$win64/bin/sb_audio_win32_check.exe" \
  --device-tests "$win64/bin/win32_wasapi_device_tests.exe" "$@" || rc=1
"$(dirname "$wine")/wineserver" -k >/dev/null 2>&1 || true

# The i686 run, when the tests asked for include a room check.
wanted=("$@")
[ "${wanted[0]:-}" = --only ] && wanted=("${wanted[@]:1}") || wanted=("${i686_tests[@]}")
i686_wanted=$(printf '%s\n' "${wanted[@]}" | grep -x -e test_room_output -e test_room_microphone \
  -e test_room_missing_microphone | tr '\n' ' ' || true)
if [ "$i686" = 1 ] && [ -n "$i686_wanted" ]; then
  echo "== the room's checks with the i686 build"
  rm -rf "$win32/audio-tests"
  mkdir -p "$win32/audio-tests/home"
  HOME=$win32/audio-tests/home WINEPREFIX=$win32/audio-tests/prefix SB_AUDIO_TESTS_INSIDE=1 \
    SB_AUDIO_I686_TESTS=$i686_wanted \
    "$root/tools/wine-i686.sh" "$0" || rc=1
fi
exit $rc
