#!/usr/bin/env bash
# Click-to-sound of the real programs, each started as a person starts it: the Linux program
# (a copy of the executable in a directory of its own) and the Windows build under wine64 (in
# a fresh Wine prefix), on a private X server (Xvfb) and a private sound server whose only sink
# is a null sink ("test"): PulseAudio, PipeWire (pipewire, WirePlumber and pipewire-pulse on the
# dummy driver), or one after the other. A test sound pack (a 100 ms, 1 kHz tone) goes into the
# programs' sound folders; real_bench clicks a sound button's centre with XTest, so that the
# toolkit's event path is inside the figure, and finds the first sound on the sink's monitor.
# Beside them: the in-process player (the engine's floor), a pulse client of the bench writing
# the tone on a running stream (the server's floor) and paplay (which also starts a process).
# The Linux program's button is also pressed by its global key (XTest key events, settings.ini
# written before the start), in the same run as its clicks.
#
# With --room both programs play into the room as well, with a fake microphone mixed in: the
# Linux program into its virtual microphone, the Windows build to a second device; each click is
# also found there, and a row measures what the room path adds to a voice in the microphone.
#
# With --idle SECONDS, also the processor time of an idle board: the sound server's alone over
# SECONDS before the Linux program starts, then the program's and the server's over SECONDS once
# the program has played one sound and been left alone (after the clicks), read from
# /proc/PID/stat. PulseAudio then runs module-suspend-on-idle, as a desktop's does.
#
# Usage: bench/run-real-bench.sh [--clicks N] [--each] [--no-linux] [--no-wine]
#                                [--server pulseaudio|pipewire|both] [--idle SECONDS]
# Environment: SB_LINUX_BUILD, SB_WIN64_BUILD (default build/linux and build/win64).
# Exit status 77: a tool or a build is missing, said plainly.
set -euo pipefail
. "$(dirname "$0")/../tests/lib/desktop.sh"

root=$(cd "$(dirname "$0")/.." && pwd)
linux=${SB_LINUX_BUILD:-$root/build/linux}
win64=${SB_WIN64_BUILD:-$root/build/win64}
wine=/usr/lib/wine/wine64
clicks=60 each=() do_linux=1 do_wine=1 servers=(pulseaudio) idle=0 room=0
usage="usage: $0 [--clicks N] [--each] [--no-linux] [--no-wine] [--server pulseaudio|pipewire|both] [--idle SECONDS] [--room]"
while [ $# -gt 0 ]; do
  case "$1" in
    --clicks) clicks=$2; shift ;;
    --each) each=(--each) ;;
    --no-linux) do_linux=0 ;;
    --no-wine) do_wine=0 ;;
    --server)
      case $2 in
        pulseaudio | pipewire) servers=("$2") ;;
        both) servers=(pulseaudio pipewire) ;;
        *) echo "$usage" >&2; exit 2 ;;
      esac
      shift ;;
    --idle) idle=$2; shift ;;
    --room) room=1 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done

skip() { echo "SKIPPED: $*"; exit 77; }
note() { echo "[real-bench] $*" >&2; }
tools=(Xvfb pactl paplay xdotool lame python3 iconv)
for server in "${servers[@]}"; do
  case $server in
    pulseaudio) tools+=(pulseaudio) ;;
    pipewire) tools+=(pipewire wireplumber pipewire-pulse dbus-daemon) ;;
  esac
done
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || skip "$tool is missing (tools/install-deps.sh installs it)"
done
bench=$linux/bin/real_bench
for exe in "$bench" "$linux/bin/layout-dump" "$linux/bin/e2e_tab_places"; do
  [ -x "$exe" ] || skip "$exe is not built (cmake --build --preset linux)"
done
if [ "$do_linux" = 1 ] && [ ! -x "$linux/bin/vornel-soundboard" ]; then
  skip "$linux/bin/vornel-soundboard is not built"
fi
if [ "$do_wine" = 1 ]; then
  [ -x "$wine" ] || skip "$wine is missing"
  for exe in "$win64/bin/vornel-soundboard.exe" "$win64/bin/win32-test-driver.exe"; do
    [ -f "$exe" ] || skip "$exe is not built (cmake --build --preset win64)"
  done
fi

work=$(mktemp -d /tmp/sb-real-bench.XXXXXX)
pids=()
app_pid=
cleanup() {
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  if [ -n "${WINEPREFIX:-}" ]; then "$(dirname "$wine")/wineserver" -k >/dev/null 2>&1; fi
  stop_pids
  rm -rf "$work"
}
trap cleanup EXIT

private_session "$work"
export QT_QPA_PLATFORM=xcb
start_xvfb "$work" || exit 1
pids+=("$xvfb_pid")
mkdir -p "$work/bin"
note "display $DISPLAY; load $(cut -d' ' -f1-3 /proc/loadavg)"

# The tone: 100 ms at 1 kHz, amplitude 0.5, starting at its peak (so its first sample is heard).
python3 - "$work/tone.wav" <<'EOF'
import math, struct, sys, wave
rate = 44100
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    frames = bytearray()
    for i in range(rate // 10):
        v = int(0.5 * 32767 * math.cos(2 * math.pi * 1000 * i / rate))
        frames += struct.pack("<hh", v, v)
    w.writeframes(bytes(frames))
EOF
lame --quiet -b 128 "$work/tone.wav" "$work/tone.mp3"

# The places to click, in client-area coordinates (as tests/e2e/e2e.sh finds them).
"$linux/bin/layout-dump" >"$work/layout.json"
"$linux/bin/e2e_tab_places" >"$work/tabs.txt" 2>/dev/null
write_places "$work"
python3 - "$work" <<'EOF'
import json, sys
work = sys.argv[1]
layout = json.load(open(work + "/layout.json", encoding="utf-8"))
tab = next(c for c in layout["controls"] if c["kind"] == "tab-control")
with open(work + "/places.txt", "a", encoding="utf-8") as out:
    # The list's first item: a line of the list's font at the top of the 400 x 250 box.
    box = next(c for c in layout["controls"] if c["kind"] == "list-box")
    print("first-item", box["left"] + tab["left"] + 50, box["top"] + tab["top"] + 12, file=out)
sound = next(c for c in layout["controls"] if c["container"] == 1 and c.get("file"))
open(work + "/button.txt", "w", encoding="utf-8").write(sound["name"] + "\n")
with open(work + "/files.txt", "w", encoding="utf-8") as out:
    for name in sorted({c["file"] for c in layout["controls"] if c.get("file")}):
        print(name, file=out)
EOF
button=$(cat "$work/button.txt")
place() { awk -v n="$1" '$1 == n { print $2, $3; found = 1 } END { exit !found }' "$work/places.txt"; }

if [ "$do_linux" = 1 ]; then
  sound_dir=$XDG_DATA_HOME/vornel-soundboard/yinxiao
  mkdir -p "$sound_dir"
  while IFS= read -r name; do ln "$work/tone.mp3" "$sound_dir/$name"; done <"$work/files.txt"
  # The custom list holds the tone as a WAV of the user's own.
  mkdir -p "$XDG_CONFIG_HOME/vornel-soundboard"
  printf '[音乐]\r\ntone.wav=%s\r\n' "$work/tone.wav" | iconv -f UTF-8 -t GBK \
    >"$XDG_CONFIG_HOME/vornel-soundboard/music.ini"
  # A global key for the same button (its place: page 1, the first sound button).
  printf '[hotkeys]\r\n1/1=Ctrl+Alt+Num1\r\n' >"$XDG_CONFIG_HOME/vornel-soundboard/settings.ini"
  # With --room the program plays into its virtual microphone as well, with a fake microphone
  # (a null sink's monitor that the bench plays bursts into) mixed in.
  [ "$room" = 1 ] && printf '[room]\r\nplay=1\r\nmix_microphone=1\r\nmicrophone_id=fakemic.monitor\r\n' \
    >>"$XDG_CONFIG_HOME/vornel-soundboard/settings.ini"
  cp "$linux/bin/vornel-soundboard" "$work/bin/vornel-soundboard"
fi
if [ "$do_wine" = 1 ]; then
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  note "initialising $WINEPREFIX"
  "$wine" wineboot -i >"$work/wineboot.log" 2>&1
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  "$(dirname "$wine")/wineserver" -w
  roaming=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming | grep -v /Public/ | head -1)
  mkdir -p "$roaming/VornelSoundboard/yinxiao" "$WINEPREFIX/drive_c/Vornel"
  while IFS= read -r name; do
    ln "$work/tone.mp3" "$roaming/VornelSoundboard/yinxiao/$name"
  done <"$work/files.txt"
  cp "$win64/bin/vornel-soundboard.exe" "$WINEPREFIX/drive_c/Vornel/"
  # With --room the Windows build plays to a room output as well (a second null sink,
  # "SbRoomOut", which Wine offers as a second device), with the fake microphone (Wine offers
  # its monitor as a capture device) mixed in; both found by their names.
  [ "$room" = 1 ] &&
    printf '[room]\r\nplay=1\r\noutput_name=SbRoomOut\r\nmix_microphone=1\r\nmicrophone_name=Monitor of FakeMic\r\n' \
      >"$WINEPREFIX/drive_c/Vornel/settings.ini"
  cp "$win64/bin/win32-test-driver.exe" "$work/driver.exe"
fi

# Processor time (user + system, in clock ticks) of the processes given, threads included.
cpu_ticks() {
  local pid total=0
  for pid in "$@"; do
    [ -r "/proc/$pid/stat" ] && total=$((total + $(sed 's/.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }')))
  done
  echo "$total"
}
# idle_cpu NAME PIDS...: the processor time of PIDS over $idle seconds, as a line of results.
idle_cpu() {
  local name=$1 before after tick
  shift
  tick=$(getconf CLK_TCK)
  before=$(cpu_ticks "$@")
  sleep "$idle"
  after=$(cpu_ticks "$@")
  awk -v name="$name" -v ticks=$((after - before)) -v tick="$tick" -v s="$idle" \
    -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
      printf "idle: %-52s %6d ms of processor time in %s s (%.2f%% of one core; load %s)\n",
        name, ticks * 1000 / tick, s, ticks * 100 / tick / s, load }' | tee -a "$results"
}

# idle_server NAME: the sound server's idle time, as a desktop runs it: PulseAudio with
# module-suspend-on-idle (Debian's default.pa loads it; a sink no stream plays to sleeps after
# 5 s), PipeWire as it is (WirePlumber suspends idle nodes itself). The clicks' rows run without
# it, so that a click after 5 s of quiet is measured on a running sink as before.
idle_server() {
  local module=
  if [ "$server" = pulseaudio ]; then
    module=$(pactl load-module module-suspend-on-idle) || module=
  fi
  idle_cpu "$1" "${server_pids[@]}"
  [ -z "$module" ] || pactl unload-module "$module" || true
}

declare -A server_name=([pulseaudio]=PulseAudio [pipewire]="PipeWire (pipewire-pulse)")
for server in "${servers[@]}"; do
  results=$work/results-$server.txt
  : >"$results"
  before_server=${#pids[@]}
  start_sound_server "$server" "$work" test || exit 1
  timing=(--timing nearest)
  [ "$server" = pipewire ] && timing=(--timing envelope)  # see bench/player/sink_bench.h
  note "${server_name[$server]} with the null sink \"test\"; load $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$idle" -gt 0 ]; then
    sleep 5
    idle_server "${server_name[$server]} alone"
  fi

  room_args=() room_rows=()
  if [ "$room" = 1 ]; then
    pactl load-module module-null-sink sink_name=fakemic sink_properties=device.description=FakeMic \
      >/dev/null
    [ "$do_wine" = 1 ] && pactl load-module module-null-sink sink_name=sbroomout rate=44100 \
      sink_properties=device.description=SbRoomOut >/dev/null
    room_args=(--room vornel_sb_room_mic vornel_sb_room_sink --mic fakemic)
    room_rows=(--row "a voice in the fake microphone, in the room" mic 600)
  fi
  if [ "$do_linux" = 1 ]; then
    (cd "$work" && exec "$work/bin/vornel-soundboard") >"$work/app.log" 2>&1 &
    app_pid=$!
    window=
    for _ in $(seq 150); do
      window=$(xdotool search --onlyvisible --name '^Vornel' 2>/dev/null | head -1 || true)
      [ -n "$window" ] && break
      sleep 0.1
    done
    [ -n "$window" ] || { echo "the Linux program's window did not appear" >&2; exit 1; }
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    note "Linux program: window at $X,$Y; button $button"
    at() { local x y; read -r x y < <(place "$1"); echo $((X + x)) $((Y + y)); }
    # shellcheck disable=SC2046 # the places are two numbers each
    if [ "$room" = 1 ]; then
      for _ in $(seq 100); do
        pactl list short sources | grep -q vornel_sb_room_mic && break
        sleep 0.1
      done
      note "the room's microphone: $(pactl list short sources | awk '/vornel_sb_room_mic/ { print $2 }')"
    fi
    "$bench" --clicks "$clicks" "${each[@]}" "${timing[@]}" "${room_args[@]}" \
      --wav "$work/tone.wav" --mp3 "$work/tone.mp3" "${room_rows[@]}" \
      --row "Linux program, MP3 button (600 ms between sounds)" click 600 $(at "$button") \
      --row "Linux program, the same button's global key" key 600 Control_L+Alt_L+KP_End \
      --row "Linux program, MP3 button after 5 s of quiet" click 5200 $(at "$button") \
      --row "custom list page" prep 0 $(at tab6) \
      --row "refill from music.ini" prep 0 $(at 按钮9) \
      --row "Linux program, custom-list WAV (double-click)" double 600 $(at first-item) \
      --row "in-process player, MP3 (the engine's floor)" inproc 600 \
      --row "pulse client of the bench, running stream (floor)" pulse 600 \
      --row "paplay, WAV (starts a process)" paplay 1000 | tee -a "$results"
    if [ "$idle" -gt 0 ]; then
      sleep 5
      idle_cpu "Linux program, after its sounds" "$app_pid"
      idle_server "${server_name[$server]}, beside the idle program"
    fi
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
  fi

  if [ "$do_wine" = 1 ]; then
    (cd "$WINEPREFIX/drive_c/Vornel" && exec "$wine" 'C:\Vornel\vornel-soundboard.exe') \
      >"$work/wine-app.log" 2>&1 &
    app_pid=$!
    # The button's place on the screen, read by the test driver (wine's screen is the root window).
    rect=$(printf 'wait\nscreen %s\nquit\n' "$button" | "$wine" "$work/driver.exe" 2>/dev/null |
      tr -d '\r' | awk -F'\t' '$1 == "screen" { print $2, $3, $4, $5 }')
    [ -n "$rect" ] || { echo "the Windows program's window or button was not found" >&2; exit 1; }
    read -r left top width height <<<"$rect"
    sleep 1
    note "Windows build: button $button at $left,$top ($width x $height)"
    wine_room=() wine_room_rows=()
    if [ "$room" = 1 ]; then
      wine_room=(--room sbroomout.monitor sbroomout --mic fakemic)
      wine_room_rows=(--row "a voice in the fake microphone, in the room output" mic 600)
      sleep 2  # the room output and the microphone are opened once the window is shown
    fi
    "$bench" --clicks "$clicks" "${each[@]}" "${timing[@]}" "${wine_room[@]}" "${wine_room_rows[@]}" \
      --row "Windows build under wine64, MP3 button" click 600 \
      $((left + width / 2)) $((top + height / 2)) | tee -a "$results"
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    "$(dirname "$wine")/wineserver" -k >/dev/null 2>&1 || true
    app_pid=
  fi

  stop_sound_server "$before_server"  # before the next one starts on the same socket
done

for server in "${servers[@]}"; do
  results=$work/results-$server.txt
  echo
  echo "== ${server_name[$server]}: click to first sound, $clicks clicks a row (machine: $(nproc) cores)"
  grep -v '^self-check\|^load average\|^idle:' "$results" || true
  grep '^self-check\|^load average' "$results" || true
  grep '^idle:' "$results" || true
done
# A row in which no click was heard at all measures nothing: the setup is wrong, say so.
if grep -q "no sound: $clicks;" "$work"/results-*.txt; then
  echo "FAILED: no click of these rows was heard:" >&2
  grep "no sound: $clicks;" "$work"/results-*.txt >&2
  exit 1
fi
