#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test; makes the Debian package (the programs
# built without the tests and with GoogleTest hidden, as scripts/run.sh builds them) and runs its
# snipwell-cut unpacked; builds the parts that need no Qt without it and runs their tests; then
# the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer, a minute of
# fuzzing per fuzz target, and the Windows build of snipwell-cut and its tests under wine.
# Every build but the package's and the fuzzer's makes warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/spdx.sh --check   # every source file names its licence
scripts/setup.sh test
scripts/build.sh -DSNIPWELL_WERROR=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/check-package.sh
# The cut, snipwell-cut and their tests need no Qt: built and run with Qt hidden from CMake.
SNIPWELL_BUILD_DIR=build-noqt scripts/build.sh -DSNIPWELL_BUILD_GUI=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON \
    -DSNIPWELL_WERROR=ON
ctest --test-dir build-noqt --output-on-failure -j "$(nproc)"
scripts/sanitize.sh -DSNIPWELL_WERROR=ON
scripts/fuzz.sh 60
scripts/build-windows.sh -DSNIPWELL_WERROR=ON
