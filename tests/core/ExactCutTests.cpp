// SPDX-License-Identifier: GPL-3.0-or-later
// snipwell-cut --exact: outputs decoded by mpg123, ffmpeg and GStreamer hold exactly the input's samples of the
// span.
#include "Fixtures.h"
#include "mp3/extras/ExactCut.h"
#include "mp3/extras/VbrHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct TLayout {
    int32_t rate = 0;
    int32_t channels = 0;
};

TLayout LayoutOf(const std::string& bytes)
{
    // The first frame header of the fixtures is at 0.
    TMp3FrameInfo info;
    const auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_TRUE(DecodeFrameHeader(header, info));
    return {info.SampleRate, ChannelModeBits(header[3]) == 0x3 ? 1 : 2};
}

int64_t SampleAt(int64_t ms, int32_t rate) { return (2 * ms * rate + 1000) / 2000; }

TExactCutResult CutExact(TCutMode mode, int32_t startMs, int32_t endMs, const std::string& inputPath,
                         const std::string& outputPath, bool keepTags = false)
{
    TFileStream input(inputPath, fmOpenRead | fmShareExclusive);
    TFileStream output(outputPath, fmCreate);
    const TExactCutResult result = CutMp3FileExact(mode, startMs, endMs, input, output, keepTags);
    if (result.Frames > 0)
        output.Commit();   // else the output goes unnamed
    return result;
}

// The gapless fields of an output's header frame (MPEG-1 stereo "Info"/"Xing" at 36 or others).
struct TTag {
    uint32_t frames = 0;
    uint32_t bytes = 0;
    int32_t delay = -1;
    int32_t padding = -1;
    bool crcGood = false;
};

TTag ReadTag(const std::string& output)
{
    const auto* frame = reinterpret_cast<const uint8_t*>(output.data());
    const int32_t wordAt = VbrWordOffset(frame);
    const auto be32 = [&](size_t at) {
        return uint32_t{frame[at]} << 24 | uint32_t{frame[at + 1]} << 16 | uint32_t{frame[at + 2]} << 8 | frame[at + 3];
    };
    TTag tag;
    tag.frames = be32(wordAt + 8);
    tag.bytes = be32(wordAt + 12);
    TMp3FrameInfo info;
    DecodeFrameHeader(frame, info);
    if (const auto lame = ReadLameTag(frame, info.FrameLength)) {
        tag.delay = lame->Delay;
        tag.padding = lame->Padding;
        const size_t crcAt = static_cast<size_t>(wordAt) + 120 + 34;
        tag.crcGood = LameCrc16(frame, crcAt) == (frame[crcAt] << 8 | frame[crcAt + 1]);
    }
    return tag;
}

// Audio frames of an output after its header frame: frames back to back.
int64_t CountFrames(const std::string& bytes, size_t from)
{
    int64_t frames = 0;
    for (size_t at = from; at + 4 <= bytes.size(); ++frames) {
        TMp3FrameInfo info;
        if (!DecodeFrameHeader(reinterpret_cast<const uint8_t*>(bytes.data() + at), info))
            return -1;
        at += static_cast<size_t>(info.FrameLength);
    }
    return frames;
}

// The frames of an output from `from` on that break its CRC rule: a CRC flag other than
// `protectedFrames`, or a CRC other than CRC-16 (x^16 + x^15 + x^2 + 1, register from all ones,
// first bit first) of header bytes 2 and 3 and the side information after the CRC.
int64_t FramesOffCrcRule(const std::string& bytes, size_t from, bool protectedFrames)
{
    int64_t off = 0;
    for (size_t at = from; at + 4 <= bytes.size();) {
        const auto* frame = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        TMp3FrameInfo info;
        if (!DecodeFrameHeader(frame, info))
            return -1;
        const bool flag = (frame[1] & 0x01) == 0;
        if (flag != protectedFrames) {
            ++off;
        } else if (flag) {
            const size_t sideInfo = (frame[1] & 0x08) != 0 ? ((frame[3] >> 6) == 3 ? 17 : 32) : ((frame[3] >> 6) == 3 ? 9 : 17);
            const std::string covered = bytes.substr(at + 2, 2) + bytes.substr(at + 6, sideInfo);
            uint32_t crc = 0xFFFF;
            for (const char byte : covered) {
                for (int bit = 7; bit >= 0; --bit) {
                    const uint32_t top = (crc >> 15 & 1) ^ (static_cast<uint8_t>(byte) >> bit & 1);
                    crc = (crc << 1 & 0xFFFF) ^ (top != 0 ? 0x8005 : 0);
                }
            }
            off += crc != (uint32_t{frame[4]} << 8 | frame[5]) ? 1 : 0;
        }
        at += static_cast<size_t>(info.FrameLength);
    }
    return off;
}

// Where the frames of an encoder-made file (frames back to back from 0) start.
std::vector<size_t> FrameStarts(const std::string& bytes)
{
    std::vector<size_t> starts;
    for (size_t at = 0; at + 4 <= bytes.size();) {
        TMp3FrameInfo info;
        if (!DecodeFrameHeader(reinterpret_cast<const uint8_t*>(bytes.data() + at), info))
            return {};
        starts.push_back(at);
        at += static_cast<size_t>(info.FrameLength);
    }
    return starts;
}

// The frames of an encoder-made file with their bitrate index set to 0 (free format).
std::string FreeFormat(std::string bytes)
{
    for (const size_t at : FrameStarts(bytes))
        bytes[at + 2] = static_cast<char>(bytes[at + 2] & 0x0F);
    return bytes;
}

struct TPlayCase {
    const char* file;
    TCutMode mode;
    int32_t startMs;
    int32_t endMs;
    int mpg123Off = 0;   // what mpg123's rounding may be off by, where no output can match it
};

// Each row decodes the input and its cut with mpg123 and ffmpeg: a ctest entry of its own, so
// that the rows share the machine's cores.
const TPlayCase kPlayCases[] = {
    // Each kind in all three modes.
    {"exact-cbr.mp3", cmCutHead, 0, 700},        {"exact-cbr.mp3", cmCutTail, 0, 900},
    {"exact-cbr.mp3", cmCutBoth, 400, 2100},     {"exact-vbr.mp3", cmCutHead, 0, 700},
    {"exact-vbr.mp3", cmCutTail, 0, 900},        {"exact-vbr.mp3", cmCutBoth, 400, 2100},
    {"exact-mpeg2.mp3", cmCutHead, 0, 700},      {"exact-mpeg2.mp3", cmCutTail, 0, 900},
    {"exact-mpeg2.mp3", cmCutBoth, 400, 2100},   {"exact-mpeg25.mp3", cmCutHead, 0, 600},
    // mpg123 decodes 13 and 29 frames before the first wanted one in the input, and in mono
    // MPEG-2.5 rounds by their count modulo 4. Before the skipped start of an output it
    // decodes 2 to 4 after two frames of pre-roll; one is enough where the first wanted
    // sample lies 480 or more into its frame (1567 ms), not at 700 ms.
    {"exact-mpeg25.mp3", cmCutHead, 0, 700, 1},  {"exact-mpeg25.mp3", cmCutHead, 0, 1567},
    {"exact-mpeg25.mp3", cmCutTail, 0, 900},     {"exact-mpeg25.mp3", cmCutBoth, 400, 2100},
    {"exact-notag.mp3", cmCutHead, 0, 700},      {"exact-notag.mp3", cmCutTail, 0, 900},
    {"exact-notag.mp3", cmCutBoth, 400, 2100},   {"exact-reservoir.mp3", cmCutHead, 0, 700},
    {"exact-reservoir.mp3", cmCutTail, 0, 900},  {"exact-reservoir.mp3", cmCutBoth, 400, 2100},
    {"exact-bigdelay.mp3", cmCutHead, 0, 700},   {"exact-bigdelay.mp3", cmCutTail, 0, 900},
    {"exact-bigdelay.mp3", cmCutBoth, 400, 2100}, {"mpeg1-l3-vbr-mono.mp3", cmCutHead, 0, 330},
    {"mpeg1-l3-vbr-mono.mp3", cmCutTail, 0, 500}, {"mpeg1-l3-vbr-mono.mp3", cmCutBoth, 340, 1400},
    // ffmpeg's tag word, "Lavc59.37", which GStreamer does not honour; frames with a CRC, which
    // GStreamer's parser wants of the header frame and the silent ones too.
    {"exact-ffmpeg.mp3", cmCutHead, 0, 700},     {"exact-ffmpeg.mp3", cmCutTail, 0, 500},
    {"exact-ffmpeg.mp3", cmCutBoth, 300, 1200},  {"exact-crc.mp3", cmCutHead, 0, 700},
    {"exact-crc.mp3", cmCutTail, 0, 500},        {"exact-crc.mp3", cmCutBoth, 300, 1200},
    // The file's first and last frames, a span inside one frame, an end past the end.
    {"exact-cbr.mp3", cmCutHead, 0, 10},         {"exact-mpeg2.mp3", cmCutTail, 0, 5},
    {"exact-vbr.mp3", cmCutBoth, 1000, 1010},    {"exact-mpeg2.mp3", cmCutBoth, 2500, 9000},
    {"exact-notag.mp3", cmCutBoth, 1, 20},       {"exact-cbr.mp3", cmCutBoth, 1001, 1002},
    {"exact-mpeg2.mp3", cmCutBoth, 1001, 1027},  {"exact-mpeg25.mp3", cmCutBoth, 1500, 1501},
    // 1 ms from the input's first frame: too few frames for players that probe, so silent
    // ones follow.
    {"exact-cbr.mp3", cmCutTail, 0, 2999},       {"exact-mpeg2.mp3", cmCutTail, 0, 2999},
};

// The samples GStreamer plays at the start of an input whose LAME tag it does not honour (its
// word is not "LAME": ffmpeg's "Lavc59.37"): the tag's delay and the decoder's 529.
int64_t StartGStreamerPlays(const std::string& input)
{
    TMp3FrameInfo info;
    const auto* frame = reinterpret_cast<const uint8_t*>(input.data());
    if (!DecodeFrameHeader(frame, info))
        return 0;
    const std::optional<TLameTag> lame = ReadLameTag(frame, info.FrameLength);
    const size_t wordAt = static_cast<size_t>(VbrWordOffset(frame)) + 120;
    return lame && input.compare(wordAt, 4, "LAME") != 0 ? lame->Delay + 529 : 0;
}

// "exact_cbr_head_0_700": the file without its extension, the mode, the times.
std::string PlayCaseName(const ::testing::TestParamInfo<TPlayCase>& info)
{
    const TPlayCase& c = info.param;
    std::string name = c.file;
    name.erase(name.rfind('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    const char* const modes[] = {"head", "tail", "both"};
    return name + "_" + modes[c.mode] + "_" + std::to_string(c.startMs) + "_" + std::to_string(c.endMs);
}

} // namespace

class ExactCutPlays : public ::testing::TestWithParam<TPlayCase> {};

INSTANTIATE_TEST_SUITE_P(EveryMode, ExactCutPlays, ::testing::ValuesIn(kPlayCases), PlayCaseName);

TEST_P(ExactCutPlays, TheInputsSamplesOfTheSpan)
{
    if (!HaveProgram("mpg123"))
        GTEST_SKIP() << "mpg123 is not installed (scripts/setup.sh test installs it)";
    const TPlayCase& c = GetParam();
    TTempDir dir;
    const std::string input = TestDataFile(c.file);
    const TExactCutResult result = CutExact(c.mode, c.startMs, c.endMs, input, dir.File("out.mp3"));

    const TLayout layout = LayoutOf(ReadFileBytes(input));
    const std::vector<int16_t> inputByMpg123 = PlayedBy("mpg123", input, dir);
    const int64_t length = static_cast<int64_t>(inputByMpg123.size()) / layout.channels;
    ASSERT_GT(length, 0);
    int64_t from = 0;
    int64_t to = length;
    if (c.mode == cmCutHead)
        from = SampleAt(c.endMs, layout.rate);
    else if (c.mode == cmCutTail)
        to = length - SampleAt(c.endMs, layout.rate);
    else
        from = SampleAt(c.startMs, layout.rate), to = std::min(to, SampleAt(c.endMs, layout.rate));
    EXPECT_EQ(result.Samples, to - from);
    // Each player plays the span as it plays the input over the span. Where the span ends in the
    // frame where its start skip ends, ffmpeg plays the samples of that frame before it too, and
    // GStreamer those after it, as many as the result says. Of an input whose tag GStreamer does
    // not honour, it plays the whole decode: the span is as far into it as the tag's skip.
    for (const std::string player : {"mpg123", "ffmpeg", "mpg123audiodec"}) {
        SCOPED_TRACE(player);
        if (!HavePlayer(player))
            continue;
        const std::vector<int16_t> whole = player == "mpg123" ? inputByMpg123 : PlayedBy(player, input, dir);
        const std::vector<int16_t> cut = PlayedBy(player, dir.File("out.mp3"), dir);
        const int64_t before = player == "ffmpeg" ? result.SkipLostByFfmpeg : 0;
        const int64_t after = player == "mpg123audiodec" ? result.TrimLostByGStreamer : 0;
        const int64_t skip = player == "mpg123audiodec" ? StartGStreamerPlays(ReadFileBytes(input)) : 0;
        if (skip == 0) {
            ASSERT_EQ(static_cast<int64_t>(whole.size()), length * layout.channels);
        }
        ASSERT_GE(static_cast<int64_t>(whole.size()), (skip + length) * layout.channels);
        ASSERT_EQ(static_cast<int64_t>(cut.size()), (before + to - from + after) * layout.channels)
            << "samples early or late";
        int worst = 0;
        for (int64_t k = std::max<int64_t>(0, before - from) * layout.channels; k < (before + to - from) * layout.channels; ++k)
            worst = std::max(worst, std::abs(cut[static_cast<size_t>(k)]
                                             - whole[static_cast<size_t>((skip + from - before) * layout.channels + k)]));
        // Bit for bit. A frame decoded without its reservoir or overlap is thousands off; mpg123
        // rounds by the frames it decoded before the first wanted one (their parity, or in
        // mono MPEG-2 and 2.5 their count modulo 4), which the frames in front match.
        const int allowed = player == "ffmpeg" ? 0 : c.mpg123Off;
        EXPECT_LE(worst, allowed);
    }

    // The header frame describes the output: frames, bytes, gapless fields, tag CRC.
    const std::string output = ReadFileBytes(dir.File("out.mp3"));
    const TTag tag = ReadTag(output);
    TMp3FrameInfo headerInfo;
    DecodeFrameHeader(reinterpret_cast<const uint8_t*>(output.data()), headerInfo);
    EXPECT_EQ(tag.bytes, output.size());
    EXPECT_EQ(tag.frames, CountFrames(output, static_cast<size_t>(headerInfo.FrameLength)));
    EXPECT_EQ(tag.frames, result.Frames);
    EXPECT_EQ(tag.delay, result.Delay);
    EXPECT_EQ(tag.padding, result.Padding);
    EXPECT_TRUE(tag.crcGood);
    // Every frame, the header frame and the silent ones too, carries the input's CRC flag and a
    // valid CRC: GStreamer's parser takes a frame whose flag differs from the next one's for none.
    const bool protectedInput = (static_cast<uint8_t>(ReadFileBytes(input)[1]) & 0x01) == 0;
    EXPECT_EQ(FramesOffCrcRule(output, 0, protectedInput), 0);
    // Up to 2 silent frames in front (MPEG-2 and 2.5: 4) and 1 of pre-roll (2) more than the
    // frames the span touches; a short output has silent frames after them, up to 11 in all,
    // as far as the padding goes.
    const int64_t spf = headerInfo.SamplesPerFrame;
    const int64_t preRoll = layout.rate < 32000 ? 2 : 1;
    const int64_t touched = 2 * preRoll + preRoll + (to - from + spf - 1) / spf + 1;
    EXPECT_LE(result.Frames, std::max<int64_t>(11, touched));
    EXPECT_GE(result.Frames, 3);
    EXPECT_TRUE(result.Frames >= 11 || result.Padding + spf > 3000) << result.Frames << " frames";
    EXPECT_LE(result.Delay, 3000);   // lame --decode ignores more
    EXPECT_LE(result.Padding, 3000);
}

// The audio frames of an MPEG-1 Layer III input and the main data they read.
class ExactCutReservoir : public ::testing::Test {
protected:
    void Load(const char* file)
    {
        input = ReadFileBytes(TestDataFile(file));
        for (size_t at = 0; at + 4 <= input.size();) {
            TMp3FrameInfo info;
            ASSERT_TRUE(DecodeFrameHeader(reinterpret_cast<const uint8_t*>(input.data() + at), info));
            if (at > 0 || input.compare(sideInfoAt + SideInfoLength(), 4, "Xing") != 0)
                starts.push_back(at);   // not the header frame
            at += static_cast<size_t>(info.FrameLength);
        }
        starts.push_back(input.size());
    }
    size_t SideInfoLength() const { return (static_cast<uint8_t>(input[3]) >> 6) == 3 ? 17 : 32; }
    size_t MainDataBegin(size_t k) const
    {
        return static_cast<uint8_t>(input[starts[k] + 4]) << 1 | static_cast<uint8_t>(input[starts[k] + 5]) >> 7;
    }
    std::string MainData(size_t k) const
    {
        const size_t from = starts[k] + sideInfoAt + SideInfoLength();
        return input.substr(from, starts[k + 1] - from);
    }
    // What audio frame k's granules read: its reservoir, from the frames before it, and its own
    // main data; `back` says how many frames the reservoir reaches into.
    std::string ReachOf(size_t k, size_t& back) const
    {
        std::string before;
        for (back = 0; before.size() < MainDataBegin(k); ++back)
            before = MainData(k - back - 1) + before;
        return before.substr(before.size() - MainDataBegin(k)) + MainData(k);
    }
    // The output's first audio frame, after its header frame.
    static std::string FirstAudioFrame(const std::string& output)
    {
        TMp3FrameInfo info;
        EXPECT_TRUE(DecodeFrameHeader(reinterpret_cast<const uint8_t*>(output.data()), info));
        const auto at = static_cast<size_t>(info.FrameLength);
        EXPECT_TRUE(DecodeFrameHeader(reinterpret_cast<const uint8_t*>(output.data() + at), info));
        return output.substr(at, static_cast<size_t>(info.FrameLength));
    }

    static constexpr size_t sideInfoAt = 4;   // no CRC
    std::string input;
    std::vector<size_t> starts;   // of the audio frames, and the input's end
};

TEST_F(ExactCutReservoir, SilentFrameCarriesTheReservoirOfTheFirstWrittenFrame)
{
    // 32 kbit/s MPEG-1 stereo without a tag: frames of 104 or 105 bytes, 68 or 69 of main data.
    // From 430 ms: wants frame 16, writes from frame 15, whose reservoir reaches two frames back.
    Load("exact-reservoir.mp3");
    size_t back = 0;
    const std::string reach = ReachOf(15, back);
    EXPECT_EQ(back, 2u);
    TTempDir dir;
    const TExactCutResult result = CutExact(cmCutBoth, 430, 2100, TestDataFile("exact-reservoir.mp3"), dir.File("out.mp3"));
    EXPECT_EQ(result.Delay, 1152 + SampleAt(430, 44100) - 15 * 1152 - 529);
    const std::string output = ReadFileBytes(dir.File("out.mp3"));
    const std::string silent = FirstAudioFrame(output);
    EXPECT_EQ(silent.substr(4, 32), std::string(32, '\0'));   // side information: silence, no reservoir taken
    const size_t reservoir = MainDataBegin(15);
    EXPECT_EQ(silent.substr(silent.size() - reservoir), reach.substr(0, reservoir));
    // Then frame 15 and on, byte for byte.
    EXPECT_EQ(output.substr(output.find(silent) + silent.size(), 400), input.substr(starts[15], 400));
}

TEST_F(ExactCutReservoir, PreRollFrameCarriesItsOwnReservoirWhereASilentFrameWouldNot)
{
    // MPEG-1 mono VBR, LAME delay 576, frames of 104 bytes whose main data begins about 480 bytes
    // back. A head cut at 330 ms wants frame 13 and writes from frame 12: one silent frame in
    // front would give mpg123 another parity than the input's 13 frames, two a delay past what
    // lame --decode takes (3000). Frame 12 is written at a bitrate that holds its reservoir: its
    // granules' bytes first, with main_data_begin 0; the bytes the frames after it point back
    // to last.
    Load("mpeg1-l3-vbr-mono.mp3");
    const int64_t from = SampleAt(330, 44100) + 576 + 529;
    ASSERT_EQ(from / 1152, 13);
    size_t back = 0;
    const std::string reach = ReachOf(12, back);
    EXPECT_GT(back, 2u);
    TTempDir dir;
    const TExactCutResult result = CutExact(cmCutHead, 0, 330, TestDataFile("mpeg1-l3-vbr-mono.mp3"), dir.File("out.mp3"));
    EXPECT_EQ(result.Delay, from - 12 * 1152 - 529);
    const std::string output = ReadFileBytes(dir.File("out.mp3"));
    const std::string repacked = FirstAudioFrame(output);
    const std::string frame12 = input.substr(starts[12], starts[13] - starts[12]);
    EXPECT_EQ(repacked.substr(3, 1), frame12.substr(3, 1));   // channel mode, mode extension
    std::string side = frame12.substr(4, 17);
    side[0] = 0;
    side[1] = static_cast<char>(side[1] & 0x7F);
    EXPECT_EQ(repacked.substr(4, 17), side);
    // part2_3_length of granule 0 and 1: 12 bits at 18 and 77.
    int bits = 0;
    for (const int at : {18, 77}) {
        const int triple = static_cast<uint8_t>(side[static_cast<size_t>(at / 8)]) << 16
                         | static_cast<uint8_t>(side[static_cast<size_t>(at / 8 + 1)]) << 8
                         | static_cast<uint8_t>(side[static_cast<size_t>(at / 8 + 2)]);
        bits += (triple >> (12 - at % 8)) & 0xFFF;
    }
    const auto granules = static_cast<size_t>((bits + 7) / 8);
    const std::string mainData = repacked.substr(4 + 17);
    ASSERT_GE(mainData.size(), reach.size());
    EXPECT_EQ(mainData.substr(0, granules), reach.substr(0, granules));
    EXPECT_EQ(mainData.substr(mainData.size() - (reach.size() - granules)), reach.substr(granules));
    EXPECT_EQ(mainData.substr(granules, mainData.size() - reach.size()), std::string(mainData.size() - reach.size(), '\0'));
    // Then frame 13 and on, byte for byte.
    EXPECT_EQ(output.substr(output.find(repacked) + repacked.size(), 300), input.substr(starts[13], 300));
}

TEST(ExactCut, PreRollKeepsDelayInTwelveBits)
{
    // The input's LAME delay is 4000: kept from the input's first frame, a tail cut would need
    // 1152 + 4000 + 529 − 529 samples of delay. It starts at the frame before the wanted one.
    TTempDir dir;
    const TExactCutResult result = CutExact(cmCutTail, 0, 900, TestDataFile("exact-bigdelay.mp3"), dir.File("out.mp3"));
    const int64_t from = 4000 + 529;
    EXPECT_EQ(result.Delay, 1152 + from - (from / 1152 - 1) * 1152 - 529);
    EXPECT_LE(result.Delay, kLameFieldLimit);
    EXPECT_EQ(ReadTag(ReadFileBytes(dir.File("out.mp3"))).delay, result.Delay);
}

// A refusal before or during the cut leaves an earlier output of that name as it was.
TEST(ExactCut, RefusesWhatItCannotCutExactly)
{
    TTempDir dir;
    struct {
        const char* name;
        std::string input;
        std::string error;
    } const cases[] = {
        {"Mpeg1Layer2", ReadFileBytes(TestDataFile("mpeg1-l2.mp3")),
         "Layer II has no bit reservoir and no gapless tag: a sample-exact cut takes Layer III only"},
        {"Mpeg2Layer2", ReadFileBytes(TestDataFile("mpeg2-l2.mp3")),
         "Layer II has no bit reservoir and no gapless tag: a sample-exact cut takes Layer III only"},
        // exact-cbr.mp3 with bitrate index 0 in every header: each frame as long as before.
        {"FreeFormat", FreeFormat(ReadFileBytes(TestDataFile("exact-cbr.mp3"))),
         "the frame at byte 0 is free-format (bitrate index 0): --exact cuts only frames whose header gives their "
         "bitrate"},
        {"SampleRateChanges",   // found after frames were written
         ReadFileBytes(TestDataFile("exact-notag.mp3")) + ReadFileBytes(TestDataFile("mpeg2-l3-cbr.mp3")),
         "the stream changes its MPEG version, layer or sample rate at byte 60604: --exact cuts one stream only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.File("in.mp3"), c.input);
        const std::string out = dir.File(std::string(c.name) + ".mp3");
        WriteFileBytes(out, "earlier");
        EXPECT_EQ(ErrorOf([&] { CutExact(cmCutHead, 0, 100, dir.File("in.mp3"), out); }), c.error);
        EXPECT_EQ(ReadFileBytes(out), "earlier");
    }
}

TEST(ExactCut, BytesBetweenFramesLeaveTheCutOfTheCleanInput)
{
    // Bytes that are no frame, which decoders pass over a byte at a time, and an ID3v2.4 tag
    // that ends with a footer (its size leaves the footer out): the cut is that of the input
    // without them, byte for byte. exact-cbr.mp3: frame 0 is LAME's "Info" frame; a cut from
    // 400 ms writes from frame 15 (reservoir bytes from 13 and 14), frame 40 is inside the span.
    const std::string clean = ReadFileBytes(TestDataFile("exact-cbr.mp3"));
    const std::vector<size_t> starts = FrameStarts(clean);
    ASSERT_EQ(starts.size(), 117u);
    std::string footedTag = Id3Tag(20);
    footedTag[3] = '\x04';   // ID3v2.4, footer flag
    footedTag[5] = '\x10';
    footedTag += "3DI" + footedTag.substr(3, 7);
    struct {
        const char* name;
        size_t at;
        std::string bytes;
        std::string keptTag;   // what --keep-tags puts in front
    } const cases[] = {
        {"OneByte", starts[40], std::string(1, '\0'), ""},
        {"TwoBytes", starts[40], std::string(2, '\0'), ""},
        {"ThreeBytes", starts[40], std::string(3, '\0'), ""},
        {"FiveBytes", starts[40], std::string(5, '\x55'), ""},
        {"AHeaderOfNoFrame", starts[40], "\xFF\xFB\x90\x00", ""},
        {"AmongTheReservoirFrames", starts[14], std::string(2, '\0'), ""},
        {"BeforeTheHeaderFrame", 0, std::string(1, '\0'), ""},
        {"AfterTheHeaderFrame", starts[1], std::string(3, '\0'), ""},
        {"BeforeTheLastFrame", starts[116], std::string(2, '\0'), ""},
        {"Id3v24Footer", 0, footedTag, footedTag},
    };
    TTempDir dir;
    WriteFileBytes(dir.File("clean.mp3"), clean);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.File("in.mp3"), clean.substr(0, c.at) + c.bytes + clean.substr(c.at));
        for (const TCutMode mode : {cmCutBoth, cmCutTail}) {
            SCOPED_TRACE(mode);
            const TExactCutResult want = CutExact(mode, 400, 2100, dir.File("clean.mp3"), dir.File("want.mp3"));
            const TExactCutResult got = CutExact(mode, 400, 2100, dir.File("in.mp3"), dir.File("out.mp3"));
            EXPECT_EQ(got.Samples, want.Samples);
            EXPECT_EQ(ReadFileBytes(dir.File("out.mp3")), ReadFileBytes(dir.File("want.mp3")));
            CutExact(mode, 400, 2100, dir.File("in.mp3"), dir.File("tags.mp3"), true);
            EXPECT_EQ(ReadFileBytes(dir.File("tags.mp3")), c.keptTag + ReadFileBytes(dir.File("want.mp3")));
        }
    }
}

TEST(ExactCut, AnInputCutOffPlaysToItsEnd)
{
    // exact-cbr.mp3 claims 116 audio frames, delay 576 and padding 756. Cut off after 96 whole
    // frames, or 200 bytes into the next one, it has no padding left: mpg123 and ffmpeg play all
    // 96 × 1152 − 576 − 529 = 109487 samples of it. Tail and head both keep 0.5 s less.
    const std::string whole = ReadFileBytes(TestDataFile("exact-cbr.mp3"));
    const std::vector<size_t> starts = FrameStarts(whole);
    ASSERT_EQ(starts.size(), 117u);
    struct {
        const char* name;
        size_t length;
        int64_t samples;      // kept of what players play: theirs less 22050
        int64_t cutShortAt;   // the input ends inside the frame that starts there
    } const cases[] = {
        {"AsCounted", whole.size(), 132300 - 22050, -1},
        {"WholeFramesFewer", starts[97], 109487 - 22050, -1},
        {"InsideAFrame", starts[97] + 200, 109487 - 22050, static_cast<int64_t>(starts[97])},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.File("in.mp3"), whole.substr(0, c.length));
        for (const TCutMode mode : {cmCutTail, cmCutHead}) {
            SCOPED_TRACE(mode);
            const TExactCutResult result = CutExact(mode, 0, 500, dir.File("in.mp3"), dir.File("out.mp3"));
            EXPECT_EQ(result.Samples, c.samples);
            EXPECT_EQ(result.CutShortAt, c.cutShortAt);
            EXPECT_EQ(result.CutShortLength, c.cutShortAt < 0 ? 0 : 418);
            if (HaveProgram("mpg123")) {
                EXPECT_EQ(static_cast<int64_t>(PlayedBy("mpg123", dir.File("in.mp3"), dir).size()) / 2, c.samples + 22050);
                EXPECT_EQ(static_cast<int64_t>(PlayedBy("mpg123", dir.File("out.mp3"), dir).size()) / 2, c.samples);
            }
        }
        // A span that ends past the end keeps up to it.
        EXPECT_EQ(CutExact(cmCutBoth, 500, 9000, dir.File("in.mp3"), dir.File("out.mp3")).Samples, c.samples);
    }
}

TEST(ExactCut, EmptySpansWriteNothing)
{
    TTempDir dir;
    WriteFileBytes(dir.File("noise.mp3"), std::string(5000, 'x'));
    // A header frame that the file's end cuts short.
    WriteFileBytes(dir.File("short.mp3"), ReadFileBytes(TestDataFile("mpeg1-l3-vbr-xing.mp3")).substr(0, 300));
    struct {
        const char* name;
        std::string input;
        TCutMode mode;
        int32_t startMs;
        int32_t endMs;
        bool audio;
    } const cases[] = {
        {"HeadPastTheEnd", TestDataFile("exact-vbr.mp3"), cmCutHead, 0, 3100, true},
        {"TailLongerThanTheFile", TestDataFile("exact-mpeg2.mp3"), cmCutTail, 0, 3100, true},
        {"BothPastTheEnd", TestDataFile("exact-cbr.mp3"), cmCutBoth, 3100, 4000, true},
        {"BothEmpty", TestDataFile("exact-cbr.mp3"), cmCutBoth, 1000, 1000, true},
        {"NoFrame", dir.File("noise.mp3"), cmCutHead, 0, 100, false},
        {"HeaderFrameCutShort", dir.File("short.mp3"), cmCutTail, 0, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TExactCutResult result = CutExact(c.mode, c.startMs, c.endMs, c.input, dir.File("out.mp3"));
        EXPECT_EQ(result.Frames, 0);
        EXPECT_EQ(result.AudioFound, c.audio);
        EXPECT_FALSE(FileExists(dir.File("out.mp3")));
    }
}

TEST(ExactCut, TagsKeptAroundTheCut)
{
    // An encoder-made file with a 150-byte ID3v2 tag in front and an ID3v1 tag at the end.
    TTempDir dir;
    const std::string path = TestDataFile("mpeg2-l3-vbr-mono-tags.mp3");
    const std::string input = ReadFileBytes(path);
    CutExact(cmCutBoth, 200, 1200, path, dir.File("plain.mp3"));
    CutExact(cmCutBoth, 200, 1200, path, dir.File("tagged.mp3"), true);
    const std::string plain = ReadFileBytes(dir.File("plain.mp3"));
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(ReadFileBytes(dir.File("tagged.mp3")),
              TaggedSampleTag(input, "1000") + plain + input.substr(input.size() - 128));
}

TEST(ExactCut, FromTheFirstFrameOnTheInputsOwnStart)
{
    // A tail cut keeps the input's first frame: no silent frame, no pre-roll, the input's own
    // delay, and its frames byte for byte after the header frame.
    TTempDir dir;
    const std::string input = ReadFileBytes(TestDataFile("exact-cbr.mp3"));
    const TExactCutResult result = CutExact(cmCutTail, 0, 900, TestDataFile("exact-cbr.mp3"), dir.File("out.mp3"));
    EXPECT_EQ(result.Delay, 576);
    const std::string output = ReadFileBytes(dir.File("out.mp3"));
    TMp3FrameInfo info;
    ASSERT_TRUE(DecodeFrameHeader(reinterpret_cast<const uint8_t*>(output.data()), info));
    const size_t headerLength = static_cast<size_t>(info.FrameLength);
    EXPECT_EQ(output.substr(headerLength), input.substr(417, output.size() - headerLength));   // after LAME's Info frame
    // An input without a tag plays from its first sample: the decoder's 529 need a frame in front
    // (mpg123 decodes no frame before the input's first, but in MPEG-1 stereo that changes none
    // of its rounding), and in MPEG-2 mono three (it rounds by the frames modulo 4 there).
    EXPECT_EQ(CutExact(cmCutTail, 0, 900, TestDataFile("exact-notag.mp3"), dir.File("notag.mp3")).Delay, 1152 - 529);
    EXPECT_EQ(CutExact(cmCutTail, 0, 900, TestDataFile("exact-mpeg25.mp3"), dir.File("mono.mp3")).Delay, 4 * 576 - 529);
}
