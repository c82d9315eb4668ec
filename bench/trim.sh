#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times snipwell-cut --trim-silence (and --mode trim) against the plain cut of the same span, and
# the silence trim against mp3splt -r and ffmpeg -af silenceremove, in paired runs as bench/run.sh
# times them; prints the median of the paired ratios and peak resident memory.
#   bench/trim.sh   a few minutes; the inputs are made once, in bench/work/trim/
#   BENCH_PAIRS=21 (the default): pairs against the plain cut; fewer against the slower peers
#   BENCH_CUT=/path/to/snipwell-cut: time that build instead of building this tree
#
# Inputs: 60 minutes of tone and noise at 128 kbit/s with 1.5 s of silence at each end, and 300
# files of 30 s (three clips, a hundred copies each) with 0.5 to 2 s of silence at each end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/bench/work
pairs=${BENCH_PAIRS:-21}

"$root/scripts/setup.sh" bench
loadAtStart=$(cut -d' ' -f1-3 /proc/loadavg)

. "$root/bench/cut-build.sh"   # $cut

# ---------------------------------------------------------------- inputs

in=$work/trim
mkdir -p "$in/batch"
long=$in/long60.mp3

# Stereo 44.1 kHz: SILENCE s, a tone with noise under it for SECONDS s, SILENCE s.
Audio() {   # SECONDS TONE LEAD TRAIL
    sox -n -r 44100 -c 2 -b 16 -t wav - synth "$1" sine "$2" pinknoise remix - vol 0.4 pad "$3" "$4" 2>/dev/null
}
if [ ! -s "$long" ]; then
    echo "Encoding the 60-minute file ..."
    Audio 3597 440 1.5 1.5 | lame --quiet -q 9 -b 128 --cbr - "$long.part" && mv "$long.part" "$long"
fi
if [ ! -s "$in/batch/300.mp3" ]; then
    echo "Encoding the 300 files of 30 s ..."
    Audio 28 220 1 1 | lame --quiet -q 9 -b 128 --cbr - "$in/clipA.mp3"
    Audio 27.5 550 2 0.5 | lame --quiet -q 9 -V 2 - "$in/clipB.mp3"
    Audio 28.5 880 0.5 1 | lame --quiet -q 9 -b 192 --cbr -m j - "$in/clipC.mp3"
    clips=(A B C)
    for i in $(seq 1 300); do
        cp "$in/clip${clips[(i - 1) % 3]}.mp3" "$in/batch/$(printf '%03d' "$i").mp3"
    done
fi
batch=("$in"/batch/*.mp3)
quoted=$(printf "'%s' " "${batch[@]}")
out=$work/trim-out
results=$work/trim-results.tsv
: > "$results"

# ---------------------------------------------------------------- timing

Warm() { cat "$@" > /dev/null; }
Run() {   # COMMAND: its wall time in seconds
    local t0 t1
    t0=$EPOCHREALTIME; sh -c "$1" >/dev/null 2>&1; t1=$EPOCHREALTIME
    echo "$t0 $t1" | awk '{ printf "%.6f\n", $2 - $1 }'
}
Median() { sort -g | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }

# Pair JOB PEER PAIRS MINE THEIRS: each run into an emptied folder (DIR), in alternating order.
Pair() {
    local job=$1 peer=$2 count=$3 mine=${4//DIR/$out/mine} theirs=${5//DIR/$out/peer} a b
    : > "$work/pairs"
    for k in $(seq 1 "$count"); do
        rm -rf "$out" && mkdir -p "$out/mine" "$out/peer"
        if (( k % 2 )); then a=$(Run "$mine"); b=$(Run "$theirs"); else b=$(Run "$theirs"); a=$(Run "$mine"); fi
        echo "$a $b" >> "$work/pairs"
    done
    local ratio
    ratio=$(awk '{ printf "%.6f\n", $1 / $2 }' "$work/pairs" | Median)
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$job" "$peer" "$count" "$(cut -d' ' -f1 "$work/pairs" | Median)" \
           "$(cut -d' ' -f2 "$work/pairs" | Median)" "$ratio" >> "$results"
    printf '  %-14s %-14s %.3f\n' "$job" "$peer" "$ratio"
}

echo "Timing ..."
Warm "$long"
head="--mode head --to 10:00"
Pair long-trim      plain "$pairs" "'$cut' $head --trim-silence --out DIR '$long'" "'$cut' $head --out DIR '$long'"
Pair long-trim-exact exact "$pairs" "'$cut' $head --trim-silence --exact --out DIR '$long'" "'$cut' $head --exact --out DIR '$long'"
Pair long-mode-trim plain "$pairs" "'$cut' --mode trim --out DIR '$long'" "'$cut' --mode both --from 0 --to 2:00:00 --out DIR '$long'"

Warm "${batch[@]}"
bhead="--mode head --to 0.5"
few=$(( (pairs + 4) / 5 ))
Pair batch-trim       plain "$(( (pairs + 1) / 2 ))" "'$cut' $bhead --trim-silence --out DIR $quoted" "'$cut' $bhead --out DIR $quoted"
Pair batch-trim-exact exact "$(( (pairs + 1) / 2 ))" "'$cut' $bhead --trim-silence --exact --out DIR $quoted" "'$cut' $bhead --exact --out DIR $quoted"
# The whole-file trim against the peers' silence trim of each whole file.
Pair batch-mode-trim mp3splt "$few" "'$cut' --mode trim --out DIR $quoted" \
     "mp3splt -q -f -r -p th=-50,min=0.25 -d DIR $quoted"
# ffmpeg decodes, trims both ends (the end by reversing) and encodes again, one process a file.
Pair batch-mode-trim ffmpeg 1 "'$cut' --mode trim --out DIR $quoted" \
     "for f in $quoted; do ffmpeg -nostdin -v error -y -i \"\$f\" -af silenceremove=start_periods=1:start_threshold=-50dB,areverse,silenceremove=start_periods=1:start_threshold=-50dB,areverse -c:a libmp3lame -b:a 128k DIR/\"\${f##*/}\"; done"

Rss() {
    rm -rf "$out" && mkdir -p "$out/mine"
    /usr/bin/time -f %M -o "$work/rss" sh -c "${1//DIR/$out/mine}" >/dev/null 2>&1
    tail -n 1 "$work/rss"
}
rssPlain=$(Rss "'$cut' $head --out DIR '$long'")
rssTrim=$(Rss "'$cut' $head --trim-silence --out DIR '$long'")
rssExact=$(Rss "'$cut' $head --trim-silence --exact --out DIR '$long'")
rssBatch=$(Rss "'$cut' --mode trim --out DIR $quoted")
rm -rf "$out"

echo
awk -F'\t' '
    BEGIN { printf "%-16s %-8s %5s %13s %9s %15s\n", "job", "peer", "pairs", "snipwell ms", "peer ms", "ratio (median)" }
    { printf "%-16s %-8s %5d %13.1f %9.1f %15.3f\n", $1, $2, $3, $4 * 1000, $5 * 1000, $6 }
' "$results"
echo
echo "ratio: the median over the pairs of the snipwell-cut run's time / the peer's; plain and exact are the"
echo "same span cut without --trim-silence, with the same --exact (--mode trim: the whole file)."
awk -F'\t' -v rssPlain="$rssPlain" -v rssTrim="$rssTrim" -v rssExact="$rssExact" -v rssBatch="$rssBatch" '
    { r[$1, $2] = $6 }
    function Check(what, ok) { printf "  %-72s %s\n", what, ok ? "met" : "NOT met" }
    function AtMost(job, peer, limit, what) { Check(sprintf("%s <= %.2f x %s (%.3f)", what, limit, peer, r[job, peer]), r[job, peer] <= limit) }
    END {
        print ""
        print "Targets:"
        AtMost("long-trim", "plain", 1.5, "--trim-silence, 60-minute file")
        AtMost("batch-trim", "plain", 3.0, "--trim-silence, 300 files of 30 s")
        AtMost("batch-mode-trim", "mp3splt", 1.0, "--mode trim, 300 files, against mp3splt -r")
        AtMost("batch-mode-trim", "ffmpeg", 0.05, "--mode trim, 300 files, against ffmpeg silenceremove")
        printf "Peak memory: plain %.1f MiB, --trim-silence %.1f MiB, with --exact %.1f MiB (60-minute file); --mode trim on the batch %.1f MiB\n",
               rssPlain / 1024, rssTrim / 1024, rssExact / 1024, rssBatch / 1024
    }' "$results"
echo
echo "Load average at the start: $loadAtStart; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
