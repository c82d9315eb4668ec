#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed corpus of the fuzz targets: crafted frames and the start of each encoder-made
sample file. The files are committed; run this again only to change them.

    tests/fuzz/make_corpus.py
"""
import pathlib
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE.parent / "data"


def frame(header, length, filler=b"\x00"):
    return bytes(header) + filler * (length - 4)


def xing_frame(header, length):
    body = bytearray(frame(header, length))
    body[36:40] = b"Xing"
    return bytes(body)


def id3(size, fill=b"\x00"):
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x03\x00\x00" + syncsafe + fill * size


L3_128 = (0xFF, 0xFB, 0x90, 0x00)      # MPEG-1 Layer III, 128 kbit/s, 44100 Hz: 417 bytes
L3_128_PAD = (0xFF, 0xFB, 0x92, 0x00)  # the same with padding: 418
L3_NOSYNC = (0xFF, 0x1B, 0x90, 0x00)   # sync bits of B1 clear: still 417
M2_L3_8 = (0xFF, 0xF3, 0x14, 0x00)     # MPEG-2 Layer III, 8 kbit/s, 24000 Hz: 24 bytes
M25_L3_8 = (0xFF, 0xE3, 0x18, 0x00)    # MPEG-2.5 Layer III, 8 kbit/s, 8000 Hz: 72 bytes
M1_L1_32 = (0xFF, 0xFF, 0x10, 0x00)    # MPEG-1 Layer I, 32 kbit/s, 44100 Hz: 34 bytes
M25_L2_MAX = (0xFF, 0xE5, 0xEA, 0x00)  # MPEG-2.5 Layer II, 160 kbit/s, 8000 Hz, padding: 2881 bytes
RESERVED = [(0xFF, 0xEB, 0x90, 0x00),  # version 01
            (0xFF, 0xF9, 0x90, 0x00),  # layer 00
            (0xFF, 0xFB, 0x00, 0x00),  # bitrate index 0
            (0xFF, 0xFB, 0xF0, 0x00),  # bitrate index 15
            (0xFF, 0xFB, 0x9C, 0x00)]  # sample-rate index 3

STREAMS = {
    "cbr": frame(L3_128, 417) * 4 + frame(L3_128_PAD, 418) * 2,
    "tag-xing-frames": id3(20) + xing_frame(L3_128, 417) + frame(L3_128, 417, b"a") * 3 + b"\x01\x02\x03",
    "every-kind": frame(M2_L3_8, 24) * 3 + frame(M25_L3_8, 72) * 2 + frame(M1_L1_32, 34) * 2
                  + frame(L3_NOSYNC, 417) + frame(M25_L2_MAX, 2881) + b"\x00" * 8,
    "reserved-headers": b"".join(bytes(h) for h in RESERVED) + frame(M25_L3_8, 72) * 2,
    "unsynchronised": b"\x00\x01\xFF\xFB\x90\x00" + b"\x00" * 10 + frame(M25_L3_8, 72) + b"\x00\xFF" * 20,
    "frame-past-the-end": frame(M25_L3_8, 72) * 2 + frame(L3_128, 417)[:100],
    "short-probe": frame(M2_L3_8, 24) * 2 + bytes(M2_L3_8) + b"\x00" * 20,
    "tag-cut-short": frame(M25_L3_8, 72) + b"ID3\x03\x00\x00\x00",
    "huge-tag": b"ID3\x03\x00\x00\xFF\xFF\xFF\xFF" + frame(M25_L3_8, 72),
    "xing-elsewhere": frame(L3_128, 417).replace(b"\x00" * 4, b"xing", 9) + xing_frame(M2_L3_8, 24) + frame(M25_L3_8, 72),
    "two-tags": id3(3) + frame(M25_L3_8, 72) * 2 + id3(0) + frame(M25_L3_8, 72) * 2,
}
for name in sorted(DATA.glob("*.mp3")):
    STREAMS["real-" + name.stem] = name.read_bytes()[:6000]


def cut_seed(mode, start, end, narrow=False, kind=0, place=0, filler=None, limited=False):
    control = mode | (4 if narrow else 0) | (kind << 3) | (32 if filler is not None else 0) | (64 if limited else 0)
    seed = bytes([control]) + struct.pack(">iiH", start, end, place)
    return seed + (bytes([filler]) if filler is not None else b"")


# (mode, start, end, narrow, kind, place[, filler]): head, tail and both, in memory, from a
# file, with a bad byte, from a file resized after a first walk, and behind the longest frames
# so that the stream lies across the end of the first read buffer.
CUTS = [
    (0, 0, 0, True, 0, 0),
    (0, 0, 60, True, 1, 0),
    (1, 0, 0, True, 0, 0),
    (1, 0, 30, True, 1, 0),
    (2, 20, 100, True, 0, 0),
    (2, 0, 0, True, 1, 0),
    (2, 50, 2000000, False, 2, 700),
    (1, 0, 10, True, 2, 1000),
    (1, 0, 0, True, 3, 1500),
    (2, 0, 30000, True, 3, 60000),
    (0, 0, 12000, True, 1, 0, 100),
    (2, 12000, 14000, True, 1, 0, 200),
    (1, 0, 1000, True, 3, 40000, 50),
]

# Inputs that once broke a property, with their control bytes: a bad byte in the body of a
# frame that follows an identical kept frame.
FOUND = {
    "bad-byte-after-a-like-frame": ((2, 50, 2000000, False, 2, 56434),   # byte 124 of 144
                                    frame(M2_L3_8, 24) * 3 + b"\x85" + b"\x00" * 19 + frame(M2_L3_8, 24) * 2 + b"\x00" * 3),
}

# Tail cuts from a file into an output with a size limit, on a stream whose trailing tag makes
# the total foreseen long, so that frames past the tail limit are written ahead: the limit (place
# scaled to 3730 bytes) past the 576 kept bytes, and inside them.
TAIL_WITH_TAG = frame(M25_L3_8, 72) * 10 + id3(3000)
LIMITED = {
    "tail-limit-past-the-kept-frames": ((1, 0, 144, True, 1, 11418, None, True), TAIL_WITH_TAG),
    "tail-limit-inside-the-kept-frames": ((1, 0, 144, True, 1, 5270, None, True), TAIL_WITH_TAG),
}


def extras_seed(mode, start, end, kind=0, place=0, fix=True, keep=True, count=None):
    control = (mode | 4 | (kind << 3) | (32 if count is not None else 0) | (64 if fix else 0)
               | (128 if keep else 0))
    seed = bytes([control]) + struct.pack(">iiH", start, end, place)
    return seed + (bytes([count]) if count is not None else b"")


def word_frame(header, length, at, word, filler=b"\x00"):
    body = bytearray(frame(header, length, filler))
    body[at:at + 4] = word
    return bytes(body)


M1_L3_MONO = (0xFF, 0xFB, 0x90, 0xC0)   # MPEG-1 Layer III mono, 128 kbit/s, 44100 Hz: 417 bytes
M1_L3_160 = (0xFF, 0xFB, 0xA0, 0xC0)    # the same at 160 kbit/s: 522 bytes
ID3V1 = b"TAG" + b"v" * 125

# The fresh header frame and the tags: (mode, start, end, kind, place, fix, keep[, count]) in
# memory, from a file, with a bad byte (in a tag, in a frame) and into a limited output, on
# inputs with stale Xing, Info and VBRI frames, a non-Layer III first frame and both tags.
EXTRAS_STREAMS = {
    "both-tags-stale-headers": id3(30) + word_frame(M1_L3_MONO, 417, 21, b"Info") + frame(M1_L3_MONO, 417, b"a") * 2
                               + word_frame(M1_L3_160, 522, 36, b"VBRI") + frame(M1_L3_160, 522, b"b") * 2 + ID3V1,
    "layer1-first": frame(M1_L1_32, 34) + xing_frame(L3_128, 417) + frame(L3_128, 417, b"a") * 2 + ID3V1,
    "footer-tag-short-frames": b"ID3\x04\x00\x10\x00\x00\x00\x05" + b"\x00" * 5 + b"3DI\x04\x00\x10\x00\x00\x00\x05"
                               + word_frame(M2_L3_8, 24, 13, b"Xing") + frame(M2_L3_8, 24, b"c") * 5 + frame(M25_L3_8, 72)[:50],
    "id3v1-inside-a-frame": frame(M25_L3_8, 72) * 2 + frame(L3_128, 417)[:200] + ID3V1,
    "real-mpeg2-l3-vbr-mono-tags-whole": (DATA / "mpeg2-l3-vbr-mono-tags.mp3").read_bytes(),
}
EXTRAS_CUTS = [
    (0, 0, 100, 0, 0, True, True),
    (1, 0, 200, 1, 0, True, True),
    (2, 20, 2000, 2, 100, True, True),
    (0, 0, 0, 3, 40000, True, False),
    (1, 0, 0, 0, 0, False, True),
    (2, 0, 30000, 1, 0, False, False),
    (1, 0, 300, 3, 30000, True, True),
    (0, 0, 0, 2, 65535, False, True),
]


def place_of(byte, length):
    """The place that puts the unreadable byte at byte of a stream of length bytes."""
    return -(-byte * 65536 // (length + 1))


BOTH_TAGS = EXTRAS_STREAMS["both-tags-stale-headers"]
EXTRAS_LONG = {
    "bad-byte-in-id3v1-word": ((1, 0, 100, 2, place_of(len(BOTH_TAGS) - 127, len(BOTH_TAGS)), True, True), BOTH_TAGS),
    "bad-byte-in-id3v1-end": ((2, 0, 100000, 2, place_of(len(BOTH_TAGS) - 1, len(BOTH_TAGS)), False, True), BOTH_TAGS),
    "bad-byte-in-id3v2": ((0, 0, 10, 2, place_of(25, len(BOTH_TAGS)), True, True), BOTH_TAGS),
    "limit-in-id3v1": ((1, 0, 0, 3, 65000, True, True), BOTH_TAGS),
    "after-long-frames-from-a-file": ((1, 0, 1000, 1, 0, True, True, 200), id3(10) + frame(L3_128, 417) * 3 + ID3V1),
    "after-long-frames-limited": ((2, 100, 3000, 3, 50000, True, False, 60), frame(M25_L3_8, 72) * 4),
}


def main():
    for target in ("frame_step", "cut", "cut_extras"):
        folder = HERE / "corpus" / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
    for i, (name, stream) in enumerate(STREAMS.items()):
        (HERE / "corpus" / "frame_step" / name).write_bytes(bytes([i]) + stream)
        cut = CUTS[i % len(CUTS)]
        (HERE / "corpus" / "cut" / name).write_bytes(cut_seed(*cut) + stream)
    for name, (cut, stream) in {**FOUND, **LIMITED}.items():
        (HERE / "corpus" / "cut" / name).write_bytes(cut_seed(*cut) + stream)
    for i, (name, stream) in enumerate({**STREAMS, **EXTRAS_STREAMS}.items()):
        cut = EXTRAS_CUTS[i % len(EXTRAS_CUTS)]
        (HERE / "corpus" / "cut_extras" / name).write_bytes(extras_seed(*cut) + stream)
    for name, (cut, stream) in EXTRAS_LONG.items():
        (HERE / "corpus" / "cut_extras" / name).write_bytes(extras_seed(*cut) + stream)


if __name__ == "__main__":
    main()
