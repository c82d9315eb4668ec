// Fuzz target: the whole cut, in every mode, against the plain frame-by-frame cut on the same
// bytes. Input: a control byte, the start and end time (32-bit, big-endian), a 16-bit place for
// a bad byte, then the stream.
//   control bits 0-1: mode (3 is taken as cmCutHead)
//   control bit 2:    times narrowed to 16 bits, signed, so they fall among the frames
//   control bits 3-4: input kind: 0 memory, 1 file, 2 memory that cannot read the bad byte,
//                     3 file resized after a first walk (the 16-bit place, modulo twice the
//                     length plus one, is the new length)
#include "FuzzSupport.h"
#include "ReferenceCut.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <optional>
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

std::string Describe(const TOutcome& outcome)
{
    return "error \"" + outcome.error.value_or("none") + "\", result " + std::to_string(outcome.result)
         + ", position " + std::to_string(outcome.inputPosition) + ", " + std::to_string(outcome.output.size()) + " bytes";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzReader reader(data, size);
    const uint8_t control = reader.Byte();
    const auto mode = static_cast<TCutMode>((control & 3) % 3);
    int32_t startMs = reader.Int32();
    int32_t endMs = reader.Int32();
    if (control & 4) {
        startMs = static_cast<int16_t>(startMs & 0xFFFF);
        endMs = static_cast<int16_t>(endMs & 0xFFFF);
    }
    const auto kind = static_cast<TInputKind>((control >> 3) & 3);
    const int64_t place = (int64_t{reader.Byte()} << 8) | reader.Byte();
    const std::vector<uint8_t> written = reader.Rest();
    const auto writtenSize = static_cast<int64_t>(written.size());
    const int64_t badByte = kind == TInputKind::BadByte ? place % (writtenSize + 1) : -1;

    // A resized file has been walked through once, then another program shortened it or
    // lengthened it with zeros: the cut sees the bytes as they are now, from where the walk ended.
    std::vector<uint8_t> bytes = written;
    int64_t startPosition = 0;
    if (kind == TInputKind::Resized) {
        bytes.resize(static_cast<size_t>(place % (2 * writtenSize + 1)));
        TMemoryStream walk(written);
        GetMp3TotalTime(walk);
        startPosition = walk.Position();
    }

    // The plain cut, frame step by frame step, into memory.
    const auto plainCut = [&](int64_t unreadable) {
        TOutcome outcome;
        TMemoryStream inputBytes(bytes), outputBytes;
        TWatchedStream input(inputBytes), output(outputBytes);
        input.badByte = unreadable;
        input.SetPosition(startPosition);
        outcome.error = ErrorOf([&] { outcome.result = CutMp3StreamFrameByFrame(mode, startMs, endMs, input, output); });
        outcome.inputPosition = input.Position();
        outcome.output = outputBytes.Bytes();
        outcome.copies = output.copies;
        return outcome;
    };
    const TOutcome expected = plainCut(badByte);

    // The cut under test, into a file.
    const std::string outputPath = ScratchFolder() + "/out.mp3";
    const int freeBefore = LowestFreeDescriptor();
    TOutcome actual;
    if (kind == TInputKind::File) {
        const std::string inputPath = ScratchFolder() + "/in.mp3";
        WriteWholeFile(inputPath, bytes);
        TFileStream input(inputPath, fmOpenRead | fmShareExclusive);
        actual.error = ErrorOf([&] { actual.result = CutMp3Stream(mode, startMs, endMs, input, outputPath); });
        actual.inputPosition = input.Position();
    } else if (kind == TInputKind::Resized) {
        const std::string inputPath = ScratchFolder() + "/in.mp3";
        WriteWholeFile(inputPath, written);
        TFileStream input(inputPath, fmOpenRead | fmShareExclusive);
        GetMp3TotalTime(input);
        FUZZ_CHECK(input.Position() == startPosition);
        FUZZ_CHECK(::truncate(inputPath.c_str(), static_cast<off_t>(bytes.size())) == 0);
        actual.error = ErrorOf([&] { actual.result = CutMp3Stream(mode, startMs, endMs, input, outputPath); });
        actual.inputPosition = input.Position();
    } else {
        TMemoryStream inputBytes(bytes);
        TWatchedStream input(inputBytes);
        input.badByte = badByte;
        actual.error = ErrorOf([&] { actual.result = CutMp3Stream(mode, startMs, endMs, input, outputPath); });
        actual.inputPosition = input.Position();
    }
    FUZZ_CHECK(LowestFreeDescriptor() == freeBefore, "a descriptor was left open");
    actual.output = ReadWholeFile(outputPath);

    const std::string detail = "mode " + std::to_string(mode) + ", start " + std::to_string(startMs) + ", end "
                             + std::to_string(endMs) + ", bad byte " + std::to_string(badByte) + ", length " + std::to_string(writtenSize) + " then "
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

    // Same error, or none; same result and end position when it ends normally.
    FUZZ_CHECK(actual.error == expected.error, detail);
    if (!actual.error) {
        FUZZ_CHECK(actual.result == expected.result, detail);
        FUZZ_CHECK(actual.inputPosition == expected.inputPosition, detail);
    }

    // The output: never more than the input holds, a run of whole input frames in input order,
    // byte for byte what the plain cut writes.
    FUZZ_CHECK(actual.output.size() <= bytes.size(), detail);
    const std::vector<TFrameSpan> steps = WalkSteps(bytes);
    const auto actualFrames = FramesOfOutput(bytes, steps, actual.output);
    const auto expectedFrames = FramesOfOutput(bytes, steps, expected.output);
    FUZZ_CHECK(actualFrames && expectedFrames, detail);
    if (kind != TInputKind::BadByte || !actual.error) {
        FUZZ_CHECK(actual.output == expected.output, detail);
        return 0;
    }

    // A device error: what stays written is the start of what the cut writes without it. The
    // cut totals the input in cmCutTail alone, so it may get further than the plain cut. It may
    // stop short of it only where the bad byte lies in the body of the frame that the plain cut
    // failed to copy: the cut copies runs of frames in one go.
    const TOutcome clean = plainCut(-1);
    FUZZ_CHECK(actual.output.size() <= clean.output.size()
               && std::equal(actual.output.begin(), actual.output.end(), clean.output.begin()), detail);
    if (actual.output.size() < expected.output.size()) {
        FUZZ_CHECK(!expected.copies.empty(), detail);
        const TWatchedStream::TCopy failed = expected.copies.back();
        int64_t before = 0;
        for (size_t k = 0; k + 1 < expected.copies.size(); ++k)
            before += expected.copies[k].count;
        const int64_t at = badByte - failed.from;
        FUZZ_CHECK(before == static_cast<int64_t>(expected.output.size()) && at >= 4 && at < failed.count
                   && !(at >= 36 && at < 40), detail + "\nframes written before the error were lost");
    }
    return 0;
}
