// SPDX-License-Identifier: GPL-3.0-or-later
// The clip search over a whole input, a minute at a time: occurrences that straddle a minute's
// edge, the first and the last of two.
#include "Fixtures.h"
#include "core/Streams.h"
#include "io/FileStream.h"
#include "mp3/extras/Decode.h"
#include "mp3/service/ClipSearch.h"
#include "mp3/UnitMp3DataUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The audio frames of a file in tests/data/clip, its header frame left out.
std::vector<std::string> AudioFramesOf(const std::string& name)
{
    const std::string bytes = ReadFileBytes(TestDataFile("clip/" + name));
    TMemoryStream input(bytes);
    std::vector<std::string> frames;
    while (input.Position() < input.Size() - 4) {
        const int64_t at = input.Position();
        int32_t length = 0;
        double duration = 0.0;
        ReadMp3Frame(input, length, duration);
        const std::string frame = bytes.substr(static_cast<size_t>(at), static_cast<size_t>(length));
        if (length > 0 && frame.substr(0, 40).find("Info") == std::string::npos)   // lame's header frame
            frames.push_back(frame);
    }
    return frames;
}

int64_t JingleEndOf(const std::string& episode)
{
    std::istringstream lines(ReadFileBytes(TestDataFile("clip/truth.txt")));
    std::string name;
    int64_t end = 0;
    while (lines >> name >> end) {
        if (name == episode)
            return end;
    }
    return -1;
}

} // namespace

// A stream of frames without a header frame, so that its played timeline is its whole decode:
// talk, an episode (its jingle near its start), talk, the episode again, talk. The jingles are
// placed half a second before and after the edge of the first minute (searching from the
// front) and of the last minute (searching back from the end).
TEST(ClipSearch, FindsTheFirstAndTheLastOccurrenceAcrossMinutes)
{
    const std::vector<std::string> talk = AudioFramesOf("no-01.mp3");       // lame, 32 kHz mono
    const std::vector<std::string> episode = AudioFramesOf("ep-02.mp3");    // lame, 32 kHz mono
    const int64_t rate = 32000;
    const int64_t frame = 1152;
    TFileStream clipFile(TestDataFile("clip/clip-48k.mp3"), fmOpenRead | fmShareDenyNone);
    const std::shared_ptr<const TClipMatcher> clip = LoadClip(clipFile);
    const int64_t length = clip->LengthAt(rate);
    // The jingle's end in the episode's own decode: its played end, its skip ahead.
    TFileStream episodeFile(TestDataFile("clip/ep-02.mp3"), fmOpenRead | fmShareDenyNone);
    const int64_t jingleEnd = TPlayedAudio(episodeFile).Skip() + (JingleEndOf("ep-02") * rate + 22050) / 44100;
    ASSERT_GT(jingleEnd, length);

    for (const double offset : {-0.5, 0.5}) {
        SCOPED_TRACE(offset);
        // Frames before each episode so that its jingle starts at 60 s + offset; after the
        // second so that its jingle starts 60 s + offset before the end.
        const auto framesFor = [&](double seconds, int64_t within) {
            return (static_cast<int64_t>(seconds * rate) - within) / frame;
        };
        const int64_t lead = framesFor(60.0 + offset, jingleEnd - length);
        const int64_t gap = 30 * rate / frame;
        const int64_t tail = framesFor(60.0 - offset, static_cast<int64_t>(episode.size()) * frame - (jingleEnd - length));
        std::string bytes;
        int64_t talked = 0;
        const auto addTalk = [&](int64_t frames) {
            for (int64_t k = 0; k < frames; ++k, ++talked)
                bytes += talk[static_cast<size_t>(talked) % talk.size()];
        };
        addTalk(lead);
        for (const std::string& f : episode)
            bytes += f;
        addTalk(gap);
        for (const std::string& f : episode)
            bytes += f;
        addTalk(tail);

        TMemoryStream input(bytes);
        TPlayedAudio audio(input);
        ASSERT_EQ(audio.Skip(), 0);
        const int64_t firstEnd = lead * frame + jingleEnd;
        const int64_t lastStart = (lead + static_cast<int64_t>(episode.size()) + gap) * frame + jingleEnd - length;
        EXPECT_NEAR(static_cast<double>(lastStart), static_cast<double>(audio.Samples()) - (60.0 - offset) * rate, frame);
        const TClipPoint first = FindClip(audio, *clip, ceFirstEnd, 10);
        EXPECT_LE(std::abs(first.Sample - firstEnd), rate * 5 / 1000) << first.Sample << " for " << firstEnd;
        const TClipPoint last = FindClip(audio, *clip, ceLastStart, 10);
        EXPECT_LE(std::abs(last.Sample - lastStart), rate * 5 / 1000) << last.Sample << " for " << lastStart;
        // Searched in the first minute only, the first jingle is not whole there; in the last
        // minute, the last one is when it starts 59.5 s before the end.
        EXPECT_EQ(ErrorOf([&] { FindClip(audio, *clip, ceFirstEnd, 1); }).rfind("the clip to cut after is not in the first 1 minute: best score 0.", 0), 0u);
        if (offset > 0)
            EXPECT_LE(std::abs(FindClip(audio, *clip, ceLastStart, 1).Sample - lastStart), rate * 5 / 1000);
        else
            EXPECT_NE(ErrorOf([&] { FindClip(audio, *clip, ceLastStart, 1); }), "");
    }
}
