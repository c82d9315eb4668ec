// SPDX-License-Identifier: GPL-3.0-or-later
// Encoder-made files cut in every mode must still decode, and last as long as the window says.
#include "Fixtures.h"
#include "mp3/UnitMp3DataUtil.h"
#include "mp3/service/CutService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

namespace {

struct TDecoded {
    bool clean = false;    // exit code 0 and nothing said on stderr
    double seconds = -1.0;
};

// Decodes with mpg123 into a WAV file and reads the length from its header.
TDecoded Decode(const std::string& path, const TTempDir& dir)
{
    const std::string wav = dir.File("decoded.wav");
    const std::string errors = dir.File("decoder-errors.txt");
    const std::string command = "mpg123 -q -w '" + wav + "' '" + path + "' 2>'" + errors + "'";
    TDecoded decoded;
    const int status = std::system(command.c_str());
    decoded.clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 && ReadFileBytes(errors).empty();
    const std::string bytes = ReadFileBytes(wav);
    if (bytes.size() < 44)
        return decoded;
    const auto u16 = [&](size_t at) { return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8; };
    const auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16; };
    const uint32_t rate = u32(24);
    const uint32_t blockAlign = u16(32);
    decoded.seconds = static_cast<double>(bytes.size() - 44) / blockAlign / rate;
    return decoded;
}

} // namespace

TEST(RealFiles, CutsDecodeCleanlyAndLastAsLongAsTheWindow)
{
    if (!HaveProgram("mpg123"))
        GTEST_SKIP() << "mpg123 is not installed (scripts/setup.sh test installs it)";
    const char* samples[] = {"mpeg1-l3-cbr-id3.mp3", "mpeg1-l3-vbr-xing.mp3", "mpeg2-l3-cbr.mp3",
                             "mpeg25-l3-cbr.mp3", "mpeg1-l2.mp3", "mpeg2-l2.mp3"};
    constexpr double kSlack = 0.16;   // a frame or two at each cut, plus the decoder's own delay
    for (const char* name : samples) {
        TTempDir dir;
        const TDecoded whole = Decode(TestDataFile(name), dir);
        ASSERT_TRUE(whole.clean) << name;
        struct {
            TCutMode mode;
            double expected;
        } const cuts[] = {
            {cmCutHead, whole.seconds - 1.0},   // drop the first second
            {cmCutTail, whole.seconds - 1.0},   // drop the last second
            {cmCutBoth, 0.7},                   // keep 0.3 s to 1.0 s
        };
        for (const auto& cut : cuts) {
            SCOPED_TRACE(testing::Message() << name << " mode " << cut.mode);
            TFileStream input(TestDataFile(name), fmOpenRead | fmShareExclusive);
            const std::string output = dir.File("cut.mp3");
            CutMp3Stream(cut.mode, 300, 1000, input, output);
            const TDecoded decoded = Decode(output, dir);
            EXPECT_TRUE(decoded.clean);
            EXPECT_NEAR(decoded.seconds, cut.expected, kSlack);
            // The tag and the VBR header frame never reach the output.
            const std::string bytes = ReadFileBytes(output);
            EXPECT_NE(bytes.substr(0, 3), "ID3");
            EXPECT_EQ(bytes.find("Xing"), std::string::npos);
        }
    }
}
