#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes podcast-like episodes for the clip match (sox 14.4, espeak-ng 1.51, lame 3.100, ffmpeg 5.1):
#
#   clip_episodes.sh OUTDIR WITH WITHOUT [MAXPRE [JINGLE [TALK [SMALL]]]]
#
# WITH episodes ep-NN.mp3: 0 to MAXPRE seconds (default 30) of other audio (speech, another tune,
# a noise floor), an intro jingle of JINGLE seconds (default 4), then TALK seconds of talk (default
# 6), the talk starting half a second before the jingle ends, under it. WITHOUT episodes no-NN.mp3
# the same without the jingle. The jingle as clips of other encodes: clip-22k.mp3 (22.05 kHz, 48
# kbit/s, mono, 6 dB louder) and clip-48k.mp3 (48 kHz, 160 kbit/s, ffmpeg's libmp3lame, 6 dB
# softer). truth.txt: one line per episode, its name and the sample (at 44.1 kHz, as players play
# it) where its jingle ends. The episodes are 44.1 kHz, encoded in turn by lame at 128 kbit/s, lame
# -V 4, ffmpeg at 96 kbit/s, lame at 64 kbit/s mono; with SMALL (any word) by lame and ffmpeg in
# turn at 48 kbit/s mono (the lowest at which lame writes its gapless tag at 44.1 kHz), and
# clip-48k at 64 kbit/s, for the committed test inputs. The same
# arguments make the same audio; tests/data/clip/ was made in this folder by
#   ./clip_episodes.sh clip 3 2 3 1.5 1.5 small
set -euo pipefail
out=$1 with=$2 without=$3 maxpre=${4:-30} jingle=${5:-4} talk=${6:-6} small=${7:-}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
RANDOM=36
rate=44100
wav() { sox -q "$1" -r $rate -c 1 -b 16 "$2"; }   # IN OUT: mono 16-bit at 44.1 kHz

# The jingle: a plucked melody over a rising chord and a soft drum of noise bursts.
notes=(C4 E4 G4 C5 A4 F4 D4 G4 E4 C4 G3 C4 E4 G4 B4 C5)
parts=()
for ((i = 0; i < ${#notes[@]}; i++)); do parts+=(synth 0.25 pluck "${notes[i]}"); [ $i -lt $((${#notes[@]} - 1)) ] && parts+=(:); done
sox -q -n -r $rate -c 1 -b 16 "$tmp/melody.wav" "${parts[@]}"
sox -q -n -r $rate -c 1 -b 16 "$tmp/bed.wav" synth "$jingle" sine 110-220 sine 165-330 brownnoise remix 1v0.3,2v0.2,3v0.05 tremolo 4 60
sox -q -m -v 0.5 "$tmp/melody.wav" -v 0.5 "$tmp/bed.wav" "$tmp/j.wav" trim 0 "$jingle"
sox -q "$tmp/j.wav" "$tmp/jingle.wav" gain -n -10 fade t 0.01 "$jingle" 0.05
jingleSamples=$(soxi -s "$tmp/jingle.wav")

sox -q "$tmp/jingle.wav" "$tmp/jl.wav" gain 6
lame --quiet -m m -b 48 --resample 22.05 "$tmp/jl.wav" "$out/clip-22k.mp3"
ffmpeg -v error -nostdin -y -i "$tmp/jingle.wav" -af volume=-6dB -ar 48000 -c:a libmp3lame \
    -b:a "$([ -n "$small" ] && echo 64k || echo 160k)" "$out/clip-48k.mp3"

sentences=("Welcome back to the show, today we talk about cutting audio without encoding it again."
           "Our sponsor this week makes very good coffee, and you can try it for free."
           "Before we start, thank you for all the letters you sent us last month."
           "This episode was recorded in a small room with a very old microphone."
           "Let us go straight to the first question from a listener in the north."
           "The weather has been strange, but the garden is doing well this year.")
voices=(en en-us en-gb-x-rp en+f3 en+m3)
# Speech of at least $2 seconds into $1: sentences in several voices and speeds.
speech() {
    local file=$1 seconds=$2 n=0 list=()
    while :; do
        espeak-ng -w "$tmp/s$n.wav" -v "${voices[RANDOM % ${#voices[@]}]}" -s $((140 + RANDOM % 60)) \
            "${sentences[RANDOM % ${#sentences[@]}]}"
        wav "$tmp/s$n.wav" "$tmp/r$n.wav"
        list+=("$tmp/r$n.wav")
        n=$((n + 1))
        soxi -D "${list[@]}" | awk -v want="$seconds" '{ s += $1 } END { exit !(s >= want) }' && break
    done
    sox -q "${list[@]}" "$file"
}
# $2 samples of other audio before the jingle: speech, another tune or a noise floor.
before() {
    local file=$1 samples=$2
    case $((RANDOM % 3)) in
        0) speech "$tmp/pre.wav" $((samples / rate + 1)) ;;
        1) sox -q -n -r $rate -c 1 -b 16 "$tmp/pre.wav" synth $((samples / rate + 1)) pluck A3 pluck E4 pinknoise \
               remix 1v0.3,2v0.3,3v0.02 tremolo 3 80 ;;
        2) sox -q -n -r $rate -c 1 -b 16 "$tmp/pre.wav" synth $((samples / rate + 1)) brownnoise vol 0.01 ;;
    esac
    sox -q "$tmp/pre.wav" "$file" trim 0 "${samples}s"
}
encode() {   # WAV, MP3, the episode's number
    if [ -n "$small" ]; then
        case $(($3 % 2)) in
            0) lame --quiet -m m -b 48 "$1" "$2" ;;
            1) ffmpeg -v error -nostdin -y -i "$1" -ac 1 -c:a libmp3lame -b:a 48k "$2" ;;
        esac
        return
    fi
    case $(($3 % 4)) in
        0) lame --quiet -b 128 "$1" "$2" ;;
        1) lame --quiet -V 4 "$1" "$2" ;;
        2) ffmpeg -v error -nostdin -y -i "$1" -c:a libmp3lame -b:a 96k "$2" ;;
        3) lame --quiet -m m -b 64 "$1" "$2" ;;
    esac
}

: >"$out/truth.txt"
for ((i = 1; i <= with + without; i++)); do
    pre=$(( (RANDOM * 32768 + RANDOM) % (maxpre * rate + 1) ))
    if [ $i -le "$with" ]; then name=$(printf 'ep-%02d' "$i"); else name=$(printf 'no-%02d' $((i - with))); fi
    parts=()
    if [ $pre -gt 0 ]; then before "$tmp/before.wav" $pre; parts+=("$tmp/before.wav"); fi
    if [ $i -le "$with" ]; then
        parts+=("$tmp/jingle.wav")
        echo "$name $((pre + jingleSamples))" >>"$out/truth.txt"
    fi
    sox -q -n -r $rate -c 1 -b 16 "$tmp/gap.wav" trim 0 "${talk}"
    parts+=("$tmp/gap.wav")
    sox -q "${parts[@]}" "$tmp/a.wav"
    # The talk, from half a second before the jingle's end, mixed in.
    speech "$tmp/talk.wav" "$talk"
    lead=$(( pre + (i <= with ? jingleSamples : 0) - rate / 2 ))
    [ $lead -lt 1 ] && lead=1
    sox -q "$tmp/talk.wav" "$tmp/talk1.wav" pad "${lead}s"
    sox -q -m -v 1 "$tmp/a.wav" -v 0.8 "$tmp/talk1.wav" "$tmp/ep.wav" trim 0 "$(soxi -s "$tmp/a.wav")s"
    encode "$tmp/ep.wav" "$out/$name.mp3" "$i"
done
