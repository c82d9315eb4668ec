#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Unpacks Debian's source package PACKAGE, with Debian's patches applied, as DEST (which must
# not exist yet), for the Windows builds of what the programs link with.
#   scripts/deb-source.sh PACKAGE DEST
#
# The files come from apt (deb-src lines are made from the machine's own deb lines when apt
# offers no source package), so apt has checked them against the signed archive. A mirror may
# lack an upstream signature (.asc) that the .dsc lists and that apt then fails to fetch: the
# other files are still checked here against the .dsc's SHA-256 sums before anything is unpacked.
set -euo pipefail
package=$1
dest=$2
[ ! -e "$dest" ] || { echo "deb-source.sh: $dest exists" >&2; exit 2; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if ! apt-cache showsrc "$package" 2>/dev/null | grep -q '^Version:'; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            $sudo tee /etc/apt/sources.list.d/snipwell-deb-src.sources >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | sed 's/^deb /deb-src /' |
            $sudo tee /etc/apt/sources.list.d/snipwell-deb-src.list >/dev/null
    fi
    $sudo apt-get update -q >&2
fi

work=$(mktemp -d "${dest%/*}/.deb-source.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -q --download-only "$package" >&2) || true
dsc=$(ls "$work"/*.dsc 2>/dev/null | head -n 1)
[ -n "$dsc" ] || { echo "deb-source.sh: apt gave no source package for $package" >&2; exit 1; }

# Every file the .dsc lists, but an upstream signature, is here with its sum.
sums=$(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
while read -r sum _ name; do
    case "$name" in *.asc) continue ;; esac
    echo "$sum  $work/$name" | sha256sum --quiet -c - >&2 ||
        { echo "deb-source.sh: $name missing or not as the .dsc says" >&2; exit 1; }
done <<<"$sums"

mkdir "$work/src"
for orig in "$work"/*.orig.tar.*; do
    tar -xf "$orig" -C "$work/src" --strip-components=1
done
debian=$(ls "$work"/*.debian.tar.* 2>/dev/null | head -n 1)
if [ -n "$debian" ]; then
    tar -xf "$debian" -C "$work/src"
    if [ -f "$work/src/debian/patches/series" ]; then
        # quilt's series: a patch per line, '#' starts a comment, a -pN option may follow the name.
        while read -r patch level _; do
            case "$patch" in '' | '#'*) continue ;; esac
            patch -d "$work/src" -s -N "${level:--p1}" <"$work/src/debian/patches/$patch"
        done <"$work/src/debian/patches/series"
    fi
fi
mv "$work/src" "$dest"
