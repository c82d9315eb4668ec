#!/usr/bin/env bash
# Times snipwell-cut against cp, ffmpeg stream copy, mp3splt and mpgtx on inputs it makes itself,
# all page-cached, and prints median wall times, ratios and peak resident memory.
#   bench/run.sh    a few minutes; the inputs are made once, in bench/work/
#   BENCH_ROUNDS=3 BENCH_RUNS=5 (the defaults): rounds over all commands, timed runs of each in each
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/bench/work
rounds=${BENCH_ROUNDS:-3}
runs=${BENCH_RUNS:-5}   # timed runs of each command in each round

"$root/scripts/setup.sh" bench
loadAtStart=$(cut -d' ' -f1-3 /proc/loadavg)

# ---------------------------------------------------------------- snipwell-cut, Release

echo "Building snipwell-cut (Release) in bench/work/build ..."
cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DSNIPWELL_BUILD_GUI=OFF -DSNIPWELL_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/build" --target snipwell-cut >/dev/null
cut=$work/build/cli/snipwell-cut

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
times=$work/times
rm -rf "$times"
mkdir -p "$times"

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

# Add JOB TOOL RUNS COMMAND [RSS_COMMAND]: a command of a job. RUNS is its runs per round (0:
# one run in the first round only); a command with a shell loop runs under sh. RSS_COMMAND, when
# given, stands in for the command when the peak memory is taken (a shorter loop).
jobOf=() toolOf=() runsOf=() commandOf=() rssCommandOf=()
Add() {
    jobOf+=("$1") toolOf+=("$2") runsOf+=("$3") commandOf+=("$4") rssCommandOf+=("${5:-$4}")
}

# A job on one long input: cp of the whole input (the baseline), snipwell-cut and the peers.
# OneFileJob JOB INPUT CUT_ARGS FFMPEG_ARGS MP3SPLT_TIMES MPGTX_RANGE
OneFileJob() {
    local job=$1 input=$2 cutArgs=$3 ffmpegArgs=$4 splitTimes=$5 range=$6
    local dir=$out/$job
    Add "$job" cp "$runs" "cp '$input' '$dir/cp/'"
    Add "$job" snipwell-cut "$runs" "'$cut' $cutArgs --out '$dir/snipwell-cut' '$input'"
    Add "$job" ffmpeg "$runs" "ffmpeg -nostdin -v error -y $ffmpegArgs -i '$input' -c copy '$dir/ffmpeg/out.mp3'"
    Add "$job" mp3splt "$runs" "mp3splt -q -f -n -x -d '$dir/mp3splt' -o @f '$input' $splitTimes"
    Add "$job" mpgtx "$runs" "mpgtx -j -f '$input' '$range' -o '$dir/mpgtx/out.mp3'"
}

# Start-up alone: what a call costs before it reads anything.
Add start cp "$runs" "cp --version"
Add start snipwell-cut "$runs" "'$cut' --version"

OneFileJob head   "$long" "--mode head --to 00:10:00.000"                     "-ss 600"          "10.00 EOF"      "[10:00-]"
OneFileJob tail   "$long" "--mode tail --to 00:10:00.000"                     "-to 3000"         "0.00 EOF-10.00" "[-50:00]"
OneFileJob middle "$long" "--mode both --from 00:10:00.000 --to 00:20:00.000" "-ss 600 -to 1200" "10.00 20.00"    "[10:00-20:00]"
# --exact beside the plain cut of the same span: its own command, not a peer.
Add head   exact "$runs" "'$cut' --mode head --to 00:10:00.000 --exact --out '$out/head/exact' '$long'"
Add tail   exact "$runs" "'$cut' --mode tail --to 00:10:00.000 --exact --out '$out/tail/exact' '$long'"
Add middle exact "$runs" "'$cut' --mode both --from 00:10:00.000 --to 00:20:00.000 --exact --out '$out/middle/exact' '$long'"
# The VBR file: its Xing frame is passed over, and a tail cut foresees its total from a varying bitrate.
OneFileJob vbr-tail "$vbr" "--mode tail --to 00:02:00.000"                    "-to 480"          "0.00 EOF-2.00"  "[-8:00]"

# The batch: drop the first 5 s of each of the 300 files. The shell expands the names here.
batch=("$in"/batch/*.mp3)
quoted=$(printf "'%s' " "${batch[@]}")
dir=$out/batch300
Add batch300 cp "$runs" "cp $quoted '$dir/cp/'"
Add batch300 snipwell-cut "$runs" "'$cut' --mode head --to 00:00:05.000 --out '$dir/snipwell-cut' $quoted"
Add batch300 mp3splt "$runs" "mp3splt -q -f -n -x -d '$dir/mp3splt' -o @f $quoted 0.05 EOF"
# Per-file loops; their peak memory from the same loop over the first nine files.
loop='for f in FILES; do mpgtx -j -f "$f" "[0:05-]" -o "DIR/${f##*/}"; done'
loop=${loop//DIR/$dir/mpgtx}
Add batch300 mpgtx 1 "${loop//FILES/$quoted}" "${loop//FILES/\'$in\'/batch/00?.mp3}"
loop='for f in FILES; do ffmpeg -nostdin -v error -y -ss 5 -i "$f" -c copy "DIR/${f##*/}"; done'
loop=${loop//DIR/$dir/ffmpeg}
Add batch300 ffmpeg 0 "${loop//FILES/$quoted}" "${loop//FILES/\'$in\'/batch/00?.mp3}"

InputsOf() {
    case $1 in
        start) ;;
        vbr-tail) echo "$vbr" ;;
        batch300) printf '%s\n' "${batch[@]}" ;;
        *) echo "$long" ;;
    esac
}

# ---------------------------------------------------------------- timing

# Measure INDEX RUNS WARMUP: RUNS timed runs of one command, each into an emptied output folder;
# their wall times are added to its list.
Measure() {
    local i=$1 count=$2 warmup=$3
    local shell=(--shell=none)
    [[ ${commandOf[i]} == for\ * ]] && shell=(--shell=sh)
    hyperfine --style none "${shell[@]}" --warmup "$warmup" --runs "$count" --export-json "$work/run.json" \
              --prepare "sh -c 'rm -rf \"\$0\" && mkdir -p \"\$0\"' '$out/${jobOf[i]}/${toolOf[i]}'" \
              "${commandOf[i]}" >/dev/null 2>&1
    awk '/"times": \[/ { inside = 1; next } inside && /\]/ { inside = 0 } inside { gsub(/[ ,]/, ""); print }' \
        "$work/run.json" >> "$times/$i"
}

# Rounds over every job, so that a passing load on the machine falls on every command alike.
echo "Timing: $rounds rounds of $runs runs each (the mpgtx loop 1 a round, the ffmpeg loop 1 in all) ..."
for round in $(seq 1 "$rounds"); do
    previous=
    for i in "${!commandOf[@]}"; do
        if [ "${jobOf[i]}" != "$previous" ]; then
            previous=${jobOf[i]}
            mapfile -t inputs < <(InputsOf "${jobOf[i]}")
            [ ${#inputs[@]} -eq 0 ] || Warm "${inputs[@]}"
        fi
        if [ "${runsOf[i]}" -gt 0 ]; then
            Measure "$i" "${runsOf[i]}" $((round == 1))
        elif [ "$round" -eq 1 ]; then
            Measure "$i" 1 0
        fi
    done
    echo "  round $round done"
done

# Peak resident memory of the largest single process, by /usr/bin/time; then the outputs go.
results=$work/results.tsv
: > "$results"
for i in "${!commandOf[@]}"; do
    rm -rf "${out:?}/${jobOf[i]}/${toolOf[i]}" && mkdir -p "$out/${jobOf[i]}/${toolOf[i]}"
    /usr/bin/time -f %M -o "$work/rss" sh -c "${rssCommandOf[i]}" >/dev/null 2>&1
    median=$(sort -g "$times/$i" | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
    printf '%s\t%s\t%s\t%s\t%s\n' "${jobOf[i]}" "${toolOf[i]}" "$median" "$(tail -n 1 "$work/rss")" "$(wc -l < "$times/$i")" >> "$results"
done
rm -rf "$out"

# ---------------------------------------------------------------- table

echo
awk -F'\t' '
    { job[NR] = $1; name[NR] = $2; t[NR] = $3; rss[NR] = $4; n[NR] = $5
      if ($2 == "cp") base[$1] = $3
      if ($2 == "snipwell-cut") mine[$1] = $3 }
    END {
        printf "%-9s %-13s %11s %5s %8s %14s %10s\n", "job", "command", "median ms", "runs", "x cp", "x snipwell-cut", "peak MiB"
        for (i = 1; i <= NR; i++) {
            vsMine = (name[i] == "cp" || name[i] == "snipwell-cut") ? "" : sprintf("%.2f", t[i] / mine[job[i]])
            printf "%-9s %-13s %11.1f %5d %8.2f %14s %10.1f\n", job[i], name[i], t[i] * 1000, n[i], t[i] / base[job[i]], vsMine, rss[i] / 1024
        }
    }' "$results"
echo
echo "x cp: against cp of the same input(s), the whole of each; peak MiB: the largest single process."

# The targets of the cut's speed work, read off the table.
awk -F'\t' '
    { t[$1, $2] = $3; rss[$1, $2] = $4; if ($2 != "cp" && $2 != "snipwell-cut" && $2 != "exact") peers[$1] = peers[$1] " " $2 }
    function Check(what, ok) { printf "  %-58s %s\n", what, ok ? "met" : "NOT met" }
    END {
        print ""
        print "Targets:"
        Check(sprintf("head cut <= 1.0 x cp (%.2f)", t["head", "snipwell-cut"] / t["head", "cp"]), t["head", "snipwell-cut"] <= t["head", "cp"])
        Check(sprintf("tail cut <= 1.0 x cp (%.2f)", t["tail", "snipwell-cut"] / t["tail", "cp"]), t["tail", "snipwell-cut"] <= t["tail", "cp"])
        Check(sprintf("middle <= 0.5 x cp (%.2f)", t["middle", "snipwell-cut"] / t["middle", "cp"]), t["middle", "snipwell-cut"] <= 0.5 * t["middle", "cp"])
        Check(sprintf("batch of 300 in one call <= 1.5 x cp (%.2f)", t["batch300", "snipwell-cut"] / t["batch300", "cp"]),
              t["batch300", "snipwell-cut"] <= 1.5 * t["batch300", "cp"])
        slower = 1; which = ""
        for (job in peers) {
            n = split(peers[job], names, " ")
            for (i = 1; i <= n; i++)
                if (t[job, names[i]] <= t[job, "snipwell-cut"]) { slower = 0; which = which " " names[i] "/" job }
        }
        Check("every peer slower than snipwell-cut on every job" (slower ? "" : " (not:" which ")"), slower)
        small = rss["head", "snipwell-cut"] < 16384 && rss["tail", "snipwell-cut"] < 16384 \
             && rss["middle", "snipwell-cut"] < 16384 && rss["batch300", "snipwell-cut"] < 16384
        Check(sprintf("peak memory of snipwell-cut < 16 MiB (60-min file %.1f, batch %.1f)",
                      rss["head", "snipwell-cut"] / 1024, rss["batch300", "snipwell-cut"] / 1024), small)
        exact = 1; worst = 0
        for (job in peers) if ((job, "exact") in t) {
            r = t[job, "exact"] / t[job, "snipwell-cut"]
            if (r > worst) worst = r
            if (r > 1.1 || rss[job, "exact"] >= 16384) exact = 0
        }
        Check(sprintf("--exact <= 1.1 x the plain cut, < 16 MiB (worst %.2f)", worst), exact)
    }' "$results"
echo
echo "Load average at the start: $loadAtStart; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(Other work on the machine shows as noise in every ratio.)"
