// SPDX-License-Identifier: GPL-3.0-or-later
// The decode of a span of the played timeline: the samples mpg123 plays of the whole input, from
// a decoder started only a few frames before the span.
#include "Fixtures.h"
#include "mp3/extras/Decode.h"
#include "mp3/extras/ExactCut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const char* const kDecodeFixtures[] = {
    "exact-cbr.mp3", "exact-vbr.mp3", "exact-mpeg2.mp3", "exact-mpeg25.mp3", "exact-notag.mp3",
    "exact-reservoir.mp3", "exact-crc.mp3", "exact-ffmpeg.mp3", "mpeg1-l2.mp3",
};

float MaxDifference(const std::vector<float>& a, const std::vector<float>& b, size_t bFrom)
{
    float most = 0.0f;
    for (size_t k = 0; k < a.size(); ++k)
        most = std::max(most, std::fabs(a[k] - b[bFrom + k]));
    return most;
}

} // namespace

// The whole decode is what the mpg123 program plays (16-bit, so within its rounding): the same
// length, the delay and padding left out, the channels' mean.
TEST(Decode, WholeInputIsWhatMpg123Plays)
{
    if (!HaveProgram("mpg123"))
        GTEST_SKIP() << "mpg123 is not installed (scripts/setup.sh test installs it)";
    TTempDir dir;
    for (const char* name : kDecodeFixtures) {
        SCOPED_TRACE(name);
        TFileStream input(TestDataFile(name), fmOpenRead | fmShareDenyNone);   // shared: other tests read the fixtures at once
        const TDecoded decoded = DecodePlayedSamples(input);
        const std::vector<int16_t> played = PlayedBy("mpg123", TestDataFile(name), dir);
        const int channels = static_cast<int>(played.size() / decoded.Samples.size());
        ASSERT_EQ(played.size(), decoded.Samples.size() * static_cast<size_t>(channels));
        EXPECT_EQ(decoded.First, 0);
        float most = 0.0f;
        for (size_t k = 0; k < decoded.Samples.size(); ++k) {
            const float mean = channels == 2 ? (played[2 * k] + played[2 * k + 1]) / 65536.0f : played[k] / 32768.0f;
            most = std::max(most, std::fabs(mean - decoded.Samples[k]));
        }
        EXPECT_LT(most, 2.0f / 32768.0f);
        input.SetPosition(0);
        if (std::string(name) != "mpeg1-l2.mp3") {
            const TPlayedTimeline timeline = GetPlayedTimeline(input);
            EXPECT_EQ(timeline.Samples, static_cast<int64_t>(decoded.Samples.size()));
            EXPECT_EQ(timeline.SampleRate, decoded.SampleRate);
        }
    }
}

// A span decoded alone holds the whole decode's samples at its place: starts inside a frame,
// on a frame's first sample, where the reservoir reaches back over several frames, at the end.
TEST(Decode, SpanIsTheWholeDecodesPart)
{
    for (const char* name : kDecodeFixtures) {
        SCOPED_TRACE(name);
        TFileStream input(TestDataFile(name), fmOpenRead | fmShareDenyNone);   // shared: other tests read the fixtures at once
        TPlayedAudio audio(input);
        const TDecoded whole = audio.Decode(0, audio.Samples());
        const int64_t spf = audio.SamplesPerFrame();
        const int64_t frameStart = 20 * spf - audio.Skip();   // frame 20's first played sample
        const int64_t end = audio.Samples();
        const std::vector<std::pair<int64_t, int64_t>> spans = {
            {frameStart, frameStart + 3 * spf}, {frameStart + 1, frameStart + 2}, {end / 2 + 7, end / 2 + 4000},
            {end - 1000, end}, {end - 10, end + 500}, {-5, 100},
        };
        for (const auto& [from, to] : spans) {
            SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
            const TDecoded part = audio.Decode(from, to);
            const int64_t first = std::max<int64_t>(from, 0);
            EXPECT_EQ(part.First, first);
            ASSERT_EQ(static_cast<int64_t>(part.Samples.size()), std::min(to, end) - first);
            EXPECT_LT(MaxDifference(part.Samples, whole.Samples, static_cast<size_t>(first)), 1e-6f);
        }
    }
}

// Whole frames on the played timeline, for the plain cut: the frame that holds a sample.
TEST(Decode, FrameEdgesHoldTheSample)
{
    TFileStream input(TestDataFile("exact-cbr.mp3"), fmOpenRead | fmShareDenyNone);   // shared: other tests read the fixtures at once
    TPlayedAudio audio(input);
    ASSERT_EQ(audio.SamplesPerFrame(), 1152);
    const int64_t skip = audio.Skip();   // lame's 576 + 529
    ASSERT_EQ(skip, 1105);
    EXPECT_EQ(audio.FrameStartAt(0), 0);              // the first frame starts before the timeline
    EXPECT_EQ(audio.FrameEndAt(0), 1152 - 1105);
    EXPECT_EQ(audio.FrameStartAt(1152 - 1105), 1152 - 1105);
    EXPECT_EQ(audio.FrameEndAt(1152 - 1105 - 1), 1152 - 1105);
    EXPECT_EQ(audio.FrameStartAt(5000), 5 * 1152 - 1105);   // decode sample 6105 is in frame 5
    EXPECT_EQ(audio.FrameEndAt(5000), 6 * 1152 - 1105);
    EXPECT_EQ(audio.FrameEndAt(audio.Samples() - 1), audio.Samples());   // the last frame ends with the padding
}

TEST(Decode, RefusesInputWithoutAudio)
{
    TMemoryStream input(std::string(4000, 'x'));
    EXPECT_EQ(ErrorOf([&] { TPlayedAudio audio(input); }), "no MPEG audio frame found");
}

// The exact cut at found points: the output plays the input's samples [From, To), as its decode
// shows; To past the end keeps the rest.
TEST(Decode, ExactCutAtSamplesPlaysTheSpan)
{
    TTempDir dir;
    for (const char* name : {"exact-cbr.mp3", "exact-mpeg2.mp3", "exact-notag.mp3"}) {
        SCOPED_TRACE(name);
        TFileStream input(TestDataFile(name), fmOpenRead | fmShareDenyNone);   // shared: other tests read the fixtures at once
        TPlayedAudio audio(input);
        const TDecoded whole = audio.Decode(0, audio.Samples());
        for (const TSampleSpan span : {TSampleSpan{12345, 54321}, TSampleSpan{777, TSampleSpan().To}}) {
            const std::string outputPath = dir.File("cut.mp3");
            {
                TFileStream output(outputPath, fmCreate);
                input.SetPosition(0);
                const TExactCutResult result = CutMp3FileExact(span, input, output, false);
                ASSERT_GT(result.Frames, 0);
                output.Commit();
            }
            TFileStream cut(outputPath, fmOpenRead | fmShareExclusive);
            const TDecoded played = DecodePlayedSamples(cut);
            const int64_t to = std::min(span.To, audio.Samples());
            ASSERT_EQ(static_cast<int64_t>(played.Samples.size()), to - span.From);
            EXPECT_LT(MaxDifference(played.Samples, whole.Samples, static_cast<size_t>(span.From)), 1e-6f);
        }
    }
}
