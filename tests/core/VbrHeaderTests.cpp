// SPDX-License-Identifier: GPL-3.0-or-later
// The VBR header frame and kept tags that snipwell-cut writes on request.
#include "Fixtures.h"
#include "mp3/extras/CutExtras.h"
#include "mp3/extras/Mp3Tags.h"
#include "mp3/extras/VbrHeader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace {

const THeader kMpeg1Stereo{0xFF, 0xFB, 0x90, 0x00};   // 128 kbit/s, 44100 Hz: 417 bytes
const THeader kMpeg1StereoPadded{0xFF, 0xFB, 0x92, 0x00};
const THeader kMpeg1Mono{0xFF, 0xFB, 0x90, 0xC0};
const THeader kMpeg1Mono160{0xFF, 0xFB, 0xA0, 0xC0};   // 160 kbit/s: 522 bytes
const THeader kMpeg2Stereo{0xFF, 0xF3, 0x90, 0x00};   // 80 kbit/s, 22050 Hz: 261 bytes
const THeader kMpeg2Mono{0xFF, 0xF3, 0x90, 0xC0};
const THeader kMpeg2Mono24{0xFF, 0xF3, 0x14, 0xC0};   // 8 kbit/s, 24000 Hz: 24 bytes
const THeader kMpeg25Mono{0xFF, 0xE3, 0x18, 0xC0};    // 8 kbit/s, 8000 Hz: 72 bytes
const THeader kMpeg1Layer2{0xFF, 0xFD, 0x90, 0x00};   // 128 kbit/s: 417 bytes

std::string FrameWithWord(const THeader& header, int32_t length, int32_t at, const char* word)
{
    std::string frame = AudioFrame(header, length, 'x');
    frame.replace(static_cast<size_t>(at), 4, word);
    return frame;
}

bool IsHeaderFrame(const std::string& frame)
{
    return IsPlayerVbrHeaderFrame(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int32_t>(frame.size()));
}

uint32_t BigEndian32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k)
        value = value << 8 | static_cast<uint8_t>(bytes[at + k]);
    return value;
}

// The Xing data of a header frame whose word is at wordAt.
struct TXing {
    std::string word;
    uint32_t flags = 0;
    uint32_t frames = 0;
    uint32_t bytes = 0;
    std::string toc;
};

TXing ReadXing(const std::string& frame, size_t wordAt)
{
    return {frame.substr(wordAt, 4), BigEndian32(frame, wordAt + 4), BigEndian32(frame, wordAt + 8),
            BigEndian32(frame, wordAt + 12), frame.substr(wordAt + 16, 100)};
}

bool NonDecreasing(const std::string& toc)
{
    for (size_t k = 1; k < toc.size(); ++k)
        if (static_cast<uint8_t>(toc[k]) < static_cast<uint8_t>(toc[k - 1]))
            return false;
    return true;
}

// The samples mpg123 decodes, without gapless trimming; "" when it fails.
std::string DecodedSamples(const std::string& path, const TTempDir& dir)
{
    const std::string raw = dir.File("decoded.raw");
    const std::string command = "mpg123 -q --no-gapless -O '" + raw + "' '" + path + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ReadFileBytes(raw) : "";
}

// The samples mpg123 plays, gapless as it does by default.
std::string PlayedSamples(const std::string& path, const TTempDir& dir)
{
    const std::string raw = dir.File("played.raw");
    const std::string command = "mpg123 -q -O '" + raw + "' '" + path + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ReadFileBytes(raw) : "";
}

std::string Cut(TCutMode mode, int32_t startMs, int32_t endMs, const std::string& inputPath, const TTempDir& dir,
                const std::string& name, TCutExtras extras)
{
    TFileStream input(inputPath, fmOpenRead | fmShareExclusive);
    TFileStream output(dir.File(name), fmCreate);
    CutMp3FramesWithExtras(mode, startMs, endMs, input, output, extras);   // no extras: the frame copy
    output.Commit();
    return ReadFileBytes(dir.File(name));
}

} // namespace

TEST(VbrHeader, FoundAtTheSideInformationOffsetOfEachVersionAndChannelMode)
{
    struct {
        const char* name;
        std::string frame;
        bool header;
    } const cases[] = {
        {"Mpeg1StereoXing36", FrameWithWord(kMpeg1Stereo, 417, 36, "Xing"), true},
        {"Mpeg1StereoInfo36", FrameWithWord(kMpeg1Stereo, 417, 36, "Info"), true},
        {"Mpeg1StereoInfo21", FrameWithWord(kMpeg1Stereo, 417, 21, "Info"), false},
        {"Mpeg1StereoVbri36", FrameWithWord(kMpeg1Stereo, 417, 36, "VBRI"), true},
        {"Mpeg1StereoLowerCase", FrameWithWord(kMpeg1Stereo, 417, 36, "xing"), false},
        {"Mpeg1MonoInfo21", FrameWithWord(kMpeg1Mono, 417, 21, "Info"), true},
        {"Mpeg1MonoXing36", FrameWithWord(kMpeg1Mono, 417, 36, "Xing"), false},
        {"Mpeg2StereoXing21", FrameWithWord(kMpeg2Stereo, 261, 21, "Xing"), true},
        {"Mpeg2StereoXing13", FrameWithWord(kMpeg2Stereo, 261, 13, "Xing"), false},
        {"Mpeg2MonoXing13", FrameWithWord(kMpeg2Mono, 261, 13, "Xing"), true},
        {"Mpeg2MonoXing21", FrameWithWord(kMpeg2Mono, 261, 21, "Xing"), false},
        {"Mpeg25MonoInfo13", FrameWithWord(kMpeg25Mono, 72, 13, "Info"), true},
        {"ShortFrameXing13", FrameWithWord(kMpeg2Mono24, 24, 13, "Xing"), true},
        {"Layer2", FrameWithWord(kMpeg1Layer2, 417, 36, "Xing"), false},
        {"PlainFrame", AudioFrame(kMpeg1Stereo, 417, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsHeaderFrame(c.frame), c.header);
    }
    // A word of the next frame is not this frame's.
    const std::string twoFrames = AudioFrame(kMpeg2Mono24, 24, 'x') + FrameWithWord(kMpeg2Mono24, 24, 12, "VBRI");
    EXPECT_FALSE(IsPlayerVbrHeaderFrame(reinterpret_cast<const uint8_t*>(twoFrames.data()), 24));
}

// The kept header frames are left out of the output and of the counts, in every mode and over
// both walks of a tail cut (frames written ahead, then cut back).
TEST(VbrHeader, KeptHeaderFramesLeftOutAndNotCounted)
{
    const std::string a = AudioFrame(kMpeg2Mono, 261, 'a');
    const std::string b = AudioFrame(kMpeg2Mono24, 24, 'b');   // shorter than the probe
    const std::string c = AudioFrame(kMpeg2Mono, 261, 'c');
    const std::string xing = FrameWithWord(kMpeg2Mono, 261, 13, "Xing");
    const std::string vbri = FrameWithWord(kMpeg2Mono, 261, 36, "VBRI");
    const std::string stream = xing + a + b + vbri + b + c + a + a;   // 26.1, 24 and 26.1 ms frames
    struct {
        const char* name;
        TCutMode mode;
        int32_t startMs;
        int32_t endMs;
        std::string frames;   // what the plain cut keeps, header frames left out
        uint32_t count;
    } const cases[] = {
        {"Head", cmCutHead, 0, 0, a + b + b + c + a + a, 6},
        {"TailOfThree", cmCutTail, 0, 60, a + b + b + c, 4},
        {"BothFromTheSecond", cmCutBoth, 20, 130, a + b + b + c, 4},
    };
    TTempDir dir;
    WriteFileBytes(dir.File("in.mp3"), stream);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string fixed = Cut(row.mode, row.startMs, row.endMs, dir.File("in.mp3"), dir, "out.mp3", {true, false});
        ASSERT_GT(fixed.size(), row.frames.size());
        const size_t headerLength = fixed.size() - row.frames.size();
        EXPECT_EQ(fixed.substr(headerLength), row.frames);
        const TXing fresh = ReadXing(fixed, 13);
        EXPECT_EQ(fresh.word, "Xing");
        EXPECT_EQ(fresh.frames, row.count);
        EXPECT_EQ(fresh.bytes, fixed.size());
    }
}

TEST(VbrHeader, BuiltFrameDescribesTheFrames)
{
    // 100 frames of one bitrate, padded or not: "Info" in an unpadded frame of that bitrate, as
    // LAME writes it (128 kbit/s: 417 bytes), so that the file is one bitrate throughout.
    TFrameTally tally;
    for (int k = 0; k < 100; ++k)
        k % 3 == 0 ? tally.Add(kMpeg1StereoPadded.data(), 418) : tally.Add(kMpeg1Stereo.data(), 417);
    const std::string frame = BuildVbrHeaderFrame(tally);
    ASSERT_EQ(frame.size(), 417u);
    EXPECT_EQ(frame.substr(0, 4), std::string("\xFF\xFB\x90\x00", 4));
    const TXing xing = ReadXing(frame, 36);
    EXPECT_EQ(xing.word, "Info");
    EXPECT_EQ(xing.flags, 7u);   // frames, bytes, table
    EXPECT_EQ(xing.frames, 100u);
    EXPECT_EQ(xing.bytes, 417u + 34 * 418 + 66 * 417);
    EXPECT_EQ(static_cast<uint8_t>(xing.toc[0]), 2);     // 417 × 256 / 42151
    EXPECT_EQ(static_cast<uint8_t>(xing.toc[50]), 129);  // frame 50 at 417 + 17 × 418 + 33 × 417
    EXPECT_EQ(static_cast<uint8_t>(xing.toc[99]), 253);
    EXPECT_TRUE(NonDecreasing(xing.toc));
    EXPECT_EQ(frame.find("LAME"), std::string::npos);

    // A bitrate whose frame is too short for the table (32 kbit/s: 104 bytes) takes the smallest
    // that holds it, 48 kbit/s: the file is no longer one bitrate, so "Xing".
    TFrameTally low;
    for (int k = 0; k < 10; ++k)
        low.Add(THeader{0xFF, 0xFB, 0x10, 0x00}.data(), 104);
    const std::string lowFrame = BuildVbrHeaderFrame(low);
    ASSERT_EQ(lowFrame.size(), 156u);
    EXPECT_EQ(lowFrame.substr(0, 4), std::string("\xFF\xFB\x30\x00", 4));
    EXPECT_EQ(ReadXing(lowFrame, 36).word, "Xing");

    // A second bitrate makes it "Xing"; MPEG-2 mono puts the word at 13, in a frame of the first
    // audio frame's 80 kbit/s.
    TFrameTally vbr;
    vbr.Add(kMpeg2Mono.data(), 261);
    vbr.Add(THeader{0xFF, 0xF3, 0x80, 0xC0}.data(), 208);
    const std::string mono = BuildVbrHeaderFrame(vbr);
    ASSERT_EQ(mono.size(), 261u);
    EXPECT_EQ(mono.substr(0, 4), std::string("\xFF\xF3\x90\xC0", 4));
    EXPECT_EQ(ReadXing(mono, 13).word, "Xing");
    EXPECT_EQ(ReadXing(mono, 13).bytes, 261u + 261 + 208);
    EXPECT_TRUE(IsHeaderFrame(mono));

    EXPECT_EQ(BuildVbrHeaderFrame(TFrameTally()), "");   // no frame, no header
    TFrameTally layer2;
    layer2.Add(kMpeg1Layer2.data(), 417);
    EXPECT_EQ(BuildVbrHeaderFrame(layer2), "");
}

// The byte count is 32 bits: an output above 4 GiB leaves it out, with its flag, and the seek
// table follows the frame count.
TEST(VbrHeader, ByteCountLeftOutAbove4GiB)
{
    struct {
        const char* name;
        int64_t frames;       // of 417 bytes, after the 417-byte header frame
        uint32_t flags;
        size_t tocAt;         // from the word
        uint32_t bytes;       // the field where it is present
    } const cases[] = {
        {"JustFits", 10299679, 7, 16, 4294966560u},   // 417 + 10299679 × 417
        {"JustOver", 10299681, 5, 12, 0},             // 4294967394 would wrap to 98
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFrameTally tally;
        for (int64_t k = 0; k < c.frames; ++k)
            tally.Add(kMpeg1Stereo.data(), 417);
        const std::string frame = BuildVbrHeaderFrame(tally);
        ASSERT_EQ(frame.size(), 417u);
        const TXing xing = ReadXing(frame, 36);
        EXPECT_EQ(xing.flags, c.flags);
        EXPECT_EQ(xing.frames, static_cast<uint32_t>(c.frames));
        if (c.flags & 2) {
            EXPECT_EQ(xing.bytes, c.bytes);
        }
        const std::string toc = frame.substr(36 + c.tocAt, 100);
        EXPECT_EQ(static_cast<uint8_t>(toc[0]), 0);
        EXPECT_NEAR(static_cast<uint8_t>(toc[50]), 128, 1);   // half the frames, half the bytes, as a long tally knows them
        EXPECT_EQ(static_cast<uint8_t>(toc[99]), 253);
        EXPECT_TRUE(NonDecreasing(toc));
        EXPECT_EQ(frame.find_first_not_of('\0', 36 + c.tocAt + 100), std::string::npos);   // nothing after the table

        // With the LAME extension: quality and tag follow the table where it ends; the tag's
        // music length, 32 bits too, is 0 rather than wrapped.
        TLameTag lame;
        lame.Delay = 576;
        const std::string withLame = BuildVbrHeaderFrame(tally, lame);
        ASSERT_EQ(withLame.size(), 417u);
        EXPECT_EQ(ReadXing(withLame, 36).flags, c.flags | 8);
        const size_t tagAt = 36 + c.tocAt + 100 + 4;
        EXPECT_EQ(withLame.substr(tagAt, 4), "LAME");
        EXPECT_EQ(BigEndian32(withLame, tagAt + 28), c.bytes);   // a header frame of the same length
        const auto* bytes = reinterpret_cast<const uint8_t*>(withLame.data());
        const std::optional<TLameTag> read = ReadLameTag(bytes, 417);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->Delay, 576);
        EXPECT_EQ(LameCrc16(bytes, tagAt + 34),
                  static_cast<uint8_t>(withLame[tagAt + 34]) << 8 | static_cast<uint8_t>(withLame[tagAt + 35]));
    }
}

TEST(VbrHeader, LameExtensionAfterEveryXingField)
{
    TFrameTally tally;
    for (int k = 0; k < 100; ++k)
        tally.Add(kMpeg1Stereo.data(), 417);
    TLameTag lame;
    lame.Delay = 2610;
    lame.Padding = 1584;
    lame.Lowpass = 170;
    lame.RevisionAndMethod = 0x01;   // revision 0, CBR
    // 36 + 120 + 36 bytes, in the audio's 128 kbit/s frame of 417.
    const std::string frame = BuildVbrHeaderFrame(tally, lame);
    ASSERT_EQ(frame.size(), 417u);
    const TXing xing = ReadXing(frame, 36);
    EXPECT_EQ(xing.flags, 15u);   // frames, bytes, table, quality: LAME's layout
    EXPECT_EQ(xing.bytes, 417u + 100 * 417);
    EXPECT_EQ(frame[165], '\x01');   // one bitrate throughout: CBR as the input said
    EXPECT_EQ(frame.substr(156, 9), "LAME3.100");
    EXPECT_EQ(frame.substr(177, 3), std::string("\xA3\x26\x30", 3));   // 2610 and 1584 in 12 bits each
    EXPECT_EQ(BigEndian32(frame, 184), xing.bytes);                       // music length
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
    EXPECT_EQ(LameCrc16(bytes, 190), static_cast<uint8_t>(frame[190]) << 8 | static_cast<uint8_t>(frame[191]));

    const std::optional<TLameTag> read = ReadLameTag(bytes, 417);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Delay, 2610);
    EXPECT_EQ(read->Padding, 1584);
    EXPECT_EQ(read->Lowpass, 170);

    // The same tag over frames of two bitrates: "Xing", and the CBR method says VBR, or length
    // readers take the file for CBR at the header frame's bitrate.
    tally.Add(kMpeg1Mono160.data(), 522);
    const std::string mixed = BuildVbrHeaderFrame(tally, lame);
    EXPECT_EQ(ReadXing(mixed, 36).word, "Xing");
    EXPECT_EQ(mixed[165], '\x04');

    // LAME's own tag: its CRC as LameCrc16 computes it, its fields as read.
    const std::string encoded = ReadFileBytes(TestDataFile("exact-cbr.mp3")).substr(0, 417);
    const auto* own = reinterpret_cast<const uint8_t*>(encoded.data());
    EXPECT_EQ(LameCrc16(own, 190), static_cast<uint8_t>(encoded[190]) << 8 | static_cast<uint8_t>(encoded[191]));
    const std::optional<TLameTag> lameOwn = ReadLameTag(own, 417);
    ASSERT_TRUE(lameOwn.has_value());
    EXPECT_EQ(lameOwn->Delay, 576);
    EXPECT_EQ(lameOwn->Padding, 756);
    std::string other = encoded;
    other.replace(156, 4, "GOGO");   // a word ffmpeg does not honour: no tag
    EXPECT_FALSE(ReadLameTag(reinterpret_cast<const uint8_t*>(other.data()), 417).has_value());
}

TEST(VbrHeader, LongTallyStaysNearTheTrueOffsets)
{
    // Lengths that differ frame by frame, so an offset off by one frame shows.
    constexpr int64_t kFrames = 100000;
    TFrameTally tally;
    std::vector<int64_t> exact;
    int64_t offset = 0;
    for (int64_t k = 0; k < kFrames; ++k) {
        exact.push_back(offset);
        const bool big = k % 7 < 3;
        tally.Add((big ? kMpeg1Mono160 : kMpeg1Mono).data(), big ? 522 : 417);
        offset += big ? 522 : 417;
    }
    EXPECT_EQ(tally.Bytes(), offset);
    EXPECT_FALSE(tally.OneBitRate());
    constexpr int64_t kSlack = kFrames / static_cast<int64_t>(TFrameTally::kSamples / 2);
    for (const int64_t index : {int64_t{0}, int64_t{1}, int64_t{4097}, int64_t{50000}, int64_t{99999}}) {
        SCOPED_TRACE(index);
        EXPECT_LE(tally.OffsetOf(index), exact[index]);
        EXPECT_GE(tally.OffsetOf(index), exact[std::max<int64_t>(0, index - kSlack)]);
    }
    TFrameTally shortTally;   // below the table's size every offset is exact
    for (int k = 0; k < 50; ++k)
        shortTally.Add((k % 2 ? kMpeg1Mono160 : kMpeg1Mono).data(), k % 2 ? 522 : 417);
    EXPECT_EQ(shortTally.OffsetOf(3), 417 + 522 + 417);
}

TEST(VbrHeader, FixedOutputsOfEncoderFilesDecodeAsBeforeAndTellTheirLength)
{
    struct {
        const char* file;
        TCutMode mode;
        int32_t startMs;
        int32_t endMs;
        const char* word;
        size_t wordAt;
        uint32_t frames;      // as ffprobe and mpg123 count them in the output
        size_t staleLength;   // the input's header frame that the plain cut copies as audio
        int32_t delay;        // the input's LAME delay when the cut keeps its first frame
        int32_t padding;      // its padding when the cut keeps its last frame
    } const cases[] = {
        {"mpeg1-l3-cbr-id3.mp3", cmCutTail, 0, 500, "Info", 36, 40, 313, 576, 0},
        {"mpeg1-l3-vbr-xing.mp3", cmCutHead, 0, 300, "Xing", 36, 47, 0, 0, 1242},
        {"mpeg2-l3-vbr-mono-tags.mp3", cmCutBoth, 200, 1200, "Xing", 13, 38, 0, 0, 0},
        {"mpeg1-l3-vbr-mono.mp3", cmCutTail, 0, 400, "Xing", 21, 48, 417, 576, 0},
        {"exact-crc.mp3", cmCutHead, 0, 300, "Info", 36, 52, 0, 0, 1440},   // frames with a CRC
    };
    const bool decoder = HaveProgram("mpg123");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TTempDir dir;
        const std::string plain = Cut(c.mode, c.startMs, c.endMs, TestDataFile(c.file), dir, "plain.mp3", {});
        const std::string fixed = Cut(c.mode, c.startMs, c.endMs, TestDataFile(c.file), dir, "fixed.mp3", {true, false});
        const TXing xing = ReadXing(fixed, c.wordAt);
        EXPECT_EQ(xing.word, c.word);
        EXPECT_EQ(xing.frames, c.frames);
        EXPECT_EQ(xing.bytes, fixed.size());
        EXPECT_TRUE(NonDecreasing(xing.toc));
        const size_t headerLength = fixed.size() - (plain.size() - c.staleLength);
        EXPECT_EQ(fixed.substr(headerLength), plain.substr(c.staleLength));   // the frames themselves unchanged
        EXPECT_FALSE(IsHeaderFrame(fixed.substr(headerLength, 40)));
        EXPECT_EQ(fixed[1], fixed[headerLength + 1]);   // the CRC flag too: GStreamer's parser wants it alike
        const auto* frame = reinterpret_cast<const uint8_t*>(fixed.data());
        const std::optional<TLameTag> lame = ReadLameTag(frame, static_cast<int32_t>(headerLength));
        ASSERT_TRUE(lame.has_value());
        EXPECT_EQ(lame->Delay, c.delay);
        EXPECT_EQ(lame->Padding, c.padding);
        EXPECT_EQ(std::string(lame->Encoder.begin(), lame->Encoder.end()), "LAME3.100");
        const size_t crcAt = c.wordAt + 120 + 34;
        EXPECT_EQ(LameCrc16(frame, crcAt), static_cast<uint8_t>(fixed[crcAt]) << 8 | static_cast<uint8_t>(fixed[crcAt + 1]));
        if (decoder) {
            const std::string samples = DecodedSamples(dir.File("plain.mp3"), dir);
            EXPECT_FALSE(samples.empty());
            EXPECT_EQ(DecodedSamples(dir.File("fixed.mp3"), dir), samples);
            // Played as the tag says: the decode from delay + 529 to frames × 1152 (or 576) − padding + 529.
            TMp3FrameInfo info;
            DecodeFrameHeader(frame, info);
            const size_t sampleBytes = 2 * (ChannelModeBits(frame[3]) == 0x3 ? 1 : 2);
            const int64_t decoded = static_cast<int64_t>(samples.size() / sampleBytes);
            const int64_t played = std::min(decoded, decoded - c.padding + 529) - (c.delay + 529);
            EXPECT_EQ(static_cast<int64_t>(PlayedSamples(dir.File("fixed.mp3"), dir).size() / sampleBytes), played);
        }
    }
    if (!decoder)
        GTEST_SKIP() << "mpg123 is not installed (scripts/setup.sh test installs it)";
}

TEST(VbrHeader, TagsKeptByteForByte)
{
    TTempDir dir;
    // An encoder-made file with a 150-byte ID3v2 tag in front and an ID3v1 tag at the end; only
    // the tag's TLEN changes.
    const std::string path = TestDataFile("mpeg2-l3-vbr-mono-tags.mp3");
    const std::string input = ReadFileBytes(path);
    const std::string plain = Cut(cmCutHead, 0, 500, path, dir, "plain.mp3", {});
    const std::string tagged = Cut(cmCutHead, 0, 500, path, dir, "tagged.mp3", {false, true});
    EXPECT_EQ(tagged, TaggedSampleTag(input, "1176") + plain + input.substr(input.size() - 128));   // 45 frames of 26.12 ms
    const std::string both = Cut(cmCutHead, 0, 500, path, dir, "both.mp3", {true, true});
    const std::string header = both.substr(150, both.size() - 150 - 128 - plain.size());
    EXPECT_EQ(both, TaggedSampleTag(input, "1130") + header + plain + input.substr(input.size() - 128));   // less 1008 samples of padding
    EXPECT_EQ(ReadXing(header, 13).bytes, header.size() + plain.size());   // tags are not counted

    // Built: an ID3v2.4 tag with a footer; a tag that claims more than the file holds is none.
    std::string withFooter = Id3Tag(20);
    withFooter[3] = '\x04';
    withFooter[5] = '\x10';
    withFooter += std::string("3DI\x04\x00\x10\x00\x00\x00\x14", 10);
    const std::string frames = Frames(kHeader72ms, 72, 4);
    const std::string v1 = "TAG" + std::string(125, 'v');
    struct {
        const char* name;
        std::string input;
        std::string before;   // what goes in front of the plain cut's bytes, and after them
        std::string after;
    } const cases[] = {
        {"Footer", withFooter + frames + v1, withFooter, v1},
        {"NoTags", frames, "", ""},
        {"TagPastTheEnd", Id3Tag(4000).substr(0, 10) + frames, "", ""},
        {"Id3v1Only", frames + v1, "", v1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.File("in.mp3"), c.input);
        const std::string cut = Cut(cmCutHead, 0, 0, dir.File("in.mp3"), dir, "plain.mp3", {});
        EXPECT_EQ(Cut(cmCutHead, 0, 0, dir.File("in.mp3"), dir, "out.mp3", {false, true}), c.before + cut + c.after);
    }
}
