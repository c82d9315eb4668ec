// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/UnitMp3DataUtil.h"

#include "mp3/FrameWalk.h"

#include "io/Files.h"

#include <cassert>
#include <cstring>
#include <type_traits>

// ---------------------------------------------------------------- tables

// BitRateTable[version row 1..2][layer 1..3][bitrate index 1..14], kbit/s
const int32_t BitRateTable[2][3][14] = {
    { // row 1: MPEG-1
        { 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },   // Layer I
        { 32, 48, 56,  64,  80,  96, 112, 128, 160, 192, 224, 256, 320, 384 },   // Layer II
        { 32, 40, 48,  56,  64,  80,  96, 112, 128, 160, 192, 224, 256, 320 },   // Layer III
    },
    { // row 2: MPEG-2 and MPEG-2.5
        { 32, 48, 56,  64,  80,  96, 112, 128, 144, 160, 176, 192, 224, 256 },   // Layer I
        {  8, 16, 24,  32,  40,  48,  56,  64,  80,  96, 112, 128, 144, 160 },   // Layer II
        {  8, 16, 24,  32,  40,  48,  56,  64,  80,  96, 112, 128, 144, 160 },   // Layer III
    },
};

// SampleRateTable[row 1..3][sample-rate index 0..2], Hz
const int32_t SampleRateTable[3][3] = {
    { 44100, 48000, 32000 },   // row 1: MPEG-1
    { 22050, 24000, 16000 },   // row 2: MPEG-2
    { 11025, 12000,  8000 },   // row 3: MPEG-2.5
};

// SamplesPerFrameTable[version row 1..2][layer 1..3]
const int32_t SamplesPerFrameTable[2][3] = {
    { 384, 1152, 1152 },   // row 1: MPEG-1
    { 384, 1152,  576 },   // row 2: MPEG-2 and MPEG-2.5
};

int32_t BitRateAt(int versionRow, int layer, int bitRateIndex)
{
    assert(versionRow >= 1 && versionRow <= 2 && layer >= 1 && layer <= 3);
    assert(bitRateIndex >= 1 && bitRateIndex <= 14);
    return BitRateTable[versionRow - 1][layer - 1][bitRateIndex - 1];
}

int32_t SampleRateAt(int row, int sampleRateIndex)
{
    assert(row >= 1 && row <= 3 && sampleRateIndex >= 0 && sampleRateIndex <= 2);
    return SampleRateTable[row - 1][sampleRateIndex];
}

int32_t SamplesPerFrameAt(int versionRow, int layer)
{
    assert(versionRow >= 1 && versionRow <= 2 && layer >= 1 && layer <= 3);
    return SamplesPerFrameTable[versionRow - 1][layer - 1];
}

// ---------------------------------------------------------------- header

using namespace mp3walk;

bool DecodeFrameHeader(const uint8_t header[4], TMp3FrameInfo& info)
{
    const int versionBits = VersionBits(header[1]);
    const int layerBits = LayerBits(header[1]);
    const int bitRateIndex = BitRateIndex(header[2]);
    const int sampleRateIndex = SampleRateIndex(header[2]);
    if (versionBits == 0x1 || layerBits == 0x0 || bitRateIndex == 0 || bitRateIndex == 15 || sampleRateIndex == 3)
        return false;

    info.Version = versionBits == 0x3 ? 1.0 : versionBits == 0x2 ? 2.0 : 2.5;
    info.Layer = static_cast<uint8_t>(4 - layerBits);
    const int versionRow = static_cast<int>(info.Version);             // 1, 2, 2
    const int sampleRateRow = static_cast<int>(info.Version + 0.5);    // 1, 2, 3
    info.BitRate = BitRateAt(versionRow, info.Layer, bitRateIndex);
    info.SampleRate = SampleRateAt(sampleRateRow, sampleRateIndex);
    info.Padding = static_cast<uint8_t>(PaddingBit(header[2]));
    info.SamplesPerFrame = SamplesPerFrameAt(versionRow, info.Layer);
    // Truncated, and the padding bit adds one byte in every layer: this is the walk's rule on
    // purpose, and the frames it finds depend on it. A standard decoder counts Layer I in 4-byte
    // slots, 12 × bitrate / rate slots plus one padding slot (4 bytes), so its Layer I frames
    // differ by up to 3 bytes from these; Layers II and III agree.
    info.FrameLength = static_cast<int32_t>(int64_t{info.SamplesPerFrame} / 8 * info.BitRate * 1000 / info.SampleRate)
                     + info.Padding;
    info.Duration = info.SamplesPerFrame * 1000.0 / info.SampleRate;
    return true;
}

// ---------------------------------------------------------------- frame steps

int64_t ReadMp3Frame(TStream& input, int32_t& frameLength, double& duration)
{
    THeaderCache cache;   // a step keeps nothing from the one before
    const TStep step = ScanStep(input, cache);
    if (step.Kind == TStepKind::AudioFrame)
        input.Seek(step.FrameLength);
    frameLength = step.FrameLength;
    duration = step.Duration;
    return input.Position();
}

int64_t CopyMp3Frame(TStream& input, TStream& output, TCutMode mode, bool copy,
                     int32_t& frameLength, double& duration)
{
    THeaderCache cache;
    const TStep step = ScanStep(input, cache);
    if (step.Kind == TStepKind::AudioFrame) {
        if (copy || mode == cmCutTail)
            output.CopyFrom(input, step.FrameLength);
        else
            input.Seek(step.FrameLength);
    }
    frameLength = step.FrameLength;
    duration = step.Duration;
    return input.Position();
}

// ---------------------------------------------------------------- duration and cut

namespace {

template <class TInput>
int64_t TotalTime(TInput& input)
{
    THeaderCache cache;
    double sum = 0.0;
    while (input.Position() < input.Size() - 4) {   // the size is read again before every step
        const TStep step = ScanStep(input, cache);
        if (step.Kind == TStepKind::AudioFrame)
            input.Seek(step.FrameLength);
        sum += step.Duration;
    }
    return static_cast<int64_t>(sum);               // truncation toward zero
}

// The walks run on the input's own type, so that a file stream's small reads, moves and size
// checks cost no virtual call: the one place where the kind of stream is asked.
template <class TWalk>
auto OnInputKind(TStream& input, TWalk&& walk)
{
    if (auto* file = input.AsFileStream())
        return walk(*file);
    return walk(input);
}

template <class TInput>
TCutResult Cut(TCutMode mode, int32_t startMs, int32_t endMs, TInput& input, TStream* output, TFrameSink* sink,
               TEndRule end)
{
    if constexpr (std::is_same_v<TInput, TFileStream>) {
        // A tail cut from the start of a file to the end of a file: the walk that totals the input
        // is the copy pass's own.
        auto* file = output != nullptr ? output->AsFileStream() : nullptr;
        if (mode == cmCutTail && file != nullptr && input.Position() == 0 && file->Position() == file->Size())
            return CutTailInOneWalk(endMs, input, *file, sink);
    }
    // Only the tail limit needs the total; the other modes' output cannot depend on it.
    int64_t total = 0;
    if (mode == cmCutTail)
        total = TotalTime(input);
    TCopyPass<TInput> pass{{mode, startMs, endMs, total - endMs, end}, input, output, sink};
    TWalkPoint from;
    from.Kept.OutputLength = output != nullptr ? output->Position() : 0;
    const int64_t position = pass.Run(from);
    // A span that ends the walk before any audio frame has nothing in it (a start after the end
    // stops at the first step); only the tail cut's total tells of the audio beyond.
    const bool audio = pass.SawAudio || (mode == cmCutTail ? total > 0 : pass.Stopped);
    TCutResult result = ResultOf(position, pass.Kept, audio, pass.CutShort);
    result.OutOfSyncAt = pass.OutOfSyncAt;
    return result;
}

} // namespace

TCutResult mp3walk::ResultOf(int64_t position, const TKeptFrames& kept, bool sawAudio, TCutShort cutShort)
{
    TCutResult result;
    result.CutShort = cutShort;
    result.Position = position;
    result.Frames = kept.Frames;
    result.Bytes = kept.Bytes;
    if (kept.Frames > 0) {
        result.First = kept.First;
        result.Last = kept.Last;
    }
    result.Empty = kept.Frames > 0 ? TEmptyReason::None : sawAudio ? TEmptyReason::NoneInSpan : TEmptyReason::NoAudioFrame;
    return result;
}

int64_t GetMp3TotalTime(TStream& input)
{
    return OnInputKind(input, [](auto& in) { return TotalTime(in); });
}

TCutResult CutMp3Frames(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, TStream* output,
                        TFrameSink* sink, TEndRule end)
{
    return OnInputKind(input, [&](auto& in) { return Cut(mode, startMs, endMs, in, output, sink, end); });
}

// ---------------------------------------------------------------- file size

int64_t GetMp3FileSize(const std::string& fileName)
{
    return RegularFileSize(fileName);
}
