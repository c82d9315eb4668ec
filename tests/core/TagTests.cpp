// SPDX-License-Identifier: GPL-3.0-or-later
// The tags around the audio: where the trailing ones begin, and what a cut does with them.
#include "Fixtures.h"
#include "mp3/extras/Mp3Tags.h"
#include "mp3/service/CutService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

std::string LittleEndian32(uint32_t value)
{
    std::string bytes;
    for (int k = 0; k < 4; ++k)
        bytes += static_cast<char>((value >> (8 * k)) & 0xFF);
    return bytes;
}

// An APE tag's header or footer: "APETAGEX", version, size (items and footer), item count,
// flags (bit 31: the tag has a header; bit 29: this is the header), 8 reserved bytes.
std::string ApeHeaderOrFooter(uint32_t version, uint32_t size, bool hasHeader, bool isHeader)
{
    const uint32_t flags = (hasHeader ? 0x80000000u : 0) | (isHeader ? 0x20000000u : 0);
    return "APETAGEX" + LittleEndian32(version) + LittleEndian32(size) + LittleEndian32(1) + LittleEndian32(flags)
         + std::string(8, '\0');
}

// An APE tag whose one item holds items; APEv1 (1000) has no header.
std::string ApeTag(uint32_t version, const std::string& items)
{
    const bool header = version == 2000;
    const auto size = static_cast<uint32_t>(items.size() + 32);
    return (header ? ApeHeaderOrFooter(version, size, true, true) : "") + items
         + ApeHeaderOrFooter(version, size, header, false);
}

std::string Lyrics3v2(const std::string& fields)
{
    const std::string block = "LYRICSBEGIN" + fields;
    std::string digits = std::to_string(block.size());
    return block + std::string(6 - digits.size(), '0') + digits + "LYRICS200";
}

std::string Id3v1Tag() { return "TAG" + std::string(125, 'x'); }

} // namespace

// An item that holds frames must not be taken for audio: the tags begin where the audio ends.
TEST(TrailingTags, StartWhereTheAudioEnds)
{
    const std::string lead = Id3Tag(20);
    const std::string audio = lead + Frames(kHeader72ms, 72, 3);
    const std::string item = Frames(kHeader72ms, 72, 2);   // a picture that looks like frames
    const int64_t end = static_cast<int64_t>(audio.size());
    struct {
        const char* name;
        std::string bytes;
        int64_t start;
    } const cases[] = {
        {"none", audio, -1},
        {"Id3v1", audio + Id3v1Tag(), end},
        {"ApeV2ThenId3v1", audio + ApeTag(2000, item) + Id3v1Tag(), end},
        {"ApeV1WithoutHeader", audio + ApeTag(1000, item), end},
        {"Lyrics3ThenApeThenId3v1", audio + Lyrics3v2("IND00003110") + ApeTag(2000, item) + Id3v1Tag(), end},
        {"ApeThenLyrics3", audio + ApeTag(2000, item) + Lyrics3v2("LYR00004la la"), end},
        // Not a tag (a size that reaches into the leading tag, no "LYRICSBEGIN"): all audio.
        {"ApeSizeTooLarge", audio + ApeHeaderOrFooter(2000, 1000, false, false), -1},
        {"Lyrics3WithoutBegin", audio + "LYRICSBEGIX" + "000011LYRICS200", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream input(c.bytes);
        EXPECT_EQ(TrailingTagsStart(input, static_cast<int64_t>(lead.size())), c.start);
    }
}

// An APEv2 tag whose picture holds frames of the stream (and an ID3v1 tag after it): every cut
// gives what it gives for the file without its trailing tags, and --keep-tags copies them all
// after the audio. From a file and from another stream.
TEST(TrailingTags, CutsLeaveThemOutOfTheAudio)
{
    TTempDir dir;
    const std::string input = ReadFileBytes(TestDataFile("tags-ape.mp3"));
    const size_t apeAt = input.find("APETAGEX");
    ASSERT_NE(apeAt, std::string::npos);
    ASSERT_EQ(input.substr(input.size() - 128, 3), "TAG");
    WriteFileBytes(dir.File("in.mp3"), input);
    WriteFileBytes(dir.File("audio.mp3"), input.substr(0, apeAt));

    struct {
        const char* name;
        TCutOptions options;
    } const cases[] = {
        {"plain", {}},
        {"keepTags", {{false, true}}},
        {"exact", {{}, true}},
        {"exactKeepTags", {{false, true}, true}},
    };
    const auto commit = [](TFileStream& output) { output.Commit(); };
    for (const auto& c : cases) {
        for (const bool fromFile : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (fromFile ? " from a file" : " from memory"));
            TFileStream audio(dir.File("audio.mp3"), fmOpenRead | fmShareExclusive);
            CutMp3File(cmCutHead, 0, 1500, audio, dir.File("expected.mp3"), c.options, kCommandLine, commit);
            std::unique_ptr<TStream> in;
            if (fromFile)
                in = std::make_unique<TFileStream>(dir.File("in.mp3"), fmOpenRead | fmShareExclusive);
            else
                in = std::make_unique<TMemoryStream>(input);
            const int64_t position = CutMp3File(cmCutHead, 0, 1500, *in, dir.File("out.mp3"), c.options, kCommandLine, commit);
            EXPECT_LE(position, static_cast<int64_t>(apeAt));
            const std::string tags = c.options.Extras.KeepTags ? input.substr(apeAt) : "";
            EXPECT_EQ(ReadFileBytes(dir.File("out.mp3")), ReadFileBytes(dir.File("expected.mp3")) + tags);
        }
    }
}

namespace {

// The size an ID3v2 tag's header gives (syncsafe), plus the header.
int64_t Id3v2Length(const std::string& bytes)
{
    int64_t size = 0;
    for (size_t k = 6; k < 10; ++k)
        size = size << 7 | (static_cast<uint8_t>(bytes[k]) & 0x7F);
    return 10 + size;
}

} // namespace

// TLEN says the output's played length in ms: its frames' time in the frame cut, the samples
// players play in the exact cut. The other frames stay as they were, the tag whole (its size
// fits what follows), in ID3v2.3 (sizes in 8 bits a byte) and 2.4 (syncsafe). The input has no
// padding, so the tag grows to hold a longer length than the input's.
TEST(KeptTags, TlenIsTheOutputsLength)
{
    struct {
        const char* file;
        bool exact;
        const char* tlen;
    } const cases[] = {
        {"tags-tlen-v23.mp3", false, "1541"},   // 59 frames of 576 samples at 22050 Hz
        {"tags-tlen-v23.mp3", true,  "1564"},   // 45504 - 11025 samples played
        {"tags-tlen-v24.mp3", false, "1541"},
        {"tags-tlen-v24.mp3", true,  "1564"},
    };
    const auto commit = [](TFileStream& output) { output.Commit(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << (c.exact ? " exact" : ""));
        TTempDir dir;
        const std::string input = ReadFileBytes(TestDataFile(c.file));
        TFileStream in(TestDataFile(c.file), fmOpenRead | fmShareExclusive);
        TCutOptions options;
        options.Extras.KeepTags = true;
        options.Exact = c.exact;
        CutMp3File(cmCutHead, 0, 500, in, dir.File("out.mp3"), options, kCommandLine, commit);
        const std::string output = ReadFileBytes(dir.File("out.mp3"));

        std::string frames = input.substr(10, static_cast<size_t>(Id3v2Length(input) - 10));
        const size_t tlen = frames.find("TLEN");
        ASSERT_NE(tlen, std::string::npos);
        ASSERT_EQ(frames.substr(tlen + 10, 5), std::string("\0" "2000", 5));
        frames.replace(tlen + 11, 4, c.tlen);
        EXPECT_EQ(output.substr(0, 4), input.substr(0, 4));
        EXPECT_EQ(output.substr(10, frames.size()), frames);
        const int64_t length = Id3v2Length(output);
        ASSERT_LT(length, static_cast<int64_t>(output.size()));
        EXPECT_EQ(output.substr(10 + frames.size(), length - 10 - frames.size()),
                  std::string(length - 10 - frames.size(), '\0'));
        EXPECT_EQ(static_cast<uint8_t>(output[length]), 0xFF);   // the audio right after it
    }
}

// iTunes's "iTunSMPB" comment tells the input's delay and padding, which no cut keeps: it goes,
// the other comment stays byte for byte.
TEST(KeptTags, ItunesGaplessRecordLeftOut)
{
    const std::string input = ReadFileBytes(TestDataFile("tags-itunsmpb.mp3"));
    const std::string record("i\0T\0u\0n\0S\0M\0P\0B\0", 16);   // its description in UTF-16
    const size_t kept = input.find("COMM");
    ASSERT_EQ(input.find(record), kept + 30 + 16);   // the second comment: after the first's 30 bytes,
                                                     // its header, encoding, language and byte order
    const std::string other = input.substr(kept, 30);
    const auto commit = [](TFileStream& output) { output.Commit(); };
    for (const bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact" : "frames");
        TTempDir dir;
        TFileStream in(TestDataFile("tags-itunsmpb.mp3"), fmOpenRead | fmShareExclusive);
        TCutOptions options;
        options.Extras.KeepTags = true;
        options.Exact = exact;
        CutMp3File(cmCutHead, 0, 500, in, dir.File("out.mp3"), options, kCommandLine, commit);
        const std::string output = ReadFileBytes(dir.File("out.mp3"));
        EXPECT_EQ(output.substr(10, other.size()), other);
        EXPECT_EQ(output.find(record), std::string::npos);
        EXPECT_EQ(Id3v2Length(output), Id3v2Length(input));   // its room kept as padding
    }
}

// Synced lyrics in ms (lines at 0, 400, 900, 1900) after a 500 ms head cut: the line sung at
// the output's start ("two") starts at 0, the others move back by the cut's start.
TEST(KeptTags, SyncedLyricsMoveWithTheCut)
{
    const auto line = [](const char* text, uint8_t high, uint8_t low) {
        return std::string(text) + '\0' + std::string("\0\0", 2) + static_cast<char>(high) + static_cast<char>(low);
    };
    struct {
        const char* name;
        bool exact;
        std::string lines;
    } const cases[] = {
        {"frames", false, line("two", 0, 0) + line("three", 0x01, 0x7A) + line("four", 0x05, 0x62)},   // from 522: 378, 1378
        {"exact",  true,  line("two", 0, 0) + line("three", 0x01, 0x90) + line("four", 0x05, 0x78)},   // from 500: 400, 1400
    };
    const std::string input = ReadFileBytes(TestDataFile("tags-sylt.mp3"));
    const std::string head = input.substr(input.find("SYLT") + 10, 7);   // encoding, language, format, type, descriptor
    const auto commit = [](TFileStream& output) { output.Commit(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        TFileStream in(TestDataFile("tags-sylt.mp3"), fmOpenRead | fmShareExclusive);
        TCutOptions options;
        options.Extras.KeepTags = true;
        options.Exact = c.exact;
        CutMp3File(cmCutHead, 0, 500, in, dir.File("out.mp3"), options, kCommandLine, commit);
        const std::string output = ReadFileBytes(dir.File("out.mp3"));
        const size_t at = output.find("SYLT");
        ASSERT_NE(at, std::string::npos);
        const std::string body = head + c.lines;
        EXPECT_EQ(output.substr(at + 4, 4), std::string("\0\0\0", 3) + static_cast<char>(body.size()));   // syncsafe
        EXPECT_EQ(output.substr(at + 10, body.size()), body);
    }
}

#ifndef _WIN32
// An encode without a LAME tag whose iTunSMPB comment says 1105 samples in front and 299 after
// its 2 s (44,100 samples at 22.05 kHz): the exact cut's times are on that record's timeline, so
// a 0.5 s head cut plays the record's samples 11,025 to the last, as mpg123 decodes the input.
// (A Xing header frame without a LAME tag, or none, and no record: the whole decode.)
TEST(KeptTags, ItunesGaplessRecordIsTheInputsTimeline)
{
    if (!HavePlayer("mpg123"))
        GTEST_SKIP() << "mpg123 is not installed (scripts/setup.sh test installs it)";
    TTempDir dir;
    const std::vector<int16_t> input = PlayedBy("mpg123", TestDataFile("tags-itunes-gapless.mp3"), dir);
    ASSERT_EQ(input.size(), 1105u + 44100 + 299);   // mpg123 plays it whole, the record unknown to it
    TFileStream in(TestDataFile("tags-itunes-gapless.mp3"), fmOpenRead | fmShareExclusive);
    TCutOptions options;
    options.Exact = true;
    CutMp3File(cmCutHead, 0, 500, in, dir.File("out.mp3"), options, kCommandLine,
               [](TFileStream& output) { output.Commit(); });
    const std::vector<int16_t> output = PlayedBy("mpg123", dir.File("out.mp3"), dir);
    const std::vector<int16_t> expected(input.begin() + 1105 + 11025, input.end() - 299);
    ASSERT_EQ(output.size(), expected.size());
    int differ = 0, most = 0;
    for (size_t k = 0; k < output.size(); ++k) {
        differ += output[k] != expected[k];
        most = std::max(most, std::abs(output[k] - expected[k]));
    }
    // mpg123 rounds a mono MPEG-2 stream by where its synthesis window stands: now and then 1 apart.
    EXPECT_LE(most, 1);
    EXPECT_LT(differ, 50);
}
#endif

// Tempo codes in ms (120 at 0, 260 at 400, 90 at 900, 60 at 1900; 260 takes two bytes) after
// the exact 500 ms head cut: the tempo in force at the output's start is set at 0.
TEST(KeptTags, TempoCodesMoveWithTheCut)
{
    const auto entry = [](const std::string& tempo, uint16_t ms) {
        return tempo + std::string("\0\0", 2) + static_cast<char>(ms >> 8) + static_cast<char>(ms & 0xFF);
    };
    const std::string body = std::string(1, '\2') + entry("\x78", 0) + entry("\xFF\x05", 400) + entry("\x5A", 900)
                           + entry("\x3C", 1900);
    const std::string frame = "SYTC" + std::string(3, '\0') + static_cast<char>(body.size()) + std::string(2, '\0') + body;
    const std::string audio = ReadFileBytes(TestDataFile("tags-sylt.mp3"));
    TTempDir dir;
    const auto size = static_cast<char>(frame.size() + 20);   // syncsafe, below 128; 20 bytes of padding
    WriteFileBytes(dir.File("in.mp3"), std::string("ID3\3\0\0\0\0\0", 9) + size + frame + std::string(20, '\0')
                                          + audio.substr(static_cast<size_t>(Id3v2Length(audio))));
    TFileStream in(dir.File("in.mp3"), fmOpenRead | fmShareExclusive);
    TCutOptions options;
    options.Extras.KeepTags = true;
    options.Exact = true;
    CutMp3File(cmCutHead, 0, 500, in, dir.File("out.mp3"), options, kCommandLine,
               [](TFileStream& output) { output.Commit(); });
    const std::string output = ReadFileBytes(dir.File("out.mp3"));
    const std::string moved = std::string(1, '\2') + entry("\xFF\x05", 0) + entry("\x5A", 400) + entry("\x3C", 1400);
    const size_t at = output.find("SYTC");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(output.substr(at + 4, 4), std::string(3, '\0') + static_cast<char>(moved.size()));
    EXPECT_EQ(output.substr(at + 10, moved.size()), moved);
}

#ifndef _WIN32
// After a 10 s head cut the chapters are the output's, as ffprobe reads them: the first (0-5 s)
// gone with its CTOC entry, the second (5-12 s) from 0, the third (12-25 s) clipped to the
// output's end. The frame cut starts at its first frame (10.008 s), the exact cut at 10 s.
TEST(KeptTags, ChaptersMoveWithTheCut)
{
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed (scripts/setup.sh test installs ffmpeg)";
    struct {
        const char* name;
        bool exact;
        const char* chapters;
    } const cases[] = {
        {"frames", false, "0,1992,two\n1992,14992,three\n"},
        {"exact", true, "0,2000,two\n2000,15000,three\n"},
    };
    const auto commit = [](TFileStream& output) { output.Commit(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        TFileStream in(TestDataFile("tags-chap.mp3"), fmOpenRead | fmShareExclusive);
        TCutOptions options;
        options.Extras.KeepTags = true;
        options.Exact = c.exact;
        CutMp3File(cmCutHead, 0, 10000, in, dir.File("out.mp3"), options, kCommandLine, commit);
        const std::string command = "ffprobe -v error -show_chapters -show_entries chapter=start,end:chapter_tags=title "
                                    "-of csv=p=0 '" + dir.File("out.mp3") + "' >'" + dir.File("chapters.txt") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(ReadFileBytes(dir.File("chapters.txt")), c.chapters);
        const std::string output = ReadFileBytes(dir.File("out.mp3"));
        EXPECT_NE(output.find(std::string("toc\0\x03\x02" "ch1\0ch2\0", 13)), std::string::npos);
        EXPECT_EQ(output.find(std::string("ch0\0", 4)), std::string::npos);
    }
}
#endif
