#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds into build/ (or $SNIPWELL_BUILD_DIR), the tests too; the arguments go to
# CMake after the defaults, so -DSNIPWELL_BUILD_TESTS=OFF builds the programs alone.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${SNIPWELL_BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSNIPWELL_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$dir"
