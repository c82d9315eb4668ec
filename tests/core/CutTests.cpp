// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fixtures.h"
#include "mp3/UnitMp3DataUtil.h"
#include "mp3/service/CutService.h"
#include "mp3/service/SplitPieces.h"
#include "ReferenceCut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <vector>

namespace {

// The numbered frames k of a sample (filler 'a' + k) that an output should hold.
std::string Kept(std::initializer_list<int> frames)
{
    std::string bytes;
    for (int k : frames)
        bytes += AudioFrame(kHeader72ms, 72, static_cast<char>('a' + k));
    return bytes;
}

struct TCutOutcome {
    std::string output;
    int64_t result = -1;
    std::string error;
};

TCutOutcome Cut(TCutMode mode, int32_t startMs, int32_t endMs, const std::string& input)
{
    TTempDir dir;
    TMemoryStream in(input);
    TCutOutcome outcome;
    outcome.error = ErrorOf([&] { outcome.result = CutMp3Stream(mode, startMs, endMs, in, dir.File("out.mp3")); });
    if (std::filesystem::exists(dir.File("out.mp3")))
        outcome.output = ReadFileBytes(dir.File("out.mp3"));
    return outcome;
}

// The walk's cut from input into a new file, as the frame-by-frame copy reports it: a kept frame
// that runs past the end leaves the frames before it, then "Stream read error". From a file the
// tail cut takes its one walk.
TCutOutcome WalkCut(TCutMode mode, int32_t startMs, int32_t endMs, TStream& in, const std::string& outputPath)
{
    TCutOutcome outcome;
    {
        TFileStream out(outputPath, fmCreate);
        outcome.error = ErrorOf([&] {
            const TCutResult result = CutMp3Frames(mode, startMs, endMs, in, &out);
            outcome.result = result.Position;
            if (result.CutShort.At >= 0)
                throw EReadError();
        });
        out.Commit();
    }
    outcome.output = ReadFileBytes(outputPath);
    return outcome;
}

TCutOutcome WalkCut(TCutMode mode, int32_t startMs, int32_t endMs, const std::string& input)
{
    TTempDir dir;
    TMemoryStream in(input);
    return WalkCut(mode, startMs, endMs, in, dir.File("out.mp3"));
}

TCutOutcome CutFrameByFrame(TCutMode mode, int32_t startMs, int32_t endMs, const std::string& input)
{
    TMemoryStream in(input);
    TMemoryStream out;
    TCutOutcome outcome;
    outcome.error = ErrorOf([&] { outcome.result = CutMp3StreamFrameByFrame(mode, startMs, endMs, in, out); });
    outcome.output.assign(out.Bytes().begin(), out.Bytes().end());
    return outcome;
}

// A 30-byte tag, a VBR header frame, ten 72-ms frames starting at 0, 72, ... 648 ms (total 720),
// three stray bytes.
const std::string kSample = Id3Tag(20) + XingFrame(kHeader72ms, 72) + NumberedFrames(0, 10) + std::string("\x01\x02\x03", 3);
constexpr int64_t kFirstFrame = 30 + 72;

} // namespace

TEST(Cut, KeepsTheFramesThatStartInsideTheWindow)
{
    struct {
        const char* name;
        TCutMode mode;
        int32_t startMs, endMs;
        std::string kept;
        int64_t result;
    } const cases[] = {
        {"HeadNothingDropped",      cmCutHead, 0,   0,      Kept({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), kFirstFrame + 720},
        {"HeadFrameStartingAtEnd",  cmCutHead, 0,   144,    Kept({2, 3, 4, 5, 6, 7, 8, 9}),       kFirstFrame + 720},
        {"HeadJustAfterAStart",     cmCutHead, 0,   145,    Kept({3, 4, 5, 6, 7, 8, 9}),          kFirstFrame + 720},
        {"HeadLastFrameOnly",       cmCutHead, 0,   648,    Kept({9}),                            kFirstFrame + 720},
        {"HeadBeyondTheTotal",      cmCutHead, 0,   100000, "",                                   kFirstFrame + 720},
        {"TailNothingDropped",      cmCutTail, 0,   0,      Kept({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), kFirstFrame + 720},
        {"TailStepAtLimitStops",    cmCutTail, 0,   144,    Kept({0, 1, 2, 3, 4, 5, 6, 7}),       kFirstFrame + 8 * 72},
        {"TailLimitJustBefore",     cmCutTail, 0,   145,    Kept({0, 1, 2, 3, 4, 5, 6, 7}),       kFirstFrame + 8 * 72},
        {"TailLimitJustAfter",      cmCutTail, 0,   143,    Kept({0, 1, 2, 3, 4, 5, 6, 7, 8}),    kFirstFrame + 9 * 72},
        {"TailWholeTotal",          cmCutTail, 0,   720,    "",                                   0},
        {"TailBeyondTheTotal",      cmCutTail, 0,   1000,   "",                                   0},
        {"BothInclusiveBounds",     cmCutBoth, 72,  144,    Kept({1, 2}),                         kFirstFrame + 3 * 72},
        {"BothSameStart",           cmCutBoth, 72,  72,     Kept({1}),                            kFirstFrame + 2 * 72},
        {"BothZeroKeepsFirstFrame", cmCutBoth, 0,   0,      Kept({0}),                            kFirstFrame + 72},
        {"BothNoStartInside",       cmCutBoth, 73,  143,    "",                                   kFirstFrame + 2 * 72},
        {"BothStartAfterEnd",       cmCutBoth, 200, 100,    "",                                   kFirstFrame + 2 * 72},
        {"BothEndBeyondTotal",      cmCutBoth, 600, 100000, Kept({9}),                            kFirstFrame + 720},
        {"BothEverything",          cmCutBoth, 0,   100000, Kept({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), kFirstFrame + 720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TCutOutcome walk = WalkCut(c.mode, c.startMs, c.endMs, kSample);
        EXPECT_EQ(walk.error, "");
        EXPECT_EQ(walk.output, c.kept);
        EXPECT_EQ(walk.result, c.result);
        // A file with nothing in the span fails, and nothing takes the output's name.
        const TCutOutcome file = Cut(c.mode, c.startMs, c.endMs, kSample);
        EXPECT_EQ(file.error, c.kept.empty() ? "no audio frame starts inside the kept span; nothing written" : "");
        EXPECT_EQ(file.output, c.kept);
        EXPECT_EQ(file.result, c.kept.empty() ? -1 : c.result);
    }
}

TEST(Cut, TailOfAThousandFramesKeepsSixHundredEighteen)
{
    const THeader header{0xFF, 0xFB, 0x90, 0x00};
    const TCutOutcome outcome = Cut(cmCutTail, 0, 10000, Frames(header, 417, 1000));
    EXPECT_EQ(outcome.output.size(), 618u * 417u);
    EXPECT_EQ(outcome.result, 618 * 417);
}

TEST(Cut, InputOfFourBytesOrFewerHasNothingToKeep)
{
    for (const std::string& input : {std::string(), std::string("\xFF\xE3\x18\x00", 4)}) {
        for (TCutMode mode : {cmCutHead, cmCutTail, cmCutBoth}) {
            SCOPED_TRACE(testing::Message() << input.size() << " bytes, mode " << mode);
            const TCutOutcome walk = WalkCut(mode, 0, 0, input);
            EXPECT_EQ(walk.output, "");
            EXPECT_EQ(walk.result, 0);
            EXPECT_EQ(Cut(mode, 0, 0, input).error, "no MPEG audio frame found; nothing written");
        }
    }
}

TEST(Cut, KeptFrameRunningPastTheEndFailsAfterTheFramesBefore)
{
    const std::string input = NumberedFrames(0, 3) + AudioFrame(kHeader72ms, 72).substr(0, 40);
    const TCutOutcome head = Cut(cmCutHead, 0, 72, input);
    EXPECT_EQ(head.error, "Stream read error");
    EXPECT_EQ(head.output, Kept({1, 2}));

    // Passed over, the same frame is no error; only nothing is kept.
    const TCutOutcome passed = WalkCut(cmCutHead, 0, 300, input);
    EXPECT_EQ(passed.error, "");
    EXPECT_EQ(passed.output, "");
    EXPECT_EQ(passed.result, 216 + 72);
}

TEST(Cut, KeepsAnEarlierOutputWhenNothingIsKept)
{
    TTempDir dir;
    WriteFileBytes(dir.File("out.mp3"), "an older cut");
    TMemoryStream input(kSample);
    EXPECT_EQ(ErrorOf([&] { CutMp3Stream(cmCutHead, 0, 100000, input, dir.File("out.mp3")); }),
              "no audio frame starts inside the kept span; nothing written");
    EXPECT_EQ(ReadFileBytes(dir.File("out.mp3")), "an older cut");
}

TEST(Cut, OutputThatCannotBeCreatedStopsBeforeTheInputIsRead)
{
    TTempDir dir;
    TMemoryStream input(kSample);
    input.SetPosition(5);
    EXPECT_EQ(ErrorOf([&] { CutMp3Stream(cmCutTail, 0, 0, input, dir.File("missing/out.mp3")); }),
              "Cannot create file \"" + dir.File("missing/out.mp3") + "\". No such file or directory");
    EXPECT_EQ(input.Position(), 5);
}

TEST(Cut, FileStreamsGiveTheSameBytesAsMemory)
{
    TTempDir dir;
    // Enough frames to cross the read buffer several times.
    const std::string input = Id3Tag(1000) + NumberedFrames(0, 20) + Frames(kHeader72ms, 72, 20000) + Zeros(3);
    WriteFileBytes(dir.File("in.mp3"), input);
    for (TCutMode mode : {cmCutHead, cmCutTail, cmCutBoth}) {
        SCOPED_TRACE(mode);
        TFileStream in(dir.File("in.mp3"), fmOpenRead | fmShareExclusive);
        const int64_t result = CutMp3Stream(mode, 1000, 700000, in, dir.File("out.mp3"));
        const TCutOutcome memory = WalkCut(mode, 1000, 700000, input);
        EXPECT_EQ(result, memory.result);
        EXPECT_EQ(in.Position(), result);
        EXPECT_TRUE(ReadFileBytes(dir.File("out.mp3")) == memory.output);
    }
}

// A split's pieces: [0, P1), [P1, P2) … with exclusive ends, then from the last point on. Every
// frame lands in one piece, also a frame that starts exactly at a point, in the file's sprint
// as in the memory stream's steps.
TEST(Cut, ExclusiveEndsLeaveEachFrameInOnePiece)
{
    const std::string exclusive = [] {
        TTempDir dir;
        TMemoryStream in(kSample);
        {
            TFileStream out(dir.File("out.mp3"), fmCreate);   // closed before it is read: Windows shares it with nobody
            CutMp3Frames(cmCutBoth, 72, 144, in, &out, nullptr, TEndRule::Exclusive);
            out.Commit();
        }
        return ReadFileBytes(dir.File("out.mp3"));
    }();
    EXPECT_EQ(exclusive, Kept({1}));   // inclusive: frames 1 and 2

    TTempDir dir;
    const std::string input = Id3Tag(1000) + NumberedFrames(0, 20) + Frames(kHeader72ms, 72, 20000) + Zeros(3);
    WriteFileBytes(dir.File("in.mp3"), input);
    const std::string whole = WalkCut(cmCutHead, 0, 0, input).output;
    const std::vector<int32_t> splits[] = {{72, 144, 1000}, {71, 73, 100000}, {1440000}, {1441440}};
    for (const std::vector<int32_t>& points : splits) {
        SCOPED_TRACE(points.front());
        TMemoryStream memory(input);
        TFileStream file(dir.File("in.mp3"), fmOpenRead | fmShareExclusive);
        for (TStream* in : {static_cast<TStream*>(&memory), static_cast<TStream*>(&file)}) {
            std::string joined;
            for (size_t k = 0; k <= points.size(); ++k) {
                {
                    TFileStream out(dir.File("piece.mp3"), fmCreate);
                    in->SetPosition(0);
                    if (k == points.size())
                        CutMp3Frames(cmCutHead, 0, points.back(), *in, &out);
                    else
                        CutMp3Frames(cmCutBoth, k == 0 ? 0 : points[k - 1], points[k], *in, &out, nullptr,
                                     TEndRule::Exclusive);
                    out.Commit();
                }
                joined += ReadFileBytes(dir.File("piece.mp3"));
            }
            EXPECT_TRUE(joined == whole);
        }
    }
}

// A split's pieces on the frame timeline of the sample: ten frames starting at 0, 72, … 648 ms.
TEST(Split, PiecesEachHoldAFrameStart)
{
    struct {
        const char* name;
        TSplit split;
        std::vector<std::tuple<TCutMode, int32_t, int32_t>> pieces;   // mode, start, end
        const char* error;
    } const cases[] = {
        {"AtFrameStarts", {skAt, {72, 648}, 0, 0}, {{cmCutBoth, 0, 72}, {cmCutBoth, 72, 648}, {cmCutHead, 0, 648}}, ""},
        {"AtLastFrameStartAndAfter", {skAt, {649}, 0, 0}, {},
         "piece 2 of 2, from 0.649 s on, would hold no audio (the input lasts 0.720 s); nothing written"},
        {"AtNoFrameStartBetween", {skAt, {73, 100}, 0, 0}, {},
         "piece 2 of 3, from 0.073 s to 0.100 s, would hold no audio (the input lasts 0.720 s); nothing written"},
        {"EveryStopsAtTheLastStart", {skEvery, {}, 324, 0}, {{cmCutBoth, 0, 324}, {cmCutBoth, 324, 648}, {cmCutHead, 0, 648}}, ""},
        {"EveryPastTheLastStart", {skEvery, {}, 649, 0}, {{cmCutHead, 0, 0}}, ""},
        {"CountOfEqualLength", {skCount, {}, 0, 3}, {{cmCutBoth, 0, 240}, {cmCutBoth, 240, 480}, {cmCutHead, 0, 480}}, ""},
        {"CountAboveTheFrames", {skCount, {}, 0, 11}, {},
         "piece 11 of 11, from 0.654 s on, would hold no audio (the input lasts 0.720 s); nothing written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream input(kSample);
        std::vector<std::tuple<TCutMode, int32_t, int32_t>> pieces;
        EXPECT_EQ(ErrorOf([&] {
                      for (const TPiece& piece : SplitPieces(c.split, input, false))
                          pieces.emplace_back(piece.Mode, piece.StartMs, piece.EndMs);
                  }),
                  c.error);
        EXPECT_EQ(pieces, c.pieces);
    }
}

TEST(Split, PieceFileNames)
{
    struct {
        const char* name;
        size_t piece, count;
        const char* pieceName;
    } const cases[] = {
        {"song.mp3", 1, 3, "song-01.mp3"},
        {"song.mp3", 12, 12, "song-12.mp3"},
        {"song.mp3", 7, 100, "song-007.mp3"},   // the count's width
        {"a.b.MP3", 2, 2, "a.b-02.MP3"},        // before the last dot
        {"song", 1, 2, "song-01"},
        {".song", 1, 2, ".song-01"},            // a hidden name has no extension
    };
    for (const auto& c : cases)
        EXPECT_EQ(PieceFileName(c.name, c.piece, c.count), c.pieceName);
}

namespace {

// Inputs and windows on which the cut is held against the frame-by-frame copy.
std::vector<std::pair<std::string, std::string>> ComparisonInputs()
{
    const THeader cbr{0xFF, 0xFB, 0x90, 0x00};
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"Sample", kSample},
        {"GarbageAndReservedHeaders", Zeros(6) + Frames(cbr, 417, 5) + std::string("\xFF\xEB\x90\x00", 4)
                                          + Frames(kHeader72ms, 72, 7) + std::string("\xFF\xFB\xF0\x00", 4) + Frames(cbr, 418, 3)},
        {"TwoTagsAndXingMidway", Id3Tag(3) + Frames(cbr, 417, 4) + Id3Tag(0) + XingFrame(cbr, 417) + Frames(cbr, 417, 4)},
        {"ShortLastFrame", Frames(cbr, 417, 6) + AudioFrame(cbr, 417).substr(0, 100)},
        {"OnlyATag", Id3Tag(100)},
    };
    for (const char* name : {"mpeg1-l3-cbr-id3.mp3", "mpeg1-l3-vbr-xing.mp3", "mpeg2-l3-cbr.mp3",
                             "mpeg25-l3-cbr.mp3", "mpeg1-l2.mp3", "mpeg2-l2.mp3"}) {
        const std::string bytes = ReadFileBytes(TestDataFile(name));
        inputs.emplace_back(name, bytes);
        inputs.emplace_back(std::string(name) + " after 7 stray bytes", std::string(7, '\x55') + bytes);
        inputs.emplace_back(std::string(name) + " truncated", bytes.substr(0, bytes.size() - 100));
    }
    return inputs;
}

const std::pair<int32_t, int32_t> kComparisonWindows[] = {
    {0, 0}, {0, 1}, {0, 72}, {26, 27}, {100, 300}, {300, 100}, {0, 1000}, {500, 100000}, {0, 100000},
};

} // namespace

// The cut copies runs of kept frames in one go; frame by frame it must come out the same.
TEST(Cut, MatchesTheFrameByFrameCopy)
{
    for (const auto& [name, input] : ComparisonInputs()) {
        for (TCutMode mode : {cmCutHead, cmCutTail, cmCutBoth}) {
            for (const auto& [startMs, endMs] : kComparisonWindows) {
                SCOPED_TRACE(testing::Message() << name << " mode " << mode << " " << startMs << "-" << endMs);
                const TCutOutcome fast = WalkCut(mode, startMs, endMs, input);
                const TCutOutcome plain = CutFrameByFrame(mode, startMs, endMs, input);
                EXPECT_EQ(fast.error, plain.error);
                EXPECT_TRUE(fast.output == plain.output);
                if (plain.error.empty()) {
                    EXPECT_EQ(fast.result, plain.result);
                }
            }
        }
    }
}

namespace {

// The comparison inputs and some that the one-walk tail cut finds hard.
std::vector<std::pair<std::string, std::string>> FileComparisonInputs()
{
    const THeader cbr{0xFF, 0xFB, 0x90, 0x00};   // 26.12 ms in 417 bytes
    auto inputs = ComparisonInputs();
    // Across the read buffer several times.
    inputs.emplace_back("LongCbr", Id3Tag(5000) + Frames(cbr, 417, 2000));
    // The time per byte changes halfway: the total is foreseen short, then long.
    inputs.emplace_back("BitrateDropsHalfway", Frames(cbr, 417, 1000) + Frames(kHeader72ms, 72, 600));
    inputs.emplace_back("BitrateRisesHalfway", Frames(kHeader72ms, 72, 600) + Frames(cbr, 417, 1000));
    // Bytes without time at the end: the total is foreseen long.
    inputs.emplace_back("TrailingTagAndStrayBytes", Frames(cbr, 417, 1000) + Id3Tag(300000) + std::string(5000, '\x11'));
    // A short last frame is an error where the copy pass reaches it, and only there.
    inputs.emplace_back("LongWithShortLastFrame", Frames(cbr, 417, 1000) + AudioFrame(cbr, 417).substr(0, 300));
    // Across the read buffer, every few frames something that a plain frame step is not: another
    // bitrate, a padded frame, stray bytes, a Xing frame, a tag.
    std::string mixed;
    for (int i = 0; i < 450; ++i) {
        mixed += Frames(cbr, 417, 3) + AudioFrame({0xFF, 0xFB, 0x92, 0x00}, 418) + Frames({0xFF, 0xFB, 0xA0, 0x00}, 522, 2)
               + Frames(kHeader72ms, 72, 2);
        mixed += (i % 5 == 0 ? std::string(7, '\x55') : "") + (i % 7 == 0 ? XingFrame(cbr, 417) : "")
               + (i % 11 == 0 ? Id3Tag(0) : "");
    }
    inputs.emplace_back("MixedAcrossTheBuffer", mixed);
    return inputs;
}

std::vector<std::pair<int32_t, int32_t>> FileComparisonWindows()
{
    std::vector<std::pair<int32_t, int32_t>> windows(std::begin(kComparisonWindows), std::end(kComparisonWindows));
    windows.insert(windows.end(), {{0, 26}, {0, 5000}, {0, 20000}, {0, 26100}, {0, 43000}});
    return windows;
}

// Keeps the frames it is told of, less those cut back; leaves out frames as `leaveOut` says.
class TRecordingSink : public TFrameSink {
public:
    explicit TRecordingSink(bool leaveOut) : leaveOut_(leaveOut) {}

    bool Writes(const TCutFrame& frame, const uint8_t* head) const override
    {
        EXPECT_EQ(head[0], frame.Header[0]);
        return !leaveOut_ || frame.Offset % 3 != 0;
    }
    void Frame(const TCutFrame& frame) override { frames.push_back(frame); }
    void CutBack(int64_t count, int64_t bytes) override
    {
        ASSERT_LE(count, static_cast<int64_t>(frames.size()));
        frames.resize(static_cast<size_t>(count));
        int64_t sum = 0;
        for (const TCutFrame& frame : frames)
            sum += frame.Length;
        EXPECT_EQ(sum, bytes);
    }

    std::vector<TCutFrame> frames;

private:
    bool leaveOut_;
};

std::string BytesOf(const std::vector<TCutFrame>& frames, const std::string& input)
{
    std::string bytes;
    for (const TCutFrame& frame : frames)
        bytes += input.substr(static_cast<size_t>(frame.Offset), static_cast<size_t>(frame.Length));
    return bytes;
}

} // namespace

// From a file into a file, the tail cut walks the input once: it writes ahead of the total it
// foresees and cuts the output back, or copies the rest, once the total is known. However the
// guess falls, frame by frame must come out the same, and the input must end where that pass ends.
TEST(Cut, FileToFileMatchesTheFrameByFrameCopy)
{
    const auto inputs = FileComparisonInputs();
    const auto windows = FileComparisonWindows();
    TTempDir dir;
    for (const auto& [name, input] : inputs) {
        WriteFileBytes(dir.File("in.mp3"), input);
        for (TCutMode mode : {cmCutHead, cmCutTail, cmCutBoth}) {
            for (const auto& [startMs, endMs] : windows) {
                SCOPED_TRACE(testing::Message() << name << " mode " << mode << " " << startMs << "-" << endMs);
                TFileStream in(dir.File("in.mp3"), fmOpenRead | fmShareExclusive);
                const TCutOutcome file = WalkCut(mode, startMs, endMs, in, dir.File("out.mp3"));
                const TCutOutcome plain = CutFrameByFrame(mode, startMs, endMs, input);
                EXPECT_EQ(file.error, plain.error);
                EXPECT_TRUE(file.output == plain.output);
                if (plain.error.empty()) {
                    EXPECT_EQ(file.result, plain.result);
                    EXPECT_EQ(in.Position(), plain.result);
                }
            }
        }
    }
}

// Frames that only the whole header tells apart: the same bitrate index at another sample rate
// (another length), and whole-millisecond frames (MPEG-1 at 48 kHz: 24 ms; MPEG-2.5 at 8 kHz:
// 72 ms) with the tail's limit falling exactly on a frame start, which that frame does not pass.
TEST(Cut, FramesThatOnlyTheWholeHeaderTellsApart)
{
    const THeader at44k{0xFF, 0xFB, 0x90, 0x00};   // 128 kbit/s: 417 bytes, 26.12 ms
    const THeader at48k{0xFF, 0xFB, 0x94, 0x00};   // 128 kbit/s: 384 bytes, 24 ms
    struct {
        const char* name;
        std::string input;
        TCutMode mode;
        int32_t startMs;
        int32_t endMs;
    } const cases[] = {
        {"RateChangesAtOneBitrateIndexHead", Frames(at44k, 417, 1500) + Frames(at48k, 384, 1500), cmCutHead, 0, 1000},
        {"RateChangesAtOneBitrateIndexTail", Frames(at44k, 417, 1500) + Frames(at48k, 384, 1500), cmCutTail, 0, 1000},
        {"RateChangesAtOneBitrateIndexBoth", Frames(at44k, 417, 1500) + Frames(at48k, 384, 1500), cmCutBoth, 30000, 60000},
        // 24000 ms + 500 × 72 ms; the tail's limit 60000 − 7200 is the start of the 401st 72-ms frame.
        {"TailLimitOnAWholeMillisecondFrameStart", Frames(at48k, 384, 1000) + Frames(kHeader72ms, 72, 500), cmCutTail, 0, 7200},
        {"HeadLimitOnAWholeMillisecondFrameStart", Frames(at48k, 384, 1000) + Frames(kHeader72ms, 72, 500), cmCutHead, 0, 24072},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.File("in.mp3"), c.input);
        TFileStream in(dir.File("in.mp3"), fmOpenRead | fmShareExclusive);
        const int64_t result = CutMp3Stream(c.mode, c.startMs, c.endMs, in, dir.File("out.mp3"));
        const TCutOutcome plain = CutFrameByFrame(c.mode, c.startMs, c.endMs, c.input);
        EXPECT_EQ(result, plain.result);
        EXPECT_TRUE(ReadFileBytes(dir.File("out.mp3")) == plain.output);
        TMemoryStream memory(c.input);
        EXPECT_EQ(CutMp3Frames(c.mode, c.startMs, c.endMs, memory, nullptr).Position, plain.result);
    }
}

// What the sink is told and what the result says are the frames in the output, on every path:
// file to file (the tail cut writing ahead and cutting back) and from memory, with frames left out
// by the sink or not, and when a short frame ends the cut. One input file and one output file
// serve every case, emptied and rewound in between (as a fresh file is, to the cut): a create and
// an open per case cost more than the cut under wine.
TEST(Cut, SinkAndResultTellExactlyTheFramesWritten)
{
    TTempDir dir;
    TFileStream out(dir.File("out.mp3"), fmCreate);
    const auto cutInto = [&](auto&& cut) {
        out.SetSize(0);
        out.SetPosition(0);
        const std::string error = ErrorOf(cut);
        out.SetPosition(0);
        std::string output(static_cast<size_t>(out.Size()), '\0');
        out.ReadBuffer(output.data(), out.Size());
        return std::pair{error, output};
    };
    for (const auto& [name, input] : FileComparisonInputs()) {
        WriteFileBytes(dir.File("in.mp3"), input);
        TFileStream file(dir.File("in.mp3"), fmOpenRead | fmShareExclusive);
        for (TCutMode mode : {cmCutHead, cmCutTail, cmCutBoth}) {
            for (const auto& [startMs, endMs] : FileComparisonWindows()) {
                const TCutOutcome plain = CutFrameByFrame(mode, startMs, endMs, input);
                std::vector<TCutFrame> told;   // with a sink that leaves nothing out, from the file
                // From memory the sink takes the same copy pass as from a file, without the tail's write-ahead.
                for (const auto& [fromFile, leaveOut] : {std::pair{true, false}, {true, true}, {false, false}}) {
                    {
                        SCOPED_TRACE(testing::Message() << name << " mode " << mode << " " << startMs << "-" << endMs
                                                        << (fromFile ? " file" : " memory") << (leaveOut ? " leaving out" : ""));
                        TRecordingSink sink(leaveOut);
                        TCutResult result;
                        file.SetPosition(0);
                        TMemoryStream memory(input);
                        TStream& in = fromFile ? static_cast<TStream&>(file) : memory;
                        const auto [error, output] = cutInto([&] {
                            result = CutMp3Frames(mode, startMs, endMs, in, &out, &sink);
                            if (result.CutShort.At >= 0)
                                throw EReadError();   // as the frame-by-frame copy reports it
                        });
                        if (fromFile && !leaveOut)
                            told = sink.frames;
                        EXPECT_EQ(error, plain.error);
                        EXPECT_TRUE(output == BytesOf(sink.frames, input));
                        if (!leaveOut) {
                            EXPECT_TRUE(output == plain.output);
                        } else {
                            EXPECT_TRUE(std::none_of(sink.frames.begin(), sink.frames.end(),
                                                     [](const TCutFrame& frame) { return frame.Offset % 3 == 0; }));
                        }
                        if (!error.empty())
                            continue;
                        EXPECT_EQ(result.Position, plain.result);
                        EXPECT_EQ(result.Frames, static_cast<int64_t>(sink.frames.size()));
                        EXPECT_EQ(result.Bytes, static_cast<int64_t>(output.size()));
                        if (sink.frames.empty()) {
                            EXPECT_FALSE(result.First || result.Last);
                            EXPECT_NE(result.Empty, TEmptyReason::None);
                        } else {
                            ASSERT_TRUE(result.First && result.Last);
                            EXPECT_EQ(result.First->Offset, sink.frames.front().Offset);
                            EXPECT_EQ(result.Last->Offset, sink.frames.back().Offset);
                            EXPECT_EQ(result.Last->StartMs, sink.frames.back().StartMs);
                            EXPECT_EQ(result.Empty, TEmptyReason::None);
                        }
                    }
                }
                // Without a sink the copy pass takes plain frames many at a time: its result
                // still names the frames that a sink is told of.
                SCOPED_TRACE(testing::Message() << name << " mode " << mode << " " << startMs << "-" << endMs << " no sink");
                TCutResult result;
                file.SetPosition(0);
                const auto [error, output] = cutInto([&] {
                    result = CutMp3Frames(mode, startMs, endMs, file, &out);
                    if (result.CutShort.At >= 0)
                        throw EReadError();
                });
                EXPECT_EQ(error, plain.error);
                EXPECT_TRUE(output == plain.output);
                if (!error.empty())
                    continue;
                EXPECT_EQ(result.Frames, static_cast<int64_t>(told.size()));
                EXPECT_EQ(result.Bytes, static_cast<int64_t>(plain.output.size()));
                EXPECT_EQ(result.Last.has_value(), !told.empty());
                if (!told.empty() && result.First && result.Last) {
                    EXPECT_EQ(result.First->Offset, told.front().Offset);
                    EXPECT_EQ(result.Last->Offset, told.back().Offset);
                    EXPECT_EQ(result.Last->Length, told.back().Length);
                    EXPECT_EQ(result.Last->Header, told.back().Header);
                    EXPECT_EQ(result.Last->StartMs, told.back().StartMs);
                }
            }
        }
    }
}

// Why an output is empty: no audio frame at all, or none that starts inside the span.
TEST(Cut, ResultSaysWhyNothingWasWritten)
{
    struct {
        const char* name;
        std::string input;
        TCutMode mode;
        int32_t startMs, endMs;
        TEmptyReason empty;
    } const cases[] = {
        {"TagAndZeros", Id3Tag(100) + Zeros(500), cmCutHead, 0, 0, TEmptyReason::NoAudioFrame},
        {"OnlyTheWalksXingFrame", XingFrame(kHeader72ms, 72) + Zeros(8), cmCutBoth, 0, 10, TEmptyReason::NoAudioFrame},
        {"HeadBeyondTheEnd", kSample, cmCutHead, 0, 721, TEmptyReason::NoneInSpan},
        {"TailLongerThanTheFile", kSample, cmCutTail, 0, 720, TEmptyReason::NoneInSpan},
        {"BothBetweenFrames", kSample, cmCutBoth, 73, 143, TEmptyReason::NoneInSpan},
        {"BothKeepsOne", kSample, cmCutBoth, 72, 72, TEmptyReason::None},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.File("in.mp3"), c.input);
        TFileStream in(dir.File("in.mp3"), fmOpenRead | fmShareExclusive);
        TFileStream out(dir.File("out.mp3"), fmCreate);
        EXPECT_EQ(CutMp3Frames(c.mode, c.startMs, c.endMs, in, &out).Empty, c.empty);
        TMemoryStream memory(c.input);
        EXPECT_EQ(CutMp3Frames(c.mode, c.startMs, c.endMs, memory, nullptr).Empty, c.empty);   // told, not written
    }
}

// Into a file stream that holds bytes already, the cut appends at its end and cuts nothing
// of what was there.
TEST(Cut, IntoAFileStreamAppendsAfterWhatItHolds)
{
    TTempDir dir;
    const std::string input = NumberedFrames(0, 10) + Id3Tag(3000);   // the tag makes the total foreseen long
    WriteFileBytes(dir.File("in.mp3"), input);
    TFileStream in(dir.File("in.mp3"), fmOpenRead | fmShareExclusive);
    {
        TFileStream out(dir.File("out.mp3"), fmCreate);
        out.WriteBuffer("older", 5);
        EXPECT_EQ(CutMp3Frames(cmCutTail, 0, 144, in, &out).Position, 8 * 72);
        out.Commit();
    }
    EXPECT_EQ(ReadFileBytes(dir.File("out.mp3")), "older" + Kept({0, 1, 2, 3, 4, 5, 6, 7}));
}
