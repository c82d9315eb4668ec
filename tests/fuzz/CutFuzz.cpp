// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the whole cut, in every mode, against the plain frame-by-frame cut on the same
// bytes. Input: a control byte, the start and end time (32-bit, big-endian), a 16-bit place,
// with control bit 5 a filler byte, then the stream.
//   control bits 0-1: mode (3 is taken as cmCutHead)
//   control bit 2:    times narrowed to 16 bits, signed, so they fall among the frames
//   control bits 3-4: input kind: 0 memory, 1 file, 2 memory that cannot read one byte (the
//                     place, scaled to the length), 3 file resized after a first walk (the
//                     place, scaled to twice the length, is the new length)
//   control bit 5:    for the file kinds, the stream comes after 89 of the longest frames and
//                     16 × filler zero bytes, so that it lies across the end of a file
//                     stream's first buffer
//   control bit 6:    for the file kind, a file-size limit on the output (the place, scaled to the
//                     length): the cut fails with the write error where the plain cut's output
//                     would pass it, and only there, whatever it writes ahead of a tail limit; the
//                     earlier file under the output's name then stays
//   control bit 7:    cmCutBoth leaves out a frame that starts exactly at the end (a split's rule)
#include "FileSizeLimit.h"
#include "FuzzSupport.h"
#include "ReferenceCut.h"
#include "mp3/service/CutService.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

#ifdef NDEBUG
#error "the fuzz build needs assert: the table accessors check their index ranges with it"
#endif

namespace {

enum class TInputKind { Memory, File, BadByte, Resized };

struct TOutcome {
    std::vector<uint8_t> output;
    std::optional<std::string> error;
    int64_t result = -1;
    int64_t inputPosition = -1;
    std::vector<TWatchedStream::TCopy> copies;   // the plain cut's frame copies, the last one maybe failed
};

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

// The lowest free descriptor: it rises when a descriptor is left open.
int LowestFreeDescriptor()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

// The plain cut's copies that reached its output are whole audio frames of the walk, one after
// the next, and the output is their bytes back to back; only a last copy may have failed.
// Returns the output's length after each frame, from 0.
std::vector<int64_t> FrameEnds(const std::vector<uint8_t>& bytes, const std::vector<TFrameSpan>& steps,
                               const TOutcome& outcome, const std::string& detail)
{
    const auto size = static_cast<int64_t>(bytes.size());
    const auto outputSize = static_cast<int64_t>(outcome.output.size());
    std::vector<int64_t> ends{0};
    if (outcome.copies.empty()) {
        FUZZ_CHECK(outputSize == 0, detail);
        return ends;
    }
    auto step = std::lower_bound(steps.begin(), steps.end(), outcome.copies.front().from,
                                 [](const TFrameSpan& span, int64_t from) { return span.start < from; });
    for (const TWatchedStream::TCopy& copy : outcome.copies) {
        const int64_t at = ends.back();
        if (at == outputSize)
            break;   // a copy that failed
        FUZZ_CHECK(step != steps.end() && step->start == copy.from && step->frameLength == copy.count
                   && copy.from + copy.count <= size, detail + "\nnot the next whole frame: " + std::to_string(copy.from));
        FUZZ_CHECK(at + copy.count <= outputSize
                   && std::memcmp(outcome.output.data() + at, bytes.data() + copy.from, static_cast<size_t>(copy.count)) == 0,
                   detail);
        ends.push_back(at + copy.count);
        do
            ++step;
        while (step != steps.end() && step->frameLength == 0);
    }
    FUZZ_CHECK(ends.back() == outputSize && outcome.copies.size() <= ends.size(), detail);
    return ends;
}

std::string Describe(const TOutcome& outcome)
{
    return "error \"" + outcome.error.value_or("none") + "\", result " + std::to_string(outcome.result)
         + ", position " + std::to_string(outcome.inputPosition) + ", " + std::to_string(outcome.output.size()) + " bytes";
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
    const TEndRule end = control & 128 ? TEndRule::Exclusive : TEndRule::Inclusive;
    std::vector<uint8_t> written;
    if ((control & 32) && (kind == TInputKind::File || kind == TInputKind::Resized)) {
        static const std::vector<uint8_t> longestFrames = [] {
            std::vector<uint8_t> frames(89 * 2881, 0);   // MPEG-2.5 Layer II, 160 kbit/s, 8000 Hz, padded
            for (size_t at = 0; at < frames.size(); at += 2881)
                frames[at] = 0xFF, frames[at + 1] = 0xE5, frames[at + 2] = 0xEA;
            return frames;
        }();
        const size_t filler = 16 * size_t{reader.Byte()};
        written.reserve(longestFrames.size() + filler + size);
        written = longestFrames;
        written.resize(written.size() + filler);
    }
    const std::vector<uint8_t> stream = reader.Rest();
    written.insert(written.end(), stream.begin(), stream.end());
    const auto writtenSize = static_cast<int64_t>(written.size());
    const int64_t badByte = kind == TInputKind::BadByte ? place * (writtenSize + 1) >> 16 : -1;
    const int64_t outputLimit = kind == TInputKind::File && (control & 64) ? place * (writtenSize + 1) >> 16 : -1;

    // A resized file has been walked through once, then another program shortened it or
    // lengthened it with zeros: the cut sees the bytes as they are now, from where the walk ended.
    std::vector<uint8_t> resized;
    int64_t startPosition = 0;
    if (kind == TInputKind::Resized) {
        resized = written;
        resized.resize(static_cast<size_t>(place * 2 * writtenSize >> 16));
        TMemoryStream walk(written);
        GetMp3TotalTime(walk);
        startPosition = walk.Position();
    }
    const std::vector<uint8_t>& bytes = kind == TInputKind::Resized ? resized : written;

    // The plain cut, frame step by frame step, into memory.
    const auto plainCut = [&](int64_t unreadable) {
        TOutcome outcome;
        TMemoryStream inputBytes(bytes), outputBytes;
        TWatchedStream input(inputBytes), output(outputBytes);
        input.badByte = unreadable;
        input.SetPosition(startPosition);
        outcome.error = ErrorOf([&] { outcome.result = CutMp3StreamFrameByFrame(mode, startMs, endMs, input, output, end); });
        outcome.inputPosition = input.Position();
        outcome.output = outputBytes.Bytes();
        outcome.copies = output.copies;
        return outcome;
    };
    const TOutcome expected = plainCut(badByte);

    // The cut under test, into a file.
    const std::string outputPath = ScratchFolder() + "/out.mp3";
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    WriteWholeFile(outputPath, earlier);
    const int freeBefore = LowestFreeDescriptor();
    TOutcome actual;
    if (kind == TInputKind::File) {
        const std::string inputPath = ScratchFolder() + "/in.mp3";
        WriteWholeFile(inputPath, bytes);
        TFileStream input(inputPath, fmOpenRead | fmShareExclusive);
        const TFileSizeLimit limit(outputLimit);
        actual.error = ErrorOf([&] { actual.result = WalkCutToFile(mode, startMs, endMs, input, outputPath, end); });
        actual.inputPosition = input.Position();
    } else if (kind == TInputKind::Resized) {
        const std::string inputPath = ScratchFolder() + "/in.mp3";
        WriteWholeFile(inputPath, written);
        TFileStream input(inputPath, fmOpenRead | fmShareExclusive);
        GetMp3TotalTime(input);
        FUZZ_CHECK(input.Position() == startPosition);
        FUZZ_CHECK(::truncate(inputPath.c_str(), static_cast<off_t>(bytes.size())) == 0);
        actual.error = ErrorOf([&] { actual.result = WalkCutToFile(mode, startMs, endMs, input, outputPath, end); });
        actual.inputPosition = input.Position();
    } else {
        TMemoryStream inputBytes(bytes);
        TWatchedStream input(inputBytes);
        input.badByte = badByte;
        actual.error = ErrorOf([&] { actual.result = WalkCutToFile(mode, startMs, endMs, input, outputPath, end); });
        actual.inputPosition = input.Position();
    }
    FUZZ_CHECK(LowestFreeDescriptor() == freeBefore, "a descriptor was left open");
    actual.output = ReadWholeFile(outputPath);

    const std::string detail = "mode " + std::to_string(mode) + ", start " + std::to_string(startMs) + ", end "
                             + std::to_string(endMs) + (end == TEndRule::Exclusive ? " exclusive" : "") + ", bad byte " + std::to_string(badByte) + ", output limit " + std::to_string(outputLimit) + ", length " + std::to_string(writtenSize) + " then "
                             + std::to_string(bytes.size()) + "\nexpected "
                             + Describe(expected) + "\nactual   " + Describe(actual);

    // The plain cut totals the input in every mode, the cut in cmCutTail alone: in the others
    // a bad byte that the copy pass never reaches fails only the plain cut, and the cut ends as
    // it does without the bad byte.
    if (kind == TInputKind::BadByte && mode != cmCutTail && expected.error && !actual.error) {
        const TOutcome clean = plainCut(-1);
        FUZZ_CHECK(!clean.error && actual.result == clean.result && actual.inputPosition == clean.inputPosition
                   && actual.output == clean.output, detail + "\nwithout the bad byte " + Describe(clean));
        return 0;
    }

    const std::vector<TFrameSpan> steps = WalkSteps(bytes);
    const std::vector<int64_t> expectedEnds = FrameEnds(bytes, steps, expected, detail);

    // A full output: the write error, and the earlier file stays under the name.
    if (outputLimit >= 0 && static_cast<int64_t>(expected.output.size()) > outputLimit) {
        FUZZ_CHECK(actual.error == "Cannot write file \"" + outputPath + "\". File too large" && actual.output == earlier,
                   detail + "\nnot the write error with the earlier file kept");
        return 0;
    }

    // Same error, or none; same result and end position when it ends normally.
    FUZZ_CHECK(actual.error == expected.error, detail);
    if (!actual.error) {
        FUZZ_CHECK(actual.result == expected.result, detail);
        FUZZ_CHECK(actual.inputPosition == expected.inputPosition, detail);
    }

    // The output: never more than the input holds, a run of whole input frames in input order,
    // byte for byte what the plain cut writes.
    FUZZ_CHECK(actual.output.size() <= bytes.size(), detail);
    if (kind != TInputKind::BadByte || !actual.error) {
        FUZZ_CHECK(actual.output == expected.output, detail);
        return 0;
    }

    // A device error: what stays written is the start of what the cut writes without it. The
    // cut totals the input in cmCutTail alone, so it may get further than the plain cut. It may
    // stop short of it only where the bad byte lies in the body of the frame that the plain cut
    // failed to copy: the cut copies runs of frames in one go.
    const TOutcome clean = plainCut(-1);
    const std::vector<int64_t> cleanEnds = FrameEnds(bytes, steps, clean, detail);
    FUZZ_CHECK(actual.output.size() <= clean.output.size()
               && std::equal(actual.output.begin(), actual.output.end(), clean.output.begin())
               && std::binary_search(cleanEnds.begin(), cleanEnds.end(), static_cast<int64_t>(actual.output.size())),
               detail + "\nnot the start of the cut without the bad byte, up to a frame's end");
    if (actual.output.size() < expected.output.size()) {
        FUZZ_CHECK(expected.copies.size() == expectedEnds.size(), detail);   // the last copy failed
        const TWatchedStream::TCopy failed = expected.copies.back();
        const int64_t at = badByte - failed.from;
        FUZZ_CHECK(at >= 4 && at < failed.count && !(at >= 36 && at < 40),
                   detail + "\nframes written before the error were lost");
    }
    return 0;
}
