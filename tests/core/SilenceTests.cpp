// SPDX-License-Identifier: GPL-3.0-or-later
// Levels, the first and last sound, the pause to cut in: on samples made here.
#include "core/Silence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kWindow = 441;   // 10 ms
constexpr int32_t kQuiet = 882;    // 20 ms

// Silence of `count` samples with a 1 kHz sine of `amplitude` over [from, to).
std::vector<float> Tone(size_t count, int64_t from, int64_t to, double amplitude)
{
    std::vector<float> samples(count, 0.0f);
    for (int64_t n = from; n < to; ++n)
        samples[static_cast<size_t>(n)] = static_cast<float>(amplitude * std::sin(2 * M_PI * 1000.0 * static_cast<double>(n) / kRate + 0.3));
    return samples;
}

// Deterministic noise of RMS `amplitude` added over the whole.
void AddNoise(std::vector<float>& samples, double amplitude)
{
    uint32_t state = 12345;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample += static_cast<float>(amplitude * std::sqrt(3.0) * (2.0 * (state >> 8) / 16777216.0 - 1.0));
    }
}

} // namespace

TEST(Silence, Levels)
{
    const std::vector<float> square = {1.0f, -1.0f, 1.0f, -1.0f};
    EXPECT_NEAR(LevelDb(square), 0.0, 1e-9);
    const std::vector<float> sine = Tone(kRate, 0, kRate, 1.0);
    EXPECT_NEAR(LevelDb(sine), -3.0103, 1e-3);
    EXPECT_NEAR(LevelDb(Tone(kRate, 0, kRate, 0.01)), -43.0103, 1e-3);   // 0.01 = -40 dB
    EXPECT_EQ(LevelDb(std::vector<float>(100, 0.0f)), kSilentDb);
    EXPECT_EQ(LevelDb({}), kSilentDb);
}

// Where sound starts and ends, to the sample: in digital silence, under a noise floor below the
// threshold, at a window's edge, in a window that is not whole; and nothing that only the noise
// or a tone below the threshold would give.
TEST(Silence, FirstAndLastSound)
{
    struct {
        const char* name;
        int64_t from, to;    // the tone
        double amplitude;
        double noise;        // RMS, 0: none
        double first, last;  // expected; -1: none
        double slack;        // how far from them the noise may move them
    } const cases[] = {
        {"InSilence",            20000, 60000, 0.1,   0.0,     20000, 60000, 1},
        {"OnWindowEdges",        4410,  8820,  0.1,   0.0,     4410,  8820,  1},
        {"LateInItsWindow",      4850,  9250,  0.1,   0.0,     4850,  9250,  1},
        {"InLastPartWindow",     1000,  88199, 0.1,   0.0,     1000,  88199, 1},
        {"UnderNoiseFloor",      20000, 60000, 0.1,   0.0003,  20000, 60000, 2},   // noise at -70 dBFS
        {"QuietToneSounds",      20000, 60000, 0.005, 0.0,     20000, 60000, 10},  // -49 dBFS
        {"ToneBelowThreshold",   20000, 60000, 0.003, 0.0,     -1,    -1,    0},   // -53.5 dBFS
        {"NoiseAloneIsSilence",  0,     0,     0.0,   0.001,   -1,    -1,    0},   // -60 dBFS
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples = Tone(88200, c.from, c.to, c.amplitude);
        if (c.noise > 0)
            AddNoise(samples, c.noise);
        const std::optional<int64_t> first = FindFirstSound(samples, -50.0, kWindow);
        const std::optional<int64_t> last = FindLastSound(samples, -50.0, kWindow);
        if (c.first < 0) {
            EXPECT_FALSE(first);
            EXPECT_FALSE(last);
            continue;
        }
        ASSERT_TRUE(first && last);
        EXPECT_NEAR(static_cast<double>(*first), c.first, c.slack);
        EXPECT_NEAR(static_cast<double>(*last), c.last, c.slack);
    }
}

// The pause to cut in: the longest run of quiet windows, its middle; of two as long the one
// nearer the time; without any, the quietest 20 ms.
TEST(Silence, PauseToCutIn)
{
    // Tone with pauses of 300 ms at 1.0 s and 500 ms at 3.0 s.
    std::vector<float> samples = Tone(5 * kRate, 0, 5 * kRate, 0.1);
    const auto quiet = [&](double fromS, double toS, float level) {
        for (auto n = static_cast<size_t>(fromS * kRate); n < static_cast<size_t>(toS * kRate); ++n)
            samples[n] *= level;
    };
    quiet(1.0, 1.3, 0.0f);
    quiet(3.0, 3.5, 0.0f);
    TPause pause = FindPause(samples, -50.0, kWindow, kQuiet, kRate, 10 * kRate);
    EXPECT_TRUE(pause.Found);
    EXPECT_GE(pause.From, 3 * kRate);
    EXPECT_LE(pause.To, static_cast<int64_t>(3.5 * kRate));
    EXPECT_GE(pause.To - pause.From, static_cast<int64_t>(0.49 * kRate));
    EXPECT_NEAR(static_cast<double>(pause.At), 3.25 * kRate, kWindow);

    // Only the 300 ms pause in the samples: it is found, the middle inside.
    const std::span<const float> first(samples.data(), 2 * kRate);
    pause = FindPause(first, -50.0, kWindow, kQuiet, kRate / 2, 10 * kRate);
    EXPECT_TRUE(pause.Found);
    EXPECT_GE(pause.From, kRate);
    EXPECT_LE(pause.To, static_cast<int64_t>(1.3 * kRate));
    EXPECT_NEAR(static_cast<double>(pause.At), 1.15 * kRate, kWindow);

    // Two pauses as long: the one nearer the time.
    std::vector<float> two = Tone(5 * kRate, 0, 5 * kRate, 0.1);
    std::fill(two.begin() + kRate, two.begin() + kRate + 13230, 0.0f);
    std::fill(two.begin() + 3 * kRate, two.begin() + 3 * kRate + 13230, 0.0f);
    EXPECT_NEAR(static_cast<double>(FindPause(two, -50.0, kWindow, kQuiet, 4 * kRate, 10 * kRate).At), 3.15 * kRate, kWindow);
    EXPECT_NEAR(static_cast<double>(FindPause(two, -50.0, kWindow, kQuiet, kRate / 2, 10 * kRate).At), 1.15 * kRate, kWindow);

    // A pause that only reaches into the reach counts whole: the 500 ms one from 1 s before it,
    // over the 300 ms one inside; the cut at the reach's edge inside it, its middle being beyond.
    pause = FindPause(samples, -50.0, kWindow, kQuiet, static_cast<int64_t>(2.0 * kRate), kRate + kRate / 10);
    EXPECT_TRUE(pause.Found);
    EXPECT_GE(pause.To - pause.From, static_cast<int64_t>(0.49 * kRate));
    EXPECT_NEAR(static_cast<double>(pause.At), 3.1 * kRate, 2);
    // Only pauses reaching into the reach: none there, the quietest 20 ms inside it.
    EXPECT_FALSE(FindPause(samples, -50.0, kWindow, kQuiet, static_cast<int64_t>(2.2 * kRate), kRate / 2).Found);

    // No window below the threshold: the quietest 20 ms, a dip to -40 dBFS.
    std::vector<float> loud = Tone(kRate, 0, kRate, 0.5);
    for (size_t n = 30000; n < 30000 + kQuiet; ++n)
        loud[n] *= 0.02f;
    pause = FindPause(loud, -50.0, kWindow, kQuiet, kRate / 2, kRate);
    EXPECT_FALSE(pause.Found);
    EXPECT_NEAR(static_cast<double>(pause.At), 30000 + kQuiet / 2, 2);
    EXPECT_NEAR(pause.Db, -43.0, 0.5);
}
