// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the cut. The reference is the plain frame-by-frame cut (tests/support/ReferenceCut.cpp:
// decide, step, copy the frame, once per frame); everything here is a faster way to the same
// bytes, and the tests hold it to them. Every walk over an input steps with ScanStep below: the
// copy pass and the playing time (UnitMp3DataUtil.cpp), the one-walk tail cut
// (TailCutOneWalk.cpp) and the extras' frame walk (extras/InputStart.cpp).
//
// Words used below:
//   step          one frame step: a tag, a VBR header frame, an audio frame or 4 unsynchronised
//                 bytes passed over, with the audio frame's length and playing time
//   walk          the steps from a start to the walk bound (the input's size less 4)
//   decision      skip, copy or stop, taken before each step from the time elapsed so far
//   sprint        plain audio frames stepped over straight from the read buffer, many at once,
//                 while the decision cannot change
//   run           consecutive kept frames that go out in one copy (TKeptRun)
//   written ahead bytes of a tail cut written before the total is known, cut back if need be
//   walk point    where a walk may pick up again: position, elapsed time, what was kept
//   told          a kept frame handed to the frame sink, before its bytes are written
//   cut short     an audio frame that runs past the input's size (RunsPastEnd): the walk ends
//                 there, and a cut that would keep it says where (TCutResult::CutShort), the
//                 frames before it written
#pragma once

#include "mp3/UnitMp3DataUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

namespace mp3walk {

// The walk's own rule for a VBR header frame: "Xing" at 36 bytes from the frame start, in any
// layer and channel mode. The header frame that snipwell-cut leaves out and writes afresh is
// found by IsPlayerVbrHeaderFrame (VbrHeader.h), at the Layer III side-information offset instead.
constexpr uint8_t kXingAt36[4] = {'X', 'i', 'n', 'g'};
constexpr int64_t kXingOffset = 36;
constexpr int64_t kProbeLength = kXingOffset + 4;
constexpr int64_t kId3HeaderLength = 10;     // "ID3", version (2), flags (1), size (4)
constexpr int64_t kLongestFrame = 2881;      // MPEG-2.5 Layer II, 160 kbit/s, 8000 Hz, padded

enum class TStepKind { Tag, VbrHeader, AudioFrame, Unsynchronised };

// The one rule for a frame cut short, in every walk: it runs past the input's size.
inline bool RunsPastEnd(int64_t frameStart, int64_t frameLength, int64_t size) { return size - frameStart < frameLength; }

struct TStep {
    TStepKind Kind = TStepKind::Unsynchronised;
    int32_t FrameLength = 0;
    double Duration = 0.0;
};

// The decoded headers met so far: what the step takes from a header depends on B1 and B2 alone,
// and a stream's frames mostly share them. The padding bit, which changes from frame to frame,
// only adds its byte to the length; a VBR stream changes the bitrate, so there is a place for
// each bitrate index.
struct THeaderCache {
    struct TEntry {
        int Key = -1;   // B1 << 8 | B2 without the padding bit
        bool IsFrame = false;
        int32_t UnpaddedLength = 0;
        double Duration = 0.0;
    };
    std::array<TEntry, 16> Entries{};
    TEntry Current;                    // the one found last
    std::array<uint8_t, 4> Header{};   // the last audio frame's, padding bit and B3 as they stand

    // The header whose second and third bytes are b1 and b2, decoded.
    const TEntry& Find(uint8_t b1, uint8_t b2)
    {
        const int key = b1 << 8 | Unpadded(b2);
        if (key == Current.Key)
            return Current;   // most often: a stream of one bitrate
        TEntry& entry = Entries[b2 >> 4];
        if (entry.Key != key) {
            const uint8_t unpadded[4] = {0xFF, b1, Unpadded(b2), 0};
            TMp3FrameInfo info;
            entry.IsFrame = DecodeFrameHeader(unpadded, info);
            entry.UnpaddedLength = info.FrameLength;
            entry.Duration = info.Duration;
            entry.Key = key;
        }
        Current = entry;
        return Current;
    }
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
    const uint8_t* Bytes;   // kProbeLength bytes from the step's start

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
        return {TStepKind::Tag};
    }

    if (b[0] == 0xFF) {
        const THeaderCache::TEntry& header = cache.Find(b[1], b[2]);
        if (header.IsFrame) {
            const int32_t frameLength = header.UnpaddedLength + PaddingBit(b[2]);
            uint8_t probe[4] = {0, 0, 0, 0};
            const int64_t got = bytes.Read4(kXingOffset, probe);
            if (got == 4 && std::memcmp(probe, kXingAt36, 4) == 0) {
                input.SetPosition(start + frameLength);
                return {TStepKind::VbrHeader};
            }
            input.SetPosition(start);
            cache.Header = {b[0], b[1], b[2], b[3]};   // kept apart: a step small enough for registers
            return {TStepKind::AudioFrame, frameLength, header.Duration};
        }
    }

    input.SetPosition(start + 4);
    return {TStepKind::Unsynchronised};
}

template <class TInput>
TStep ScanStep(TInput& input, THeaderCache& cache)
{
    const int64_t start = input.Position();
    return ReadStep(input, start, TStreamBytes<TInput>{input, start}, cache);
}

inline TStep ScanStep(TFileStream& input, THeaderCache& cache)
{
    const int64_t start = input.Position();
    if (const uint8_t* bytes = input.Peek(kProbeLength))
        return ReadStep(input, start, TBufferBytes{bytes}, cache);
    return ReadStep(input, start, TStreamBytes<TFileStream>{input, start}, cache);
}

// The first bytes of the frame at the input's position, for a sink to look at; the position
// stays. The frame is whole in the input.
inline const uint8_t* FrameHead(TStream& input, int32_t length, uint8_t* spare)
{
    const int64_t start = input.Position();
    input.ReadBuffer(spare, std::min<int64_t>(length, kProbeLength));
    input.SetPosition(start);
    return spare;
}

inline const uint8_t* FrameHead(TFileStream& input, int32_t length, uint8_t* spare)
{
    if (const uint8_t* head = input.Peek(std::min<int64_t>(length, kProbeLength)))
        return head;
    return FrameHead(static_cast<TStream&>(input), length, spare);   // a file grown past the buffer
}

enum class TDecision { Stop, Skip, Copy };


// Kept frames that follow one another are one byte range of the input, copied in one go, with
// whatever goes in front of them (a sink's prefix).
struct TKeptRun {
    TStream* Output = nullptr;   // none: nothing is written
    int64_t Start = 0;
    int64_t End = 0;
    std::string Before;

    // Whether the frame at frameStart continues the run.
    bool Continues(int64_t frameStart) const { return End == frameStart && End != Start; }

    // Takes the frame in, after writing the run so far when the frame does not continue it.
    template <class TInput>
    void Extend(TInput& input, int64_t frameStart, int32_t frameLength, std::string before = {})
    {
        if (!Continues(frameStart) || !before.empty()) {
            Flush(input);
            Start = frameStart;
            Before = std::move(before);
        }
        End = frameStart + frameLength;
    }

    template <class TInput>
    void Flush(TInput& input)
    {
        if (End == Start && Before.empty())
            return;
        if (Output != nullptr) {
            if (!Before.empty())
                Output->WriteBuffer(Before.data(), static_cast<int64_t>(Before.size()));
            const int64_t resume = input.Position();
            input.SetPosition(Start);
            Output->CopyFrom(input, End - Start);
            input.SetPosition(resume);
        }
        Drop();
    }

    void Drop()
    {
        Start = End = 0;
        Before.clear();
    }
};

// A file input keeps each step whole in its buffer, and the kept frames before the step are
// written before the buffer moves on: they go out from the buffer, not read a second time.
inline void RefillBeforeStep(TFileStream& input, TKeptRun& run)
{
    if (!input.Holds(kLongestFrame)) {
        run.Flush(input);
        input.FillBuffer();
    }
}

inline void RefillBeforeStep(TStream& /*input*/, TKeptRun& /*run*/) {}

// What a sprint (a walk that steps over many plain frames at once, straight from a file's
// buffer) may walk: the buffer from the input's position on, up to the last offset a step may
// start at, with room for the longest frame after it and before the size less 4 (the walk's
// bound). Last < 0: no step.
struct TSprintWindow {
    const uint8_t* Bytes = nullptr;
    int64_t Base = 0;    // the input position of Bytes[0]
    int64_t Size = 0;    // the input's size, as every step inside the buffer would be answered
    int64_t Last = -1;
};

inline TSprintWindow SprintWindow(TFileStream& input)
{
    int64_t available = 0;
    const uint8_t* const bytes = input.Window(available);
    if (bytes == nullptr)
        return {};
    const int64_t base = input.Position();
    const int64_t size = input.Size();
    return {bytes, base, size, std::min(available - kLongestFrame, size - 5 - base)};
}

// The length of the plain audio frame at frame (an audio frame without "Xing" at 36, its first
// kProbeLength bytes at hand), or 0: what the step finds there, without the stream.
inline int32_t PlainFrameLength(const uint8_t* frame, THeaderCache& cache)
{
    if (frame[0] != 0xFF)
        return 0;
    const THeaderCache::TEntry& header = cache.Find(frame[1], frame[2]);
    if (!header.IsFrame || std::memcmp(frame + kXingOffset, kXingAt36, 4) == 0)
        return 0;
    return header.UnpaddedLength + PaddingBit(frame[2]);
}

// A frame a sprint keeps, from the bytes it starts with in the buffer.
inline TCutFrame SprintFrame(const uint8_t* head, int64_t start, int32_t length, double elapsed)
{
    return {start, length, {head[0], head[1], head[2], head[3]}, elapsed};
}

// A frame a sprint keeps, to the sink as a step tells it: whether the sink writes it.
inline bool TellSink(TFrameSink& sink, const uint8_t* head, int64_t start, int32_t length, double elapsed)
{
    const TCutFrame frame = SprintFrame(head, start, length, elapsed);
    if (!sink.Writes(frame, head))
        return false;
    sink.Frame(frame);
    return true;
}

// The guess of a tail cut that writes ahead before it knows its end: what the walk has met so far
// (time or frames) over bytesSoFar bytes, foreseen for the whole input at that rate for the
// bytesLeft to come. A wrong guess costs time, never bytes.
inline double ForeseeTotal(double metSoFar, int64_t bytesSoFar, int64_t bytesLeft)
{
    if (bytesSoFar <= 0)
        return metSoFar;
    return metSoFar + static_cast<double>(bytesLeft) * (metSoFar / static_cast<double>(bytesSoFar));
}

// A sprint over plain frames that are only stepped over: while the elapsed time stays below
// `below`. Moves offset and elapsed past them.
inline void SprintOver(const TSprintWindow& window, THeaderCache& cache, double below, int64_t& offset, double& elapsed)
{
    while (offset <= window.Last && elapsed < below) {
        const int32_t length = PlainFrameLength(window.Bytes + offset, cache);
        if (length == 0)
            break;
        offset += length;
        elapsed += cache.Current.Duration;
    }
}

// What a sprint kept: how many frames, and where the last of them starts.
struct TSprintKept {
    int64_t Frames = 0;
    int64_t LastOffset = 0;
    double LastElapsed = 0.0;

    // The last of them, whose end is at `end` in the window.
    TCutFrame Last(const TSprintWindow& window, int64_t end) const
    {
        return SprintFrame(window.Bytes + LastOffset, window.Base + LastOffset, static_cast<int32_t>(end - LastOffset),
                           LastElapsed);
    }
};

// A sprint over plain frames that are kept, one after the other, while `more(offset, length,
// elapsed)` says so, each whole in the input and, with a sink, told to it and written by it.
// Moves offset and elapsed past them. A frame that ends it is left to the step.
template <class TMore>
TSprintKept SprintKeep(const TSprintWindow& window, THeaderCache& cache, TFrameSink* sink, TMore&& more,
                       int64_t& offset, double& elapsed)
{
    TSprintKept kept;
    // One loop for each: the plain cut's has no sink to ask.
    const auto keep = [&](auto withSink) {
        while (offset <= window.Last) {
            const int32_t length = PlainFrameLength(window.Bytes + offset, cache);
            if (length == 0 || RunsPastEnd(window.Base + offset, length, window.Size) || !more(offset, length, elapsed))
                break;
            if constexpr (decltype(withSink)::value) {
                if (!TellSink(*sink, window.Bytes + offset, window.Base + offset, length, elapsed))
                    break;   // left out: the run breaks here
            }
            kept.LastOffset = offset;
            kept.LastElapsed = elapsed;
            ++kept.Frames;
            offset += length;
            elapsed += cache.Current.Duration;
        }
    };
    if (sink != nullptr)
        keep(std::true_type{});
    else
        keep(std::false_type{});
    return kept;
}

// What the frames written so far add up to.
struct TKeptFrames {
    int64_t Frames = 0;
    int64_t Bytes = 0;
    int64_t OutputLength = 0;   // where the output ends with them (and the prefix) written
    TCutFrame First;   // valid while Frames > 0
    TCutFrame Last;

    void Add(const TCutFrame& frame, int64_t prefixLength)
    {
        if (Frames == 0)
            First = frame;
        ++Frames;
        Bytes += frame.Length;
        OutputLength += prefixLength + frame.Length;
        Last = frame;
    }

    // count frames in one piece of bytes bytes, after at least one added before, the last of
    // them last.
    void AddFollowing(int64_t count, int64_t bytes, const TCutFrame& last)
    {
        Frames += count;
        Bytes += bytes;
        OutputLength += bytes;
        Last = last;
    }
};

// Where a walk stands before a step: the time elapsed and the frames written before it.
struct TWalkPoint {
    int64_t Position = 0;
    double Elapsed = 0.0;
    TKeptFrames Kept;
};

struct TCutSpan {
    TCutMode Mode = cmCutHead;
    int32_t StartMs = 0;
    int32_t EndMs = 0;
    int64_t TailLimit = 0;   // the total less endMs; cmCutTail only
    TEndRule End = TEndRule::Inclusive;
};

// elapsed is the start time of the step's frame: the time elapsed before the step.
inline TDecision DecideStep(const TCutSpan& span, double elapsed)
{
    switch (span.Mode) {
    case cmCutHead:
        return elapsed < span.EndMs ? TDecision::Skip : TDecision::Copy;
    case cmCutTail:
        return elapsed >= static_cast<double>(span.TailLimit) ? TDecision::Stop : TDecision::Copy;
    case cmCutBoth:
        // Inclusive, strict >: a frame that starts exactly at EndMs is kept; exclusive, it is the next piece's.
        if (span.End == TEndRule::Inclusive ? elapsed > span.EndMs : elapsed >= span.EndMs)
            return TDecision::Stop;
        return elapsed < span.StartMs ? TDecision::Skip : TDecision::Copy;
    }
    return TDecision::Stop;
}

// DecideStep as two bounds on the elapsed time, for a walk that decides many steps at once:
// Skip while elapsed < SkipBelow, then Copy while elapsed < CopyBelow, then Stop. The time
// never falls along a walk, so the decisions come in that order. (A middle span whose start is
// after its end skips nothing: DecideStep stops first.)
struct TDecisionBounds {
    double SkipBelow;
    double CopyBelow;
};

inline TDecisionBounds DecisionBoundsOf(const TCutSpan& span)
{
    constexpr double kNever = -std::numeric_limits<double>::infinity();
    constexpr double kAlways = std::numeric_limits<double>::infinity();
    switch (span.Mode) {
    case cmCutHead:
        return {static_cast<double>(span.EndMs), kAlways};
    case cmCutTail:
        return {kNever, static_cast<double>(span.TailLimit)};
    case cmCutBoth: {
        const double end = static_cast<double>(span.EndMs);
        const double stopFrom = span.End == TEndRule::Inclusive ? std::nextafter(end, kAlways) : end;   // as DecideStep
        return {std::min(static_cast<double>(span.StartMs), stopFrom), stopFrom};
    }
    }
    return {kNever, kNever};
}

// The copy pass: from a point of the walk on, every step decided by the span and every kept
// frame written (or, before writtenUpTo, found in the output already). Returns the position
// after the last step, or from.Position when it takes none. Kept and SawAudio stand also when it
// throws. A kept frame that runs past the input's end ends the walk at its start, the frames
// before it written, and CutShort says where it is.
template <class TInput>
struct TCopyPass {
    TCopyPass(TCutSpan span, TInput& input, TStream* output, TFrameSink* sink)
        : Span(span), Bounds(DecisionBoundsOf(span)), Input(input), Output(output), Sink(sink)
    {
    }

    TCutSpan Span;
    TDecisionBounds Bounds;   // the span's decisions, for the sprint
    TInput& Input;
    TStream* Output;
    TFrameSink* Sink;
    TKeptFrames Kept;
    bool SawAudio = false;
    bool Stopped = false;   // the span ended the walk before the walk bound
    TCutShort CutShort;
    int64_t OutOfSyncAt = -1;   // the first bytes out of sync before any audio frame

    int64_t Run(const TWalkPoint& from, int64_t writtenUpTo = 0, int64_t prefixLength = 0)
    {
        TKeptRun run;
        run.Output = Output;
        Kept = from.Kept;
        runFrom_ = Kept;
        try {
            return Walk(run, from, writtenUpTo, prefixLength);
        } catch (...) {
            if (run.Start != run.End)
                ForgetRun();   // a run that failed to go out
            throw;
        }
    }

private:
    int64_t Walk(TKeptRun& run, const TWalkPoint& from, int64_t writtenUpTo, int64_t prefixLength)
    {
        THeaderCache cache;
        double elapsed = from.Elapsed;
        int64_t result = from.Position;
        Input.SetPosition(from.Position);
        while (Input.Position() < Input.Size() - 4) {   // the size is read again before every step
            if constexpr (std::is_same_v<TInput, TFileStream>) {
                if (Sprint(run, cache, elapsed, writtenUpTo)) {
                    result = Input.Position();
                    continue;
                }
            }
            const TDecision decision = DecideStep(Span, elapsed);
            if (decision == TDecision::Stop) {
                Stopped = true;
                break;
            }
            RefillBeforeStep(Input, run);
            const int64_t frameStart = Input.Position();
            const TStep step = ScanStep(Input, cache);
            if (step.Kind == TStepKind::AudioFrame) {
                SawAudio = true;
                if (decision == TDecision::Copy) {
                    if (RunsPastEnd(frameStart, step.FrameLength, Input.Size())) {
                        CutShort = {frameStart, step.FrameLength};
                        Input.SetPosition(frameStart);
                        break;   // the frames before it go out below
                    }
                    Keep({frameStart, step.FrameLength, cache.Header, elapsed}, run, writtenUpTo, prefixLength);
                }
                Input.Seek(step.FrameLength);
            } else if (step.Kind == TStepKind::Unsynchronised && !SawAudio && OutOfSyncAt < 0) {
                OutOfSyncAt = frameStart;
            }
            result = Input.Position();
            elapsed += step.Duration;
        }
        run.Flush(Input);
        return result;
    }

    // The steps above, taken straight from a file's buffer while each is the plainest kind: an
    // audio frame, whole in the buffer with room for the longest frame after it, no "Xing" at
    // 36, and, where it is kept, continuing the run (a sink is told of it as above). The same
    // decisions, sums, size answers and sink calls as one step at a time, without going through
    // the stream for each. Whatever else comes (a tag, bytes out of sync, the buffer's end, the
    // span's end, a frame the sink leaves out) is left to the step above. Whether it took a step.
    bool Sprint(TKeptRun& run, THeaderCache& cache, double& elapsed, int64_t writtenUpTo)
    {
        const TSprintWindow window = SprintWindow(Input);
        const int64_t base = window.Base;
        int64_t offset = 0;
        SprintOver(window, cache, Bounds.SkipBelow, offset, elapsed);
        if (offset <= window.Last && elapsed >= Bounds.SkipBelow && base + offset >= writtenUpTo
            && run.Continues(base + offset)) {
            const double copyBelow = Bounds.CopyBelow;
            const TSprintKept kept = SprintKeep(
                window, cache, Sink, [copyBelow](int64_t, int32_t, double at) { return at < copyBelow; }, offset, elapsed);
            if (kept.Frames > 0) {
                // The kept frames follow one another: the run grows by every byte stepped over.
                Kept.AddFollowing(kept.Frames, base + offset - run.End, kept.Last(window, offset));
                run.End = base + offset;
            }
        }
        if (offset == 0)
            return false;
        SawAudio = true;
        Input.SetPosition(base + offset);
        return true;
    }

    // Without a sink this is the walk's busiest path: a frame that continues the run only moves
    // the run's end and the counts.
    void Keep(const TCutFrame& frame, TKeptRun& run, int64_t writtenUpTo, int64_t prefixLength)
    {
        if (Sink != nullptr || frame.Offset < writtenUpTo) {
            KeepToldOrWrittenAhead(frame, run, writtenUpTo, prefixLength);
            return;
        }
        if (!run.Continues(frame.Offset)) {
            run.Flush(Input);   // before the run's start is noted: the frames before it are out
            runFrom_ = Kept;
            run.Start = frame.Offset;
        }
        Kept.Add(frame, 0);
        run.End = frame.Offset + frame.Length;
    }

    void KeepToldOrWrittenAhead(const TCutFrame& frame, TKeptRun& run, int64_t writtenUpTo, int64_t prefixLength)
    {
        std::string prefix;
        if (Sink != nullptr) {
            uint8_t spare[kProbeLength];
            if (!Sink->Writes(frame, FrameHead(Input, frame.Length, spare)))
                return;
            if (frame.Offset >= writtenUpTo) {
                if (Kept.Frames == 0)
                    prefix = Sink->Prefix(frame);
                Sink->Frame(frame);
            }
        }
        if (frame.Offset < writtenUpTo) {
            Kept.Add(frame, Kept.Frames == 0 ? prefixLength : 0);   // written ahead
            return;
        }
        if (!run.Continues(frame.Offset) || !prefix.empty()) {
            run.Flush(Input);
            runFrom_ = Kept;
            run.Start = frame.Offset;
            run.Before = std::move(prefix);
        }
        Kept.Add(frame, frame.Offset == run.Start ? static_cast<int64_t>(run.Before.size()) : 0);
        run.End = frame.Offset + frame.Length;
    }

    // With a sink, none of the run that failed is counted, and the sink hears so; a file output
    // is cut back to where the run began, so that no piece of it (nor the prefix in front of it)
    // stays. Without a sink nothing changes: the output keeps what the copy wrote, and the count
    // with it, as the plain cut does.
    void ForgetRun() noexcept
    {
        if (Sink == nullptr)
            return;
        Kept = runFrom_;
        try {
            TFileStream* file = Output != nullptr ? Output->AsFileStream() : nullptr;
            if (file != nullptr && file->Size() > Kept.OutputLength)
                file->SetSize(Kept.OutputLength);
        } catch (const std::exception&) {
        }
        Sink->CutBack(Kept.Frames, Kept.Bytes);
    }

    TKeptFrames runFrom_;   // what was written before the pending run
};

// The one-walk tail cut of a file into a file (TailCutOneWalk.cpp).
TCutResult CutTailInOneWalk(int32_t endMs, TFileStream& input, TFileStream& output, TFrameSink* sink);

TCutResult ResultOf(int64_t position, const TKeptFrames& kept, bool sawAudio, TCutShort cutShort = {});

} // namespace mp3walk
