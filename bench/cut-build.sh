# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benches, with $root set: $cut becomes the snipwell-cut to time, $BENCH_CUT when
# it is set, else this tree's built in Release into bench/work/build.
if [ -n "${BENCH_CUT:-}" ]; then
    cut=$(realpath "$BENCH_CUT")
else
    echo "Building snipwell-cut (Release) in bench/work/build ..."
    cmake -S "$root" -B "$root/bench/work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DSNIPWELL_BUILD_GUI=OFF -DSNIPWELL_BUILD_TESTS=OFF >/dev/null
    cmake --build "$root/bench/work/build" --target snipwell-cut >/dev/null
    cut=$root/bench/work/build/cli/snipwell-cut
fi
