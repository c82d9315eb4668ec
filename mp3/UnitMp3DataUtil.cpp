#include "UnitMp3DataUtil.h"

#include "SysUtils.h"

#include <cassert>
#include <cstring>
#include <vector>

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

namespace {

constexpr uint8_t kXing[4] = {'X', 'i', 'n', 'g'};
constexpr int64_t kXingOffset = 36;        // from the frame start: 32 bytes after the header
constexpr int64_t kId3HeaderLength = 10;   // "ID3", version (2), flags (1), size (4)

enum class TStepKind { Tag, VbrHeader, AudioFrame, Unsynchronised };

struct TStep {
    TStepKind Kind = TStepKind::Unsynchronised;
    int32_t FrameLength = 0;
    double Duration = 0.0;
};

// The decoded length and duration of the last header met: a stream's frames mostly share their
// header bytes, and what the step takes from a header depends on B1 and B2 alone. The padding
// bit, which changes from frame to frame, only adds its byte to the length.
struct THeaderCache {
    int Key = -1;   // B1 << 8 | B2 without the padding bit
    bool IsFrame = false;
    int32_t UnpaddedLength = 0;
    double Duration = 0.0;
};

// Where a step reads: four bytes at start + offset. From the stream, with a move and a read each, as
// the step is defined; or from a file stream's buffer when the step's bytes are all in it.
template <class TInput>
struct TStreamBytes {
    TInput& Input;
    int64_t Start;

    int64_t Read4(int64_t offset, uint8_t out[4])
    {
        if (offset != 0)
            Input.SetPosition(Start + offset);
        return Input.Read(out, 4);
    }
};

struct TBufferBytes {
    const uint8_t* Bytes;   // kXingOffset + 4 bytes from the step's start

    int64_t Read4(int64_t offset, uint8_t out[4])
    {
        std::memcpy(out, Bytes + offset, 4);
        return 4;
    }
};

// The step at start. An audio frame leaves the input at start for the caller to move over or
// copy; the other three kinds leave it after the step.
template <class TInput, class TBytes>
TStep ReadStep(TInput& input, int64_t start, TBytes bytes, THeaderCache& cache)
{
    uint8_t b[4] = {0, 0, 0, 0};
    bytes.Read4(0, b);

    if (b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
        // ID3v2 sizes are syncsafe: 7 bits a byte, most significant first. Passing the tag over
        // is a move, whatever size it declares.
        uint8_t s[4] = {0, 0, 0, 0};
        bytes.Read4(6, s);
        const int64_t size = (int64_t{s[0] & 0x7F} << 21) | (int64_t{s[1] & 0x7F} << 14)
                           | (int64_t{s[2] & 0x7F} << 7) | int64_t{s[3] & 0x7F};
        input.SetPosition(start + kId3HeaderLength + size);
        return {TStepKind::Tag, 0, 0.0};
    }

    if (b[0] == 0xFF) {
        const int key = b[1] << 8 | Unpadded(b[2]);
        if (key != cache.Key) {
            const uint8_t unpadded[4] = {b[0], b[1], Unpadded(b[2]), b[3]};
            TMp3FrameInfo info;
            cache.IsFrame = DecodeFrameHeader(unpadded, info);
            cache.UnpaddedLength = info.FrameLength;
            cache.Duration = info.Duration;
            cache.Key = key;
        }
        if (cache.IsFrame) {
            const int32_t frameLength = cache.UnpaddedLength + PaddingBit(b[2]);
            uint8_t probe[4] = {0, 0, 0, 0};
            const int64_t got = bytes.Read4(kXingOffset, probe);
            if (got == 4 && std::memcmp(probe, kXing, 4) == 0) {
                input.SetPosition(start + frameLength);
                return {TStepKind::VbrHeader, 0, 0.0};
            }
            input.SetPosition(start);
            return {TStepKind::AudioFrame, frameLength, cache.Duration};
        }
    }

    input.SetPosition(start + 4);
    return {TStepKind::Unsynchronised, 0, 0.0};
}

template <class TInput>
TStep ScanStep(TInput& input, THeaderCache& cache)
{
    const int64_t start = input.Position();
    return ReadStep(input, start, TStreamBytes<TInput>{input, start}, cache);
}

TStep ScanStep(TFileStream& input, THeaderCache& cache)
{
    const int64_t start = input.Position();
    if (const uint8_t* bytes = input.Peek(kXingOffset + 4))
        return ReadStep(input, start, TBufferBytes{bytes}, cache);
    return ReadStep(input, start, TStreamBytes<TFileStream>{input, start}, cache);
}

TStep ScanStep(TStream& input)
{
    THeaderCache cache;
    return ScanStep(input, cache);
}

} // namespace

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
    // Truncated, and the padding bit is one byte for every layer.
    info.FrameLength = static_cast<int32_t>(int64_t{info.SamplesPerFrame} / 8 * info.BitRate * 1000 / info.SampleRate)
                     + info.Padding;
    info.Duration = info.SamplesPerFrame * 1000.0 / info.SampleRate;
    return true;
}

// ---------------------------------------------------------------- frame steps

int64_t ReadMp3Frame(TStream& input, int32_t& frameLength, double& duration)
{
    const TStep step = ScanStep(input);
    if (step.Kind == TStepKind::AudioFrame)
        input.Seek(step.FrameLength);
    frameLength = step.FrameLength;
    duration = step.Duration;
    return input.Position();
}

int64_t CopyMp3Frame(TStream& input, TStream& output, TCutMode mode, bool copy,
                     int32_t& frameLength, double& duration)
{
    const TStep step = ScanStep(input);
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

} // namespace

int64_t GetMp3TotalTime(TStream& input)
{
    if (auto* file = dynamic_cast<TFileStream*>(&input))
        return TotalTime(*file);
    return TotalTime(input);
}

namespace {

enum class TDecision { Stop, Pass, Copy };

// elapsed is the start time of the step's frame: the time elapsed before the step.
TDecision DecideStep(TCutMode mode, double elapsed, int32_t startMs, int32_t endMs, int64_t tailLimit)
{
    switch (mode) {
    case cmCutHead:
        return elapsed < endMs ? TDecision::Pass : TDecision::Copy;
    case cmCutTail:
        return elapsed >= static_cast<double>(tailLimit) ? TDecision::Stop : TDecision::Copy;
    case cmCutBoth:
        if (elapsed > endMs)
            return TDecision::Stop;   // strict: a frame that starts exactly at endMs is kept
        return elapsed < startMs ? TDecision::Pass : TDecision::Copy;
    }
    return TDecision::Stop;
}

// Kept frames that follow one another are one byte range of the input, copied in one go.
struct TPendingCopy {
    int64_t Start = 0;
    int64_t End = 0;

    template <class TInput>
    void Flush(TInput& input, TStream& output)
    {
        if (End == Start)
            return;
        const int64_t resume = input.Position();
        input.SetPosition(Start);
        output.CopyFrom(input, End - Start);
        input.SetPosition(resume);
        Start = End = 0;
    }
};

constexpr int64_t kLongestFrame = 2881;   // MPEG-2.5 Layer II, 160 kbit/s, 8000 Hz, padded

// A file input keeps each step whole in its buffer, and the kept frames before the step are
// written before the buffer moves on: they go out from the buffer, not read a second time.
void BeforeStep(TFileStream& input, TStream& output, TPendingCopy& pending)
{
    if (!input.Holds(kLongestFrame)) {
        pending.Flush(input, output);
        input.ReadAhead();
    }
}

void BeforeStep(TStream& /*input*/, TStream& /*output*/, TPendingCopy& /*pending*/) {}

// The copy pass, from position 0.
template <class TInput>
int64_t CopyPass(TCutMode mode, int32_t startMs, int32_t endMs, int64_t tailLimit, TInput& input, TStream& output)
{
    THeaderCache cache;
    double elapsed = 0.0;
    int64_t result = 0;
    TPendingCopy pending;
    input.SetPosition(0);
    while (input.Position() < input.Size() - 4) {
        const TDecision decision = DecideStep(mode, elapsed, startMs, endMs, tailLimit);
        if (decision == TDecision::Stop)
            break;
        BeforeStep(input, output, pending);
        const int64_t frameStart = input.Position();
        const TStep step = ScanStep(input, cache);
        if (step.Kind == TStepKind::AudioFrame) {
            if (decision == TDecision::Copy) {
                if (input.Size() - frameStart < step.FrameLength) {
                    pending.Flush(input, output);   // the frames before it stay
                    throw EReadError();
                }
                if (pending.End != frameStart) {
                    pending.Flush(input, output);
                    pending.Start = frameStart;
                }
                pending.End = frameStart + step.FrameLength;
            }
            input.Seek(step.FrameLength);
        }
        result = input.Position();
        elapsed += step.Duration;
    }
    pending.Flush(input, output);
    return result;
}

// ---------------------------------------------------------------- tail cut in one walk

// A tail cut from a file into a file walks the input once. The walk totals the input as
// TotalTime does and, as it goes, writes the audio frames that the total foreseen so far keeps,
// from the read buffer. Once the total is known, the output is cut back to the frames the tail
// limit keeps, or the frames after the written ones are copied as the copy pass would. Whatever
// was written, the output ends as the copy pass leaves it: writing ahead only saves a second
// read of the input.

// Where the walk stands before a step: the time elapsed, and the length the output has with every
// frame before the step written.
struct TWalkPoint {
    int64_t Position = 0;
    double Elapsed = 0.0;
    int64_t OutputLength = 0;
};

// Points along the written frames, one at the first step after every Spacing bytes, so that the
// step at the tail limit is found again by a short walk. Thinned to every other one when full:
// few on any input.
class TWalkPoints {
public:
    void Add(const TWalkPoint& point)
    {
        if (!points_.empty() && point.Position < points_.back().Position + spacing_)
            return;
        if (points_.size() == kMaxPoints) {
            for (size_t k = 0; k < kMaxPoints / 2; ++k)
                points_[k] = points_[2 * k];
            points_.resize(kMaxPoints / 2);
            spacing_ *= 2;
        }
        points_.push_back(point);
    }

    // End when the tail limit keeps its step, else the last point whose step it keeps; none when
    // the first step already stops the copy pass. The elapsed time never falls along the walk, so
    // points past end, if any, are not kept either.
    const TWalkPoint* LastKept(const TWalkPoint& end, double tailLimit) const
    {
        if (end.Elapsed < tailLimit)
            return &end;
        for (auto point = points_.rbegin(); point != points_.rend(); ++point) {
            if (point->Elapsed < tailLimit)
                return &*point;
        }
        return nullptr;
    }

private:
    static constexpr size_t kMaxPoints = 4096;
    std::vector<TWalkPoint> points_;
    int64_t spacing_ = 64 * 1024;
};

// Whether the frame that starts at `elapsed` is likely kept: the total foreseen from the time
// per audio byte so far. A wrong guess costs time, never bytes.
bool LikelyKept(double elapsed, int64_t audioBytes, int64_t bytesLeft, int32_t endMs)
{
    if (audioBytes == 0 || elapsed == 0.0)
        return true;
    const double total = elapsed + static_cast<double>(bytesLeft) * (elapsed / static_cast<double>(audioBytes));
    return elapsed < total - endMs;
}

// After the walk: the copy pass from `from`, the last point that the tail limit keeps. Frames
// before `written` are in the output already and are counted; later ones are copied. The output
// is then cut back to the frames kept.
int64_t FinishTailCut(int64_t tailLimit, const TWalkPoint& from, const TWalkPoint& written, TFileStream& input,
                      TFileStream& output)
{
    THeaderCache cache;
    double elapsed = from.Elapsed;
    int64_t outputLength = from.OutputLength;
    int64_t result = from.Position;   // the position after the step before `from`, or 0
    TPendingCopy pending;
    input.SetPosition(from.Position);
    while (input.Position() < input.Size() - 4) {
        if (elapsed >= static_cast<double>(tailLimit))
            break;
        BeforeStep(input, output, pending);
        const int64_t frameStart = input.Position();
        const TStep step = ScanStep(input, cache);
        if (step.Kind == TStepKind::AudioFrame) {
            if (input.Size() - frameStart < step.FrameLength) {
                pending.Flush(input, output);   // the frames before it stay
                if (output.Size() > outputLength)
                    output.SetSize(outputLength);
                throw EReadError();
            }
            if (frameStart >= written.Position) {
                if (pending.End != frameStart) {
                    pending.Flush(input, output);
                    pending.Start = frameStart;
                }
                pending.End = frameStart + step.FrameLength;
            }
            outputLength += step.FrameLength;
            input.Seek(step.FrameLength);
        }
        result = input.Position();
        elapsed += step.Duration;
    }
    pending.Flush(input, output);
    if (output.Size() > outputLength)
        output.SetSize(outputLength);   // frames written ahead of the tail limit
    return result;
}

int64_t CutTailInOneWalk(int32_t endMs, TFileStream& input, TFileStream& output)
{
    THeaderCache cache;
    double sum = 0.0;                                // elapsed before each step; at the end the total
    int64_t audioBytes = 0;
    const int64_t outputStart = output.Position();   // the output's end
    int64_t outputLength = outputStart;              // with the pending frames written
    bool writing = true;
    TWalkPoint written;                              // the first frame not written, or the walk's end
    TWalkPoints points;
    TPendingCopy pending;
    TWalkPoint pendingFrom{0, 0.0, outputStart};

    // Written ahead, a frame may find the output full although the copy pass would never write
    // it: writing stops there, and the copy pass left after the walk meets the error if it is one.
    const auto flush = [&] {
        const int64_t resume = input.Position();
        try {
            pending.Flush(input, output);
        } catch (const EStreamError&) {
            pending = TPendingCopy();
            input.SetPosition(resume);
            output.SetSize(pendingFrom.OutputLength);
            writing = false;
            written = pendingFrom;
        }
    };

    try {
        input.SetPosition(0);
        while (input.Position() < input.Size() - 4) {   // the size is read again before every step
            if (writing && !input.Holds(kLongestFrame)) {
                flush();
                input.ReadAhead();
            }
            const int64_t frameStart = input.Position();
            const TWalkPoint here{frameStart, sum, outputLength};
            if (writing)
                points.Add(here);
            const TStep step = ScanStep(input, cache);
            if (step.Kind == TStepKind::AudioFrame) {
                if (writing) {
                    const int64_t bytesLeft = input.Size() - frameStart;
                    if (bytesLeft >= step.FrameLength && LikelyKept(sum, audioBytes, bytesLeft, endMs)) {
                        if (pending.End != frameStart) {
                            flush();
                            pending.Start = frameStart;
                            pendingFrom = here;
                        }
                        if (writing) {
                            pending.End = frameStart + step.FrameLength;
                            outputLength += step.FrameLength;
                        } else {
                            pending = TPendingCopy();   // the flush before it failed
                        }
                    } else {
                        flush();
                        if (writing) {
                            writing = false;
                            written = here;
                        }
                    }
                }
                audioBytes += step.FrameLength;
                input.Seek(step.FrameLength);
            }
            sum += step.Duration;
        }
        if (writing) {
            flush();
            if (writing)
                written = {input.Position(), sum, outputLength};
        }
    } catch (...) {
        // The copy pass would not have begun: the walk's errors leave the output empty.
        try {
            output.SetSize(outputStart);
        } catch (const EStreamError&) {
        }
        throw;
    }

    const int64_t tailLimit = static_cast<int64_t>(sum) - endMs;   // the total, truncated toward zero
    const TWalkPoint* from = points.LastKept(written, static_cast<double>(tailLimit));
    if (from == nullptr) {
        // The first step stops the copy pass.
        output.SetSize(outputStart);
        input.SetPosition(0);
        return 0;
    }
    return FinishTailCut(tailLimit, *from, written, input, output);
}

template <class TInput>
int64_t Cut(TCutMode mode, int32_t startMs, int32_t endMs, TInput& input, TStream& output)
{
    // Only the tail limit needs the total; the other modes' output cannot depend on it.
    int64_t tailLimit = 0;
    if (mode == cmCutTail)
        tailLimit = TotalTime(input) - endMs;
    return CopyPass(mode, startMs, endMs, tailLimit, input, output);
}

int64_t Cut(TCutMode mode, int32_t startMs, int32_t endMs, TFileStream& input, TStream& output)
{
    // The walk that totals the input is the copy pass's own walk when both start at 0.
    auto* file = dynamic_cast<TFileStream*>(&output);
    if (mode == cmCutTail && file != nullptr && input.Position() == 0 && file->Position() == file->Size())
        return CutTailInOneWalk(endMs, input, *file);
    return Cut<TFileStream>(mode, startMs, endMs, input, output);
}

} // namespace

int64_t CutMp3Stream(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input,
                     const std::string& outputPath)
{
    // The output goes under its name when the cut ends, also by an error (then with the frames
    // copied before it); until then an earlier file of that name stays as it was.
    TFileStream output(outputPath, fmCreate);
    const int64_t result = CutMp3StreamTo(mode, startMs, endMs, input, output);
    output.Commit();
    return result;
}

int64_t CutMp3StreamTo(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, TStream& output)
{
    if (auto* file = dynamic_cast<TFileStream*>(&input))
        return Cut(mode, startMs, endMs, *file, output);
    return Cut(mode, startMs, endMs, input, output);
}

// ---------------------------------------------------------------- file size

int64_t GetMp3FileSize(const std::string& fileName)
{
    return RegularFileSize(fileName);
}
