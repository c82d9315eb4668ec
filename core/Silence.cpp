// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Silence.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Each product is taken in double, so long spans of quiet samples don't lose their small squares
// to float rounding.
double SumOfSquares(std::span<const float> samples)
{
    double sum = 0.0;
    for (const float sample : samples)
        sum += static_cast<double>(sample) * sample;
    return sum;
}

// Ten times the log of the mean square equals twenty times the log of the RMS, so no square root
// is needed: a mean square of 0.25 gives about -6 dB.
double DbOf(double sumOfSquares, size_t count)
{
    // Keeps the division from a zero count and the logarithm from zero.
    if (count == 0 || sumOfSquares <= 0.0)
        return kSilentDb;
    return std::max(kSilentDb, 10.0 * std::log10(sumOfSquares / static_cast<double>(count)));
}

// The amplitude a sample reaches to sound, from the threshold's level.
float AmplitudeOf(double thresholdDb) { return static_cast<float>(std::pow(10.0, thresholdDb / 20.0)); }

// k must lie below the rounded-up window count, or the subspan would start past the end. With 2500
// samples and a window of 1000, k = 2 gives the last 500.
std::span<const float> WindowAt(std::span<const float> samples, size_t k, size_t window)
{
    const size_t from = k * window;
    return samples.subspan(from, std::min(window, samples.size() - from));
}

} // namespace

double LevelDb(std::span<const float> samples)
{
    return DbOf(SumOfSquares(samples), samples.size());
}

std::optional<int64_t> FindFirstSound(std::span<const float> samples, double thresholdDb, int32_t window)
{
    const size_t size = static_cast<size_t>(std::max(window, 1));
    // Rounded up so that a short tail is examined too.
    const size_t windows = (samples.size() + size - 1) / size;
    const float amplitude = AmplitudeOf(thresholdDb);
    for (size_t k = 0; k < windows; ++k) {
        if (LevelDb(WindowAt(samples, k, size)) < thresholdDb)
            continue;
        // Steps back one window: a soft onset can hold samples at the amplitude while that
        // window's RMS stays below the threshold.
        const size_t from = k == 0 ? 0 : (k - 1) * size;
        const size_t to = std::min(samples.size(), (k + 1) * size);
        for (size_t n = from; n < to; ++n) {
            if (std::fabs(samples[n]) >= amplitude)
                return static_cast<int64_t>(n);
        }
    }
    return std::nullopt;
}

std::optional<int64_t> FindLastSound(std::span<const float> samples, double thresholdDb, int32_t window)
{
    // Windows laid from the end, so that the last one is whole.
    const size_t size = static_cast<size_t>(std::max(window, 1));
    const float amplitude = AmplitudeOf(thresholdDb);
    for (size_t end = samples.size(); end > 0;) {
        // The window at the front of the samples takes what is left: 2500 samples by 1000 give
        // [1500, 2500), [500, 1500) and [0, 500).
        const size_t begin = end > size ? end - size : 0;
        if (LevelDb(samples.subspan(begin, end - begin)) >= thresholdDb) {
            const size_t to = std::min(samples.size(), end + size);
            // n is one past the sample tested, so it can be returned directly as the exclusive
            // end.
            for (size_t n = to; n > begin; --n) {
                if (std::fabs(samples[n - 1]) >= amplitude)
                    return static_cast<int64_t>(n);
            }
        }
        end = begin;
    }
    return std::nullopt;
}

TPause FindPause(std::span<const float> samples, double thresholdDb, int32_t window, int32_t quiet, int64_t near,
                 int64_t reach)
{
    const auto count = static_cast<int64_t>(samples.size());
    const int64_t reachFrom = std::clamp<int64_t>(near - reach, 0, count);
    const int64_t reachTo = std::clamp<int64_t>(near + reach, 0, count);
    const auto distance = [near](int64_t from, int64_t to) { return std::llabs((from + to) / 2 - near); };
    const auto level = [&](int64_t from, int64_t to) {
        return LevelDb(samples.subspan(static_cast<size_t>(from), static_cast<size_t>(to - from)));
    };
    TPause best;
    const int64_t size = std::max(window, 1);
    // The runs of quiet windows that reach into the reach.
    for (int64_t from = 0; from + size <= count;) {
        int64_t to = from;
        while (to + size <= count && level(to, to + size) < thresholdDb)
            to += size;
        if (to == from) {
            from += size;
            continue;
        }
        const int64_t length = to - from;
        const int64_t bestLength = best.To - best.From;
        // Both ranges are half-open, so a run that only touches the edge of the reach doesn't
        // count.
        if (to > reachFrom && from < reachTo
            && (!best.Found || length > bestLength || (length == bestLength && distance(from, to) < distance(best.From, best.To)))) {
            // The overlap tested above keeps the lower bound at or below the upper one, as clamp
            // requires. A run [0, 10000) with a reach of [8000, 12000) has its middle at 5000, so
            // the cut moves to 8000.
            best = {true, from, to, std::clamp((from + to) / 2, std::max(from, reachFrom), std::min(to, reachTo) - 1),
                    level(from, to)};
        }
        from = to;
    }
    if (best.Found)
        return best;
    // The quietest stretch inside the reach: running sums of squares, every start tried.
    if (reachTo - reachFrom <= quiet)
        return {false, reachFrom, reachTo, (reachFrom + reachTo) / 2, level(reachFrom, reachTo)};
    // sums[k] holds the squares of the reach's first k samples, so one subtraction gives a
    // stretch's energy whatever its length. Squares 0.04, 0.01, 0.09 give 0, 0.04, 0.05, 0.14; the
    // last two together are 0.14 - 0.04 = 0.10.
    std::vector<double> sums(static_cast<size_t>(reachTo - reachFrom) + 1, 0.0);
    for (int64_t n = reachFrom; n < reachTo; ++n) {
        const double sample = samples[static_cast<size_t>(n)];
        sums[static_cast<size_t>(n - reachFrom) + 1] = sums[static_cast<size_t>(n - reachFrom)] + sample * sample;
    }
    int64_t bestFrom = reachFrom;
    double bestSum = sums[static_cast<size_t>(quiet)];
    for (int64_t from = reachFrom + 1; from + quiet <= reachTo; ++from) {
        const double sum = sums[static_cast<size_t>(from - reachFrom + quiet)] - sums[static_cast<size_t>(from - reachFrom)];
        // All stretches have the same length, so comparing sums ranks them by level without a
        // logarithm for each.
        if (sum < bestSum || (sum == bestSum && distance(from, from + quiet) < distance(bestFrom, bestFrom + quiet))) {
            bestSum = sum;
            bestFrom = from;
        }
    }
    return {false, bestFrom, bestFrom + quiet, bestFrom + quiet / 2, DbOf(bestSum, static_cast<size_t>(quiet))};
}
