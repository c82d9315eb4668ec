// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the cut with a fresh VBR header frame and kept tags, against the plain cut on
// the same bytes. Input: a control byte, the start and end time (32-bit, big-endian), a 16-bit
// place, with control bit 5 a count byte, then the stream.
//   control bits 0-1: mode (3 is taken as cmCutHead)
//   control bit 2:    times narrowed to 16 bits, signed, so they fall among the frames
//   control bits 3-4: input kind: 0 memory, 1 file, 2 memory that cannot read one byte (the
//                     place, scaled to the length), 3 file into an output with a size limit
//                     (the place, scaled to the length of the output without the limit)
//   control bit 5:    the stream comes after count Layer III frames of 1441 bytes, the first of
//                     them a Xing header frame, so that it lies past a file stream's first buffer
//                     and the filter's first large write
//   control bit 6:    a fresh header frame
//   control bit 7:    the tags kept
#include "FileSizeLimit.h"
#include "FuzzSupport.h"
#include "mp3/extras/CutExtras.h"
#include "mp3/extras/Id3v2Tag.h"
#include "mp3/extras/Mp3Tags.h"
#include "mp3/service/CutService.h"
#include "mp3/extras/VbrHeader.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

#ifdef NDEBUG
#error "the fuzz build needs assert: the table accessors check their index ranges with it"
#endif

namespace {

enum class TInputKind { Memory, File, BadByte, Limited };

struct TRun {
    std::vector<uint8_t> output;
    std::optional<std::string> error;
    int64_t result = -1;
    TEmptyReason empty = TEmptyReason::None;
};

// The lowest free descriptor: it rises when a descriptor is left open.
int LowestFreeDescriptor()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

template <typename Cut>
std::optional<std::string> ErrorOf(Cut&& cut)
{
    try {
        cut();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

struct TFrame {
    int64_t start = 0;
    int32_t length = 0;
};

// The plain cut's output is whole decodable frames back to back.
std::vector<TFrame> SplitFrames(const std::vector<uint8_t>& output, const std::string& detail)
{
    std::vector<TFrame> frames;
    const auto size = static_cast<int64_t>(output.size());
    for (int64_t at = 0; at < size;) {
        TMp3FrameInfo info;
        FUZZ_CHECK(at + 4 <= size && output[at] == 0xFF && DecodeFrameHeader(output.data() + at, info)
                   && at + info.FrameLength <= size, detail + "\nplain output not whole frames at " + std::to_string(at));
        frames.push_back({at, info.FrameLength});
        at += info.FrameLength;
    }
    return frames;
}

bool StartsWith(const std::vector<uint8_t>& bytes, size_t at, const std::vector<uint8_t>& part)
{
    return at + part.size() <= bytes.size() && std::equal(part.begin(), part.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
}

bool IsPrefix(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole)
{
    return StartsWith(whole, 0, part);
}

// The fresh header frame in front of the kept frames: a silent Layer III frame of the first
// kept frame's version, sample rate and channel mode, no CRC, at the first kept frame's bitrate
// when that frame holds the Xing data and the LAME tag, else the smallest bitrate that does,
// describing exactly the frames and bytes that follow it.
void CheckHeaderFrame(const std::vector<uint8_t>& header, const std::vector<uint8_t>& plain,
                      const std::vector<TFrame>& kept, const std::string& detail)
{
    const uint8_t* first = plain.data() + kept.front().start;
    TMp3FrameInfo info;
    const auto length = static_cast<int32_t>(header.size());
    FUZZ_CHECK(length >= 4 && header[0] == 0xFF && DecodeFrameHeader(header.data(), info) && info.Layer == 3
               && info.FrameLength == length, detail + "\nheader frame does not decode to its length");
    FUZZ_CHECK(((header[1] >> 3) & 3) == ((first[1] >> 3) & 3) && (header[1] & 1) == (first[1] & 1)
               && ((header[2] >> 2) & 3) == ((first[2] >> 2) & 3) && (header[2] & 3) == 0
               && (header[3] >> 6) == (first[3] >> 6), detail + "\nheader frame fields not the first frame's");
    const int32_t wordAt = SideInfoEnd(header.data());
    constexpr int32_t kData = 116 + 4 + kLameTagLength;   // Xing fields, quality, LAME tag
    FUZZ_CHECK(wordAt + kData <= length, detail);
    const uint8_t atFirstRate[4] = {header[0], header[1], static_cast<uint8_t>((first[2] & 0xF0) | (header[2] & 0x0F)),
                                    header[3]};
    TMp3FrameInfo firstRateInfo;
    const bool firstRateHolds = DecodeFrameHeader(atFirstRate, firstRateInfo) && firstRateInfo.FrameLength >= wordAt + kData;
    uint8_t smaller[4] = {header[0], header[1], static_cast<uint8_t>(header[2] - 0x10), header[3]};
    TMp3FrameInfo smallerInfo;
    FUZZ_CHECK(firstRateHolds ? (header[2] >> 4) == (first[2] >> 4)
                              : (header[2] >> 4) == 1 || !DecodeFrameHeader(smaller, smallerInfo)
                                    || smallerInfo.FrameLength < wordAt + kData,
               detail + "\nthe header frame is neither at the audio's bitrate nor at the smallest that holds it");
    FUZZ_CHECK(std::all_of(header.begin() + (HasCrc(header[1]) ? 6 : 4), header.begin() + wordAt, [](uint8_t b) { return b == 0; })
               && std::all_of(header.begin() + wordAt + kData, header.end(), [](uint8_t b) { return b == 0; }),
               detail + "\nheader frame not silent");
    // The LAME tag: its word, 12-bit delay and padding, music length, tag CRC.
    const std::optional<TLameTag> lame = ReadLameTag(header.data(), length);
    const size_t crcAt = static_cast<size_t>(wordAt + kData - 2);
    FUZZ_CHECK(lame && lame->Delay <= kLameFieldLimit && lame->Padding <= kLameFieldLimit
               && LameCrc16(header.data(), crcAt) == (header[crcAt] << 8 | header[crcAt + 1]),
               detail + "\nno LAME tag, or one with a wrong CRC");
    FUZZ_CHECK(IsVbrFrame(header.data(), length), detail + "\na later cut would keep the header frame as audio");

    bool oneBitRate = (header[2] >> 4) == (first[2] >> 4);   // the header frame counts too
    int64_t bytes = length;
    std::vector<int64_t> offsets;   // of each kept frame in the output, from the header frame's start
    for (const TFrame& frame : kept) {
        offsets.push_back(bytes);
        bytes += frame.length;
        oneBitRate = oneBitRate && (plain[frame.start + 2] >> 4) == (first[2] >> 4);
    }
    const TXingFields xing = ReadXingFields(header.data(), length, wordAt);
    const uint32_t musicLength = uint32_t{header[crcAt - 6]} << 24 | uint32_t{header[crcAt - 5]} << 16
                               | uint32_t{header[crcAt - 4]} << 8 | header[crcAt - 3];
    FUZZ_CHECK(xing.word == (oneBitRate ? "Info" : "Xing") && xing.flags == 15 && xing.frames == kept.size()
               && xing.bytes == bytes && musicLength == bytes, detail + "\nheader frame says " + xing.word + " " + std::to_string(xing.frames)
               + " frames, " + std::to_string(xing.bytes) + " bytes");
    // Entry p: where p percent of the frames have gone by, in 256ths of the bytes; within one 256th.
    for (size_t p = 0; p < 100; ++p) {
        const int64_t at = offsets[p * kept.size() / 100];
        const int64_t entry = xing.toc[p];
        FUZZ_CHECK((p == 0 || xing.toc[p - 1] <= entry) && std::abs(entry * bytes - at * 256) <= bytes,
                   detail + "\nseek table entry " + std::to_string(p) + " is " + std::to_string(entry));
    }
}

std::string Describe(const TRun& run)
{
    return "error \"" + run.error.value_or("none") + "\", result " + std::to_string(run.result) + ", "
         + std::to_string(run.output.size()) + " bytes";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzReader reader(data, size);
    const TCutSettings settings = ReadCutSettings(reader);
    const uint8_t control = settings.Control;
    const TCutMode mode = settings.Mode;
    const int32_t startMs = settings.StartMs;
    const int32_t endMs = settings.EndMs;
    const int64_t place = settings.Place;
    const auto kind = static_cast<TInputKind>((control >> 3) & 3);
    TCutExtras extras;
    extras.FixHeader = (control & 64) != 0;
    extras.KeepTags = (control & 128) != 0;
    std::vector<uint8_t> bytes;
    if (control & 32) {
        constexpr size_t kLength = 1441;   // MPEG-2.5 Layer III, 160 kbit/s, 8000 Hz, mono, padded
        const size_t count = reader.Byte();
        bytes.assign(count * kLength, 0);
        for (size_t at = 0; at < bytes.size(); at += kLength)
            bytes[at] = 0xFF, bytes[at + 1] = 0xE3, bytes[at + 2] = 0xEA, bytes[at + 3] = 0xC0;
        if (count > 0)
            std::memcpy(bytes.data() + 13, "Xing", 4);
    }
    const std::vector<uint8_t> stream = reader.Rest();
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    const auto inputSize = static_cast<int64_t>(bytes.size());
    const int64_t badByte = kind == TInputKind::BadByte ? place * (inputSize + 1) >> 16 : -1;

    const std::string inputPath = ScratchFolder() + "/in.mp3";
    const bool fromFile = kind == TInputKind::File || kind == TInputKind::Limited;
    if (fromFile)
        WriteWholeFile(inputPath, bytes);
    // One cut on a fresh input stream; the output read back whatever happened.
    const auto run = [&](const std::string& name, auto&& cut) {
        TRun outcome;
        const std::string outputPath = ScratchFolder() + "/" + name;
        const int freeBefore = LowestFreeDescriptor();
        if (fromFile) {
            TFileStream input(inputPath, fmOpenRead | fmShareExclusive);
            outcome.error = ErrorOf([&] { outcome.result = cut(input, outputPath); });
        } else {
            TMemoryStream inputBytes(bytes);
            TWatchedStream input(inputBytes);
            input.badByte = badByte;
            outcome.error = ErrorOf([&] { outcome.result = cut(input, outputPath); });
        }
        FUZZ_CHECK(LowestFreeDescriptor() == freeBefore, "a descriptor was left open");
        if (access(outputPath.c_str(), F_OK) == 0)
            outcome.output = ReadWholeFile(outputPath);
        return outcome;
    };
    TEmptyReason empty = TEmptyReason::None;
    const auto withExtras = [&](TStream& input, const std::string& outputPath) {
        TFileStream output(outputPath, fmCreate);
        TCutResult result;
        try {
            result = CutMp3FramesWithExtras(mode, startMs, endMs, input, output, extras);
        } catch (const EReadError&) {
            output.Commit();   // as the plain cut keeps what it wrote before a short input
            throw;
        }
        output.Commit();
        if (result.CutShort.At >= 0)
            throw EReadError();   // the frames before it kept, as the plain cut keeps them
        empty = result.Empty;
        return result.Frames;
    };

    // The frame walk over the audio alone: every cut ends it where the trailing tags begin.
    // A cut that fails before it makes its output leaves none: no earlier run's output read as its.
    std::remove((ScratchFolder() + "/plain.mp3").c_str());
    std::remove((ScratchFolder() + "/out.mp3").c_str());
    const TRun plain = run("plain.mp3", [&](TStream& input, const std::string& outputPath) {
        TAudioPart audio(input, TrailingTagsStart(input, LeadingId3v2TagLength(input)));
        audio.Stream().SetPosition(0);
        return WalkCutToFile(mode, startMs, endMs, audio.Stream(), outputPath);
    });
    const TRun actual = run("out.mp3", withExtras);

    std::string detail = "mode " + std::to_string(mode) + ", start " + std::to_string(startMs) + ", end "
                       + std::to_string(endMs) + ", fix header " + std::to_string(extras.FixHeader) + ", keep tags "
                       + std::to_string(extras.KeepTags) + ", bad byte " + std::to_string(badByte) + ", length "
                       + std::to_string(inputSize) + "\nplain  " + Describe(plain) + "\nextras " + Describe(actual);

    // What the cut writes: [ID3v2 tag][header frame][the plain cut's frames, VBR header frames
    // left out with a fresh header][ID3v1 tag]. The plain cut's error, and the tags only when asked.
    const std::vector<TFrame> frames = SplitFrames(plain.output, detail);
    std::vector<TFrame> kept;
    std::vector<uint8_t> body;
    for (const TFrame& frame : frames) {
        if (extras.FixHeader && IsVbrFrame(plain.output.data() + frame.start, frame.length))
            continue;
        kept.push_back(frame);
        body.insert(body.end(), plain.output.begin() + frame.start, plain.output.begin() + frame.start + frame.length);
    }
    const int64_t v2Length = extras.KeepTags ? Id3v2TagLengthOf(bytes) : 0;
    std::vector<uint8_t> v2(bytes.begin(), bytes.begin() + v2Length);
    // The trailing tags (ID3v1, APE, Lyrics3v2): no audio, and with KeepTags copied after it.
    TMemoryStream whole(bytes);
    const int64_t trailingAt = TrailingTagsStart(whole, Id3v2TagLengthOf(bytes));
    const std::vector<uint8_t> trailing = extras.KeepTags && trailingAt >= 0
                                              ? std::vector<uint8_t>(bytes.begin() + trailingAt, bytes.end())
                                              : std::vector<uint8_t>{};

    // The tags are read where the cut never reads: an unreadable byte there fails the cut there.
    if (extras.KeepTags && badByte >= 0 && badByte < std::max<int64_t>(10, v2Length)) {
        FUZZ_CHECK(actual.error == std::optional<std::string>("Stream read error") && actual.output.size() < v2.size() + 1
                   && IsPrefix(actual.output, v2), detail + "\nunreadable leading tag");
        return 0;
    }
    // A tag whose TLEN, chapters, synced lyrics or iTunSMPB the cut sets anew (their values are
    // the tag tests' to check) keeps its version and takes the room the cut reserved for it.
    TMemoryStream tagBytes(bytes);
    const TId3v2Tag tag = extras.KeepTags ? TId3v2Tag::Read(tagBytes) : TId3v2Tag();
    if (tag.Rewritten()) {
        const int64_t reserved = tag.ReservedLength();
        FUZZ_CHECK(static_cast<int64_t>(actual.output.size()) >= reserved && reserved >= v2Length
                   && std::equal(v2.begin(), v2.begin() + 4, actual.output.begin())
                   && Id3v2TagLengthOf(actual.output) == reserved,
                   detail + "\nno rewritten leading tag of " + std::to_string(reserved) + " bytes");
        v2.assign(actual.output.begin(), actual.output.begin() + reserved);
    }
    FUZZ_CHECK(StartsWith(actual.output, 0, v2), detail + "\nno leading tag");
    // An unreadable byte loses the run of kept frames that is pending when it is met, and the
    // header frames that a fresh one replaces break the runs elsewhere: which frames stay then
    // differs from the plain cut's. A header frame left out is looked at, not read: an unreadable
    // byte past its first 40 bytes fails the plain cut only.
    if (extras.FixHeader && badByte >= 0 && plain.error) {
        bool inDroppedFrame = false;
        for (const TFrameSpan& step : WalkSteps(bytes)) {
            if (step.frameLength > 0 && badByte >= step.start + 40 && badByte < step.end)
                inDroppedFrame = IsVbrFrame(bytes.data() + step.start, step.frameLength);
        }
        FUZZ_CHECK(actual.error || inDroppedFrame, detail + "\nthe plain cut's read error is missing");
        return 0;
    }
    size_t at = v2.size();
    const bool headerWanted = extras.FixHeader && !kept.empty()
                           && ((plain.output[kept.front().start + 1] >> 1) & 3) == 0x1;
    if (headerWanted) {
        TMp3FrameInfo info;
        FUZZ_CHECK(at + 4 <= actual.output.size() && DecodeFrameHeader(actual.output.data() + at, info)
                   && at + info.FrameLength <= actual.output.size(), detail + "\nno header frame");
        const std::vector<uint8_t> header(actual.output.begin() + static_cast<ptrdiff_t>(at),
                                          actual.output.begin() + static_cast<ptrdiff_t>(at) + info.FrameLength);
        CheckHeaderFrame(header, plain.output, kept, detail);
        at += header.size();
    }
    FUZZ_CHECK(StartsWith(actual.output, at, body), detail + "\nnot the plain cut's frames");
    at += body.size();
    const std::vector<uint8_t> tail(actual.output.begin() + static_cast<ptrdiff_t>(at), actual.output.end());

    // Both cuts look for the trailing tags before the walk; only KeepTags reads them whole.
    if (!plain.error && extras.KeepTags && trailingAt >= 0 && badByte >= trailingAt && badByte < inputSize) {
        FUZZ_CHECK(actual.error == std::optional<std::string>("Stream read error") && tail.size() < trailing.size() + 1
                   && IsPrefix(tail, trailing), detail + "\nunreadable trailing tag");
        return 0;
    }
    FUZZ_CHECK(actual.error == plain.error, detail);
    FUZZ_CHECK(tail == (plain.error ? std::vector<uint8_t>{} : trailing), detail + "\nnot the trailing tags");
    if (!actual.error)
        FUZZ_CHECK(actual.result == static_cast<int64_t>(kept.size()), detail);

    // Why an output holds no frame: the walk met no audio frame at all, or none in the span; it
    // walks the audio, up to the trailing tags.
    if (!actual.error) {
        const std::vector<uint8_t> audioBytes(bytes.begin(), trailingAt >= 0 ? bytes.begin() + trailingAt : bytes.end());
        bool audio = false;
        for (const TFrameSpan& step : WalkSteps(audioBytes))
            audio = audio || step.frameLength > 0;
        const bool spanStopsAtOnce = mode == cmCutBoth && endMs < 0 && static_cast<int64_t>(audioBytes.size()) > 4;
        const TEmptyReason expected = !kept.empty()             ? TEmptyReason::None
                                    : audio || spanStopsAtOnce ? TEmptyReason::NoneInSpan
                                                               : TEmptyReason::NoAudioFrame;
        FUZZ_CHECK(empty == expected, detail + "\nwrong reason for the output's frames");
    }

    // A full output: the write error, and the earlier file under the output's name stays.
    if (kind == TInputKind::Limited) {
        const int64_t limit = place * (static_cast<int64_t>(actual.output.size()) + 1) >> 16;
        const std::string limitedPath = ScratchFolder() + "/limited.mp3";
        const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
        WriteWholeFile(limitedPath, earlier);
        const TRun limited = run("limited.mp3", [&](TStream& input, const std::string& outputPath) {
            const TFileSizeLimit sizeLimit(limit);
            return withExtras(input, outputPath);
        });
        detail += "\nlimit " + std::to_string(limit) + ": " + Describe(limited);
        if (static_cast<int64_t>(actual.output.size()) > limit) {
            FUZZ_CHECK(limited.error == "Cannot write file \"" + limitedPath + "\". File too large"
                       && limited.output == earlier,
                       detail + "\nnot the write error with the earlier file kept");
        } else {
            FUZZ_CHECK(limited.error == actual.error && limited.output == actual.output, detail);
        }
    }
    return 0;
}
