#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the program's icons from app/resources/icons/snipwell.svg: a PNG per size of the hicolor
# theme (16 to 256 px, app/resources/icons/snipwell-N.png) and app/resources/snipwell.ico, the
# Windows icon of snipwell.exe and its installer, with the same sizes. Run it after changing the
# SVG and commit what it makes: the build takes the files as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh icons
icons=app/resources/icons
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
    rsvg-convert -w "$size" -h "$size" "$icons/snipwell.svg" -o "$icons/snipwell-$size.png"
done
# 22 px is no Windows size; 256 px is kept as PNG inside the .ico, as Windows expects.
icotool -c -o app/resources/snipwell.ico "$icons"/snipwell-{16,24,32,48,64,128}.png -r "$icons/snipwell-256.png"
