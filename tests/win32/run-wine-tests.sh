#!/usr/bin/env bash
# Builds the Windows program (win32 the shipped i686 one, win64 for x86_64) and tests both
# under wine as a person would use them: in a private Xvfb display, with a private PulseAudio
# server whose null sink records what the program plays, and a fresh WoW64 Wine prefix holding
# a test sound pack in the program's sound folder. The i686 programs run through Wine's 32-bit
# loader under qemu-i386 (tools/wine-i686.sh sets that up, in a namespace of its own, and this
# script runs inside it); the x86_64 ones natively. Exits non-zero when a check fails.
#
# Usage: run-wine-tests.sh [LAYOUT]
#   LAYOUT: the layout-dump tool, or a JSON file it wrote (default build/linux/bin/layout-dump).
# Environment: SB_WIN64_BUILD, SB_WIN32_BUILD (build directories, default build/win64 and
# build/win32), SB_SKIP_BUILD=1 to use the builds as they are, SB_WINE_SOUND=0 when the tree
# has no Windows media player (set by ctest from the configured tree), SB_PCM_DUMP (the Linux
# decoder tool, default build/linux/bin/pcm_dump), SB_WINE_I686_CHECKS and
# SB_WINE_X86_64_CHECKS (comma-separated checks of wine_tests.py for each build at 96 DPI),
# SB_WINE_I686_CHECKS_144, SB_WINE_X86_64_CHECKS_144, SB_WINE_I686_CHECKS_192 and
# SB_WINE_X86_64_CHECKS_192 (the same at 144 and 192 DPI; empty to leave a run out).
set -euo pipefail
. "$(dirname "$0")/../lib/desktop.sh"

root=$(cd "$(dirname "$0")/../.." && pwd)
win64=${SB_WIN64_BUILD:-$root/build/win64}
win32=${SB_WIN32_BUILD:-$root/build/win32}
layout=${1:-$root/build/linux/bin/layout-dump}
sound=${SB_WINE_SOUND:-1}
pcm_dump=${SB_PCM_DUMP:-$root/build/linux/bin/pcm_dump}
wine=/usr/lib/wine/wine64
# The i686 build gets every check but the settings dialog's; the x86_64 one the checks whose
# figures emulation would distort, the decoders, the settings dialog and its room page, and the
# Windows player's contract (on x86_64 only: the i686 build compiles the same source, which emulation would
# only make slower to run).
i686_checks=${SB_WINE_I686_CHECKS:-program-file,services,decoders,layout,pictures,pin,tab-key,links,sound-pages,volume,custom-list,command-line,glyphs,refill,hotkeys}
x86_64_checks=${SB_WINE_X86_64_CHECKS:-services,decoders,player-contract,layout,pictures,pin,tab-key,links,sound-pages,volume,custom-list,command-line,glyphs,dpi-change,refill,hotkeys,settings-dialog,room}
# The window once more with the prefix at 144 DPI (150 %): the x86_64 build gets every check
# of the window again, the i686 one the layout, the pictures, the fonts, a click and a change
# of DPI; and at 192 DPI (200 %) both the layout, the fonts and a click.
i686_checks_144=${SB_WINE_I686_CHECKS_144-layout,pictures,glyphs,click,dpi-change}
x86_64_checks_144=${SB_WINE_X86_64_CHECKS_144-layout,pictures,pin,tab-key,links,sound-pages,volume,custom-list,glyphs,dpi-change}
i686_checks_192=${SB_WINE_I686_CHECKS_192-layout,glyphs,click}
x86_64_checks_192=${SB_WINE_X86_64_CHECKS_192-layout,pictures,glyphs,click}

log() { printf '[wine-tests] %s\n' "$*"; }

if [ "${SB_WINE_TESTS_INSIDE:-}" != 1 ]; then
  if [ "${SB_SKIP_BUILD:-0}" != 1 ]; then
    targets=(vornel-soundboard win32-test-driver win32-test-opener win32_services_tests)
    [ "$sound" = 1 ] && targets+=(sb_audio_win32_check)
    log "building $win64 and $win32"
    (cd "$root" && cmake --preset win64 -B "$win64" >/dev/null)
    win64_targets=("${targets[@]}")
    [ "$sound" = 1 ] && win64_targets+=(win32_player_contract_tests)
    cmake --build "$win64" -j2 --target "${win64_targets[@]}"
    (cd "$root" && cmake --preset win32 -B "$win32" >/dev/null)
    cmake --build "$win32" -j2 --target "${targets[@]}" package-win32
  fi
  log "entering the namespace where i686 programs run under qemu-i386"
  export SB_WINE_TESTS_INSIDE=1
  exec env -u WINEPREFIX "$root/tools/wine-i686.sh" "$0" "$@"
fi
unset SB_WINE_TESTS_INSIDE

work=$win64/wine-tests
rm -rf "$work"
mkdir -p "$work"

pids=()
cleanup() {
  set +e
  if [ -n "${WINEPREFIX:-}" ]; then "$(dirname "$wine")/wineserver" -k >/dev/null 2>&1; fi
  stop_pids
}
trap cleanup EXIT

if [ -f "$layout" ] && [ ! -x "$layout" ]; then
  cp "$layout" "$work/layout.json"
else
  "$layout" >"$work/layout.json"
fi

# A display and a sound server of our own; the sound server's only output is a null sink.
private_session "$work"
# Room for the window at 200 % (1064 x 1112 from 100, 100).
start_xvfb "$work" 1280x1280x24 || exit 1
pids+=("$xvfb_pid")
log "display $DISPLAY"
start_pulse "$work" sbtest || exit 1
pids+=("$pulse_pid")
log "pulseaudio ready, sink sbtest"

wineserver=$(dirname "$wine")/wineserver
# Adds a registry value; a client that reaches a wine server just as it ends fails now and
# then, so a failed write is tried again, and what reg said is shown if it never succeeds.
wine_reg_add() {  # KEY ARGS...
  local key=$1 attempt out
  shift
  for attempt in 1 2 3; do
    out=$("$wine" reg add "$key" "$@" /f 2>&1) && return 0
    log "reg add $key failed: ${out: -300}"
    sleep "$attempt"
  done
  return 1
}

# A fresh WoW64 prefix, made by the 64-bit loader.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
log "initialising $WINEPREFIX"
started=$SECONDS
# Wine's first start of a prefix now and then fails on its own: tried once more from scratch.
if ! "$wine" wineboot -i >"$work/wineboot.log" 2>&1; then
  log "wineboot failed; its log ends:"
  tail -n 20 "$work/wineboot.log" >&2
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  "$wine" wineboot -i >"$work/wineboot.log" 2>&1
fi
# No window manager runs on the display: Wine draws the frames and keeps the stacking order.
# Chinese captions in the frames need a font with Chinese glyphs behind the caption font.
wine_reg_add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N
wine_reg_add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink" \
  /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei'
"$wineserver" -w
log "prefix ready in $((SECONDS - started)) s"

sound_option=()
[ "$sound" = 1 ] && sound_option=(--sound)
run_suite() {  # LABEL BUILD CHECKS DPI
  local label=$1 build=$2 checks=$3 dpi=$4
  [ -n "$checks" ] || return 0
  local started=$SECONDS
  local rc=0
  # Read by every Wine process that starts from now on.
  wine_reg_add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d "$dpi"
  "$wineserver" -w
  python3 "$root/tests/win32/wine_tests.py" "${sound_option[@]}" --label "$label" --dpi "$dpi" \
    --checks "$checks" --wine "$wine" --layout "$work/layout.json" --work "$work" \
    --program "$build/bin/vornel-soundboard.exe" --driver "$build/bin/win32-test-driver.exe" \
    --opener "$build/bin/win32-test-opener.exe" \
    --services-tests "$build/bin/win32_services_tests.exe" \
    --player-contract-tests "$build/bin/win32_player_contract_tests.exe" \
    --audio-check "$build/bin/sb_audio_win32_check.exe" --linux-decode "$pcm_dump" \
    --fixtures "$root/tests/player/data" \
    --program32 "$win32/bin/vornel-soundboard.exe" --package-dir "$win32" \
    --screenshots "$build/screenshots" || rc=$?
  log "the $label build's checks at $dpi DPI took $((SECONDS - started)) s"
  "$wineserver" -w
  return $rc
}

failed=0
run_suite i686 "$win32" "$i686_checks" 96 || failed=1
run_suite x86_64 "$win64" "$x86_64_checks" 96 || failed=1
run_suite x86_64 "$win64" "$x86_64_checks_144" 144 || failed=1
run_suite i686 "$win32" "$i686_checks_144" 144 || failed=1
run_suite x86_64 "$win64" "$x86_64_checks_192" 192 || failed=1
run_suite i686 "$win32" "$i686_checks_192" 192 || failed=1
exit $failed
