# A private desktop for the scripts that drive the programs as a person would: directories of
# its own, an X server (Xvfb) on the first free display and a PulseAudio server whose only sink
# is a null sink. Sourced; each function fails with a message when its server does not start.

# private_session WORK: home, runtime, data, config and cache directories under WORK, so that
# nothing of the user's session is used; the sound server's socket is to be
# WORK/run/pulse/native (start_pulse).
private_session() {
  local work=$1
  export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data
  export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
  export PULSE_RUNTIME_PATH=$work/run/pulse PULSE_STATE_PATH=$work/pulse-state
  export PULSE_SERVER=unix:$work/run/pulse/native
  unset WAYLAND_DISPLAY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR/pulse" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" \
    "$PULSE_STATE_PATH"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# private_desktop WORK SINK: private_session, start_xvfb and start_pulse together, for programs
# of the X display (Qt's xcb platform); both servers' process ids are added to the array pids.
private_desktop() {
  private_session "$1"
  export QT_QPA_PLATFORM=xcb
  start_xvfb "$1" || return 1
  pids+=("$xvfb_pid")
  start_pulse "$1" "$2" || return 1
  pids+=("$pulse_pid")
}

# stop_pids: ends every process in the array pids and waits for them (for an exit trap).
stop_pids() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# start_xvfb WORK [SCREEN]: starts Xvfb with a screen of SCREEN (default 1024x768x24), exports
# DISPLAY and sets xvfb_pid.
start_xvfb() {
  local work=$1 screen=${2:-1024x768x24}
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; return 1; }
  export DISPLAY=:$(head -1 "$work/display")
}

# start_pulse WORK SINK: starts PulseAudio on WORK/run/pulse/native (after private_session WORK)
# with the null sink SINK as its default, and sets pulse_pid.
start_pulse() {
  local work=$1 sink=$2
  cat >"$work/pulse.pa" <<PA
load-module module-native-protocol-unix socket=$work/run/pulse/native auth-anonymous=1
load-module module-null-sink sink_name=$sink format=s16le rate=44100 channels=2
set-default-sink $sink
PA
  pulseaudio -n -F "$work/pulse.pa" --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
    >"$work/pulse.log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start: $(cat "$work/pulse.log")" >&2; return 1; }
}

# wait_for_window PID: waits up to 15 s for the program's window (the first visible window whose
# name begins with "Vornel") and sets window to its id. Returns 1 when the process PID ended
# first, 2 when no such window appeared.
wait_for_window() {
  local pid=$1
  window=
  for _ in $(seq 150); do
    window=$(xdotool search --onlyvisible --name '^Vornel' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 2
}

# write_places WORK: from WORK/layout.json (layout-dump) and WORK/tabs.txt (e2e_tab_places),
# writes WORK/places.txt: each control's centre and each tab's ("tab1".."tab6") in client-area
# coordinates, one "name x y" a line.
write_places() {
  python3 - "$1" <<'PY'
import json, sys
work = sys.argv[1]
layout = json.load(open(work + "/layout.json", encoding="utf-8"))
tab = next(c for c in layout["controls"] if c["kind"] == "tab-control")
with open(work + "/places.txt", "w", encoding="utf-8") as out:
    for c in layout["controls"]:
        x, y = c["left"] + c["width"] // 2, c["top"] + c["height"] // 2
        if c["container"] != "window":
            x, y = x + tab["left"], y + tab["top"]
        print(c["name"], x, y, file=out)
    for line in open(work + "/tabs.txt"):
        page, x, y = line.split()
        print("tab" + page, int(x) + tab["left"], int(y) + tab["top"], file=out)
PY
}
