// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fixtures.h"
#include "mp3/UnitMp3DataUtil.h"

#include <gtest/gtest.h>

namespace {

// One header with the step it must produce. The frame length and duration follow from the four
// header bytes alone; the bytes after them serve only as filler.
struct FrameCase {
    const char* name;
    THeader header;
    // Bytes from one frame start to the next, header and padding included, fraction dropped. For
    // 0xFF 0xFB 0x90: 144 * 128000 / 44100 = 417.96, so 417; 0x92 sets the padding bit and gives
    // 418.
    int32_t length;
    // Samples per frame over the sample rate, unrounded: 1152 / 44100 s = 26.122... ms. Padding
    // leaves it unchanged.
    double durationMs;
};

// The rows vary version, layer, bit rate, sample rate and padding. The 24-byte row matters most
// for the probe at byte 36, which lies beyond that frame's end. The largest is 144 * 160000 / 8000
// + 1 = 2881 bytes.
const FrameCase kFrameCases[] = {
    {"Mpeg1Layer3",          {0xFF, 0xFB, 0x90, 0x00}, 417, 26.122448979591837},
    {"PaddingAddsOneByte",   {0xFF, 0xFB, 0x92, 0x00}, 418, 26.122448979591837},
    {"OnlyFirstByteSyncs",   {0xFF, 0x1B, 0x90, 0x00}, 417, 26.122448979591837},
    {"Mpeg2Layer3Smallest",  {0xFF, 0xF3, 0x14, 0x00},  24, 24.0},
    {"Mpeg25Layer3",         {0xFF, 0xE3, 0x18, 0x00},  72, 72.0},
    {"Mpeg1Layer1",          {0xFF, 0xFF, 0x10, 0x00},  34, 8.70748299319728},
    {"Layer1PaddingIsByte",  {0xFF, 0xFF, 0x12, 0x00},  35, 8.70748299319728},
    {"Mpeg1Layer2",          {0xFF, 0xFD, 0x80, 0x00}, 417, 26.122448979591837},
    {"Mpeg25Layer2Largest",  {0xFF, 0xE5, 0xEA, 0x00}, 2881, 144.0},
    {"Mpeg2Layer1",          {0xFF, 0xF7, 0xE4, 0x00}, 512, 16.0},   // 256 kbit/s, 24000 Hz
    {"FourthByteIgnored",    {0xFF, 0xFB, 0x90, 0xFF}, 417, 26.122448979591837},
};

// First byte 0xFF, a field without a table entry: four unsynchronised bytes.
const std::pair<const char*, THeader> kReservedHeaders[] = {
    {"VersionBits01",     {0xFF, 0xEB, 0x90, 0x00}},
    {"LayerBits00",       {0xFF, 0xF9, 0x90, 0x00}},
    {"BitRateIndex0",     {0xFF, 0xFB, 0x00, 0x00}},
    {"BitRateIndex15",    {0xFF, 0xFB, 0xF0, 0x00}},
    {"SampleRateIndex3",  {0xFF, 0xFB, 0x9C, 0x00}},
};

struct TStepOutcome {
    int64_t position;
    int32_t length;
    double duration;
};

// Runs one step from the stream's current position and leaves the stream where the step ended, so
// consecutive calls walk through the input. The -1 values are results no case expects, so an
// output the step failed to set would show up.
TStepOutcome Measure(TStream& input)
{
    TStepOutcome outcome{-1, -1, -1.0};
    outcome.position = ReadMp3Frame(input, outcome.length, outcome.duration);
    return outcome;
}

// The copying counterpart of Measure, with the same -1 starting values. What reaches output
// depends on both mode and copy, while the returned position concerns input alone.
TStepOutcome CopyStep(TStream& input, TStream& output, TCutMode mode, bool copy)
{
    TStepOutcome outcome{-1, -1, -1.0};
    outcome.position = CopyMp3Frame(input, output, mode, copy, outcome.length, outcome.duration);
    return outcome;
}

std::string Bytes(const TMemoryStream& stream)
{
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

} // namespace

TEST(FrameStep, MeasuresOneAudioFrame)
{
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        // The trailing zeros keep bytes 36 to 39 inside the stream even behind the 24-byte frame,
        // so the search for a VBR tag reads real bytes and finds none.
        TMemoryStream input(AudioFrame(c.header, c.length) + Zeros(64));
        const TStepOutcome step = Measure(input);
        EXPECT_EQ(step.position, c.length);
        EXPECT_EQ(step.length, c.length);
        EXPECT_EQ(step.duration, c.durationMs);   // exact, not rounded
    }
}

// The step decodes its headers without the padding bit; decoded directly, a padded header
// carries its byte in the length.
TEST(FrameStep, DecodeFrameHeaderGivesTheSameLengthsAndDurations)
{
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        TMp3FrameInfo info;
        // Asserted, not expected: after a failed decode the fields of info would mean nothing.
        ASSERT_TRUE(DecodeFrameHeader(c.header.data(), info));
        EXPECT_EQ(info.FrameLength, c.length);
        EXPECT_EQ(info.Duration, c.durationMs);
    }
}

TEST(FrameStep, BothFlavoursConsumeAlikeAndCopyTheWholeFrame)
{
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        const std::string frame = AudioFrame(c.header, c.length, 'a');
        TMemoryStream input(Zeros(8) + frame + Zeros(64));
        // Starting at 8 shows that the step works from the current position and returns an
        // absolute one: a 417-byte frame ends at 425.
        input.Seek(8);
        TMemoryStream output;
        const TStepOutcome step = CopyStep(input, output, cmCutHead, true);
        EXPECT_EQ(step.position, 8 + c.length);
        EXPECT_EQ(step.length, c.length);
        EXPECT_EQ(step.duration, c.durationMs);
        EXPECT_EQ(Bytes(output), frame);
    }
}

TEST(FrameStep, ReservedFieldsAreFourUnsynchronisedBytes)
{
    for (const auto& [name, header] : kReservedHeaders) {
        SCOPED_TRACE(name);
        // The body is as long as a real 128 kbit/s frame, so a step that accepted the header would
        // end far beyond 4.
        TMemoryStream input(AudioFrame(header, 417) + Zeros(64));
        const TStepOutcome measured = Measure(input);
        EXPECT_EQ(measured.position, 4);
        EXPECT_EQ(measured.length, 0);
        EXPECT_EQ(measured.duration, 0.0);

        input.SetPosition(0);
        TMemoryStream output;
        // Tail mode with the flag set is a combination that copies audio frames, so the empty
        // output comes from the missing frame, not from the copy policy.
        const TStepOutcome copied = CopyStep(input, output, cmCutTail, true);
        EXPECT_EQ(copied.position, 4);
        EXPECT_EQ(output.Size(), 0);
    }
}

TEST(FrameStep, Id3TagIsPassedOverByItsSyncsafeSize)
{
    struct {
        const char* name;
        // Built with an explicit length of 10, because the zero bytes inside would end a plain C
        // string early.
        std::string tagHeader;
        // Ten header bytes plus the size, which holds seven bits per byte: 02 01 is 2 * 128 + 1 =
        // 257, so the tag ends at 267. Four 0xFF bytes give 2^28 - 1.
        int64_t end;
    } const cases[] = {
        {"Size257",          std::string("ID3\x04\x00\x00\x00\x00\x02\x01", 10), 267},
        {"AnyFourthByte",    std::string("ID3\xFF\x00\x00\x00\x00\x02\x01", 10), 267},
        {"TopBitsIgnored",   std::string("ID3\x03\x00\x00\xFF\xFF\xFF\xFF", 10), 10 + 268435455},
        {"ZeroSize",         std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10), 10},
        {"LastByteTopBit",   std::string("ID3\x03\x00\x00\x00\x00\x00\x80", 10), 10},   // 7 bits in the last byte too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream input(c.tagHeader + Zeros(300));
        const TStepOutcome measured = Measure(input);
        EXPECT_EQ(measured.position, c.end);   // past the end is no error
        EXPECT_EQ(measured.length, 0);
        EXPECT_EQ(measured.duration, 0.0);

        input.SetPosition(0);
        TMemoryStream output;
        EXPECT_EQ(CopyStep(input, output, cmCutTail, true).position, c.end);
        EXPECT_EQ(output.Size(), 0);
    }
}

TEST(FrameStep, XingAt36MakesAVbrHeaderFrameInEveryModeAndFlag)
{
    const THeader header{0xFF, 0xFB, 0x90, 0x00};
    const std::string input = XingFrame(header, 417) + AudioFrame(header, 417);
    TMemoryStream measuring(input);
    const TStepOutcome measured = Measure(measuring);
    EXPECT_EQ(measured.position, 417);
    EXPECT_EQ(measured.length, 0);
    EXPECT_EQ(measured.duration, 0.0);
    // Tail mode copies ordinary frames whatever the flag says, so this covers combinations that
    // would write the frame if it counted as audio.
    for (TCutMode mode : {cmCutHead, cmCutTail, cmCutBoth}) {
        for (bool copy : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " copy " << copy);
            TMemoryStream in(input);
            TMemoryStream output;
            const TStepOutcome step = CopyStep(in, output, mode, copy);
            EXPECT_EQ(step.position, 417);
            EXPECT_EQ(step.length, 0);
            EXPECT_EQ(output.Size(), 0);
        }
    }
}

TEST(FrameStep, XingElsewhereOrInAnotherCaseIsAnOrdinaryFrame)
{
    const THeader header{0xFF, 0xFB, 0x90, 0x00};
    struct {
        const char* name;
        size_t at;
        const char* word;
    } const cases[] = {
        {"LowerCase", 36, "xing"},
        {"At35", 35, "Xing"},
        {"At37", 37, "Xing"},
        {"InfoTag", 36, "Info"},   // a CBR encoder's tag is not recognised
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string frame = AudioFrame(header, 417);
        // Replaces four bytes by four, so the frame keeps its 417 bytes. A length of 417 instead
        // of 0 then tells an audio frame from a VBR header frame.
        frame.replace(c.at, 4, c.word);
        TMemoryStream input(frame + Zeros(8));
        const TStepOutcome step = Measure(input);
        EXPECT_EQ(step.position, 417);
        EXPECT_EQ(step.length, 417);
    }
}

TEST(FrameStep, ProbeOfTheNextFrameAndShortProbes)
{
    // A 24-byte frame: the probe at 36 reads into the next frame.
    const THeader small{0xFF, 0xF3, 0x14, 0x00};
    // The tag goes into the second frame at 12, since 24 + 12 = 36 counted from the first frame's
    // start.
    std::string next = AudioFrame(small, 24);
    next.replace(12, 4, "Xing");   // 36 bytes after the first frame's start
    TMemoryStream input(AudioFrame(small, 24) + next + Zeros(8));
    EXPECT_EQ(Measure(input).length, 0);   // taken as a VBR header frame, moved past it
    EXPECT_EQ(input.Position(), 24);

    // A frame that starts less than 40 bytes before the end: the probe finds nothing.
    TMemoryStream shortInput(std::string("\xFF\xFB\x90\x00", 4) + Zeros(20));
    // Only 24 bytes exist, yet the step reports 417: the length comes from the header and isn't
    // checked against the stream's size.
    const TStepOutcome step = Measure(shortInput);
    EXPECT_EQ(step.length, 417);
    EXPECT_EQ(step.position, 417);   // beyond the end, no error
}

TEST(FrameStep, FrameRunningPastTheEndFailsOnlyWhenCopied)
{
    const THeader header{0xFF, 0xFB, 0x90, 0x00};
    // The header promises 417 bytes and 300 are there, so moving past the frame and reading it
    // must behave differently.
    const std::string input = AudioFrame(header, 417).substr(0, 300);
    {
        TMemoryStream in(input);
        TMemoryStream output;
        EXPECT_EQ(ErrorOf([&] { CopyStep(in, output, cmCutHead, true); }), "Stream read error");
        EXPECT_EQ(output.Size(), 0);   // nothing of that frame
    }
    {
        TMemoryStream in(input);
        TMemoryStream output;
        // Head mode without the flag doesn't copy, so the frame's bytes are never needed and the
        // position may pass the end.
        const TStepOutcome moved = CopyStep(in, output, cmCutHead, false);
        EXPECT_EQ(moved.position, 417);
        EXPECT_EQ(moved.length, 417);
    }
}

TEST(FrameStep, CopyPolicyFollowsModeAndFlag)
{
    const THeader header{0xFF, 0xE3, 0x18, 0x00};
    struct {
        TCutMode mode;
        bool copy;
        // True in tail mode or when the flag is set. The step's position, length and duration are
        // the same either way.
        bool copied;
    } const cases[] = {
        {cmCutHead, false, false}, {cmCutHead, true, true},
        {cmCutTail, false, true},  {cmCutTail, true, true},
        {cmCutBoth, false, false}, {cmCutBoth, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " copy " << c.copy);
        TMemoryStream input(AudioFrame(header, 72, 'q') + Zeros(8));
        TMemoryStream output;
        const TStepOutcome step = CopyStep(input, output, c.mode, c.copy);
        EXPECT_EQ(step.position, 72);
        EXPECT_EQ(step.length, 72);
        EXPECT_EQ(step.duration, 72.0);
        EXPECT_EQ(output.Size(), c.copied ? 72 : 0);
    }
}

TEST(FrameStep, UnsynchronisedStretchIsExaminedEveryFourBytes)
{
    const THeader header{0xFF, 0xE3, 0x18, 0x00};
    // Two stray bytes put the frame header off the four-byte grid: the step at 0 eats its first
    // two bytes, the step at 4 lands inside it.
    TMemoryStream input(Zeros(2) + AudioFrame(header, 72, '\x11') + Zeros(8));
    // This step sees 00 00 FF E3 and the next 18 00 11 11. Neither begins with 0xFF, so each moves
    // on four bytes and the frame is missed.
    TStepOutcome step = Measure(input);
    EXPECT_EQ(step.position, 4);
    EXPECT_EQ(step.length, 0);
    step = Measure(input);
    EXPECT_EQ(step.position, 8);
    EXPECT_EQ(step.length, 0);

    // A 0xFF on the grid is taken as a frame start.
    TMemoryStream grid(Zeros(8) + AudioFrame(header, 72) + Zeros(8));
    EXPECT_EQ(Measure(grid).position, 4);
    EXPECT_EQ(Measure(grid).position, 8);
    // Two steps cross the eight zeros, then the frame at 8 is taken whole: 8 + 72 = 80.
    EXPECT_EQ(Measure(grid).position, 80);
}

TEST(TotalTime, SumsAudioFramesUpToTheWalkBound)
{
    const THeader header{0xFF, 0xE3, 0x18, 0x00};   // 72 ms
    // Tag, VBR header frame, three frames, stray bytes, and a last frame cut short.
    std::string bytes = Id3Tag(20) + XingFrame(header, 72) + Frames(header, 72, 3) + Zeros(4)
                      + AudioFrame(header, 72).substr(0, 10);
    TMemoryStream input(bytes);
    // Three whole frames and the ten-byte remainder give 288 ms. The tag, the VBR header frame and
    // the stray bytes add nothing.
    EXPECT_EQ(GetMp3TotalTime(input), 4 * 72);   // the short frame counts whole

    // From the current position.
    input.SetPosition(30 + 72);
    // Position 102 is the first audio frame: 30 bytes of tag and 72 of VBR header frame are
    // skipped, so the sum stays the same. One frame further on it drops by 72.
    EXPECT_EQ(GetMp3TotalTime(input), 4 * 72);
    input.SetPosition(30 + 72 + 72);
    EXPECT_EQ(GetMp3TotalTime(input), 3 * 72);

    // Truncated toward zero: 38 frames of 26.1224... ms = 992.65 ms.
    TMemoryStream cbr(Frames({0xFF, 0xFB, 0x90, 0x00}, 417, 38) + Zeros(8));
    EXPECT_EQ(GetMp3TotalTime(cbr), 992);

    // Four bytes or fewer: no step.
    TMemoryStream tiny(std::string("\xFF\xE3\x18\x00", 4));
    // These four bytes are a valid 72 ms header, so the zero comes from the walk's bound and not
    // from a failed decode.
    EXPECT_EQ(GetMp3TotalTime(tiny), 0);
    EXPECT_EQ(tiny.Position(), 0);
}
