#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds what the programs link with besides Qt for 64-bit Windows, from Debian's source packages
# with mingw-w64, as static libraries with their headers and pkg-config files: libmpg123 and
# libsyn123 (mpg123), KISS FFT (kissfft). Into $SNIPWELL_WINDOWS_DEPS (default: the user's cache
# folder, snipwell/mingw-deps in it), once for each source version; about two minutes on two
# cores the first time. The prefix is the last line printed.
#   scripts/windows-deps.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
cache=${SNIPWELL_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/snipwell/mingw-deps}
jobs=${SNIPWELL_JOBS:-$(nproc)}
host=x86_64-w64-mingw32
mkdir -p "$cache"

# A library is built again only when Debian's version of its source changes (or this script).
stamp() { echo "$1 $(apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1) $(sha256sum "$repo/scripts/windows-deps.sh" | cut -c1-16)"; }
built() { [ -f "$cache/prefix/.$1" ] && [ "$(cat "$cache/prefix/.$1")" = "$(stamp "$1")" ]; }

# pkg-config files for static linking: what the library itself links with goes into Libs, as
# CMake's imported targets read only that.
static_pc() {
    sed -i -e "s|^prefix=.*|prefix=$cache/prefix|" "$1"
    local private
    private=$(sed -n 's/^Libs.private: *//p' "$1")
    [ -z "$private" ] || sed -i -e "s|^Libs: \\(.*\\)|Libs: \\1 $private|" -e '/^Libs.private:/d' "$1"
}

if ! built mpg123; then
    rm -rf "$cache/mpg123"
    scripts/deb-source.sh mpg123 "$cache/mpg123"
    (
        cd "$cache/mpg123"
        # x86-64's decoders, as on Linux: the exact cut's rounding is theirs.
        ./configure -q --host=$host CC=$host-gcc-posix --prefix="$cache/prefix" --with-cpu=x86-64 \
            --disable-shared --enable-static --disable-modules --with-audio=dummy --with-default-audio=dummy
        make -s -j "$jobs" src/libmpg123/libmpg123.la src/libsyn123/libsyn123.la
    ) >&2
    mkdir -p "$cache/prefix/lib/pkgconfig" "$cache/prefix/include"
    cp "$cache/mpg123/src/libmpg123/.libs/libmpg123.a" "$cache/mpg123/src/libsyn123/.libs/libsyn123.a" "$cache/prefix/lib/"
    cp "$cache/mpg123/src/libmpg123/mpg123.h" "$cache/mpg123/src/libmpg123/fmt123.h" \
        "$cache/mpg123/src/libsyn123/syn123.h" "$cache/prefix/include/"
    for pc in libmpg123 libsyn123; do
        cp "$cache/mpg123/$pc.pc" "$cache/prefix/lib/pkgconfig/"
        static_pc "$cache/prefix/lib/pkgconfig/$pc.pc"
    done
    stamp mpg123 >"$cache/prefix/.mpg123"
fi

if ! built kissfft; then
    rm -rf "$cache/kissfft" "$cache/kissfft-build"
    scripts/deb-source.sh kissfft "$cache/kissfft"
    cmake -S "$cache/kissfft" -B "$cache/kissfft-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$cache/prefix" -DKISSFFT_STATIC=ON -DKISSFFT_TEST=OFF \
        -DKISSFFT_TOOLS=OFF -DKISSFFT_PKGCONFIG=ON -DKISSFFT_DATATYPE=float \
        -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include >&2
    cmake --build "$cache/kissfft-build" -j "$jobs" >&2
    cmake --install "$cache/kissfft-build" >&2
    for pc in "$cache"/prefix/lib/pkgconfig/kissfft*.pc; do
        static_pc "$pc"
    done
    stamp kissfft >"$cache/prefix/.kissfft"
fi
echo "$cache/prefix"
