#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and a minute of fuzzing per fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/sanitize.sh
scripts/fuzz.sh 60
