// SPDX-License-Identifier: GPL-3.0-or-later
// Fading by global_gain: the stepped bits of hand-made side information, the plan's promises,
// and --exact cuts faded and decoded by mpg123 (and ffmpeg where there is one).
#include "Fixtures.h"
#include "mp3/extras/ExactCut.h"
#include "mp3/extras/GainStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- side information by hand

// Bits of a byte string, first bit first.
int GetBits(const TBytes& bytes, size_t at, int count)
{
    int value = 0;
    for (size_t bit = at; bit < at + static_cast<size_t>(count); ++bit)
        value = value << 1 | (bytes[bit / 8] >> (7 - bit % 8) & 1);
    return value;
}

void PutBits(TBytes& bytes, size_t at, int count, int value)
{
    for (int k = 0; k < count; ++k) {
        const size_t bit = at + static_cast<size_t>(k);
        const auto mask = static_cast<uint8_t>(0x80 >> bit % 8);
        const bool set = (value >> (count - 1 - k) & 1) != 0;
        bytes[bit / 8] = static_cast<uint8_t>(set ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
    }
}

// CRC-16 as a long division over the message's bits: generator x^16 + x^15 + x^2 + 1, the
// register starting at all ones.
uint16_t DivideCrc16(const TBytes& message)
{
    uint32_t crc = 0xFFFF;
    for (size_t bit = 0; bit < message.size() * 8; ++bit) {
        const uint32_t top = (crc >> 15 & 1) ^ static_cast<uint32_t>(GetBits(message, bit, 1));
        crc = (crc << 1 & 0xFFFF) ^ (top != 0 ? 0x8005 : 0);
    }
    return static_cast<uint16_t>(crc);
}

// A protected frame's CRC covers header bytes 2 and 3 and the side information after the CRC.
uint16_t FrameCrc(const TBytes& frame, int32_t sideInfoBytes)
{
    TBytes covered{frame[2], frame[3]};
    covered.insert(covered.end(), frame.begin() + 6, frame.begin() + 6 + sideInfoBytes);
    return DivideCrc16(covered);
}

void PutCrc(TBytes& frame, int32_t sideInfoBytes)
{
    const uint16_t crc = FrameCrc(frame, sideInfoBytes);
    frame[4] = static_cast<uint8_t>(crc >> 8);
    frame[5] = static_cast<uint8_t>(crc);
}

bool IsProtected(const TBytes& frame) { return (frame[1] & 0x01) == 0; }

TBytes Hex(const char* digits)
{
    TBytes bytes;
    for (const char* at = digits; at[0] != '\0' && at[1] != '\0'; at += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(at, 2), nullptr, 16)));
    return bytes;
}

struct TLayoutCase {
    const char* name;
    THeader header;
    int32_t sideInfoBytes;
    std::vector<std::vector<size_t>> gainBits;   // [granule][channel]: global_gain's first bit in the side information
};
const TLayoutCase kLayoutCases[] = {
    {"Mpeg1Mono",            {0xFF, 0xFB, 0x90, 0xC0}, 17, {{39}, {98}}},
    {"Mpeg1MonoCrc",         {0xFF, 0xFA, 0x90, 0xC0}, 17, {{39}, {98}}},
    {"Mpeg1Stereo",          {0xFF, 0xFB, 0x90, 0x00}, 32, {{41, 100}, {159, 218}}},
    {"Mpeg1JointStereoCrc",  {0xFF, 0xFA, 0x92, 0x40}, 32, {{41, 100}, {159, 218}}},
    {"Mpeg1DualChannelCrc",  {0xFF, 0xFA, 0x90, 0x80}, 32, {{41, 100}, {159, 218}}},
    {"Mpeg2Mono",            {0xFF, 0xF3, 0x90, 0xC0},  9, {{30}}},
    {"Mpeg2MonoCrc",         {0xFF, 0xF2, 0x90, 0xC0},  9, {{30}}},
    {"Mpeg2JointStereo",     {0xFF, 0xF3, 0x90, 0x40}, 17, {{31, 94}}},
    {"Mpeg2StereoCrc",       {0xFF, 0xF2, 0x90, 0x00}, 17, {{31, 94}}},
    {"Mpeg25MonoCrc",        {0xFF, 0xE2, 0x18, 0xC0},  9, {{30}}},
};

// Header, CRC when protected, side information of arbitrary bits, 40 bytes of main data; the
// gains of granule 0 are 200 and 7, those of granule 1 are 150 and 90 (channel 0, channel 1).
TBytes HandMadeFrame(const TLayoutCase& c)
{
    TBytes frame(c.header.begin(), c.header.end());
    if (IsProtected(frame))
        frame.insert(frame.end(), {0, 0});
    for (int32_t k = 0; k < c.sideInfoBytes + 40; ++k)
        frame.push_back(static_cast<uint8_t>(k * 73 + 29));
    const int gains[2][2] = {{200, 7}, {150, 90}};
    const size_t sideInfoAt = IsProtected(frame) ? 6 : 4;
    for (size_t granule = 0; granule < c.gainBits.size(); ++granule)
        for (size_t channel = 0; channel < c.gainBits[granule].size(); ++channel)
            PutBits(frame, 8 * sideInfoAt + c.gainBits[granule][channel], 8, gains[granule][channel]);
    if (IsProtected(frame))
        PutCrc(frame, c.sideInfoBytes);
    return frame;
}

bool Step(TBytes& frame, int granule, int32_t steps, size_t size = 0)
{
    return StepGranuleGain(frame.data(), static_cast<int32_t>(size != 0 ? size : frame.size()), granule, steps);
}

// ---------------------------------------------------------------- decoding

int64_t SampleAt(int64_t ms, int32_t rate) { return (2 * ms * rate + 1000) / 2000; }

// Root mean square of played samples [from, to) of all channels.
double Rms(const std::vector<int16_t>& samples, int channels, int64_t from, int64_t to)
{
    double sum = 0.0;
    for (int64_t k = from * channels; k < to * channels; ++k)
        sum += static_cast<double>(samples[static_cast<size_t>(k)]) * samples[static_cast<size_t>(k)];
    return std::sqrt(sum / static_cast<double>(std::max<int64_t>(1, (to - from) * channels)));
}

// How far faded lies below unfaded over played samples [from, to), in dB; 200 for silence.
double AttenuationDb(const std::vector<int16_t>& faded, const std::vector<int16_t>& unfaded, int channels,
                     int64_t from, int64_t to)
{
    const double rms = Rms(faded, channels, from, to);
    return rms == 0.0 ? 200.0 : 20.0 * std::log10(Rms(unfaded, channels, from, to) / rms);
}

} // namespace

// ---------------------------------------------------------------- the stepper

TEST(GainStep, LowersTheGlobalGainsOfOneGranuleAndNothingElse)
{
    // Gains as HandMadeFrame sets them: granule 0 {200, 7}, granule 1 {150, 90}.
    struct {
        int32_t steps;
        int after[2][2];   // the stepped granule's gains, when it is granule 0 and granule 1
    } const stepCases[] = {
        {10, {{190, 0}, {140, 80}}},   // channel 1 of granule 0 clamped at 0
        {150, {{50, 0}, {0, 0}}},
        {255, {{0, 0}, {0, 0}}},
        {400, {{0, 0}, {0, 0}}},
        {0, {{200, 7}, {150, 90}}},
        {-20, {{200, 7}, {150, 90}}},   // never raised
    };
    for (const TLayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        const TBytes original = HandMadeFrame(c);
        const size_t sideInfoAt = IsProtected(original) ? 6 : 4;
        for (int granule = 0; granule < static_cast<int>(c.gainBits.size()); ++granule) {
            for (const auto& s : stepCases) {
                SCOPED_TRACE("granule " + std::to_string(granule) + ", steps " + std::to_string(s.steps));
                TBytes expected = original;
                for (size_t channel = 0; channel < c.gainBits[granule].size(); ++channel)
                    PutBits(expected, 8 * sideInfoAt + c.gainBits[granule][channel], 8, s.after[granule][channel]);
                if (IsProtected(expected))
                    PutCrc(expected, c.sideInfoBytes);
                TBytes frame = original;
                EXPECT_TRUE(Step(frame, granule, s.steps));
                EXPECT_EQ(frame, expected);
            }
        }
    }
}

TEST(GainStep, KeepsAnEncodersCrcValid)
{
    // Frames of lame -p: header, CRC, side information.
    struct {
        const char* name;
        TBytes frame;
        int32_t sideInfoBytes;
        int granule;      // stepped by 20
        size_t gainBit;   // its channel 0's global_gain in the side information
        int after;        // 171 and 199 before
    } const cases[] = {
        {"Mpeg1JointStereo",
         Hex("fffa92445fc60d8002bd1c5bfb0c19d85b038b7d3d860a0b6c77576d2467816f8eed6cf60ce0"), 32, 1, 159, 151},
        {"Mpeg2Mono", Hex("fff242c4415f0a13d0f31e5e62c62a"), 9, 0, 30, 179},
    };
    EXPECT_EQ(DivideCrc16(Hex("313233343536373839")), 0xAEE7);   // "123456789": CRC-16/CMS's check value
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBytes frame = c.frame;
        ASSERT_EQ(FrameCrc(frame, c.sideInfoBytes), frame[4] << 8 | frame[5]);   // what the CRC covers
        EXPECT_TRUE(Step(frame, c.granule, 20));
        EXPECT_EQ(GetBits(frame, 48 + c.gainBit, 8), c.after);
        EXPECT_EQ(FrameCrc(frame, c.sideInfoBytes), frame[4] << 8 | frame[5]);
        EXPECT_NE(frame, c.frame);
    }
}

TEST(GainStep, LeavesAloneWhatIsNoGranuleOfALayer3Frame)
{
    const TBytes mpeg1 = HandMadeFrame(kLayoutCases[3]);   // protected: side information in bytes 6..37
    const TBytes mpeg2 = HandMadeFrame(kLayoutCases[5]);   // side information in bytes 4..12
    TBytes layer2 = mpeg1;
    layer2[1] = 0xFC;
    TBytes noSync = mpeg1;
    noSync[1] = 0x1A;
    TBytes freeFormat = mpeg1;
    freeFormat[2] = 0x02;
    struct {
        const char* name;
        TBytes frame;
        int granule;
        size_t size;
    } const cases[] = {
        {"Mpeg1Granule2", mpeg1, 2, 0},
        {"NegativeGranule", mpeg1, -1, 0},
        {"Mpeg2Granule1", mpeg2, 1, 0},
        {"SideInfoCutShort", mpeg1, 0, 37},
        {"Mpeg2SideInfoCutShort", mpeg2, 0, 12},
        {"HeaderOnly", mpeg2, 0, 4},
        {"Layer2", layer2, 0, 0},
        {"ElevenSyncBitsMissing", noSync, 0, 0},
        {"FreeFormat", freeFormat, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBytes frame = c.frame;
        EXPECT_FALSE(Step(frame, c.granule, 30, c.size));
        EXPECT_EQ(frame, c.frame);
    }
    TBytes whole = mpeg2;   // the shortest that holds its side information
    EXPECT_TRUE(Step(whole, 0, 30, 13));
}

// ---------------------------------------------------------------- the plan

TEST(FadePlan, KeepsItsPromisesOnEveryLayout)
{
    struct {
        int64_t delay;
        int64_t played;
        int64_t fade;
    } const cases[] = {
        {1105, 74970, 4410},    // an MPEG-1 cut: 576 + 529 before the first played sample
        {529, 74970, 4410},     // the first played sample inside the synthesis' reach of granule 0
        {1152, 74970, 10},      // on a granule's first sample, a fade far shorter than the shortest
        {1727, 17640, 44100},   // shortened to half
        {2000, 3, 1},           // three played samples, all muted
        {2000, 1, 400},         // no fade: half of one sample is none
        {100, 1000, 2000},      // a span shorter than the two fades' reach: all muted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.delay) + " " + std::to_string(c.played) + " " + std::to_string(c.fade));
        const TFadePlan plan = PlanFade({c.delay, c.played, 576}, c.fade);
        const int64_t fade = std::min(c.fade, c.played / 2);
        EXPECT_EQ(plan.Fade, fade);
        const int64_t firstGranule = c.delay / 576;
        const int64_t lastGranule = (c.delay + c.played - 1) / 576;
        if (fade == 0) {
            for (int64_t granule = 0; granule <= lastGranule + 3; ++granule)
                EXPECT_EQ(plan.StepsOf(granule), 0);
            EXPECT_EQ(plan.InEnd, 0);
            EXPECT_EQ(plan.OutStart, c.played);
            continue;
        }
        // The granules of the first and last played samples, all before and after them: muted.
        for (int64_t granule = 0; granule <= firstGranule; ++granule)
            EXPECT_EQ(plan.StepsOf(granule), 255);
        for (int64_t granule = lastGranule; granule <= lastGranule + 3; ++granule)
            EXPECT_EQ(plan.StepsOf(granule), 255);
        // Steps fall into the played span and rise out of it; none between the two fades.
        int64_t granule = firstGranule;
        while (granule < lastGranule && plan.StepsOf(granule + 1) <= plan.StepsOf(granule))
            ++granule;
        for (; granule < lastGranule; ++granule) {
            EXPECT_LE(plan.StepsOf(granule), plan.StepsOf(granule + 1)) << granule;
        }
        for (granule = firstGranule; granule <= lastGranule; ++granule) {
            if (granule * 576 >= c.delay + plan.InEnd && (granule + 1) * 576 <= c.delay + plan.OutStart) {
                EXPECT_EQ(plan.StepsOf(granule), 0) << granule;
            }
        }
        // Each fade covers the asked one, at most rounded out by a granule, or 1632 samples.
        const int64_t longest = std::max<int64_t>(fade + 575, 1632);
        EXPECT_GE(plan.InEnd, std::min(fade, c.played));
        EXPECT_LE(plan.InEnd, std::min(longest, c.played));
        EXPECT_LE(plan.OutStart, c.played - fade);
        EXPECT_GE(plan.OutStart, std::max<int64_t>(0, c.played - longest));
    }
}

// ---------------------------------------------------------------- faded cuts, decoded

TEST(FadeDecoded, EdgesFallSilentAndTheRestStaysBitIdentical)
{
    if (!HaveProgram("mpg123"))
        GTEST_SKIP() << "mpg123 is not installed (scripts/setup.sh test installs it)";
    std::vector<std::string> decoders{"mpg123"};
    if (HaveProgram("ffmpeg"))
        decoders.push_back("ffmpeg");
    struct {
        const char* file;
        TCutMode mode;
        int32_t startMs;
        int32_t endMs;
        int32_t fadeMs;
    } const cases[] = {
        {"exact-cbr.mp3", cmCutBoth, 400, 2100, 100},            // MPEG-1 joint stereo
        {"exact-cbr.mp3", cmCutBoth, 1000, 1400, 1000},          // longer than half the span
        {"exact-vbr.mp3", cmCutTail, 0, 900, 60},                // from the input's first frame: no silent frame
        {"exact-vbr.mp3", cmCutBoth, 700, 1900, 5},              // shorter than the shortest fade
        {"mpeg1-l3-vbr-mono.mp3", cmCutBoth, 300, 1400, 100},    // MPEG-1 mono
        {"mpeg1-l3-vbr-mono.mp3", cmCutBoth, 300, 1400, 1000},
        {"exact-mpeg2.mp3", cmCutBoth, 400, 2100, 150},          // MPEG-2 joint stereo, one granule a frame
        {"exact-mpeg2.mp3", cmCutHead, 0, 2500, 1000},
        {"exact-mpeg25.mp3", cmCutBoth, 400, 2100, 200},         // MPEG-2.5 mono
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode) + " " + std::to_string(c.startMs) + ".."
                     + std::to_string(c.endMs) + ", fade " + std::to_string(c.fadeMs) + " ms");
        TTempDir dir;
        // The cut as it is, and the same cut faded by the exact cut itself.
        const auto cutTo = [&](const std::string& name, int32_t fadeMs) {
            TFileStream input(TestDataFile(c.file), fmOpenRead | fmShareExclusive);
            TFileStream output(dir.File(name), fmCreate);
            const TExactCutResult cutResult = CutMp3FileExact(c.mode, c.startMs, c.endMs, input, output, false, fadeMs);
            output.Commit();
            return cutResult;
        };
        const TExactCutResult result = cutTo("cut.mp3", 0);
        ASSERT_GT(result.Frames, 0);
        const TExactCutResult fadedResult = cutTo("faded.mp3", c.fadeMs);
        EXPECT_EQ(fadedResult.Samples, result.Samples);
        EXPECT_EQ(fadedResult.Frames, result.Frames);
        const std::string cut = ReadFileBytes(dir.File("cut.mp3"));
        TMp3FrameInfo info;
        ASSERT_TRUE(DecodeFrameHeader(reinterpret_cast<const uint8_t*>(cut.data()), info));
        const int channels = ChannelModeBits(static_cast<uint8_t>(cut[3])) == 0x3 ? 1 : 2;
        const int64_t played = result.Samples;
        const TFadePlan plan = PlanFade({result.Delay + 529, played, 576}, SampleAt(c.fadeMs, info.SampleRate));
        EXPECT_EQ(ReadFileBytes(dir.File("faded.mp3")).size(), cut.size());   // the frames stay as long as they are

        const int64_t fade = std::min(SampleAt(c.fadeMs, info.SampleRate), played / 2);
        const int64_t longest = std::max<int64_t>(fade + 575, 1632);
        EXPECT_LE(plan.InEnd, longest);
        EXPECT_GE(plan.OutStart, played - longest);
        for (const std::string& decoder : decoders) {
            SCOPED_TRACE(decoder);
            const std::vector<int16_t> unfaded = PlayedBy(decoder, dir.File("cut.mp3"), dir);
            const std::vector<int16_t> faded = PlayedBy(decoder, dir.File("faded.mp3"), dir);
            ASSERT_EQ(static_cast<int64_t>(unfaded.size()), played * channels);
            ASSERT_EQ(faded.size(), unfaded.size());
            // The first and last played samples, 30 dB down or more (a bit of rounding aside).
            for (const int64_t k : {int64_t{0}, played - 1}) {
                for (int channel = 0; channel < channels; ++channel) {
                    const size_t at = static_cast<size_t>(k * channels + channel);
                    EXPECT_LE(std::abs(faded[at]), std::abs(unfaded[at]) * std::pow(10.0, -30.0 / 20) + 1)
                        << "sample " << k;
                }
            }
            // Beyond the fades, bit-identical.
            int64_t changedBetween = 0;
            for (int64_t k = plan.InEnd * channels; k < plan.OutStart * channels; ++k)
                changedBetween += faded[static_cast<size_t>(k)] != unfaded[static_cast<size_t>(k)] ? 1 : 0;
            EXPECT_EQ(changedBetween, 0);
            // As long as asked: the ramp's last granule is lowered too, so the fade-in changes the
            // samples of the granule that ends at most a granule and the synthesis reach before
            // the fade's end (1056 samples), and the fade-out mirrors it.
            int64_t lastIn = -1;
            for (int64_t k = 0; k < plan.InEnd * channels; ++k)
                lastIn = faded[static_cast<size_t>(k)] != unfaded[static_cast<size_t>(k)] ? k / channels : lastIn;
            int64_t firstOut = played;
            for (int64_t k = played * channels - 1; k >= plan.OutStart * channels; --k)
                firstOut = faded[static_cast<size_t>(k)] != unfaded[static_cast<size_t>(k)] ? k / channels : firstOut;
            EXPECT_GE(lastIn, fade - 1056);
            EXPECT_LE(firstOut, played - fade + 1056);
            // Between the fades the unfaded level; where shortened fades meet, one step (1.505 dB)
            // below it at most: the granule where they meet is the last of both ramps.
            const int64_t ms = info.SampleRate / 1000;
            EXPECT_NEAR(AttenuationDb(faded, unfaded, channels, played / 2 - 2 * ms, played / 2 + 2 * ms), 0.0, 1.51);
            // A fade, not a switch: the half of each fade nearer the edge well down, the other less.
            if (fade < 1632)
                continue;   // the shortest fade: silence, then the granules' overlap as the ramp
            const double inNear = AttenuationDb(faded, unfaded, channels, 0, fade / 2);
            const double inFar = AttenuationDb(faded, unfaded, channels, fade / 2, fade);
            const double outFar = AttenuationDb(faded, unfaded, channels, played - fade, played - fade / 2);
            const double outNear = AttenuationDb(faded, unfaded, channels, played - fade / 2, played);
            EXPECT_GE(inNear, 6.0);
            EXPECT_GE(outNear, 6.0);
            EXPECT_LE(inFar, inNear - 3.0);
            EXPECT_LE(outFar, outNear - 3.0);
            EXPECT_GE(inFar, 0.5);
            EXPECT_GE(outFar, 0.5);
        }
    }
}
