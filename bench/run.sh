#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times snipwell-cut against cp, ffmpeg stream copy, mp3splt and mpgtx on inputs it makes itself,
# all page-cached, in paired runs, and prints median wall times, the median of the paired ratios
# and peak resident memory.
#   bench/run.sh    several minutes; the inputs are made once, in bench/work/
#   BENCH_PAIRS=31 (the default): paired runs of snipwell-cut and each peer in each job
#   BENCH_CUT=/path/to/snipwell-cut: time that build instead of building this tree (before/after)
#   BENCH_JOBS="head head-repl": only these jobs (names as in the table); the targets of the
#       others then read NOT met
#
# A pair is one run of snipwell-cut and one of the peer, back to back, in alternating order; the
# ratio of a pair is snipwell-cut's time over the peer's. Load on the machine that comes and goes
# falls on both runs of a pair alike, so the median of the ratios is steadier than the ratio of
# two medians taken apart.
#
# Two ways to write each output: to a new name (the output folder emptied before each run), and
# replacing the output of an earlier run of the same command (a batch run again: the common
# case). The earlier output is on disk before each run, as when that run has long ended: cp and
# mpgtx truncate it and write into it, snipwell-cut writes a new file and renames it over it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/bench/work
pairs=${BENCH_PAIRS:-31}

"$root/scripts/setup.sh" bench
loadAtStart=$(cut -d' ' -f1-3 /proc/loadavg)

# ---------------------------------------------------------------- snipwell-cut, Release

. "$root/bench/cut-build.sh"   # $cut

# ---------------------------------------------------------------- inputs

in=$work/in
mkdir -p "$in/batch"
long=$in/long60.mp3    # 60 min, MPEG-1 Layer III, 128 kbit/s CBR, ID3v2 tag in front
vbr=$in/vbr10.mp3      # 10 min, VBR with a Xing frame

# Stereo 44.1 kHz audio from sox: a tone with noise under it, so that VBR frames vary.
Audio() { sox -n -r 44100 -c 2 -b 16 -t wav - synth "$1" sine "$2" pinknoise remix - vol 0.4 2>/dev/null; }

pids=()
if [ ! -s "$long" ]; then
    echo "Encoding the 60-minute CBR file ..."
    ( Audio 3600 440 | lame --quiet -q 9 -b 128 --cbr --tt "Bench long" --ta Snipwell \
          --pad-id3v2-size 65536 --id3v2-only - "$long.part" && mv "$long.part" "$long" ) &
    pids+=($!)
fi
if [ ! -s "$vbr" ]; then
    echo "Encoding the 10-minute VBR file ..."
    ( Audio 600 330 | lame --quiet -q 9 -V 4 --tt "Bench VBR" --id3v2-only - "$vbr.part" \
          && mv "$vbr.part" "$vbr" ) &
    pids+=($!)
fi
if [ ! -s "$in/batch/300.mp3" ]; then
    echo "Encoding the 300 files of 30 s ..."
    # Three clips of different kinds, each written a hundred times under its own names.
    Audio 30 220 | lame --quiet -q 9 -b 128 --cbr --tt "Clip A" - "$in/clipA.mp3"
    Audio 30 550 | lame --quiet -q 9 -V 2 --tt "Clip B" - "$in/clipB.mp3"
    Audio 30 880 | lame --quiet -q 9 -b 192 --cbr -m j - "$in/clipC.mp3"
    clips=(A B C)
    for i in $(seq 1 300); do
        cp "$in/clip${clips[(i - 1) % 3]}.mp3" "$in/batch/$(printf '%03d' "$i").mp3"
    done
fi
for pid in "${pids[@]}"; do wait "$pid"; done

out=$work/out
rm -rf "$out"
mkdir -p "$out"
results=$work/results.tsv
: > "$results"

# ---------------------------------------------------------------- jobs

# Page-cached as after a first read from disk: dropped from the cache, then read once. (Pages
# the encoder wrote stay in the cache in small pieces, which makes every reader slower.)
Warm() {
    sync "$@"
    for file in "$@"; do
        dd if="$file" iflag=nocache count=0 status=none
    done
    cat "$@" > /dev/null
}

# Add JOB WRITE INPUTS MINE PEER PAIRS COMMAND: snipwell-cut's command MINE paired with a peer's
# COMMAND, PAIRS times. WRITE is "new" or "replacing"; INPUTS the file to warm, or "batch"; each
# command writes into the folder written DIR, its own for each job and tool.
jobOf=() writeOf=() peerOf=() pairsOf=() commandOf=() mineOf=() inputsOf=()
Add() {
    if [ -n "${BENCH_JOBS:-}" ] && [[ " $BENCH_JOBS " != *" $1 "* ]]; then return; fi
    jobOf+=("$1") writeOf+=("$2") inputsOf+=("$3") mineOf+=("$4") peerOf+=("$5") pairsOf+=("$6") commandOf+=("$7")
}

# A job on one long input: snipwell-cut paired with cp of the whole input and with each peer.
# OneFileJob JOB WRITE INPUT CUT_ARGS FFMPEG_ARGS MP3SPLT_TIMES MPGTX_RANGE
OneFileJob() {
    local job=$1 write=$2 input=$3 cutArgs=$4 ffmpegArgs=$5 splitTimes=$6 range=$7
    local mine="'$cut' $cutArgs --out 'DIR' '$input'"
    Add "$job" "$write" "$input" "$mine" cp "$pairs" "cp '$input' 'DIR/'"
    Add "$job" "$write" "$input" "$mine" mpgtx "$pairs" "mpgtx -j -f '$input' '$range' -o 'DIR/out.mp3'"
    Add "$job" "$write" "$input" "$mine" ffmpeg "$(( (pairs + 4) / 5 ))" \
        "ffmpeg -nostdin -v error -y $ffmpegArgs -i '$input' -c copy 'DIR/out.mp3'"
    Add "$job" "$write" "$input" "$mine" mp3splt "$(( (pairs + 4) / 5 ))" \
        "mp3splt -q -f -n -x -d 'DIR' -o @f '$input' $splitTimes"
}

head="--mode head --to 00:10:00.000"
OneFileJob head      new       "$long" "$head" "-ss 600" "10.00 EOF" "[10:00-]"
OneFileJob head-repl replacing "$long" "$head" "-ss 600" "10.00 EOF" "[10:00-]"
# The floor of a copy through a program's own buffer: dd reads and writes the whole input, 512 KiB
# at a time, as snipwell-cut reads (cp copies inside the kernel, with no buffer of its own).
Add head new "$long" "'$cut' $head --out 'DIR' '$long'" dd "$pairs" "dd if='$long' of='DIR/out.mp3' bs=512K status=none"
OneFileJob tail      new       "$long" "--mode tail --to 00:10:00.000" "-to 3000" "0.00 EOF-10.00" "[-50:00]"
OneFileJob middle    new       "$long" "--mode both --from 00:10:00.000 --to 00:20:00.000" "-ss 600 -to 1200" \
                                       "10.00 20.00" "[10:00-20:00]"
# The VBR file: its Xing frame is passed over, and a tail cut foresees its total from a varying bitrate.
OneFileJob vbr-tail  new       "$vbr"  "--mode tail --to 00:02:00.000" "-to 480" "0.00 EOF-2.00" "[-8:00]"

# --exact and --fix-header against the plain cut of the same span, on the 60-minute file: the
# options' cost, not a peer.
for mode in "$head" "--mode tail --to 00:10:00.000" "--mode both --from 00:10:00.000 --to 00:20:00.000"; do
    name=$(set -- $mode; echo "$2")
    plain="'$cut' $mode --out 'DIR' '$long'"
    Add "exact-$name"  new "$long" "'$cut' $mode --exact --out 'DIR' '$long'"      plain "$pairs" "$plain"
    Add "fixhdr-$name" new "$long" "'$cut' $mode --fix-header --out 'DIR' '$long'" plain "$pairs" "$plain"
done

# The batch: drop the first 5 s of each of the 300 files. The shell expands the names here.
batch=("$in"/batch/*.mp3)
quoted=$(printf "'%s' " "${batch[@]}")
mine="'$cut' --mode head --to 00:00:05.000 --out 'DIR' $quoted"
for write in new replacing; do
    job=batch300; [ "$write" = new ] || job=batch300-repl
    Add "$job" "$write" batch "$mine" cp "$(( (pairs + 1) / 2 ))" "cp $quoted 'DIR/'"
    Add "$job" "$write" batch "$mine" mp3splt 3 "mp3splt -q -f -n -x -d 'DIR' -o @f $quoted 0.05 EOF"
    # A loop with a process for each file. (ffmpeg's would take minutes: its start-up alone is
    # more than snipwell-cut's whole batch.)
    Add "$job" "$write" batch "$mine" mpgtx 3 \
        "for f in $quoted; do mpgtx -j -f \"\$f\" '[0:05-]' -o 'DIR'/\"\${f##*/}\"; done"
done

# ---------------------------------------------------------------- timing

# Before a run: a new name finds an empty folder; a replacing run finds the output of the same
# command's earlier run, on disk (written back, as when that run has long ended).
Prepare() {   # WRITE DIR COMMAND
    local write=$1 dir=$2 command=$3
    if [ "$write" = new ]; then
        rm -rf "$dir" && mkdir -p "$dir"
        return
    fi
    if [ ! -d "$dir" ] || [ -z "$(ls -A "$dir")" ]; then
        mkdir -p "$dir"
        Run "$command" >/dev/null
    fi
    find "$dir" -type f -exec sync {} +
}

# Runs a command with DIR filled in; prints its wall time in seconds. Loops run under sh, single
# commands straight from this shell (a fork and an exec, as for every command).
Run() {
    local command=$1 t0 t1
    if [[ $command == for\ * ]]; then
        t0=$EPOCHREALTIME; sh -c "$command" >/dev/null 2>&1; t1=$EPOCHREALTIME
    else
        t0=$EPOCHREALTIME; eval "$command" >/dev/null 2>&1; t1=$EPOCHREALTIME
    fi
    echo "$t0 $t1" | awk '{ printf "%.6f\n", $2 - $1 }'
}

Median() { sort -g | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }

echo "Timing: $pairs pairs against cp and mpgtx on one file, fewer on the batch and against the slower peers ..."
previousInputs=
for i in "${!peerOf[@]}"; do
    job=${jobOf[i]} peer=${peerOf[i]} write=${writeOf[i]}
    if [ "${inputsOf[i]}" != "$previousInputs" ]; then
        previousInputs=${inputsOf[i]}
        if [ "$previousInputs" = batch ]; then Warm "${batch[@]}"; else Warm "$previousInputs"; fi
    fi
    mineDir=$out/$job/snipwell-cut peerDir=$out/$job/$peer
    mine=${mineOf[i]//DIR/$mineDir} theirs=${commandOf[i]//DIR/$peerDir}
    count=${pairsOf[i]}
    [ "$count" -gt 0 ] || count=1
    : > "$work/pairs"
    for k in $(seq 1 "$count"); do
        if (( k % 2 )); then
            Prepare "$write" "$mineDir" "$mine"; a=$(Run "$mine")
            Prepare "$write" "$peerDir" "$theirs"; b=$(Run "$theirs")
        else
            Prepare "$write" "$peerDir" "$theirs"; b=$(Run "$theirs")
            Prepare "$write" "$mineDir" "$mine"; a=$(Run "$mine")
        fi
        echo "$a $b" >> "$work/pairs"
    done
    mineMedian=$(cut -d' ' -f1 "$work/pairs" | Median)
    peerMedian=$(cut -d' ' -f2 "$work/pairs" | Median)
    ratio=$(awk '{ printf "%.6f\n", $1 / $2 }' "$work/pairs" | Median)
    low=$(awk '{ printf "%.6f\n", $1 / $2 }' "$work/pairs" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 3) / 4)] }')
    high=$(awk '{ printf "%.6f\n", $1 / $2 }' "$work/pairs" | sort -g | awk '{ t[NR] = $1 } END { print t[NR + 1 - int((NR + 3) / 4)] }')
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$job" "$write" "$peer" "$count" "$mineMedian" "$peerMedian" \
           "$ratio" "$low" "$high" >> "$results"
    printf '  %-13s %-8s %.3f (%.3f-%.3f)\n' "$job" "$peer" "$ratio" "$low" "$high"
done

# Peak resident memory of snipwell-cut, by /usr/bin/time, on the 60-minute file and the batch.
Rss() {
    rm -rf "$out/rss" && mkdir -p "$out/rss"
    /usr/bin/time -f %M -o "$work/rss" sh -c "${1//DIR/$out/rss}" >/dev/null 2>&1
    tail -n 1 "$work/rss"
}
rssLong=$(Rss "'$cut' $head --out 'DIR' '$long'")
rssTail=$(Rss "'$cut' --mode tail --to 00:10:00.000 --out 'DIR' '$long'")
rssExact=$(Rss "'$cut' --mode tail --to 00:10:00.000 --exact --out 'DIR' '$long'")
rssBatch=$(Rss "$mine")
rm -rf "$out"

# ---------------------------------------------------------------- table

echo
awk -F'\t' '
    BEGIN { printf "%-13s %-9s %-8s %5s %13s %9s %15s %13s\n", "job", "output", "peer", "pairs", "snipwell ms", "peer ms",
                   "ratio (median)", "middle half" }
    { printf "%-13s %-9s %-8s %5d %13.1f %9.1f %15.3f %6.3f-%.3f\n", $1, $2, $3, $4, $5 * 1000, $6 * 1000, $7, $8, $9 }
' "$results"
echo
echo "ratio: the median over the pairs of snipwell-cut's time / the peer's (below 1: snipwell-cut is faster);"
echo "middle half: the quartiles of those ratios. cp and dd copy the whole input; the others cut as snipwell-cut does."

awk -F'\t' -v rssLong="$rssLong" -v rssTail="$rssTail" -v rssBatch="$rssBatch" -v rssExact="$rssExact" '
    { r[$1, $3] = $7; if ($3 != "cp" && $3 != "plain" && $3 != "dd") peers[$1] = peers[$1] " " $3 }
    function Check(what, ok) { printf "  %-70s %s\n", what, ok ? "met" : "NOT met" }
    function AtMost(job, peer, limit, what) {
        if (!((job, peer) in r)) { printf "  %-70s %s\n", what, "not run"; return }
        Check(sprintf("%s: snipwell-cut <= %.2f x %s (%.3f)", what, limit, peer, r[job, peer]), r[job, peer] <= limit)
    }
    function Faster(job, peer, what) {
        if (!((job, peer) in r)) { printf "  %-70s %s\n", what, "not run"; return }
        Check(sprintf("%s: faster than %s (%.3f x)", what, peer, r[job, peer]), r[job, peer] < 1)
    }
    END {
        modes[1] = "head"; modes[2] = "tail"; modes[3] = "both"
        print ""
        print "Targets (each on the median of the paired ratios):"
        AtMost("head", "cp", 1.05, "head cut, new name")
        AtMost("head-repl", "cp", 1.05, "head cut, replacing an earlier output")
        AtMost("head", "dd", 1.00, "head cut, new name, against dd of the whole input")
        Faster("head", "mpgtx", "head cut, new name")
        Faster("head-repl", "mpgtx", "head cut, replacing")
        AtMost("tail", "cp", 1.00, "tail cut, new name")
        AtMost("middle", "cp", 0.50, "middle (10 of 60 minutes), new name")
        AtMost("batch300", "cp", 1.05, "batch of 300 x 30 s in one call, new names")
        slower = 1; which = ""
        for (job in peers) {
            n = split(peers[job], names, " ")
            for (i = 1; i <= n; i++)
                if (r[job, names[i]] >= 1) { slower = 0; which = which " " names[i] "/" job }
        }
        Check("every peer slower than snipwell-cut on every job" (slower ? "" : " (not:" which ")"), slower)
        Check(sprintf("peak memory of snipwell-cut < 16 MiB (head %.1f, tail %.1f, batch %.1f)",
                      rssLong / 1024, rssTail / 1024, rssBatch / 1024),
              rssLong < 16384 && rssTail < 16384 && rssBatch < 16384)
        for (mode in modes) {
            AtMost("exact-" modes[mode], "plain", 1.10, "--exact, " modes[mode])
            AtMost("fixhdr-" modes[mode], "plain", 1.10, "--fix-header, " modes[mode])
        }
        Check(sprintf("peak memory of --exact < 16 MiB (tail %.1f)", rssExact / 1024), rssExact < 16384)
    }' "$results"
echo
echo "Load average at the start: $loadAtStart; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(Other work on the machine shows as noise in every ratio; the middle half shows how much.)"
