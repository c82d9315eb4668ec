#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# snipwell-cut.exe on a console (wine's, on a terminal that `script` gives it): a Chinese file
# name comes out whole, as UTF-8 on the terminal, as it does on a pipe. The C library's byte
# output garbles it on a console, a byte a character.
#   console-text.sh SNIPWELL_CUT_EXE
set -euo pipefail
exe=$(realpath "$1")
export WINEDEBUG=-all LANG=C.UTF-8
wine=$(command -v wine64 || command -v wine)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
expected='snipwell-cut: 不存在的歌.mp3: cannot open: '
script -qec "'$wine' '$exe' --mode head --to 1 --out out 不存在的歌.mp3" /dev/null >console 2>&1 </dev/null || true
"$wine" "$exe" --mode head --to 1 --out out 不存在的歌.mp3 >/dev/null 2>pipe || true
status=0
for place in console pipe; do
    if ! grep -q "$expected" "$place"; then
        echo "on a $place: no whole \"$expected\" in:" >&2
        cat -v "$place" >&2
        status=1
    fi
done
exit $status
