#!/usr/bin/env bash
# Regenerates the MP3 and WAV fixtures of the player tests and of the wine tests' decoder
# comparison (needs sox, lame and shineenc). The files are kept in the repository so the tests
# need none of these tools.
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

# Shorter ones for the comparison of the Windows decoders with the Linux ones: a chord, so
# that a misaligned or distorted decode shows.
sox -n -r 44100 -c 2 -b 16 "$tmp/c44.wav" synth 0.3 sine 440 sine 660 vol 0.4
sox -n -r 48000 -c 2 -b 16 "$tmp/c48.wav" synth 0.3 sine 523 sine 784 vol 0.4
sox -n -r 22050 -c 1 -b 16 "$tmp/c22.wav" synth 0.3 sine 330 vol 0.5
sox -n -r 11025 -c 1 -b 16 "$tmp/c11.wav" synth 0.3 sine 300 vol 0.5
# A second encoder, whose bitstreams differ from lame's (no encoder delay tag, its own bit
# reservoir use): MPEG-1 stereo, MPEG-1 48 kHz joint stereo, MPEG-2 and MPEG-2.5 mono.
# (Its 32 kHz frames at 96 kbit/s are cut wrong: no decoder finds a second frame.)
shineenc -q -b 128 "$tmp/c44.wav" shine_mpeg1_44.mp3
shineenc -q -j -b 128 "$tmp/c48.wav" shine_mpeg1_48_joint.mp3
shineenc -q -b 32 "$tmp/c22.wav" shine_mpeg2_22.mp3
shineenc -q -b 16 "$tmp/c11.wav" shine_mpeg25_11.mp3
# Frames protected by a CRC.
lame --quiet -p -b 128 "$tmp/c44.wav" lame_crc_44.mp3
# PCM WAV files, stereo and mono.
sox "$tmp/c44.wav" pcm16_44_stereo.wav trim 0 0.1
sox "$tmp/c22.wav" pcm16_22_mono.wav trim 0 0.2
