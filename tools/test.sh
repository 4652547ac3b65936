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

# Runs a preset's tests; when any fails, repeats at the very end what each failing test said
# went wrong (its FAIL and FAILED lines), since a long run's log is often read from its tail.
run_tests() {
  local preset=$1 dir=$2
  if ctest --preset "$preset"; then return 0; fi
  echo "== what the failing tests of $preset said =="
  grep -E "^ *(FAIL |\[  FAILED  \]|.*: Failure$)|Test #[0-9]+: .*\*\*\*" \
    "$dir/Testing/Temporary/LastTest.log" | grep -v "^ *\[  FAILED  \] *[0-9]* tests\?," | tail -60 || true
  exit 1
}

cmake --preset linux
cmake --build --preset linux
run_tests linux build/linux

cmake --preset linux-asan
cmake --build --preset linux-asan
run_tests linux-asan build/linux-asan

cmake --preset linux-tsan
cmake --build --preset linux-tsan
run_tests linux-tsan build/linux-tsan

cmake --preset fuzz
cmake --build --preset fuzz
for target in build/fuzz/bin/*_fuzz; do
  [ -x "$target" ] || continue
  corpus="build/fuzz/corpus/$(basename "$target")"
  mkdir -p "$corpus"
  "$target" -max_total_time="${SB_FUZZ_SECONDS:-30}" -print_final_stats=0 "$corpus"
done
echo "All tests passed."
