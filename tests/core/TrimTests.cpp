// SPDX-License-Identifier: GPL-3.0-or-later
// snipwell-cut --mode trim, --trim-silence and --snap on inputs encoded here (sox and lame): where
// the outputs start and end, as mpg123 plays them, against where the sound is.
#include "Fixtures.h"
#include "mp3/extras/Decode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

using ::testing::HasSubstr;

namespace {

constexpr int32_t kRate = 44100;
constexpr int64_t kFrame = 1152;        // MPEG-1 Layer III
constexpr int64_t kTenMs = kRate / 100;
constexpr int16_t kSounds = 104;        // -50 dBFS as a 16-bit amplitude: 32768 × 10^(-50/20)

struct TRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

TRun RunCut(const TTempDir& dir, const std::string& arguments)
{
    const std::string command = "cd '" + dir.Path() + "' && '" SNIPWELL_CUT_EXE "' " + arguments + " >'" + dir.File(".out")
                              + "' 2>'" + dir.File(".err") + "' </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(dir.File(".out")), ReadFileBytes(dir.File(".err"))};
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Where sound is in what mpg123 plays (mono): the first sample and one past the last that
// reach -50 dBFS, and the length.
struct TSound {
    int64_t First = -1;
    int64_t End = -1;
    int64_t Length = 0;
};
TSound SoundIn(const std::string& path, const TTempDir& dir)
{
    const std::vector<int16_t> played = PlayedBy("mpg123", path, dir);
    TSound sound;
    sound.Length = static_cast<int64_t>(played.size());
    for (int64_t n = 0; n < sound.Length; ++n) {
        if (std::abs(played[static_cast<size_t>(n)]) >= kSounds) {
            if (sound.First < 0)
                sound.First = n;
            sound.End = n + 1;
        }
    }
    return sound;
}

// Mono 44.1 kHz at 128 kbit/s: silence, a 440 Hz tone at -20 dBFS with a 400 ms pause in it,
// silence: [1.3 s silence][2.2 s tone][0.4 s pause][1.6 s tone][2.1 s silence]. And 40 s of VBR
// stereo, its end found from its header frame's counts.
class TrimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!HaveProgram("sox") || !HaveProgram("lame") || !HaveProgram("mpg123"))
            return;
        dir_ = new TTempDir();
        const std::string d = "'" + dir_->Path() + "/";
        made_ = Shell("sox -n -r 44100 -c 1 " + d + "a.wav' synth 2.2 sine 440 gain -17 pad 1.3 0.4"
                      " && sox -n -r 44100 -c 1 " + d + "b.wav' synth 1.6 sine 440 gain -17 pad 0 2.1"
                      " && sox " + d + "a.wav' " + d + "b.wav' " + d + "tone.wav'"
                      " && sox -n -r 44100 -c 1 " + d + "quiet.wav' trim 0 3"
                      " && lame --quiet -m m -b 128 " + d + "tone.wav' " + d + "tone.mp3'"
                      " && lame --quiet -m m -b 128 " + d + "quiet.wav' " + d + "quiet.mp3'"
                      " && sox -n -r 44100 -c 2 " + d + "long.wav' synth 40 sine 300-900 pinknoise remix - vol 0.3"
                      " && lame --quiet -V 4 " + d + "long.wav' " + d + "long.mp3'");
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        if (!made_)
            GTEST_SKIP() << "sox, lame and mpg123 make and play the inputs (scripts/setup.sh test)";
    }
    static inline TTempDir* dir_ = nullptr;
    static inline bool made_ = false;
};

} // namespace

// The output starts --pad before the first sound and ends --pad after the last: within 10 ms
// with --exact, within a frame more without (a start moved back to its frame's start, an end on
// to its frame's end).
TEST_F(TrimTest, OutputKeepsThePadAroundTheSound)
{
    const TTempDir& dir = *dir_;
    const TSound input = SoundIn(dir.File("tone.mp3"), dir);
    ASSERT_NEAR(static_cast<double>(input.First), 1.3 * kRate, 2 * kTenMs);
    struct {
        const char* arguments;
        int64_t pad;    // samples
        int64_t more;   // what the frame cut may add at each edge
    } const cases[] = {
        {"--mode trim --exact", kRate / 4, 0},
        {"--mode trim --exact --pad 0", 0, 0},
        {"--mode trim --exact --pad 1000 --silence -40", kRate, 0},
        {"--mode trim", kRate / 4, kFrame},
        {"--mode trim --fix-header --pad 100", kRate / 10, kFrame},
        {"--mode both --from 0.5 --to 6.5 --trim-silence --exact", kRate / 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const TRun run = RunCut(dir, std::string(c.arguments) + " --out out tone.mp3");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("tone.mp3: start at 0:00:0"));
        EXPECT_THAT(run.out, HasSubstr("tone.mp3: end at 0:00:0"));
        const TSound output = SoundIn(dir.File("out/tone.mp3"), dir);
        EXPECT_GE(output.First, c.pad - kTenMs);
        EXPECT_LE(output.First, c.pad + c.more + kTenMs);
        EXPECT_GE(output.Length - output.End, c.pad - kTenMs);
        EXPECT_LE(output.Length - output.End, c.pad + c.more + kTenMs);
        // All the sound kept: the length between first and last as in the input.
        EXPECT_NEAR(static_cast<double>(output.End - output.First), static_cast<double>(input.End - input.First),
                    static_cast<double>(kTenMs));
    }
}

// A time moves into the pause within reach (400 ms, from 3.5 s): the output then starts, or
// ends, inside it; with or without --exact.
TEST_F(TrimTest, SnapLandsInsideThePause)
{
    const TTempDir& dir = *dir_;
    for (const char* arguments : {"--mode head --to 3 --snap 1 --exact", "--mode head --to 4.4 --snap 1",
                                  "--mode tail --to 3.6 --snap 0.6 --exact", "--mode both --from 0.1 --to 3.2 --snap 1"}) {
        SCOPED_TRACE(arguments);
        const TRun run = RunCut(dir, std::string(arguments) + " --out out tone.mp3");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("the middle of the longest pause below -50.0 dBFS"));
        EXPECT_THAT(run.out, HasSubstr(", 400 ms from 0:00:03.50"));   // the whole pause, though the reach holds less
        const TSound output = SoundIn(dir.File("out/tone.mp3"), dir);
        if (std::string(arguments).find("head") != std::string::npos) {
            EXPECT_GT(output.First, kTenMs * 10);   // silence first: the rest of the pause
            EXPECT_LT(output.First, kTenMs * 40 + kFrame);
        } else {
            EXPECT_GT(output.Length - output.End, kTenMs * 10);   // silence last: the pause's first part
            EXPECT_LT(output.Length - output.End, kTenMs * 40 + kFrame);
        }
    }
    // A longer pause reaching into the reach wins, the cut as near its middle as the reach allows.
    const TRun edge = RunCut(dir, "--mode tail --to 3 --snap 1 --exact --out out tone.mp3");
    EXPECT_THAT(edge.out, HasSubstr("tone.mp3: end at 0:00:05.600 (sample 246959): as near the middle as the reach allows"));
    // Without a pause within reach: the quietest 20 ms, said so.
    const TRun tone = RunCut(dir, "--mode head --to 2.5 --snap 0.3 --exact --out out tone.mp3");
    EXPECT_EQ(tone.exitCode, 0);
    EXPECT_THAT(tone.out, HasSubstr("no pause below -50.0 dBFS within 300 ms of 0:00:02.500 (sample 110250): the middle of the quietest 20 ms"));
}

// Nothing above the threshold: that file fails with the reason, its earlier output stays, the
// next file is cut with --keep-going.
TEST_F(TrimTest, SilentFileFailsAndKeepsItsEarlierOutput)
{
    const TTempDir& dir = *dir_;
    ASSERT_TRUE(Shell("mkdir -p '" + dir.File("kept") + "' && echo earlier > '" + dir.File("kept/quiet.mp3") + "'"));
    const TRun run = RunCut(dir, "--mode trim --keep-going --out kept quiet.mp3 tone.mp3");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("quiet.mp3: nothing sounds above -50.0 dBFS between 0:00:00.000 (sample 0) and 0:00:03.000 (sample 132300); nothing written"));
    EXPECT_THAT(run.err, HasSubstr("1 cut, 1 failed"));
    EXPECT_EQ(ReadFileBytes(dir.File("kept/quiet.mp3")), "earlier\n");
    EXPECT_TRUE(FileExists(dir.File("kept/tone.mp3")));
}

// An input long enough that its end is found from its header frame's counts, not walked: its
// last seconds, its first and the whole, decoded, are what mpg123 plays there.
TEST_F(TrimTest, EndFoundFromTheCountsDecodesAsMpg123Plays)
{
    const TTempDir& dir = *dir_;
    const std::vector<int16_t> played = PlayedBy("mpg123", dir.File("long.mp3"), dir);
    TFileStream input(dir.File("long.mp3"), fmOpenRead | fmShareExclusive);
    TPlayedAudio audio(input);
    ASSERT_EQ(static_cast<size_t>(audio.Samples()) * 2, played.size());
    const int64_t end = audio.Samples();
    for (const auto& [from, to] : {std::pair<int64_t, int64_t>{end - 2 * kRate, end}, {0, kRate}, {end - 5, end}, {0, end}}) {
        SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
        const TDecoded part = audio.Decode(from, to);
        ASSERT_EQ(static_cast<int64_t>(part.Samples.size()), to - from);
        float most = 0.0f;
        for (int64_t n = from; n < to; ++n) {
            const float mean = (played[static_cast<size_t>(2 * n)] + played[static_cast<size_t>(2 * n + 1)]) / 65536.0f;
            most = std::max(most, std::fabs(mean - part.Samples[static_cast<size_t>(n - from)]));
        }
        EXPECT_LT(most, 2.0f / 32768.0f);
    }
}
