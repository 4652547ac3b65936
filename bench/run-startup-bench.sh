#!/usr/bin/env bash
# Start-up to a mapped window, each program started as a person starts it, on a private X
# server (Xvfb) and with a private PulseAudio server running (as a desktop has one): the Linux
# program against a minimal Qt 6 window of the same size, and the Windows build under wine64
# against a minimal Win32 window of the same size (built here with the mingw-w64 compiler).
# The programs take turns run by run (startup_bench), so both see the same machine.
#
# Usage: bench/run-startup-bench.sh [--runs N] [--no-linux] [--no-wine]
# Environment: SB_LINUX_BUILD, SB_WIN64_BUILD (default build/linux and build/win64);
# SB_STARTUP_OTHER, another build of the Linux program to time beside it; SB_STARTUP_FRAMES, a
# directory for the pictures of each window as it changes (startup_bench).
# Exit status 77: a tool or a build is missing, said plainly.
set -euo pipefail
. "$(dirname "$0")/../tests/lib/desktop.sh"

root=$(cd "$(dirname "$0")/.." && pwd)
linux=${SB_LINUX_BUILD:-$root/build/linux}
win64=${SB_WIN64_BUILD:-$root/build/win64}
wine=/usr/lib/wine/wine64
runs=15 do_linux=1 do_wine=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --no-linux) do_linux=0 ;;
    --no-wine) do_wine=0 ;;
    *) echo "usage: $0 [--runs N] [--no-linux] [--no-wine]" >&2; exit 2 ;;
  esac
  shift
done

skip() { echo "SKIPPED: $*"; exit 77; }
note() { echo "[startup-bench] $*" >&2; }
for tool in Xvfb pulseaudio pactl; do
  command -v "$tool" >/dev/null || skip "$tool is missing (tools/install-deps.sh installs it)"
done
bench=$linux/bin/startup_bench
[ -x "$bench" ] || skip "$bench is not built (cmake --build --preset linux)"
if [ "$do_linux" = 1 ]; then
  for exe in "$linux/bin/vornel-soundboard" "$linux/bin/minimal_qt_window"; do
    [ -x "$exe" ] || skip "$exe is not built"
  done
fi
if [ "$do_wine" = 1 ]; then
  [ -x "$wine" ] || skip "$wine is missing"
  command -v x86_64-w64-mingw32-g++ >/dev/null || skip "x86_64-w64-mingw32-g++ is missing"
  [ -f "$win64/bin/vornel-soundboard.exe" ] || skip "$win64/bin/vornel-soundboard.exe is not built"
fi

work=$(mktemp -d /tmp/sb-startup-bench.XXXXXX)
pids=()
cleanup() {
  set +e
  if [ -n "${WINEPREFIX:-}" ]; then "$(dirname "$wine")/wineserver" -k >/dev/null 2>&1; fi
  stop_pids
  rm -rf "$work"
}
trap cleanup EXIT

private_desktop "$work" test || exit 1
mkdir -p "$work/bin"

if [ "$do_linux" = 1 ]; then
  # The program from a directory of its own, as installed.
  cp "$linux/bin/vornel-soundboard" "$linux/bin/minimal_qt_window" "$work/bin/"
  # Another build of the program to compare with (e.g. an earlier one), when given.
  also=()
  if [ -n "${SB_STARTUP_OTHER:-}" ]; then
    cp "$SB_STARTUP_OTHER" "$work/bin/other-build"
    also=(:: "Linux program, other build" "$work/bin/other-build")
  fi
  note "Linux: $runs runs each"
  (cd "$work" && "$bench" "$runs" "minimal Qt 6 window" "$work/bin/minimal_qt_window" \
    :: "Linux program" "$work/bin/vornel-soundboard" "${also[@]}")
fi

if [ "$do_wine" = 1 ]; then
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  note "initialising $WINEPREFIX"
  "$wine" wineboot -i >"$work/wineboot.log" 2>&1
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  "$(dirname "$wine")/wineserver" -w
  mkdir -p "$WINEPREFIX/drive_c/Vornel"
  x86_64-w64-mingw32-g++ -O2 -municode -mwindows -static -o "$WINEPREFIX/drive_c/Vornel/minimal.exe" \
    "$root/bench/startup/minimal_win32.cpp"
  cp "$win64/bin/vornel-soundboard.exe" "$WINEPREFIX/drive_c/Vornel/"
  # The Wine server stays up between the runs, as it does in a Wine session.
  "$(dirname "$wine")/wineserver" -p
  note "wine64: $runs runs each"
  (cd "$WINEPREFIX/drive_c/Vornel" && "$bench" "$runs" "minimal Win32 window (wine64)" \
    "$wine" 'C:\Vornel\minimal.exe' :: "Windows build (wine64)" "$wine" \
    'C:\Vornel\vornel-soundboard.exe')
fi
