#!/usr/bin/env bash
# Regenerates the program's artwork, sound and version texts in assets/:
#   banner.jpg   885 x 119 baseline JPEG, the shop banner drawn at the top of the window
#   badge.bmp    74 x 22, 8 bits per pixel with a full 256-colour palette, the "online" badge
#   window.wav   16-bit stereo PCM at 11025 Hz, 130,000 frames: a short chime, then silence
#   icon.ico     the program mark at 96, 72, 64, 48, 40, 32 and 24 pixels, 32-bit BMP entries
#   icon.png     the same mark at 96 pixels, for the Qt window
#   version.h    the texts of the Windows version record, included by the resource script
#
# Needs ImageMagick (convert), python3 and the WenQuanYi Micro Hei font (fonts-wqy-microhei);
# see tools/install-deps.sh. The sound and the file layouts are written by the Python part below
# from the standard library alone, so that every header is exactly the one the program expects.
#
# Usage: tools/make-assets.sh [output-directory]   (default: assets/ of this checkout)
# The tests run it into the build tree and check its output like the committed files.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/assets}
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

# A missing tool exits with 77, which the build's test of this script counts as skipped.
for tool in convert python3; do
  command -v "$tool" >/dev/null || { echo "make-assets: $tool is missing (tools/install-deps.sh linux)" >&2; exit 77; }
done
[ -r "$font" ] || { echo "make-assets: $font is missing (fonts-wqy-microhei)" >&2; exit 77; }

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---------------------------------------------------------------------------------------------
# The Python half: exact file layouts, the chime and the checks.
cat >"$work/assets.py" <<'PY'
import math
import struct
import sys


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def bmp8(rgb_path, width, height, out_path):
    """A bottom-up, uncompressed 8-bit BMP with BITMAPINFOHEADER and a full 256-entry palette."""
    rgb = read(rgb_path)
    assert len(rgb) == width * height * 3, "badge: raw RGB has the wrong size"
    pixels = [rgb[i:i + 3] for i in range(0, len(rgb), 3)]
    colours = sorted(set(pixels))
    assert len(colours) <= 256, "badge: more than 256 colours after quantising"
    index = {c: i for i, c in enumerate(colours)}
    palette = b"".join(bytes((c[2], c[1], c[0], 0)) for c in colours)
    palette += b"\0" * (1024 - len(palette))
    stride = (width + 3) // 4 * 4
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytes(index[p] for p in pixels[y * width:(y + 1) * width])
        rows.append(row + b"\0" * (stride - width))
    bits = b"".join(rows)
    offset = 14 + 40 + 1024
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(bits), 2835, 2835, 256, 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    write(out_path, head + info + palette + bits)


def ico(out_path, entries):
    """An icon file whose images are all 32-bit BMP entries (straight alpha plus an AND mask)."""
    images = []
    for size, rgba_path in entries:
        rgba = read(rgba_path)
        assert len(rgba) == size * size * 4, "icon: raw RGBA has the wrong size"
        xor = bytearray()
        mask = bytearray()
        mask_stride = (size + 31) // 32 * 4
        for y in range(size - 1, -1, -1):
            bits = bytearray(mask_stride)
            for x in range(size):
                r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
                xor += bytes((b, g, r, a))
                if a == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask),
                             0, 0, 0, 0)
        images.append((size, header + bytes(xor) + bytes(mask)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    write(out_path, directory + body)


def chime(out_path):
    """A three-note descending bell chime, then silence to 130,000 frames; both channels equal."""
    rate, frames = 11025, 130000
    # (start in seconds, fundamental in Hz): G5, E5, C5.
    notes = [(0.00, 783.99), (0.32, 659.25), (0.64, 523.25)]
    # (frequency ratio, amplitude, decay time in seconds): a soft bell with one inharmonic partial.
    partials = [(1.0, 1.00, 0.90), (2.0, 0.32, 0.45), (3.0, 0.10, 0.25), (4.16, 0.05, 0.15)]
    attack, fade_from, fade_to = 0.004, 3.2, 4.2
    samples = [0.0] * int(fade_to * rate)
    for start, f0 in notes:
        first = int(start * rate)
        for i in range(first, len(samples)):
            t = (i - first) / rate
            env = min(1.0, t / attack)
            samples[i] += env * sum(a * math.exp(-t / d) * math.sin(2 * math.pi * f0 * k * t)
                                    for k, a, d in partials)
    for i in range(int(fade_from * rate), len(samples)):
        x = (i / rate - fade_from) / (fade_to - fade_from)
        samples[i] *= 0.5 * (1 + math.cos(math.pi * x))
    gain = 0.55 * 32767 / max(abs(s) for s in samples)
    data = bytearray()
    for s in samples:
        v = max(-32768, min(32767, round(s * gain)))
        data += struct.pack("<hh", v, v)
    data += b"\0" * (frames * 4 - len(data))
    assert len(data) == frames * 4
    fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
    head = (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " +
            struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)))
    write(out_path, head + bytes(data))


def check_banner(rgb_path, width, height, ground_hex, first, last):
    """The columns the window never shows must be plain ground; the shown part must hold artwork."""
    rgb = read(rgb_path)
    ground = bytes.fromhex(ground_hex)
    worst = 0
    art_columns = set()
    for y in range(height):
        for x in range(width):
            p = rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]
            diff = max(abs(p[c] - ground[c]) for c in range(3))
            if x < first or x > last:
                worst = max(worst, diff)
            elif diff > 40:
                art_columns.add(x)
    assert worst <= 4, f"banner: margin differs from the ground by {worst}"
    assert art_columns, "banner: no artwork in the shown columns"
    assert min(art_columns) < first + 20, "banner: the logo does not start at the shown left edge"
    print(f"banner: margins within {worst} of the ground, artwork in columns "
          f"{min(art_columns)}..{max(art_columns)}")


command, args = sys.argv[1], sys.argv[2:]
if command == "bmp8":
    bmp8(args[0], int(args[1]), int(args[2]), args[3])
elif command == "ico":
    ico(args[0], [(int(a.split("=")[0]), a.split("=")[1]) for a in args[1:]])
elif command == "chime":
    chime(args[0])
elif command == "check-banner":
    check_banner(args[0], int(args[1]), int(args[2]), args[3], int(args[4]), int(args[5]))
else:
    sys.exit(f"assets.py: unknown command {command}")
PY
py() { python3 "$work/assets.py" "$@"; }

# ---------------------------------------------------------------------------------------------
# The mark: a white microphone in a red disc with a gold ring, drawn large on transparency and
# scaled down for the banner and every icon size, so both show the same picture.
ground='#7a0c10'
gold='#e8c25a'
convert -size 768x768 xc:none \
  -fill '#9a1a1c' -stroke "$gold" -strokewidth 34 -draw 'circle 384,384 384,19' \
  -stroke none -fill white -draw 'roundrectangle 290,112 478,435 94,94' \
  -stroke '#9a1a1c' -strokewidth 17 \
  -draw 'line 307,214 461,214' -draw 'line 299,274 469,274' -draw 'line 299,334 469,334' \
  -fill none -stroke white -strokewidth 34 -draw 'arc 214,214 554,537 0,180' \
  -draw 'line 384,537 384,631' -draw 'line 273,648 495,648' \
  "$work/mark.png"

# ---------------------------------------------------------------------------------------------
# Banner: the window shows columns 142..671 only; everything else stays plain ground. Artwork is
# kept to whole 8-pixel blocks (144..663) and chroma is not subsampled, so the margins' JPEG
# blocks hold nothing but the ground colour.
bars=()
x=548
for h in 10 18 28 20 32 24 14 22 12 6; do
  bars+=(-draw "roundrectangle $x,$((102 - h)) $((x + 5)),102 2,2")
  x=$((x + 10))
done
convert -size 885x119 "xc:$ground" \
  \( "$work/mark.png" -resize 92x92 \) -geometry +154+13 -composite \
  -font "$font" -fill white -stroke white -strokewidth 0.6 -pointsize 38 \
  -annotate +262+54 'Vornel数码音频店' \
  -stroke none -fill "$gold" -draw 'roundrectangle 262,70 522,102 15,15' \
  -fill "$ground" -pointsize 19 -annotate +276+93 '点击图片购买网络K歌设备' \
  -draw 'polygon 500,79 500,93 510,86' \
  -fill "$gold" "${bars[@]}" \
  -strip -type TrueColor -depth 8 -sampling-factor 1x1 -interlace none -quality 92 \
  "$out/banner.jpg"
convert "$out/banner.jpg" -depth 8 "rgb:$work/banner.rgb"
py check-banner "$work/banner.rgb" 885 119 "${ground#\#}" 142 671

# ---------------------------------------------------------------------------------------------
# Badge: a green "online" dot and 在线咨询 on a small blue-rimmed pill, on the window's grey.
convert -size 72x20 gradient:'#ffffff-#d3e6fa' "$work/badge-fill.png"
convert -size 74x22 'xc:#f0f0f0' \
  -fill '#2b7fd0' -draw 'roundrectangle 0,0 73,21 6,6' \
  \( "$work/badge-fill.png" -alpha set \
     \( -size 72x20 xc:black -fill white -draw 'roundrectangle 0,0 71,19 5,5' \) \
     -compose copy-opacity -composite \) -geometry +1+1 -compose over -composite \
  -fill '#1e9e44' -draw 'circle 11,11 11,5' -fill '#2fc85a' -draw 'circle 11,11 11,6' \
  -fill '#b4f2c0' -draw 'circle 9.5,9 9.5,7.9' \
  -font "$font" -pointsize 12 -fill '#174a86' -annotate +21+16 '在线咨询' \
  -alpha off +dither -colors 256 -depth 8 "rgb:$work/badge.rgb"
py bmp8 "$work/badge.rgb" 74 22 "$out/badge.bmp"

# ---------------------------------------------------------------------------------------------
# Icon: every size from the large mark; 32-bit entries with alpha.
entries=()
for size in 96 72 64 48 40 32 24; do
  convert "$work/mark.png" -resize "${size}x${size}" -depth 8 "rgba:$work/icon-$size.rgba"
  entries+=("$size=$work/icon-$size.rgba")
done
py ico "$out/icon.ico" "${entries[@]}"
convert "$work/mark.png" -resize 96x96 -strip -define png:exclude-chunks=date,time \
  "PNG32:$out/icon.png"

# ---------------------------------------------------------------------------------------------
# The window's sound.
py chime "$out/window.wav"

# ---------------------------------------------------------------------------------------------
# Version record texts (UTF-8). The resource script compiles them under #pragma code_page(65001)
# into the Unicode string table for language 0x0804.
cat >"$out/version.h" <<'H'
// Texts of the program file's version record. Written by tools/make-assets.sh; edit it there.
// UTF-8: the resource script includes this under #pragma code_page(65001).
#pragma once
#define SB_VERSION_BINARY 4, 0, 0, 0
#define SB_VERSION_TEXT "4.0.0.0"
#define SB_VERSION_FILE_DESCRIPTION "Vornel音频 MC 主持人辅助音效软件"
#define SB_VERSION_PRODUCT_NAME "Vornel主持人音效板"
#define SB_VERSION_LEGAL_NOTICE "版权所有 (C) 2026 Vornel，保留所有权利。"
#define SB_VERSION_COMMENT "为网络K歌和语音聊天房间的主持人提供常用音效，一键即可播放。"
H

ls -l "$out"/banner.jpg "$out"/badge.bmp "$out"/window.wav "$out"/icon.ico "$out"/icon.png "$out"/version.h
