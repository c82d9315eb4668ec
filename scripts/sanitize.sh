#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (or $SNIPWELL_SANITIZE_DIR) and runs it. Leaks inside system libraries are
# suppressed by function name (scripts/lsan.supp); any other leak, memory error or undefined
# behaviour fails the test that meets it. The arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${SNIPWELL_SANITIZE_DIR:-build-asan}

# Set before the build too: test discovery runs the test programs.
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Unoptimised: quicker to build, and the table asserts stay on.
SNIPWELL_BUILD_DIR=$dir scripts/build.sh -DSNIPWELL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug "$@"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
