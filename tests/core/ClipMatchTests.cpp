// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ClipMatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// A jingle as a function of time, so that it can be sampled at any rate: a melody of eight notes
// with three harmonics each, a rising chirp under it, each note with an attack.
double Jingle(double t)
{
    static const double kNotes[] = {262, 330, 392, 523, 440, 349, 294, 392};
    const auto note = static_cast<int>(t / 0.25) % 8;
    const double f = kNotes[note];
    const double inNote = std::fmod(t, 0.25);
    const double envelope = std::min(1.0, inNote / 0.01) * std::exp(-3.0 * inNote);
    double v = 0.0;
    for (int h = 1; h <= 3; ++h)
        v += std::sin(2 * kPi * f * h * t) / h;
    v *= envelope;
    v += 0.3 * std::sin(2 * kPi * (150 * t + 300 * t * t));   // 150 Hz rising 600 Hz a second
    return 0.3 * v;
}

std::vector<float> JingleAt(int32_t rate, double seconds, double gain = 1.0)
{
    std::vector<float> out(static_cast<size_t>(std::llround(seconds * rate)));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(gain * Jingle(static_cast<double>(i) / rate));
    return out;
}

// Talk-like sound: noise through a resonance that moves, in syllables of 0.2 s.
struct TTalk {
    uint32_t seed;
    double y1 = 0.0, y2 = 0.0;
    float Next(int32_t rate, int64_t i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / (1u << 24) - 0.5;
        const double t = static_cast<double>(i) / rate;
        const double formant = 500 + 400 * std::sin(2 * kPi * 1.3 * t);
        const double r = 0.98;
        const double y = noise + 2 * r * std::cos(2 * kPi * formant / rate) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        const double syllable = 0.5 + 0.5 * std::sin(2 * kPi * 5.0 * t);
        return static_cast<float>(0.02 * y * syllable);
    }
};

// Talk for `seconds`, with the jingle added (each at its start, in seconds, and gain).
struct TPlaced {
    double at;
    double gain;
};
std::vector<float> Episode(int32_t rate, double seconds, double jingleSeconds, const std::vector<TPlaced>& jingles,
                           uint32_t seed = 7)
{
    TTalk talk{seed};
    std::vector<float> out(static_cast<size_t>(std::llround(seconds * rate)));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = talk.Next(rate, static_cast<int64_t>(i));
    for (const TPlaced& j : jingles) {
        const auto first = static_cast<size_t>(std::llround(j.at * rate));
        const std::vector<float> jingle = JingleAt(rate, jingleSeconds, j.gain);
        for (size_t i = 0; i < jingle.size() && first + i < out.size(); ++i)
            out[first + i] += jingle[i];
    }
    return out;
}

} // namespace

TEST(ClipMatch, FindsTheEdgeAcrossRatesAndGains)
{
    struct {
        const char* name;
        int32_t clipRate;
        int32_t searchRate;
        std::vector<TPlaced> jingles;    // in the episode, each with its gain against the clip
        TClipEdge edge;
        double expectSeconds;            // the edge asked for
        int64_t first;                   // the span's first sample on the file's timeline
    } const cases[] = {
        {"same rate", 44100, 44100, {{7.3, 1.0}}, ceFirstEnd, 7.3 + 3.0, 0},
        {"clip at half the rate, 6 dB softer", 22050, 44100, {{12.01, 0.5}}, ceFirstEnd, 12.01 + 3.0, 0},
        {"clip at 48 kHz, 6 dB louder", 48000, 44100, {{0.0, 2.0}}, ceFirstEnd, 3.0, 0},
        {"first of two", 32000, 48000, {{2.5, 1.0}, {14.0, 1.0}}, ceFirstEnd, 2.5 + 3.0, 0},
        {"last of two", 44100, 22050, {{2.5, 1.0}, {14.0, 0.5}}, ceLastStart, 14.0, 0},
        {"a span that starts later", 44100, 44100, {{5.0, 1.0}}, ceLastStart, 5.0 + 600.0, 600 * 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> clip = JingleAt(c.clipRate, 3.0);
        const std::vector<float> episode = Episode(c.searchRate, 20.0, 3.0, c.jingles);
        TClipMatcher matcher(clip.data(), clip.size(), c.clipRate);
        const TClipFind found = matcher.Find({episode.data(), episode.size(), c.searchRate, c.first}, c.edge);
        ASSERT_TRUE(found.Found) << "best score " << found.Score;
        EXPECT_GE(found.Score, kClipThreshold);
        const auto expect = std::llround(c.expectSeconds * c.searchRate);
        EXPECT_NEAR(static_cast<double>(found.Sample), static_cast<double>(expect), c.searchRate / 1000.0);
        EXPECT_EQ(found.Sample - found.Start, c.edge == ceFirstEnd ? matcher.LengthAt(c.searchRate) : 0);
    }
}

TEST(ClipMatch, FindsAClipWithTalkOverItsEdges)
{
    // Talk under the whole jingle, as loud as it, and three times that over its first and last
    // half second; the clip is clean.
    const int32_t rate = 44100;
    const std::vector<float> clip = JingleAt(rate, 4.0);
    std::vector<float> episode = Episode(rate, 16.0, 4.0, {{6.0, 1.0}});
    TTalk loud{99};
    for (double from : {6.0, 9.5})
        for (auto i = static_cast<int64_t>(from * rate); i < static_cast<int64_t>((from + 0.5) * rate); ++i)
            episode[static_cast<size_t>(i)] += 2.0f * loud.Next(rate, i);
    TClipMatcher matcher(clip.data(), clip.size(), rate);
    const TClipFind found = matcher.Find({episode.data(), episode.size(), rate, 0}, ceFirstEnd);
    ASSERT_TRUE(found.Found) << "best score " << found.Score;
    EXPECT_NEAR(static_cast<double>(found.Sample), 10.0 * rate, rate / 1000.0);
}

TEST(ClipMatch, AudioWithoutTheClipIsNotMatched)
{
    const int32_t rate = 44100;
    const std::vector<float> clip = JingleAt(rate, 2.0);
    // Talk only; talk with another tune (the jingle's notes a fifth higher); digital silence.
    std::vector<float> other = Episode(rate, 30.0, 0.0, {}, 3);
    for (size_t i = 0; i < other.size(); ++i)
        other[i] += static_cast<float>(Jingle(static_cast<double>(i) / rate * 1.5));
    const std::vector<std::vector<float>> spans = {Episode(rate, 30.0, 0.0, {}, 11), other,
                                                   std::vector<float>(30 * rate, 0.0f)};
    TClipMatcher matcher(clip.data(), clip.size(), rate);
    for (const std::vector<float>& span : spans) {
        for (TClipEdge edge : {ceFirstEnd, ceLastStart}) {
            const TClipFind found = matcher.Find({span.data(), span.size(), rate, 0}, edge);
            EXPECT_FALSE(found.Found) << "at " << found.Sample << ", score " << found.Score;
            EXPECT_LT(found.Score, kClipThreshold);
        }
    }
    // A span shorter than the clip holds no occurrence.
    const std::vector<float> shortSpan = JingleAt(rate, 1.5);
    EXPECT_FALSE(matcher.Find({shortSpan.data(), shortSpan.size(), rate, 0}, ceFirstEnd).Found);
}

TEST(ClipMatch, RefusesAClipShorterThanOneSecondOfSound)
{
    // Half a second of silence, a square wave of `sound` samples at 8 kHz, half a second more:
    // the silence does not count.
    auto clip = [](size_t sound) {
        std::vector<float> out(4000, 0.0f);
        for (size_t i = 0; i < sound; ++i)
            out.push_back(i % 40 < 20 ? 0.5f : -0.5f);
        out.resize(out.size() + 4000, 0.0f);
        return out;
    };
    const std::vector<float> second = clip(8000);
    const std::vector<float> less = clip(7999);
    EXPECT_THROW(TClipMatcher(less.data(), less.size(), 8000), std::invalid_argument);
    EXPECT_EQ(TClipMatcher(second.data(), second.size(), 8000).LengthAt(16000), 16000);
}

TEST(ClipMatch, ResamplingKeepsTimeAndLevel)
{
    // A 1 kHz tone from 44.1 to 22.05 and to 48 kHz: same phase at the same time, same level.
    for (int32_t to : {22050, 48000, 8000}) {
        SCOPED_TRACE(to);
        std::vector<float> tone(44100);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float>(0.5 * std::sin(2 * kPi * 1000.0 * static_cast<double>(i) / 44100));
        const std::vector<float> out = ResamplePcm(tone.data(), tone.size(), 44100, to);
        ASSERT_EQ(out.size(), static_cast<size_t>(to));
        double worst = 0.0;
        for (size_t k = out.size() / 4; k < out.size() * 3 / 4; ++k)
            worst = std::max(worst, std::abs(out[k] - 0.5 * std::sin(2 * kPi * 1000.0 * static_cast<double>(k) / to)));
        EXPECT_LT(worst, 0.005);
    }
}
