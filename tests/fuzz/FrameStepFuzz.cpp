// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the measuring and the copying step side by side over arbitrary bytes, one step
// at a time from position 0 up to the walk bound. Input: one byte that seeds the mode and copy
// flag of each copying step, then the stream.
#include "FuzzSupport.h"

#include <cstring>

#ifdef NDEBUG
#error "the fuzz build needs assert: the table accessors check their index ranges with it"
#endif

namespace {

struct TStepPolicy {
    TCutMode mode;
    bool copy;
};

TStepPolicy PolicyOf(uint32_t& state)
{
    state ^= state << 13;   // xorshift32
    state ^= state >> 17;
    state ^= state << 5;
    return {static_cast<TCutMode>(state % 3), ((state >> 8) & 1) != 0};
}

bool IsId3(const uint8_t* b) { return b[0] == 'I' && b[1] == 'D' && b[2] == '3'; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzReader reader(data, size);
    uint32_t state = 0x9E3779B9u ^ reader.Byte();
    const std::vector<uint8_t> bytes = reader.Rest();
    const auto inputSize = static_cast<int64_t>(bytes.size());

    TMemoryStream measuredBytes(bytes), copiedBytes(bytes), outputBytes;
    TWatchedStream measured(measuredBytes), copied(copiedBytes), output(outputBytes);
    double sum = 0.0;

    while (measured.Position() < measured.Size() - 4) {
        const int64_t start = measured.Position();
        FUZZ_CHECK(copied.Position() == start, "the flavours took different steps");
        const uint8_t* header = bytes.data() + start;   // at least five bytes remain

        measured.floor = start;
        int32_t length = -1;
        double duration = -1.0;
        const int64_t end = ReadMp3Frame(measured, length, duration);
        sum += duration;

        // Every step moves forward, and the result is where it left the stream.
        FUZZ_CHECK(end > start, "step at " + std::to_string(start) + " ended at " + std::to_string(end));
        FUZZ_CHECK(end == measured.Position());
        TMp3FrameInfo info;
        const bool decoded = header[0] == 0xFF && DecodeFrameHeader(header, info);
        if (length > 0) {
            // An audio frame: its header decodes, and the step moved over exactly its bytes.
            FUZZ_CHECK(decoded && length == info.FrameLength && duration == info.Duration);
            FUZZ_CHECK(length >= 24 && length <= 2881, "frame length " + std::to_string(length));
            FUZZ_CHECK(duration > 0.0);
            FUZZ_CHECK(end == start + length);
        } else {
            FUZZ_CHECK(length == 0 && duration == 0.0);
            if (IsId3(header)) {
                FUZZ_CHECK(end >= start + 10);
            } else if (decoded) {
                FUZZ_CHECK(start + 40 <= inputSize && std::memcmp(header + 36, "Xing", 4) == 0);
                FUZZ_CHECK(end == start + info.FrameLength);
            } else {
                FUZZ_CHECK(end == start + 4);
            }
        }

        // The copying step meets the same step and copies exactly the frame it says it took.
        const TStepPolicy policy = PolicyOf(state);
        const bool copies = length > 0 && (policy.copy || policy.mode == cmCutTail);
        const bool runsPastTheEnd = start + length > inputSize;
        const int64_t outputBefore = outputBytes.Size();
        const size_t copiesBefore = output.copies.size();
        copied.floor = start;
        int32_t copyLength = -1;
        double copyDuration = -1.0;
        try {
            const int64_t copyEnd = CopyMp3Frame(copied, output, policy.mode, policy.copy, copyLength, copyDuration);
            FUZZ_CHECK(!(copies && runsPastTheEnd), "a frame running past the end was copied");
            FUZZ_CHECK(copyEnd == end && copied.Position() == end && copyLength == length && copyDuration == duration);
        } catch (const EReadError& error) {
            FUZZ_CHECK(copies && runsPastTheEnd, "read error at " + std::to_string(start));
            FUZZ_CHECK(std::strcmp(error.what(), "Stream read error") == 0);
            FUZZ_CHECK(outputBytes.Size() == outputBefore, "part of a frame was written");
            FUZZ_CHECK(copyLength == -1 && copyDuration == -1.0, "out values set on the error path");
            break;   // the frame runs past the end: nothing after it
        }
        const int64_t written = outputBytes.Size() - outputBefore;
        FUZZ_CHECK(written == (copies ? length : 0), "wrote " + std::to_string(written) + " of " + std::to_string(length));
        FUZZ_CHECK(output.copies.size() - copiesBefore == (copies ? 1u : 0u));
        if (copies)
            FUZZ_CHECK(output.copies.back().from == start && output.copies.back().count == length);
        if (copies)
            FUZZ_CHECK(std::memcmp(outputBytes.Bytes().data() + outputBefore, header, static_cast<size_t>(length)) == 0);
    }

    // The total is the truncated sum of the steps' durations, taken by the same walk.
    TMemoryStream totalBytes(bytes);
    TWatchedStream total(totalBytes);
    FUZZ_CHECK(GetMp3TotalTime(total) == static_cast<int64_t>(sum));
    return 0;
}
