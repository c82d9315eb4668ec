#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the programs in Release into build-package/ (or $SNIPWELL_PACKAGE_DIR) and makes the
# Debian package with CPack; its path is the last line printed. Install it with
#   apt install ./snipwell_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${SNIPWELL_PACKAGE_DIR:-build-package}
scripts/setup.sh package >&2

# The programs alone, with GoogleTest hidden from CMake: they build where only what
# `scripts/setup.sh run` installs is present, as scripts/run.sh builds them. Debian's build flags
# with every hardening option (stack protector, fortified calls, read-only relocations bound at
# start), and snipwell-cut on the system's C library.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$dir" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release -DSNIPWELL_BUILD_TESTS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DSNIPWELL_BUILD_DOCS=ON -DSNIPWELL_STATIC_LIBC=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$dir"
rm -f "$dir"/snipwell_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
package=$(ls "$dir"/snipwell_*.deb)
realpath "$package"
