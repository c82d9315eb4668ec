#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The clip match (--after-clip, --before-clip): its accuracy on generated episodes and its speed
# against ffmpeg's mere decode.
#   bench/clip.sh    a few minutes; the inputs are made once, in bench/work/clip/
#   BENCH_EPISODES=50 BENCH_WITHOUT=20 (the defaults): episodes with the jingle, and without
#   BENCH_PAIRS=11: paired runs of each speed job
#   BENCH_CUT=/path/to/snipwell-cut: time that build instead of building this tree
#   BENCH_PARTS="speed": only the speed (or "accuracy")
#
# Accuracy: tests/data/clip_episodes.sh makes the episodes (0 to 30 s of speech, another tune or a
# noise floor, the jingle, talk running into its end) and the jingle as two other encodes (22.05
# kHz 48 kbit/s mono 6 dB louder without a gapless tag; 48 kHz 160 kbit/s 6 dB softer). Each
# clip is searched for in every episode, with --exact and without; the cut's distance from the
# jingle's true end (or start, for --before-clip) is measured, and every episode without the
# jingle must fail, naming its score.
#
# Speed: a 10-minute search (11-minute episodes, stereo 128 kbit/s, and mono 64 kbit/s) against
# `ffmpeg -i x.mp3 -t 600 -f null -`, in pairs as bench/run.sh times them: the jingle 20 s in
# (the search stops in its first minute), and no jingle at all (all 10 minutes decoded).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/bench/work/clip
with=${BENCH_EPISODES:-50}
without=${BENCH_WITHOUT:-20}
pairs=${BENCH_PAIRS:-11}

"$root/scripts/setup.sh" bench
mkdir -p "$work"

. "$root/bench/cut-build.sh"   # $cut

eps=$work/episodes-$with-$without
if [ ! -s "$eps/truth.txt" ]; then
    echo "Making $with episodes with the jingle and $without without ..."
    "$root/tests/data/clip_episodes.sh" "$eps.part" "$with" "$without" 30 4 6 2>/dev/null
    rm -rf "$eps" && mv "$eps.part" "$eps"
fi
rate=44100
jingleSamples=$((4 * rate))

parts=${BENCH_PARTS:-accuracy speed}

# ---------------------------------------------------------------- accuracy

if [[ " $parts " == *" accuracy "* ]]; then
echo
echo "Accuracy: the cut's distance from the jingle's true edge, in ms (|worst|, mean), lowest score"
echo "of a found clip; the episodes without it: how many failed, their highest score."
printf '%-34s %9s %9s %8s %8s %10s\n' job found "|worst|" mean "low score" "without"
for clip in clip-22k clip-48k; do
    for mode in head tail; do
        for exact in --exact ""; do
            out=$work/out
            rm -rf "$out"
            if [ "$mode" = head ]; then opt=--after-clip; else opt=--before-clip; fi
            log=$work/log.txt
            "$cut" --mode "$mode" "$opt" "$eps/$clip.mp3" $exact --keep-going --out "$out" "$eps"/ep-*.mp3 \
                "$eps"/no-*.mp3 >"$log" 2>"$log.err" || true
            # "…/ep-01.mp3: start at 0:00:33.919 (sample 1495830): the first occurrence … ends at
            # 0:00:33.919 (sample 1495830), score 0.70": the landed sample, the found one, the score.
            awk -v truth="$eps/truth.txt" -v mode="$mode" -v len=$jingleSamples -v rate=$rate -v exact="$exact" '
                BEGIN { while ((getline line < truth) > 0) { split(line, f, " "); end[f[1]] = f[2] } }
                {
                    name = $1; sub(/.*\//, "", name); sub(/\.mp3:$/, "", name)
                    match($0, /\(sample [0-9]+\)/); landed = substr($0, RSTART + 8, RLENGTH - 9)
                    match($0, /score [0-9.]+/); score = substr($0, RSTART + 6, RLENGTH - 6)
                    want = mode == "head" ? end[name] : end[name] - len
                    err = (landed - want) * 1000 / rate
                    found++; sum += err; if (err < 0) err = -err
                    if (err > worst) worst = err
                    if (low == "" || score < low) low = score
                }
                END { printf "%d %.2f %.2f %s\n", found, worst, (found ? sum / found : 0), low }' "$log" >"$work/acc"
            read -r found worst mean low <"$work/acc"
            failed=$(grep -c "no-[0-9]*\.mp3: the clip" "$log.err" || true)
            high=$(grep -o "no-[0-9]*\.mp3: the clip.*best score [0-9.]*" "$log.err" | grep -o "[0-9.]*$" | sort -g | tail -1)
            printf '%-34s %6s/%-2s %9s %9s %8s %4s/%-2s %s\n' "$clip $mode ${exact:---frames}" "$found" "$with" \
                "$worst" "$mean" "$low" "$failed" "$without" "(highest ${high:-none})"
        done
    done
done

fi

# ---------------------------------------------------------------- speed

if [[ " $parts " == *" speed "* ]]; then
echo
long=$work/long
mkdir -p "$long"
if [ ! -s "$long/early-st.mp3" ]; then
    echo "Making the 11-minute episodes ..."
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    # 11 minutes of the episodes without the jingle, one after another; and the same with an
    # episode that holds it (the jingle 20 s in) in front.
    list=()
    for f in "$eps"/no-*.mp3; do ffmpeg -v error -nostdin -i "$f" -ac 1 -ar $rate "$tmp/$(basename "$f" .mp3).wav"; list+=("$tmp/$(basename "$f" .mp3).wav"); done
    while [ "$(soxi -D "${list[@]}" | awk '{ s += $1 } END { print int(s) }')" -lt 700 ]; do list+=("${list[@]}"); done
    sox "${list[@]}" "$tmp/body.wav" trim 0 660
    pre=$(awk '$2 > 24 * 44100 { print $1; exit }' "$eps/truth.txt")   # the jingle from 20 s on
    ffmpeg -v error -nostdin -i "$eps/$pre.mp3" -ac 1 -ar $rate "$tmp/ep.wav"
    sox "$tmp/ep.wav" "$tmp/body.wav" "$tmp/early.wav" trim 0 660
    for kind in early body; do
        sox "$tmp/$kind.wav" -c 2 "$tmp/$kind-st.wav" remix 1 1v0.9
        name=$([ $kind = body ] && echo none || echo early)
        lame --quiet -b 128 "$tmp/$kind-st.wav" "$long/$name-st.mp3"
        lame --quiet -m m -b 64 "$tmp/$kind.wav" "$long/$name-mono.mp3"
    done
fi

Median() { sort -g | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
Seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N); echo "$e - $s" | bc -l; }

echo "Speed: a 10-minute --after-clip search (--exact) against ffmpeg's decode of 10 minutes,"
echo "median of $pairs paired ratios; peak memory of snipwell-cut."
printf '%-26s %8s %10s %10s %10s\n' file ratio "cut s" "ffmpeg s" "peak KiB"
for f in early-st early-mono none-st none-mono; do
    ratios=() cuts=() peers=()
    for ((p = 0; p < pairs; p++)); do
        rm -rf "$work/speed-out"
        run=("$cut" --mode head --after-clip "$eps/clip-48k.mp3" --exact --out "$work/speed-out" "$long/$f.mp3")
        peer=(ffmpeg -v error -nostdin -i "$long/$f.mp3" -t 600 -f null -)
        if ((p % 2)); then b=$(Seconds "${peer[@]}"); a=$(Seconds "${run[@]}"); else a=$(Seconds "${run[@]}"); b=$(Seconds "${peer[@]}"); fi
        ratios+=("$(echo "$a / $b" | bc -l)") cuts+=("$a") peers+=("$b")
    done
    rm -rf "$work/speed-out"
    # Without the jingle the cut fails (exit 1) after searching all 10 minutes: the case timed.
    peak=$( (/usr/bin/time -f '%M' "$cut" --mode head --after-clip "$eps/clip-48k.mp3" --exact --out "$work/speed-out" \
              "$long/$f.mp3" >/dev/null || true) 2>&1 | tail -1)
    printf '%-26s %8.2f %10.3f %10.3f %10s\n' "$f" "$(printf '%s\n' "${ratios[@]}" | Median)" \
        "$(printf '%s\n' "${cuts[@]}" | Median)" "$(printf '%s\n' "${peers[@]}" | Median)" "$peak"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
