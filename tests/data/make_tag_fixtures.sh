#!/usr/bin/env bash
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
