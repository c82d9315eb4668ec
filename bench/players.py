#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The PCM side of bench/players.sh (standard library only).

  players.py wav OUT RATE CHANNELS SECONDS     test audio with sharp transients (16-bit WAV)
  players.py info MP3                          "rate channels samples_per_frame": the first audio frame
  players.py plan ID L RATE                    the cuts of one input: "mode kind from_ms to_ms" lines
  players.py split-plan L RATE                 four consecutive pieces: "mode from_ms to_ms a b" lines
  players.py compare JOBS RESULTS              classifies each decode of JOBS, appends rows to RESULTS
  players.py table RESULTS                     the markdown table and notes

Samples are counted per channel. The kept span of a cut is on the timeline the player plays
for the input: n(T) = floor(T * rate / 1000 + 1/2); head T keeps [n(T), L), tail T keeps
[0, L - n(T)), both F T keeps [n(F), n(T)), L the length of the player's decode of the input.
"""
import array
import math
import os
import random
import struct
import sys
import wave
from collections import Counter, defaultdict

KINDS = ["1ms", "1frame", "2frames", "start", "end", "middle", "random"]
RESULT_FIELDS = ["input", "cut", "mode", "kind", "from_ms", "to_ms", "a", "b", "player", "class",
                 "detail", "lead", "out_len", "exp_len", "frames", "delay", "padding", "spf", "rc"]

# ---------------------------------------------------------------- MPEG audio frames

BITRATES = {  # Layer III, kbit/s
    1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def parse_header(data, pos):
    """(length, rate, channels, samples per frame, mpeg1) of the Layer III frame at pos, or None."""
    if pos + 4 > len(data) or data[pos] != 0xFF or data[pos + 1] & 0xE0 != 0xE0:
        return None
    version = data[pos + 1] >> 3 & 3
    layer = data[pos + 1] >> 1 & 3
    bitrate_index = data[pos + 2] >> 4
    rate_index = data[pos + 2] >> 2 & 3
    if version == 1 or layer != 1 or bitrate_index in (0, 15) or rate_index == 3:
        return None
    mpeg1 = version == 3
    rate = RATES[version][rate_index]
    bitrate = BITRATES[1 if mpeg1 else 2][bitrate_index] * 1000
    padding = data[pos + 2] >> 1 & 1
    channels = 1 if data[pos + 3] >> 6 == 3 else 2
    spf = 1152 if mpeg1 else 576
    length = (144 if mpeg1 else 72) * bitrate // rate + padding
    return length, rate, channels, spf, mpeg1


def frames_of(data):
    """The positions and headers of the audio frames, an ID3v2 tag in front passed over."""
    pos = 0
    if data[:3] == b"ID3" and len(data) >= 10:
        pos = 10 + (data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]) + (10 if data[5] & 0x10 else 0)
    frames = []
    while pos + 4 <= len(data):
        header = parse_header(data, pos)
        if header is None:
            pos += 1
            continue
        frames.append((pos, header))
        pos += header[0]
    return frames


def lame_tag(data, pos, header):
    """(is header frame, delay, padding) for the frame at pos."""
    length, rate, channels, spf, mpeg1 = header
    side = (32 if channels == 2 else 17) if mpeg1 else (17 if channels == 2 else 9)
    xing = pos + 4 + side
    if data[xing:xing + 4] not in (b"Xing", b"Info"):
        return False, None, None
    flags = struct.unpack(">I", data[xing + 4:xing + 8])[0]
    tag = xing + 8 + 4 * (flags & 1) + 4 * (flags >> 1 & 1) + 100 * (flags >> 2 & 1) + 4 * (flags >> 3 & 1)
    if tag + 24 > pos + length:
        return True, None, None
    delay = data[tag + 21] << 4 | data[tag + 22] >> 4
    padding = (data[tag + 22] & 0x0F) << 8 | data[tag + 23]
    return True, delay, padding


def structure(path):
    """(audio frames after a header frame, delay, padding, samples per frame) of an MP3 file."""
    data = open(path, "rb").read()
    frames = frames_of(data)
    if not frames:
        return 0, "", "", ""
    first, header = frames[0]
    is_header, delay, padding = lame_tag(data, first, header)
    count = len(frames) - (1 if is_header else 0)
    return count, "" if delay is None else delay, "" if padding is None else padding, header[3]


# ---------------------------------------------------------------- inputs and cuts

def make_wav(path, rate, channels, seconds):
    """A chord, a slow sweep, and every 0.23 to 0.41 s a burst of noise with a sharp attack
    (castanets, which make the encoder switch to short blocks), and a click now and then."""
    rng = random.Random(rate * 10 + channels)
    n = int(rate * seconds)
    out = array.array("h", bytes(2 * n * channels))
    bursts, t = [], 0.05
    while t < seconds:
        bursts.append((int(t * rate), rng.uniform(0.3, 0.8), rng.uniform(0.004, 0.03)))
        t += rng.uniform(0.23, 0.41)
    for c in range(channels):
        phase = [0.0, 0.0, 0.0]
        freqs = [220.0 * (1 + 0.01 * c), 277.2, 329.6]
        for i in range(n):
            sweep = 200 + 3000 * i / n
            phase[0] += 2 * math.pi * freqs[0] / rate
            phase[1] += 2 * math.pi * freqs[1 + c % 2] / rate
            phase[2] += 2 * math.pi * sweep / rate
            out[i * channels + c] = int(3000 * math.sin(phase[0]) + 2000 * math.sin(phase[1])
                                        + 1500 * math.sin(phase[2]))
        for start, amp, decay in bursts:
            for i in range(start, min(n, start + int(6 * decay * rate))):
                value = out[i * channels + c] + amp * 24000 * math.exp(-(i - start) / (decay * rate)) * rng.uniform(-1, 1)
                out[i * channels + c] = max(-32768, min(32767, int(value)))
        for i in range(int(0.7 * rate), n, int(0.9 * rate)):
            out[i * channels + c] = 30000 if c == 0 else -30000
    if sys.byteorder == "big":
        out.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(out.tobytes())


def n_of(ms, rate):
    return (ms * rate + 500) // 1000


def span(mode, from_ms, to_ms, length, rate):
    if mode == "head":
        return min(n_of(to_ms, rate), length), length
    if mode == "tail":
        return 0, max(length - n_of(to_ms, rate), 0)
    return min(n_of(from_ms, rate), length), min(n_of(to_ms, rate), length)


def plan(input_id, length, rate):
    """The cuts: for each span kind, head, tail and both. D is the input's length in whole ms, f a
    frame's length in ms (rounded), m the middle."""
    duration = length * 1000 // rate
    frame = round((1152 if rate >= 32000 else 576) * 1000 / rate)
    m = duration // 2 - 7
    rng = random.Random(input_id)
    cuts = [
        ("1ms", "head", 0, duration - 1), ("1ms", "tail", 0, duration - 1), ("1ms", "both", m, m + 1),
        ("1frame", "head", 0, duration - frame), ("1frame", "tail", 0, duration - frame),
        ("1frame", "both", m, m + frame),
        ("2frames", "head", 0, duration - 2 * frame), ("2frames", "tail", 0, duration - 2 * frame),
        ("2frames", "both", m, m + 2 * frame),
        ("middle", "head", 0, duration // 2), ("middle", "tail", 0, duration // 2),
        ("middle", "both", duration // 3, 2 * duration // 3),
    ]
    for t in (1, 10, 30):   # the cut near the file's start
        cuts += [("start", "head", 0, t), ("start", "tail", 0, duration - t), ("start", "both", t, t + 500)]
    for t in (2, 10, 30):   # the cut near the file's end
        cuts += [("end", "head", 0, duration - t), ("end", "tail", 0, t),
                 ("end", "both", duration - 500 - t, duration - t + 1)]
    for _ in range(6):
        a, b = sorted(rng.sample(range(1, duration), 2))
        cuts += [("random", "head", 0, a), ("random", "tail", 0, a), ("random", "both", a, b)]
    for kind, mode, f, t in cuts:
        print(mode, kind, f, t)


def split_plan(length, rate):
    """Four consecutive pieces near the quarters: tail, both, both, head. The first ends where the
    second starts when some time T1 gives n(T1) = L - n(its end), as it does for a length of whole
    seconds; else the second starts at the first n(F) after the first's end, and the whole they
    are compared with leaves out the samples between."""
    duration = length * 1000 // rate
    quarter = duration // 4
    best = None
    for f2 in range(quarter, quarter + 2000):
        rest = length - n_of(f2, rate)       # what the tail's --to must drop
        for t1 in range(rest * 1000 // rate - 2, rest * 1000 // rate + 3):
            gap = n_of(f2, rate) - (length - n_of(t1, rate))
            if gap >= 0 and (best is None or gap < best[0]):
                best = (gap, t1, f2)
    gap, t1, f2 = best
    pieces = [("tail", 0, t1), ("both", f2, duration // 2),
              ("both", duration // 2, 3 * duration // 4 + 3), ("head", 0, 3 * duration // 4 + 3)]
    for mode, f, t in pieces:
        print(mode, f, t, *span(mode, f, t, length, rate))


# ---------------------------------------------------------------- comparison

def read_pcm(path):
    data = array.array("h")
    if os.path.exists(path):
        raw = open(path, "rb").read()
        data.frombytes(raw[:len(raw) // 2 * 2])
        if sys.byteorder == "big":
            data.byteswap()
    return data


def find_lead(out, ref, start, channels, expected_at):
    """Where out's samples sit in ref, in samples relative to expected_at: a stretch of out with
    sound in it found exactly in ref, else the nearest offset within 3000 that matches within
    2 LSB. None when neither is found."""
    frames_out = len(out) // channels
    if frames_out < 16:
        return None
    ref_bytes = ref.tobytes()
    for k in range(0, frames_out - 16, max(1, (frames_out - 16) // 8)):
        window = out[k * channels:(k + 16) * channels]
        if max(abs(v) for v in window) < 64:
            continue
        needle = window.tobytes()
        pos = ref_bytes.find(needle)
        while pos >= 0 and pos % (2 * channels):
            pos = ref_bytes.find(needle, pos + 1)
        if pos >= 0:
            return pos // (2 * channels) - k - expected_at
        for d in sorted(range(-3000, 3001), key=abs):
            j = expected_at + k + d
            if j < 0 or (j + 16) * channels > len(ref):
                continue
            if all(abs(window[i] - ref[j * channels + i]) <= 2 for i in range(16 * channels)):
                return d
    return None


def reference_offset(ref, canon, channels):
    """The offset of a player's decode of an input against mpg123's gapless decode: the shift
    within +-8000 samples at which 512 samples from the middle of mpg123's decode agree within
    16 LSB each (the smallest such shift), or None."""
    frames = min(len(ref), len(canon)) // channels
    start, width = frames // 2 - 256, 512
    if start < 8000:
        start = min(8000, len(canon) // channels - width)
    window = [canon[(start + k) * channels] for k in range(width)]
    if max(abs(v) for v in window) < 64:
        return None
    for s in sorted(range(-8000, 8001), key=abs):
        j = start + s
        if j < 0 or (j + width) * channels > len(ref):
            continue
        if all(abs(window[k] - ref[(j + k) * channels]) <= 16 for k in range(width)):
            return s
    return None


def compare(jobs_path, results_path):
    """Each line of JOBS: input cut mode kind from_ms to_ms player ref_raw out_raw out_mp3
    channels rate canon_raw, tab-separated; the decoder's exit status is in out_raw.rc. A row
    with cut "ref" records how the player plays the input against mpg123's gapless decode."""
    refs = {}
    rows = []
    for line in open(jobs_path):
        (input_id, cut, mode, kind, from_ms, to_ms, player, ref_path, out_path, mp3, channels, rate,
         canon_path) = line.rstrip("\n").split("\t")
        channels, rate = int(channels), int(rate)
        rc = int(open(out_path + ".rc").read()) if os.path.exists(out_path + ".rc") else 127
        key = (input_id, player)
        if key not in refs:
            ref = read_pcm(ref_path)
            canon = read_pcm(canon_path)
            offset = reference_offset(ref, canon, channels) if player != "mpg123" else 0
            refs[key] = (ref, offset or 0, len(canon) // channels)
            rows.append([input_id, "ref", "", "", "", "", 0, len(canon) // channels, player,
                         "gapless" if offset == 0 and len(ref) == len(canon) else "not-gapless",
                         "offset %s, length %+d" % (offset, (len(ref) - len(canon)) // channels),
                         "", len(ref) // channels, len(canon) // channels, "", "", "", "", ""])
        ref, offset, length = refs[key]
        out = read_pcm(out_path)
        if cut.startswith("split"):
            pieces = [tuple(map(int, p.split(":"))) for p in kind.split(",")]
            expected = array.array("h")
            for a, b in pieces:
                expected.extend(ref[(offset + a) * channels:(offset + b) * channels])
            a, b = pieces[0][0], pieces[-1][1]
            covered = all(offset + x >= 0 and offset + y <= len(ref) // channels for x, y in pieces)
            frames, delay, padding, spf = "", "", "", ""
            kind = "split4"
        else:
            a, b = span(mode, int(from_ms), int(to_ms), length, rate)
            covered = offset + a >= 0 and offset + b <= len(ref) // channels
            expected = ref[(offset + a) * channels:(offset + b) * channels]
            frames, delay, padding, spf = structure(mp3) if os.path.exists(mp3) else ("", "", "", "")
        exp_len = len(expected) // channels
        out_len = len(out) // channels
        lead = ""
        if rc != 0 or out_len == 0:
            cls, detail = "no-decode", "rc %d, %d samples" % (rc, out_len)
        elif not covered:   # a player that plays less of the input than the timeline has
            cls, detail = "no-reference", "the player's decode of the input lacks part of the span"
        elif out == expected:
            cls, detail = "exact", ""
        elif out_len == exp_len:
            diffs = [abs(x - y) for x, y in zip(out, expected) if x != y]
            cls = "exact+-1" if max(diffs) <= 1 else "wrong-samples"
            detail = "%d samples differ, max %d" % (len(diffs), max(diffs))
        else:
            cls, detail = "wrong-length", "%+d" % (out_len - exp_len)
            found = find_lead(out, ref, 0, channels, offset + a)
            lead = "" if found is None else found
        rows.append([input_id, cut, mode, kind, from_ms, to_ms, a, b, player, cls, detail, lead,
                     out_len, exp_len, frames, delay, padding, spf, rc])
    new = not os.path.exists(results_path) or os.path.getsize(results_path) == 0
    with open(results_path, "a") as f:
        if new:
            f.write("\t".join(RESULT_FIELDS) + "\n")
        for row in rows:
            f.write("\t".join(str(v) for v in row) + "\n")


def table(results_path):
    lines = [line.rstrip("\n").split("\t") for line in open(results_path)]
    rows = [dict(zip(lines[0], line)) for line in lines[1:]]
    players = []
    for row in rows:
        if row["player"] not in players:
            players.append(row["player"])
    kinds = KINDS + ["split4"]
    counts = defaultdict(Counter)
    for row in rows:
        if row["cut"] != "ref":
            counts[(row["player"], row["kind"])][row["class"]] += 1
            counts[(row["player"], "all")][row["class"]] += 1
    order = ["exact", "exact+-1", "wrong-length", "no-decode", "wrong-samples"]
    print("Each cell: exact / exact within +-1 LSB / wrong length / does not decode"
          " (/ more than 1 LSB off, when any). A player that does not play an input gapless is"
          " compared with its own decode shifted to the gapless timeline; cuts whose span that"
          " decode lacks are left out (counted in the notes).\n")
    print("| player | " + " | ".join(kinds + ["all"]) + " |")
    print("|---" * (len(kinds) + 2) + "|")
    for player in players:
        cells = []
        for kind in kinds + ["all"]:
            c = counts[(player, kind)]
            cell = "/".join(str(c[k]) for k in order[:4])
            if c["wrong-samples"]:
                cell += "/%d" % c["wrong-samples"]
            cells.append(cell)
        print("| %s | %s |" % (player, " | ".join(cells)))
    print()
    for player in players:
        notes = []
        bad_refs = [r["input"] + " (" + r["detail"] + ")" for r in rows
                    if r["player"] == player and r["cut"] == "ref" and r["class"] != "gapless"]
        if bad_refs:
            notes.append("does not play the input gapless: " + ", ".join(bad_refs))
        near = [r for r in rows if r["player"] == player and r["class"] == "exact+-1"]
        if near:
            samples = sum(int(r["detail"].split()[0]) for r in near)
            notes.append("%d cuts within +-1 LSB, %d samples (channel samples) off in all" % (len(near), samples))
        wrong = Counter(r["detail"] for r in rows if r["player"] == player and r["class"] == "wrong-length")
        if wrong:
            notes.append("wrong lengths (samples: cuts): " + ", ".join(
                "%s: %d" % (d, n) for d, n in sorted(wrong.items(), key=lambda x: -x[1])[:8]))
        unreferenced = sum(1 for r in rows if r["player"] == player and r["class"] == "no-reference")
        if unreferenced:
            notes.append("%d cuts left out: the player's decode of the input lacks part of the span" % unreferenced)
        if notes:
            print("- %s: %s" % (player, "; ".join(notes)))


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "wav":
        make_wav(args[0], int(args[1]), int(args[2]), float(args[3]))
    elif command == "info":
        data = open(args[0], "rb").read()
        _, (length, rate, channels, spf, mpeg1) = frames_of(data)[0]
        print(rate, channels, spf)
    elif command == "plan":
        plan(args[0], int(args[1]), int(args[2]))
    elif command == "split-plan":
        split_plan(int(args[0]), int(args[1]))
    elif command == "compare":
        compare(args[0], args[1])
    elif command == "table":
        table(args[0])
    else:
        sys.exit("players.py: unknown command " + command)


if __name__ == "__main__":
    main()
