#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the tagged inputs of the tag tests (lame 3.100, sox 14.4, python3-mutagen 1.46). Run from
# this folder.
set -euo pipefail
python=${PYTHON:-python3}   # one with mutagen (Debian: python3-mutagen)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -c 1 -b 16 "$tmp/tone.wav" synth 2 sine 440 gain -6
lame --quiet -b 32 "$tmp/tone.wav" "$tmp/tone.mp3"
# An APEv2 tag (header and footer) whose binary item holds the stream's last frames, then an
# ID3v1 tag; an ID3v2 tag in front.
cp "$tmp/tone.mp3" tags-ape.mp3
"$python" - <<'PY'
from mutagen.apev2 import APEv2, APEValue, BINARY
from mutagen.id3 import ID3, TIT2
frames = open("tags-ape.mp3", "rb").read()[-362:]
ape = APEv2()
ape["Title"] = "tone"
ape["Cover Art (Front)"] = APEValue(b"frames.mp3\0" + frames, BINARY)
ape.save("tags-ape.mp3")
id3 = ID3()
id3.add(TIT2(encoding=3, text="tone"))
id3.save("tags-ape.mp3", v1=2)
PY
# TLEN saying the input's length, beside a title: an ID3v2.3 and an ID3v2.4 tag.
for version in 3 4; do
    cp "$tmp/tone.mp3" "tags-tlen-v2$version.mp3"
    "$python" - "tags-tlen-v2$version.mp3" "$version" <<'PY'
import sys
from mutagen.id3 import ID3, TIT2, TLEN
id3 = ID3()
id3.add(TIT2(encoding=3, text="tone"))
id3.add(TLEN(encoding=0, text="2000"))
id3.save(sys.argv[1], v2_version=int(sys.argv[2]), padding=lambda info: 0)
PY
done
# Chapters as ffmpeg writes them (ID3v2.4 CHAP and CTOC, ids ch0..ch2 under "toc"): 0-5 s, 5-12 s,
# 12-25 s of a 25 s tone, MPEG-2.5 at 8 kbit/s (frames of 72 ms).
sox -n -r 8000 -c 1 -b 16 "$tmp/long.wav" synth 25 sine 300 gain -6
printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=5000\ntitle=one\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=5000\nEND=12000\ntitle=two\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=12000\nEND=25000\ntitle=three\n' \
    >"$tmp/chapters.txt"
ffmpeg -v error -y -i "$tmp/long.wav" -i "$tmp/chapters.txt" -map 0 -map_metadata 1 -map_chapters 1 -c:a libmp3lame \
    -b:a 8k -bitexact tags-chap.mp3
# iTunes's gapless record as mutagen writes it (a COMM frame described "iTunSMPB", UTF-16), beside
# a plain comment.
cp "$tmp/tone.mp3" tags-itunsmpb.mp3
"$python" - <<'PY'
from mutagen.id3 import ID3, COMM
id3 = ID3()
id3.add(COMM(encoding=1, lang="eng", desc="iTunSMPB",
             text=" 00000000 00000840 000001C0 000000000000B1C0 00000000 00000000 00000000 00000000"))
id3.add(COMM(encoding=3, lang="eng", desc="", text="kept"))
id3.save("tags-itunsmpb.mp3", v2_version=3)
PY
# Synced lyrics in ms (SYLT, UTF-8): lines at 0, 400, 900 and 1900 ms.
cp "$tmp/tone.mp3" tags-sylt.mp3
"$python" - <<'PY'
from mutagen.id3 import ID3, SYLT
id3 = ID3()
id3.add(SYLT(encoding=3, lang="eng", format=2, type=1, desc="",
             text=[("one", 0), ("two", 400), ("three", 900), ("four", 1900)]))
id3.save("tags-sylt.mp3", v2_version=4)
PY
# An iTunes-like encode: no LAME tag (lame -t), its delay and padding only in an iTunSMPB comment
# (ISO-8859-1): 2 s at 22.05 kHz, 576 + 529 samples in front, 299 after (79 frames of 576).
sox -n -r 22050 -c 1 -b 16 "$tmp/itunes.wav" synth 2 sine 440 gain -6
lame --quiet -t -b 32 "$tmp/itunes.wav" "$tmp/itunes.mp3"
"$python" - "$tmp/itunes.mp3" <<'PY'
import struct, sys
text = b" 00000000 00000451 0000012B 000000000000AC44 00000000 00000000 00000000 00000000"
body = b"\0eng" + b"iTunSMPB\0" + text
frame = b"COMM" + struct.pack(">I", len(body)) + b"\0\0" + body
size = len(frame)
syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
open("tags-itunes-gapless.mp3", "wb").write(b"ID3\3\0\0" + syncsafe + frame + open(sys.argv[1], "rb").read())
PY
