#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How far from --pad the trimmed outputs start and end: speech (espeak-ng), speech over a noise
# floor and a music bed with fades, each with silence around it, cut by snipwell-cut --mode trim
# with and without --exact and played by mpg123; and where --snap lands in pauses of 300 ms to
# 1 s. Prints a table in milliseconds.
#   bench/trim-accuracy.sh   [SNIPWELL_CUT=/path/to/snipwell-cut]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cut=${SNIPWELL_CUT:-$root/build/cli/snipwell-cut}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Inputs: [lead silence][sound][trail silence], the sound's true first and last sample known.
espeak-ng -w src-speech.wav "Welcome back to the show. Today we talk about cutting audio files without losing a single sample."
sox src-speech.wav -r 44100 src-speech44.wav
sox -n -r 44100 -c 2 src-bed.wav synth 12 sine 220 sine 330 sine 440 remix 1,2,3 1,2,3 gain -14 fade q 0.05 12 0.05
sox -n -r 44100 -c 1 src-floor.wav synth 30 pinknoise gain -58
make() {   # NAME WAV LEAD TRAIL LAME_ARGS...
    local name=$1 wav=$2 lead=$3 trail=$4
    shift 4
    sox "$wav" "$name.wav" pad "$lead" "$trail"
    lame --quiet "$@" "$name.wav" "$name.mp3"
}
make speech src-speech44.wav 1.3 2.1 -b 64 -m m
make bed src-bed.wav 0.7 1.6 -V 2
# Speech over a pink noise floor (-72 dBFS RMS once encoded), the floor in the silence too.
sox src-speech44.wav noisy0.wav pad 1.1 1.4
sox -m noisy0.wav "|sox src-floor.wav -p trim 0 $(soxi -D noisy0.wav)" noisy.wav
lame --quiet -b 96 -m m noisy.wav noisy.mp3

# The first and one past the last sample of a file that reach -50 dBFS, and its length, as
# mpg123 plays it; 44.1 kHz.
sound() {
    mpg123 -q -m -s "$1" 2>/dev/null | python3 -c '
import sys, array
a = array.array("h"); a.frombytes(sys.stdin.buffer.read())
loud = [n for n, v in enumerate(a) if abs(v) >= 104]
print(loud[0], loud[-1] + 1, len(a))'
}

printf '%-8s %-8s %10s %10s\n' input cut "start - pad" "pad - end"
for name in speech noisy bed; do
    read -r first last _ < <(sound "$name.mp3")
    for mode in exact frames; do
        args="--mode trim"
        [ "$mode" = exact ] && args="$args --exact"
        rm -rf out && "$cut" $args --out out "$name.mp3" >/dev/null
        read -r oFirst oLast oLength < <(sound "out/$name.mp3")
        # With the pad before the first sound: the output's first sound at 250 ms; likewise the end.
        awk -v n="$name" -v m="$mode" -v f="$oFirst" -v l="$oLast" -v len="$oLength" \
            'BEGIN { printf "%-8s %-8s %10.1f %10.1f\n", n, m, f / 44.1 - 250, (len - l) / 44.1 - 250 }'
    done
done
echo "(ms; the output's first sound after its start less --pad, the time after its last sound less --pad)"

# Snap: pauses of 300, 500 and 1000 ms at 4 s; a time 0.9 s before each snapped with --snap 1.
echo
printf '%-8s %-8s %12s\n' pause cut "landed in it"
for pause in 0.3 0.5 1.0; do
    sox -n -r 44100 -c 1 a.wav synth 4 sine 440 gain -20
    sox -n -r 44100 -c 1 b.wav synth 3 sine 660 gain -20
    sox a.wav b.wav p.wav pad 0 0 && sox a.wav p0.wav pad 0 "$pause" && sox p0.wav b.wav p.wav
    lame --quiet -b 128 -m m p.wav p.mp3
    for mode in exact frames; do
        args="--mode head --to 3.1 --snap 1"
        [ "$mode" = exact ] && args="$args --exact"
        rm -rf out && "$cut" $args --out out p.mp3 >/dev/null
        read -r oFirst _ < <(sound out/p.mp3)
        # Inside the pause: the output starts with silence shorter than the pause.
        awk -v p="$pause" -v m="$mode" -v f="$oFirst" \
            'BEGIN { ms = f / 44.1; printf "%-8s %-8s %12s (%.0f ms of it kept)\n", p * 1000 " ms", m, (ms > 0 && ms < p * 1000) ? "yes" : "NO", ms }'
    done
done
