#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test:
#   1. the Linux build (program, tools, core, player, Qt and end-to-end tests, the Windows
#      builds with their tests under wine, and the shipped packages: the Debian package made
#      and run from a scratch root, the Windows installer run under wine; ctest drives all).
#      The shipped i686 program runs under qemu-i386, fetched once by tools/wine-i686.sh into
#      ~/.cache/vornel-soundboard.
#   2. the core and player tests again under AddressSanitizer and UBSan,
#   3. the core and player tests under ThreadSanitizer (tools/tsan.supp: libpulse only); the two
#      output tests that measure the length of a sound in real time run only in 1 and 2, since
#      the instrumented build is too slow to keep a stream fed; so do the two whose sound must
#      start within the player's limit for late plays after a new sink or a new server (the
#      instrumented build can take longer than that to get there), and the one that counts
#      an idle player's wake-ups, since the sanitizer's own thread wakes ten times a second; the
#      test that kills a writing process many times (no threads of its own) runs in 1 and 2 only,
#      The second runs of the output's tests on PipeWire (label pipewire) are the plain build's:
#      the sanitizers check the same code in the runs on PulseAudio.
#   4. a short run of the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh all
tools/wine-i686.sh >/dev/null

cmake --preset linux
cmake --build --preset linux
ctest --preset linux

cmake --preset linux-asan
cmake --build --preset linux-asan
ctest --preset linux-asan

cmake --preset linux-tsan
cmake --build --preset linux-tsan
ctest --preset linux-tsan

cmake --preset fuzz
cmake --build --preset fuzz
for target in build/fuzz/bin/*_fuzz; do
  [ -x "$target" ] || continue
  corpus="build/fuzz/corpus/$(basename "$target")"
  mkdir -p "$corpus"
  "$target" -max_total_time="${SB_FUZZ_SECONDS:-30}" -print_final_stats=0 "$corpus"
done
echo "All tests passed."
