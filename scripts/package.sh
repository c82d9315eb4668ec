#!/usr/bin/env bash
# Builds the programs in Release into build-package/ (or $SNIPWELL_PACKAGE_DIR) and makes the
# Debian package with CPack; its path is the last line printed. Install it with
#   apt install ./snipwell_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${SNIPWELL_PACKAGE_DIR:-build-package}
scripts/setup.sh package >&2

# The programs alone, with GoogleTest hidden from CMake: they build where only what
# `scripts/setup.sh run` installs is present, as scripts/run.sh builds them.
cmake -S . -B "$dir" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release -DSNIPWELL_BUILD_TESTS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DSNIPWELL_BUILD_MANPAGE=ON >/dev/null
cmake --build "$dir"
rm -f "$dir"/snipwell_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
package=$(ls "$dir"/snipwell_*.deb)
realpath "$package"
