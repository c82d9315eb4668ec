#!/usr/bin/env bash
# Makes the Debian package (scripts/package.sh), unpacks it into a scratch folder, checks what it
# holds and what it depends on, that the manual page names every option of --help, and runs the
# unpacked snipwell-cut: --version and one cut.
set -euo pipefail
cd "$(dirname "$0")/.."

package=$(scripts/package.sh | tail -n 1)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$package" "$scratch/root"

failed=0
fail() { echo "check-package: $*" >&2; failed=1; }
for file in usr/bin/snipwell usr/bin/snipwell-cut usr/share/applications/snipwell.desktop \
            usr/share/icons/hicolor/32x32/apps/snipwell.png usr/share/metainfo/snipwell.metainfo.xml \
            usr/share/man/man1/snipwell-cut.1.gz; do
    [ -s "$scratch/root/$file" ] || fail "/$file is missing"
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

[ "$failed" -eq 0 ] || exit 1
echo "check-package: $(basename "$package") holds both programs, the desktop entry, the icon, the metainfo and a manual page naming every option of --help; its snipwell-cut runs"
