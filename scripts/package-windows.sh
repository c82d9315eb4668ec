#!/usr/bin/env bash
# Makes the Windows installer: snipwell.exe and snipwell-cut.exe with the Qt DLLs and plugins
# they need, a Start-menu entry and an uninstaller (NSIS). The installer's path is the last line.
#
# Qt 6 for Windows is built once from Debian's qt6-base source with mingw-w64 into
# $SNIPWELL_QT_CACHE (default /work/cache/qt6-mingw, outside the repository) and reused later:
# about an hour on two cores and 4 GB of disk the first time, seconds afterwards. It needs deb-src
# lines in apt's sources (added for bookworm when apt offers no source package).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
cache=${SNIPWELL_QT_CACHE:-/work/cache/qt6-mingw}
dir=${SNIPWELL_WINDOWS_PACKAGE_DIR:-build-windows-package}
jobs=${SNIPWELL_JOBS:-2}
qt=$cache/install

scripts/setup.sh windows windows-package >&2

build_qt() {
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    mkdir -p "$cache/src"
    if [ ! -d "$cache/src/qt6-base" ]; then
        if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Version: 6'; then
            # Debian's own source package: the sources file for it, once.
            $sudo tee /etc/apt/sources.list.d/snipwell-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
            $sudo apt-get update -q >&2
        fi
        (cd "$cache/src" && apt-get source -q --download-only qt6-base >&2 &&
            dpkg-source -x qt6-base_*.dsc qt6-base >&2)
    fi
    local src=$cache/src/qt6-base
    # Debian's source leaves out the tablet headers; wine's have the same declarations.
    mkdir -p "$src/src/3rdparty/wintab"
    cp /usr/include/wine/wine/windows/wintab.h /usr/include/wine/wine/windows/pktdef.h "$src/src/3rdparty/wintab/"
    # Only what the window needs: Core, Gui, Widgets (and Test). The host's Qt tools (moc, rcc,
    # uic) from qt6-base-dev-tools do the build-time work.
    cmake -S "$src" -B "$cache/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_opengl=OFF -DINPUT_openssl=no >&2
    nice -n 19 cmake --build "$cache/build" -j "$jobs" >&2
    cmake --install "$cache/build" >&2
}

[ -f "$qt/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] || build_qt
[ "${1:-}" = "--qt-only" ] && exit 0
