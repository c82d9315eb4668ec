#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the encoder-made inputs of the exact-cut tests (lame 3.100, sox 14.4, ffmpeg 5.1). Run from this
# folder.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Music-like: a sweep, a chord with tremolo, some noise; 3 s.
sox -n -r 44100 -c 2 -b 16 "$tmp/music.wav" synth 3 sine 220-1760 sine 330 pinknoise remix 1,3v0.2 2,3v0.2 \
    gain -6 tremolo 5 40
sox "$tmp/music.wav" -r 22050 "$tmp/music22.wav"
sox "$tmp/music.wav" -r 11025 -c 1 "$tmp/music11.wav"
lame --quiet -b 128 "$tmp/music.wav" exact-cbr.mp3                 # MPEG-1 CBR, LAME tag
lame --quiet -V 2 "$tmp/music.wav" exact-vbr.mp3                   # MPEG-1 VBR, LAME tag
lame --quiet -V 5 "$tmp/music22.wav" exact-mpeg2.mp3               # MPEG-2 VBR, LAME tag
lame --quiet -b 24 "$tmp/music11.wav" exact-mpeg25.mp3             # MPEG-2.5 mono CBR, LAME tag
lame --quiet -t -b 160 "$tmp/music.wav" exact-notag.mp3            # no header frame at all
# 32 kbit/s at 44.1 kHz: frames of 104 bytes whose main data often begins two frames back.
lame --quiet -b 32 --resample 44.1 "$tmp/music.wav" exact-reservoir.mp3
# 1.6 s, small: ffmpeg's libmp3lame, whose tag says "Lavc59.37" (no ID3 tags: the first frame at
# 0), and lame's CRC-protected frames, whose header frame has a CRC too.
sox "$tmp/music.wav" "$tmp/short.wav" trim 0 1.6
ffmpeg -v error -nostdin -i "$tmp/short.wav" -ac 1 -c:a libmp3lame -b:a 48k -id3v2_version 0 -write_id3v1 0 \
    exact-ffmpeg.mp3                                               # MPEG-1 mono CBR, "Info" at 56 kbit/s
lame --quiet -p -b 64 --resample 44.1 "$tmp/short.wav" exact-crc.mp3   # MPEG-1 joint stereo CBR, CRC
# The CBR file with a LAME delay of 4000: a tail cut that kept the first frame would need a delay
# above 4095 in its tag.
python3 - <<'PY'
data = bytearray(open("exact-cbr.mp3", "rb").read())
tag = 36 + 120   # MPEG-1 stereo: "Info" at 36, the LAME tag after the Xing fields
delay = 4000
padding = (data[tag + 22] & 0x0F) << 8 | data[tag + 23]
data[tag + 21] = delay >> 4
data[tag + 22] = (delay & 0x0F) << 4 | padding >> 8
crc = 0
for byte in data[:tag + 34]:
    crc ^= byte
    for _ in range(8):
        crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
data[tag + 34:tag + 36] = bytes([crc >> 8, crc & 0xFF])
open("exact-bigdelay.mp3", "wb").write(bytes(data))
PY
