#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) into build-fuzz/ (or $SNIPWELL_FUZZ_DIR)
# and runs each for the given number of seconds (default 60), all at once. The committed seeds
# in tests/fuzz/corpus/ are read, never written; what the fuzzer adds and any finding stay in
# the build folder. Exits 1 when a target finds something.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=${SNIPWELL_FUZZ_DIR:-build-fuzz}

cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DSNIPWELL_FUZZ=ON >/dev/null
cmake --build "$dir"

targets=(frame_step cut cut_extras exact)
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$dir/corpus/$target" "$dir/findings"
    "$dir/fuzz_$target" "$dir/corpus/$target" "tests/fuzz/corpus/$target" \
        -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$dir/findings/$target-" >"$dir/fuzz_$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz_$target.log")
        echo "fuzz_$target: ${seconds} s, ${runs:-?} inputs, nothing found"
    else
        echo "fuzz_$target: FOUND something; log $dir/fuzz_$target.log, input in $dir/findings/" >&2
        grep -E -A12 'property broken|ERROR: (AddressSanitizer|libFuzzer)|runtime error|Assertion' "$dir/fuzz_$target.log" >&2 || tail -30 "$dir/fuzz_$target.log" >&2
        status=1
    fi
done
exit $status
