#!/usr/bin/env bash
# Regenerates the MP3 fixtures of the player tests (needs sox and lame). The files are kept in
# the repository so the tests need neither tool.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -c 2 -b 16 "$tmp/t44.wav" synth 0.5 sine 440 vol 0.5
sox -n -r 22050 -c 1 -b 16 "$tmp/t22.wav" synth 0.5 sine 440 vol 0.5
sox -n -r 11025 -c 1 -b 16 "$tmp/t11.wav" synth 0.5 sine 440 vol 0.5
sox -n -r 48000 -c 2 -b 16 "$tmp/t48.wav" synth 0.5 sine 1000 vol 0.5
# MPEG-1 CBR with an ID3v2 tag; MPEG-2 VBR mono; MPEG-2.5 CBR mono; MPEG-1 48 kHz VBR.
lame --quiet -b 128 --add-id3v2 --tt "tone" "$tmp/t44.wav" mpeg1_cbr_440.mp3
lame --quiet -V 4 "$tmp/t22.wav" mpeg2_vbr_440.mp3
lame --quiet -b 32 "$tmp/t11.wav" mpeg25_cbr_440.mp3
lame --quiet -V 2 "$tmp/t48.wav" mpeg1_vbr_1000.mp3
