#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# snipwell-cut.exe under wine against the Linux snipwell-cut on the repository's fixtures: every
# mode, split, silence trim, snap, clip and option, each fixture under a Chinese, an emoji or a plain name, input and output
# paths with backslashes, with forward slashes and relative, and once without --out (the
# desktop's CutMp3). Outputs must be byte-identical, exit codes and warnings the same.
#   compare-with-linux.sh LINUX_SNIPWELL_CUT SNIPWELL_CUT_EXE DATA_DIR
set -euo pipefail
linux=$(realpath "$1")
exe=$(realpath "$2")
data=$(realpath "$3")
export WINEDEBUG=-all
wine=$(command -v wine64 || command -v wine)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
names=()
i=0
for fixture in "$data"/*.mp3; do
    base=$(basename "$fixture" .mp3)
    case $((i % 3)) in
        0) name="测试-$base.mp3" ;;
        1) name="café🎵-$base.mp3" ;;
        *) name="$base.mp3" ;;
    esac
    cp "$fixture" "$work/in/$name"
    names+=("$name")
    i=$((i + 1))
done
[ ${#names[@]} -gt 0 ] || { echo "no fixtures in $data" >&2; exit 1; }
# --after-clip's clip, and an episode that holds it among the inputs.
cp "$data/clip/clip-48k.mp3" "$work/clip.mp3"
cp "$data/clip/ep-01.mp3" "$work/in/节目-ep-01.mp3"
names+=("节目-ep-01.mp3")

backslashed() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }   # wine's Z: is /

# What must match besides the files: warnings and the closing count, without names or line ends.
summary() { tr -d '\r' <"$1" | grep -oE 'warning: .*|[0-9]+ cut, [0-9]+ failed' || true; }

failures=0
outputs=0
check() {   # label linux-dir windows-dir linux-status windows-status linux-err windows-err
    local label=$1
    if [ "$4" != "$5" ]; then
        echo "FAIL $label: exit $4 on Linux, $5 under wine" >&2; cat "$7" >&2; failures=$((failures + 1)); return
    fi
    outputs=$((outputs + $(find "$2" -type f | wc -l)))
    if ! diff -r "$2" "$3" >&2; then
        echo "FAIL $label: outputs differ" >&2; failures=$((failures + 1)); return
    fi
    if [ "$(summary "$6")" != "$(summary "$7")" ]; then
        echo "FAIL $label: messages differ" >&2; diff <(summary "$6") <(summary "$7") >&2
        failures=$((failures + 1)); return
    fi
}

modes=("--mode head --to 1" "--mode head --to 0:00:00.100" "--mode tail --to 0.7" "--mode both --from 0.3 --to 1.1"
       "--mode both --from 00:00:00.300 --to 100" "--mode head --to 100" "--mode both --from 0 --to 0.5"
       "--split-every 0.7" "--split-at 0.2,0.9 --exact" "--split 3"
       "--mode trim" "--mode head --to 0.5 --trim-silence --exact --pad 100" "--mode both --from 0.3 --to 1.1 --snap 1"
       "--mode head --after-clip @CLIP@ --search 1 --exact")
options=("" "--fix-header" "--keep-tags" "--fix-header --keep-tags")
runs=0
for m in "${!modes[@]}"; do
    for o in "${!options[@]}"; do
        k=$((m * ${#options[@]} + o))
        read -r -a args <<<"${modes[$m]} ${options[$o]} --keep-going"
        # A clip named by each program's own path to it.
        linuxArgs=("${args[@]//@CLIP@/$work/clip.mp3}")
        args=("${args[@]//@CLIP@/Z:$work/clip.mp3}")
        mkdir "$work/L$k" "$work/W$k"
        set +e
        (cd "$work/in" && "$linux" "${linuxArgs[@]}" --out "$work/L$k" "${names[@]}") 2>"$work/L$k.err"
        linuxStatus=$?
        case $((k % 3)) in
            0)  # backslashes throughout
                winArgs=(--out "$(backslashed "$work/W$k")")
                for name in "${names[@]}"; do winArgs+=("$(backslashed "$work/in/$name")"); done
                (cd "$work" && "$wine" "$exe" "${args[@]}" "${winArgs[@]}") 2>"$work/W$k.err" ;;
            1)  # forward slashes with the drive
                winArgs=(--out "Z:$work/W$k")
                for name in "${names[@]}"; do winArgs+=("Z:$work/in/$name"); done
                (cd "$work" && "$wine" "$exe" "${args[@]}" "${winArgs[@]}") 2>"$work/W$k.err" ;;
            *)  # relative to the working folder
                (cd "$work/in" && "$wine" "$exe" "${args[@]}" --out "..\\W$k" "${names[@]}") 2>"$work/W$k.err" ;;
        esac
        windowsStatus=$?
        set -e
        check "${args[*]}" "$work/L$k" "$work/W$k" $linuxStatus $windowsStatus "$work/L$k.err" "$work/W$k.err"
        runs=$((runs + 1))
    done
done

# Without --out: the CutMp3 folder on the desktop that the Windows shell names.
profile=$("$wine" cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')
desktop=$(realpath "$(winepath -u "$profile\\Desktop" 2>/dev/null)")
cutMp3="$desktop/CutMp3"
made=no
[ -d "$cutMp3" ] || made=yes
mkdir "$work/Ldesk"
set +e
(cd "$work/in" && "$linux" --mode both --from 0.3 --to 1.1 --out "$work/Ldesk" "${names[@]}") 2>/dev/null
linuxStatus=$?
(cd "$work/in" && "$wine" "$exe" --mode both --from 0.3 --to 1.1 "${names[@]}") 2>"$work/Wdesk.err"
windowsStatus=$?
set -e
mkdir "$work/Wdesk"
for name in "${names[@]}"; do
    [ -f "$cutMp3/$name" ] && mv "$cutMp3/$name" "$work/Wdesk/"
done
[ $made = yes ] && rmdir "$cutMp3" 2>/dev/null || true
check "no --out ($cutMp3)" "$work/Ldesk" "$work/Wdesk" $linuxStatus $windowsStatus /dev/null /dev/null
runs=$((runs + 1))

echo "$runs runs of ${#names[@]} inputs, $outputs outputs compared, $failures runs failed"
[ $failures -eq 0 ]
