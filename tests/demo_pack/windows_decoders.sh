#!/usr/bin/env bash
# The demo pack through the Windows program's decoders: builds the x86_64 Windows build's
# decoder check (as the wine tests do, in build/win64) and has check_pack.py compare what it
# decodes under wine64 with what the Linux decoders give.
# Usage: windows_decoders.sh PACK_DIR PCM_DUMP
# Environment: SB_WIN64_BUILD (default build/win64), SB_SKIP_BUILD=1 to use it as it is.
# Exit status 77: skipped (wine64 or the cross compiler is missing), said plainly.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
pack=$1 pcm_dump=$2
win64=${SB_WIN64_BUILD:-$root/build/win64}
[ -x /usr/lib/wine/wine64 ] || { echo "SKIPPED: wine64 is missing (tools/install-deps.sh windows)"; exit 77; }
if [ "${SB_SKIP_BUILD:-0}" != 1 ]; then
  command -v x86_64-w64-mingw32-g++ >/dev/null ||
    { echo "SKIPPED: the x86_64 cross compiler is missing (tools/install-deps.sh windows)"; exit 77; }
  (cd "$root" && cmake --preset win64 -B "$win64" >/dev/null)
  cmake --build "$win64" -j2 --target sb_audio_win32_check >/dev/null
fi
exec python3 "$(dirname "$0")/check_pack.py" windows --pack "$pack" --pcm-dump "$pcm_dump" \
  --audio-check "$win64/bin/sb_audio_win32_check.exe"
