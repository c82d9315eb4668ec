#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package (scripts/package.sh), unpacks it into a scratch folder, checks what it
# holds and what it depends on, that the manual page names every option of --help, and runs the
# unpacked snipwell-cut: --version and one cut. Then the distribution's own checks: lintian with
# no error (each warning it gives named in the README, with why), desktop-file-validate and
# appstreamcli validate clean.
set -euo pipefail
cd "$(dirname "$0")/.."

package=$(scripts/package.sh | tail -n 1)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$package" "$scratch/root"

failed=0
fail() { echo "check-package: $*" >&2; failed=1; }
icons=(usr/share/icons/hicolor/scalable/apps/snipwell.svg)
for size in 16 22 24 32 48 64 128 256; do
    icons+=("usr/share/icons/hicolor/${size}x$size/apps/snipwell.png")
done
for file in usr/bin/snipwell usr/bin/snipwell-cut usr/share/applications/snipwell.desktop \
            "${icons[@]}" usr/share/metainfo/snipwell.metainfo.xml \
            usr/share/man/man1/snipwell.1.gz usr/share/man/man1/snipwell-cut.1.gz \
            usr/share/doc/snipwell/copyright usr/share/doc/snipwell/changelog.gz; do
    [ -s "$scratch/root/$file" ] || fail "/$file is missing"
done
for size in 16 22 24 32 48 64 128 256; do
    [ "$(file -b "$scratch/root/usr/share/icons/hicolor/${size}x$size/apps/snipwell.png" | cut -d, -f2)" = " $size x $size" ] ||
        fail "the ${size}x$size icon is not $size px"
done
depends=$(dpkg-deb -f "$package" Depends)
for needed in libqt6widgets6 fonts-wqy-microhei; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done

cut="$scratch/root/usr/bin/snipwell-cut"
"$cut" --version
manual=$(zcat "$scratch/root/usr/share/man/man1/snipwell-cut.1.gz" | sed 's/\\-/-/g')
for option in $("$cut" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    [[ "$manual" == *"$option"* ]] || fail "the manual page lacks $option"
done
input=tests/data/mpeg1-l2.mp3
mkdir "$scratch/out"
"$cut" --mode head --to 00:00:01.000 --out "$scratch/out" "$input"
output="$scratch/out/$(basename "$input")"
if [ ! -s "$output" ] || [ "$(stat -c %s "$output")" -ge "$(stat -c %s "$input")" ]; then
    fail "the unpacked snipwell-cut did not shorten $input"
fi

# The distribution's tools. lintian: no error, and no warning the README does not explain.
lintian --fail-on error --tag-display-limit 0 "$package" >"$scratch/lintian" || fail "lintian finds errors"
cat "$scratch/lintian"
for tag in $(sed -n 's/^W: [^ ]* \([^ ]*\).*/\1/p' "$scratch/lintian" | sort -u); do
    grep -q -- "\`$tag\`" README.md || fail "lintian's warning $tag is not explained in the README"
done
desktop-file-validate "$scratch/root/usr/share/applications/snipwell.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$scratch/root/usr/share/metainfo/snipwell.metainfo.xml" || fail "appstreamcli validate"

[ "$failed" -eq 0 ] || exit 1
echo "check-package: $(basename "$package") holds both programs, the desktop entry, the icons, the metainfo, the copyright, the changelog and manual pages, snipwell-cut's naming every option of --help; its snipwell-cut runs; lintian, desktop-file-validate and appstreamcli pass"
