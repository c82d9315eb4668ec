#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds snipwell-cut.exe and the Windows test suite with mingw-w64 into build-windows/
# (or $SNIPWELL_WINDOWS_BUILD_DIR) and runs them under wine through ctest, snipwell-cut.exe
# compared with the Linux build's snipwell-cut on the fixtures. The window is not built here (no
# Qt for Windows in Debian): scripts/package-windows.sh builds it. The arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${SNIPWELL_WINDOWS_BUILD_DIR:-build-windows}
scripts/setup.sh windows

# The Linux snipwell-cut to compare with: build/'s when it is there, else one built without Qt.
linux=${SNIPWELL_LINUX_CUT:-build/cli/snipwell-cut}
if [ ! -x "$linux" ]; then
    cmake -S . -B "$dir-host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSNIPWELL_BUILD_GUI=OFF \
        -DSNIPWELL_BUILD_TESTS=OFF >/dev/null
    cmake --build "$dir-host" --target snipwell-cut
    linux=$dir-host/cli/snipwell-cut
fi

# A wine prefix of the build's own, made once, with its desktop inside the build folder rather
# than in the user's home.
mkdir -p "$dir"
export WINEPREFIX WINEDEBUG=-all
WINEPREFIX=$(realpath "$dir")/wine
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    home=$(realpath "$dir")/home
    mkdir -p "$home/Desktop"
    # No .NET or HTML engine: nothing here needs them, and without a display nobody could
    # answer wine's offer to download them.
    HOME=$home WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
    wineserver --wait
fi
# One server, and one set of wine's own services, for the build's test discovery and every test:
# without it each short run starts a server and its services anew, seconds apiece on a busy
# machine. The server stays until this script ends. The services are started here, with nothing
# of ours open: they keep the output pipes of the process that starts them, and ctest would wait
# for a test's pipe until they end.
wineserver --kill 2>/dev/null || true   # one left over from a run that was killed
wineserver --foreground --persistent </dev/null >/dev/null 2>&1 &
server=$!
trap 'wineserver --kill 2>/dev/null || true; wait' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1

deps=$(scripts/windows-deps.sh | tail -n 1)   # libmpg123, KISS FFT
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DSNIPWELL_WINDOWS_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSNIPWELL_BUILD_GUI=OFF -DSNIPWELL_LINUX_CUT="$(realpath "$linux")" "$@" >/dev/null
cmake --build "$dir" -j "${SNIPWELL_JOBS:-$(nproc)}"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
if ! kill -0 "$server" 2>/dev/null; then
    echo "build-windows.sh: the wine server ended during the tests; they did not all share it" >&2
    exit 1
fi
