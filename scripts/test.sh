#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; makes the Debian package and runs its
# snipwell-cut unpacked; then the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and a minute of fuzzing per fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/check-package.sh
scripts/sanitize.sh
scripts/fuzz.sh 60
