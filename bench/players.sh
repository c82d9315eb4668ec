#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How players play the outputs of `snipwell-cut --exact`: each output is decoded to 16-bit PCM
# by each player and compared sample by sample with that player's decode of the input over the
# kept span. Prints a markdown table, player x span kind, of counts: bit-identical / within
# +-1 LSB / wrong length / does not decode (/ more than 1 LSB off, when any).
#   bench/players.sh                  10 to 15 minutes on 2 shared cores; inputs made once in bench/work/players/in
#   SNIPWELL_CUT=/path/to/snipwell-cut  that build instead of this tree's build/cli/snipwell-cut
#   PLAYERS="mpg123 ffmpeg"           only these players (names as below)
#   INPUTS="exact-cbr m1-v0"          only these inputs (names as below)
# Raw results, one row per (cut, player), with the output's frame count, delay and padding:
# bench/work/players/results.tsv (the reference rows say whether the player plays the input
# gapless). Decoders run niced, two at a time; one that hangs is stopped after 120 s
# (mpg123audiodec on a one-frame output does, now and then).
#
# Players: mpg123; ffmpeg (mp3float); GStreamer through decodebin (which picks avdec_mp3, the
# fixed-point decoder, here), and mpegaudioparse forced with mpg123audiodec and with
# avdec_mp3float; MPlayer (its default MP3 decoder, libmpg123); mpv (libavformat, libavcodec);
# lame --decode; madplay and sox (both libmad). Dithering is off wherever a player has it.
#
# Cuts of each input (times in ms; D its length, f a frame, m near the middle), each in modes
# head, tail and both: 1ms, 1frame, 2frames (the kept span that long), start (the cut 1, 10 or
# 30 ms from the start), end (2, 10 or 30 ms from the end), middle, random (6 per mode). And
# split4: four consecutive pieces (tail, both, both, head) decoded and concatenated.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/bench/work/players
helper=$root/bench/players.py
cut=$(realpath "${SNIPWELL_CUT:-$root/build/cli/snipwell-cut}")
players=(${PLAYERS:-mpg123 ffmpeg gst-decodebin gst-mpg123 gst-avdec mplayer mpv lame madplay sox})
results=$work/results.tsv

"$root/scripts/setup.sh" players >/dev/null
[ -x "$cut" ] || { echo "players.sh: no snipwell-cut at $cut (build the target, or set SNIPWELL_CUT)" >&2; exit 2; }
started=$SECONDS

# ---------------------------------------------------------------- inputs

in=$work/in
mkdir -p "$in"
for file in "$root"/tests/data/exact-*.mp3; do
    cp -p "$file" "$in/"
done
# LameInput NAME RATE CHANNELS LAME_OPTIONS...: 4 s of the helper's audio with transients.
LameInput() {
    local name=$1 rate=$2 channels=$3
    shift 3
    [ -s "$in/$name.mp3" ] && return
    python3 "$helper" wav "$in/$name.wav" "$rate" "$channels" 4
    lame --quiet "$@" "$in/$name.wav" "$in/$name.mp3"
    rm "$in/$name.wav"
}
LameInput m1-cbr   44100 2 -b 128           # MPEG-1 joint stereo CBR
LameInput m1-v0    44100 2 -V 0             # MPEG-1 VBR, short blocks on the transients
LameInput m1-mono  44100 1 -m m -V 4        # MPEG-1 mono VBR
LameInput m2-22k   22050 2 -b 64            # MPEG-2 stereo CBR
LameInput m25-11k  11025 2 -b 32            # MPEG-2.5 stereo CBR
LameInput m1-crc   44100 2 -p -b 128        # MPEG-1 joint stereo CBR with CRCs
LameInput m1-dual  44100 2 -m d -b 128      # MPEG-1 dual channel CBR
# ToolInput NAME RATE CHANNELS COMMAND...: the same audio made by another encoder; COMMAND gets the
# WAV and the MP3 as its last two arguments.
ToolInput() {
    local name=$1 rate=$2 channels=$3
    shift 3
    [ -s "$in/$name.mp3" ] && return
    python3 "$helper" wav "$in/$name.wav" "$rate" "$channels" 4
    "$@" "$in/$name.wav" "$in/$name.mp3"
    rm "$in/$name.wav"
}
FfmpegInput() { ffmpeg -nostdin -v error -y -i "${@: -2:1}" "${@:1:$#-2}" "${@: -1}"; }
SoxInput() { sox "${@: -2:1}" "${@:1:$#-2}" "${@: -1}"; }
ToolInput ff-lame  44100 2 FfmpegInput -c:a libmp3lame -b:a 128k      # ffmpeg's tag: "Lavc..."
ToolInput ff-vbr   22050 1 FfmpegInput -c:a libmp3lame -q:a 4         # the same, MPEG-2 mono VBR
ToolInput ff-shine 44100 2 FfmpegInput -c:a libshine -b:a 128k        # shine: no header frame
ToolInput sox-cbr  44100 2 SoxInput -C 128                            # sox through libmp3lame
inputs=(${INPUTS:-exact-bigdelay exact-cbr exact-mpeg2 exact-mpeg25 exact-notag exact-reservoir exact-vbr
                   exact-ffmpeg exact-crc m1-cbr m1-v0 m1-mono m2-22k m25-11k m1-crc m1-dual ff-lame ff-vbr
                   ff-shine sox-cbr})

# ---------------------------------------------------------------- decoding

# Decode PLAYER MP3 RAW CHANNELS: interleaved signed 16-bit little-endian PCM into RAW, the
# player's exit status into RAW.rc. A player that hangs is stopped after 120 s (it then counts as
# not decoding).
Decode() {
    local player=$1 mp3=$2 raw=$3 channels=$4 status=0
    local sink=(audioconvert dithering=none noise-shaping=none ! "audio/x-raw,format=S16LE,layout=interleaved"
                ! filesink "location=$raw")
    local run=(nice timeout 120)
    rm -f "$raw"
    case $player in
        mpg123) "${run[@]}" mpg123 -q -e s16 -s "$mp3" > "$raw" || status=$? ;;
        ffmpeg) "${run[@]}" ffmpeg -nostdin -v error -y -i "$mp3" -f s16le -c:a pcm_s16le "$raw" || status=$? ;;
        gst-decodebin) "${run[@]}" gst-launch-1.0 -q filesrc "location=$mp3" ! decodebin ! "${sink[@]}" || status=$? ;;
        gst-mpg123) "${run[@]}" gst-launch-1.0 -q filesrc "location=$mp3" ! mpegaudioparse ! mpg123audiodec \
                        ! "${sink[@]}" || status=$? ;;
        gst-avdec) "${run[@]}" gst-launch-1.0 -q filesrc "location=$mp3" ! mpegaudioparse ! avdec_mp3float \
                       ! "${sink[@]}" || status=$? ;;
        # MPlayer exits 0 whatever it played; a file it could not open leaves no output. Its
        # libmpg123 decoder makes two channels of one; the channels filter takes the first back.
        mplayer) "${run[@]}" mplayer -really-quiet -noconfig all -nolirc -vo null -vc null \
                     -ao "pcm:fast:nowaveheader:file=$raw" -af "format=s16le,channels=$channels" "$mp3" </dev/null \
                     || status=$?
                 [ -e "$raw" ] || status=1 ;;
        mpv) "${run[@]}" mpv --no-config --really-quiet --vo=null --ao=pcm "--ao-pcm-file=$raw" \
                 --ao-pcm-waveheader=no --audio-format=s16 "$mp3" </dev/null || status=$? ;;
        lame) "${run[@]}" lame --quiet --decode -t "$mp3" "$raw" || status=$? ;;
        madplay) "${run[@]}" madplay -q --no-dither -b 16 -o "raw:$raw" "$mp3" || status=$? ;;
        sox) "${run[@]}" sox -D "$mp3" -t s16 -e signed -b 16 -L "$raw" || status=$? ;;
        *) echo "players.sh: unknown player $player" >&2; status=2 ;;
    esac
    echo "$status" > "$raw.rc"
}
export -f Decode
# DecodeAll LIST: the "PLAYER MP3 RAW CHANNELS" lines of LIST, two decoders at a time.
DecodeAll() {
    xargs -P 2 -L 1 bash -c 'Decode "$@" >/dev/null 2>&1' _ < "$1"
}

# ---------------------------------------------------------------- cuts

# Cut MODE FROM_MS TO_MS INPUT OUT: the --exact cut into OUT; fails as snipwell-cut does.
Cut() {
    local mode=$1 from=$2 to=$3 input=$4 out=$5 folder=$work/cut
    local args=(--mode "$mode" --to "$(Seconds "$to")" --exact --out "$folder")
    [ "$mode" = both ] && args+=(--from "$(Seconds "$from")")
    rm -rf "$folder"
    mkdir -p "$folder"
    "$cut" "${args[@]}" "$input" >/dev/null 2>>"$work/cut-errors.txt" || return 1
    mv "$folder/$(basename "$input")" "$out"
}
Seconds() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# Job CUT MODE KIND FROM TO OUT_MP3 RAW_STEM: the comparison's line for each player (of input
# $name, its decodes in $run).
Job() {
    local player
    for player in "${players[@]}"; do
        printf '%s\t' "$name" "$1" "$2" "$3" "$4" "$5" "$player" "$run/ref.$player.raw" "$7.$player.raw" "$6" \
            "$channels" "$rate"
        printf '%s\n' "$run/ref.mpg123.raw"
    done >> "$jobs"
}

: > "$results"
: > "$work/cut-errors.txt"
failedCuts=0
for name in "${inputs[@]}"; do
    input=$in/$name.mp3
    run=$work/run/$name
    rm -rf "$run"
    mkdir -p "$run"
    read -r rate channels spf < <(python3 "$helper" info "$input")
    echo "$name: $rate Hz, $channels channel(s) ..." >&2

    # The references: each player's decode of the input; mpg123's gives the timeline's length.
    for player in "${players[@]}" mpg123; do echo "$player $input $run/ref.$player.raw $channels"; done | sort -u > "$run/decode.txt"
    DecodeAll "$run/decode.txt"
    length=$(( $(stat -c %s "$run/ref.mpg123.raw") / (2 * channels) ))

    jobs=$run/jobs.tsv
    : > "$jobs"
    : > "$run/decode.txt"
    number=0
    while read -r mode kind from to; do
        number=$((number + 1))
        out=$run/$number.mp3
        if ! Cut "$mode" "$from" "$to" "$input" "$out"; then
            failedCuts=$((failedCuts + 1))
            echo "$name $mode $kind $from $to: snipwell-cut failed" >> "$work/cut-errors.txt"
            continue
        fi
        for player in "${players[@]}"; do echo "$player $out $run/$number.$player.raw $channels"; done >> "$run/decode.txt"
        Job "$number" "$mode" "$kind" "$from" "$to" "$out" "$run/$number"
    done < <(python3 "$helper" plan "$name" "$length" "$rate")

    # The four-piece split: each piece decoded, the decodes concatenated.
    pieces=() spans=()
    while read -r mode from to a b; do
        pieces+=("$run/piece${#pieces[@]}")
        spans+=("$a:$b")
        if Cut "$mode" "$from" "$to" "$input" "${pieces[-1]}.mp3"; then
            for player in "${players[@]}"; do echo "$player ${pieces[-1]}.mp3 ${pieces[-1]}.$player.raw $channels"; done >> "$run/decode.txt"
        else
            failedCuts=$((failedCuts + 1))
            echo "$name split piece $mode $from $to: snipwell-cut failed" >> "$work/cut-errors.txt"
        fi
    done < <(python3 "$helper" split-plan "$length" "$rate")
    spanList=$(IFS=,; echo "${spans[*]}")
    Job split "" "$spanList" "" "" "$run/piece0.mp3" "$run/split"

    DecodeAll "$run/decode.txt"
    for player in "${players[@]}"; do
        status=0
        for piece in "${pieces[@]}"; do
            [ -e "$piece.$player.raw.rc" ] && [ "$(cat "$piece.$player.raw.rc")" = 0 ] || status=1
            cat "$piece.$player.raw" 2>/dev/null
        done > "$run/split.$player.raw"
        echo "$status" > "$run/split.$player.raw.rc"
    done
    python3 "$helper" compare "$jobs" "$results"
    rm -f "$run"/*.raw "$run"/*.rc
done

python3 "$helper" table "$results"
echo
echo "Raw results: ${results#"$root/"}; outputs: ${work#"$root/"}/run/; $failedCuts cut(s) failed" \
     "(${work#"$root/"}/cut-errors.txt); $(( (SECONDS - started) / 60 )) min."
