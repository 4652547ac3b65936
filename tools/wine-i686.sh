#!/usr/bin/env bash
# Runs a command where 32-bit Windows programs run under wine on an x86_64 machine that has no
# 32-bit processor mode for Linux programs: Wine's 32-bit loader (wine32:i386) is started by
# qemu-i386 user-mode emulation, everything 64-bit (wine64, wineserver, the prefix's services)
# runs natively.
#
#   tools/wine-i686.sh [COMMAND [ARGS...]]
#     COMMAND may be "wine", which stands for Wine's 64-bit loader: it starts 32-bit programs
#     through the 32-bit loader by itself. Without a command, only fetches qemu (if needed)
#     and prints where it is.
#
# What it does:
#  1. Fetches qemu-user (QEMU 8 or later: older ones lose MAP_FIXED_NOREPLACE, and Wine then
#     cannot map its shared user data) from the backports suite of the Debian mirror that the
#     machine's own apt sources name, with a private apt state in the cache folder, and unpacks
#     it there. The system's apt sources and packages stay as they are.
#  2. Makes a private user and mount namespace, mounts a binfmt_misc instance of its own there
#     (Linux 6.7 or later) and registers qemu-i386 for i386 ELF files with the F flag. Processes
#     outside the namespace never see that entry.
#  3. When WINEPREFIX is set, makes the prefix with the 64-bit loader (a WoW64 prefix: 64-bit
#     system folder plus syswow64) unless it exists, and then runs COMMAND.
#
# Environment:
#   SB_CACHE_DIR   cache folder (default ${XDG_CACHE_HOME:-~/.cache}/vornel-soundboard)
#   WINEPREFIX     the prefix to make or reuse (optional)
#   SB_WINE_QUIET  1: no progress lines on stderr
# Needs: wine64 and wine32:i386 (tools/install-deps.sh windows), apt-get, dpkg-deb, unshare.
set -euo pipefail

wine64=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
cache=${SB_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vornel-soundboard}
qemu_dir=$cache/qemu
qemu=$qemu_dir/qemu-i386

say() { [ "${SB_WINE_QUIET:-0}" = 1 ] || printf '[wine-i686] %s\n' "$*" >&2; }
die() { printf '[wine-i686] error: %s\n' "$*" >&2; exit 1; }

# The first mirror URI that the machine's apt sources give for the release's own suite, and
# the key file they name for it (empty when they name none). Reads deb822 .sources files and
# the one-line sources.list format.
system_mirror() {
  local codename=$1
  local files=()
  local f
  for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && files+=("$f"); done
  if [ ${#files[@]} -gt 0 ]; then
    awk -v suite="$codename" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uri != "" && !done) {
          print uri "\t" key; done = 1
        }
        types = ""; suites = ""; uri = ""; key = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]*#/ { next }
      tolower($1) == "types:" { $1 = ""; types = $0 }
      tolower($1) == "suites:" { $1 = ""; suites = $0 }
      tolower($1) == "uris:" { uri = $2 }
      tolower($1) == "signed-by:" && $2 ~ /^\// { key = $2 }
      END { flush() }' "${files[@]}" | head -n1
  fi
  if [ -f /etc/apt/sources.list ]; then
    awk -v suite="$codename" '
      $1 == "deb" {
        i = 2; key = ""
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            if ($i ~ /signed-by=/) { key = $i; sub(/.*signed-by=/, "", key); sub(/\]$/, "", key) }
            if ($i ~ /\]$/) { i++; break }
          }
        }
        if ($(i + 1) == suite) { print $i "\t" key; exit }
      }' /etc/apt/sources.list
  fi
}

fetch_qemu() {
  if [ -x "$qemu" ] && "$qemu" --version >/dev/null 2>&1; then return; fi
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || die "cannot tell the Debian release from /etc/os-release"
  local line uri key
  line=$(system_mirror "$codename" | head -n1)
  uri=${line%%$'\t'*}
  key=${line#*$'\t'}
  [ -n "$uri" ] || die "no apt source for suite $codename in /etc/apt"
  say "fetching qemu-user from $codename-backports of $uri into $cache"
  local apt=$cache/apt
  rm -rf "$apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$apt/debs"
  local options=""
  [ -n "$key" ] && [ "$key" != "$line" ] && options="[signed-by=$key] "
  echo "deb ${options}${uri} ${codename}-backports main" >"$apt/sources.list"
  local aptopts=(-o "Dir::Etc::SourceList=$apt/sources.list"
                 -o "Dir::Etc::SourceParts=$apt/sources.list.d"
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
                 -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
                 -o "APT::Sandbox::User=root" -o "Acquire::Languages=none")
  apt-get "${aptopts[@]}" -qq update >&2
  (cd "$apt/debs" && apt-get "${aptopts[@]}" -qq download "qemu-user/${codename}-backports" >&2)
  local deb
  deb=$(ls "$apt/debs"/qemu-user_*.deb 2>/dev/null | head -n1)
  [ -n "$deb" ] || die "qemu-user was not downloaded"
  local version major
  version=$(dpkg-deb -f "$deb" Version)
  major=${version#*:}
  major=${major%%.*}
  [ "$major" -ge 8 ] 2>/dev/null || die "qemu-user $version is older than 8"
  # Only the one emulator is kept (it is a static binary).
  local unpack=$cache/qemu-user.unpacked
  rm -rf "$unpack"
  dpkg-deb -x "$deb" "$unpack"
  [ -x "$unpack/usr/bin/qemu-i386" ] || die "qemu-user $version has no qemu-i386"
  rm -rf "$qemu_dir"
  mkdir -p "$qemu_dir"
  mv "$unpack/usr/bin/qemu-i386" "$qemu"
  echo "$version" >"$qemu_dir/version"
  rm -rf "$unpack" "$apt/cache" "$apt/debs"
  say "qemu-i386 $version in $qemu"
}

# Inside the namespace: the private binfmt_misc instance and the i386 ELF entry.
register_binfmt() {
  local dir=/proc/sys/fs/binfmt_misc
  mount -t binfmt_misc binfmt_misc "$dir" || die "cannot mount binfmt_misc in a user namespace (Linux 6.7 or later is needed)"
  # ELF, 32-bit, little-endian, version 1, executable or shared object, machine 3 (i386).
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  printf '%s' ":sb-qemu-i386:M::${magic}:${mask}:${qemu}:F" >"$dir/register"
}

make_prefix() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  if [ -f "$WINEPREFIX/system.reg" ] && [ -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    return 0
  fi
  say "making the WoW64 prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=} \
    "$wine64" wineboot -i >"$WINEPREFIX/.wineboot.log" 2>&1 ||
    die "wineboot failed, see $WINEPREFIX/.wineboot.log"
  /usr/lib/wine/wineserver -w
  [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] || die "the prefix has no syswow64 folder"
}

if [ "${SB_WINE_I686_INSIDE:-}" = 1 ]; then
  unset SB_WINE_I686_INSIDE
  register_binfmt
  make_prefix
  [ $# -gt 0 ] || exit 0
  if [ "$1" = wine ]; then
    shift
    exec "$wine64" "$@"
  fi
  exec "$@"
fi

[ -x "$wine64" ] || die "$wine64 is missing: tools/install-deps.sh windows"
[ -x "$wine32" ] || die "$wine32 is missing (wine32:i386): tools/install-deps.sh windows"
fetch_qemu
if [ $# -eq 0 ] && [ -z "${WINEPREFIX:-}" ]; then
  echo "$qemu"
  exit 0
fi
export SB_WINE_I686_INSIDE=1
exec unshare --user --map-root-user --mount --propagation private -- "$(readlink -f "$0")" "$@"
