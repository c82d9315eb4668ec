#include "mp3/extras/ExactCut.h"

#include "mp3/extras/Mp3Tags.h"
#include "mp3/FrameWalk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr int64_t kDecoderDelay = 529;   // what players add to the tag's delay

// ---------------------------------------------------------------- Layer III layout

bool IsMpeg1(const uint8_t* header) { return VersionBits(header[1]) == 0x3; }
bool HasCrc(const uint8_t* header) { return (header[1] & 0x01) == 0; }
// Where the main data of a frame starts: header, CRC, side information.
int32_t MainDataStart(const uint8_t* header) { return VbrWordOffset(header) + (HasCrc(header) ? 2 : 0); }
// How far back main_data_begin may point: 9 bits for MPEG-1, 8 for MPEG-2 and 2.5.
int32_t ReservoirLimit(const uint8_t* header) { return IsMpeg1(header) ? 511 : 255; }
// Frames decoded before the first wanted one so that its overlap and filter state are those of
// the input's decode: one MPEG-1 frame holds two granules, an MPEG-2 frame one.
int64_t PreRollFrames(const uint8_t* header) { return IsMpeg1(header) ? 1 : 2; }
// One stream: version, layer and sample rate as the first audio frame's.
bool SameStream(const uint8_t* a, const uint8_t* b)
{
    return (a[1] & 0xFE) == (b[1] & 0xFE) && SampleRateIndex(a[2]) == SampleRateIndex(b[2]);
}

TMp3FrameInfo InfoOf(const uint8_t* header)
{
    TMp3FrameInfo info;
    DecodeFrameHeader(header, info);
    return info;
}

// ---------------------------------------------------------------- frame walk

struct TInputFrame {
    int64_t Offset = 0;
    int32_t Length = 0;
    std::array<uint8_t, 4> Header{};
    bool HeaderStep = false;   // a "Xing" frame that the frame step passes over as no audio
};

// Where the input ends inside an audio frame: that frame's first byte and length.
struct TCutShort {
    int64_t At = -1;   // -1: the input ends on a whole step
    int32_t Length = 0;
};

constexpr int64_t kLongestFreeFormat = 8192;   // searched for the next free-format header

// All eleven sync bits, as decoders ask (the frame step asks for the first eight only).
bool HasFullSync(const uint8_t* bytes) { return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0; }

// Whether next holds a frame header of the stream of header: all eleven sync bits, fields that
// have table entries, the same version, layer and sample rate.
bool HeaderOfStream(const uint8_t* next, const uint8_t* header)
{
    TMp3FrameInfo info;
    return HasFullSync(next) && SameStream(next, header) && DecodeFrameHeader(next, info);
}

// The input's frames in order. As the cut's frame step finds them (bytes that are no frame
// taken 4 at a time), or, for --exact, as a decoder does: what is no frame is passed over a byte
// at a time, and a frame found there counts only when the next frame's header follows it, so
// that the walk meets every frame players decode and no piece of one.
class TFrameWalk {
public:
    TFrameWalk(TStream& input, int64_t from, bool exact)
        : input_(input), file_(input.AsFileStream()), position_(from), exact_(exact)
    {
    }

    bool Next(TInputFrame& frame)
    {
        if (file_ != nullptr && NextPlain(frame))
            return true;
        while (position_ < Size() - 4) {   // the walk bound of the cut
            const int64_t start = position_;
            input_.SetPosition(start);
            const mp3walk::TStep step =
                file_ != nullptr ? mp3walk::ScanStep(*file_, cache_) : mp3walk::ScanStep(input_, cache_);
            position_ = input_.Position();
            if (step.Kind == mp3walk::TStepKind::Tag) {
                if (exact_)
                    position_ += Id3v2FooterLength(start);
                inStep_ = true;
                continue;
            }
            if (step.Kind == mp3walk::TStepKind::Unsynchronised) {
                if (exact_) {
                    RefuseFreeFormat(start);
                    position_ = start + 1;
                    inStep_ = false;
                }
                continue;
            }
            frame.Offset = start;
            frame.HeaderStep = step.Kind == mp3walk::TStepKind::VbrHeader;
            if (frame.HeaderStep) {
                frame.Length = static_cast<int32_t>(position_ - start);
                input_.SetPosition(start);
                input_.ReadBuffer(frame.Header.data(), 4);
            } else {
                frame.Length = step.FrameLength;
                frame.Header = cache_.Header;
            }
            if (exact_ && !IsFrame(frame)) {
                position_ = start + 1;
                inStep_ = false;
                continue;
            }
            position_ = start + frame.Length;
            inStep_ = true;
            if (position_ <= Size())
                return true;
            if (!frame.HeaderStep)
                cutShort_ = {start, frame.Length};
            return false;   // a frame cut short is none
        }
        return false;
    }

    int64_t Position() const { return position_; }
    // Where the walk ended inside an audio frame, if it did.
    const TCutShort& CutShort() const { return cutShort_; }

private:
    int64_t Size() { return file_ != nullptr ? file_->Size() : input_.Size(); }

    // The step above where it finds a plain audio frame whole in the file's buffer (and, for
    // --exact, the next header after it), read straight from there as the cut's sprint does;
    // false, with nothing taken, for anything else.
    bool NextPlain(TInputFrame& frame)
    {
        file_->SetPosition(position_);
        const mp3walk::TSprintWindow window = mp3walk::SprintWindow(*file_);
        const int32_t length = window.Last >= 0 ? mp3walk::PlainFrameLength(window.Bytes, cache_) : 0;
        if (length == 0)
            return false;
        const uint8_t* const bytes = window.Bytes;
        // The window holds the longest frame from its start, so the next header is in it too.
        if (exact_ && (length + 4 > mp3walk::kLongestFrame || !HeaderOfStream(bytes + length, bytes)))
            return false;
        frame = {position_, length, {bytes[0], bytes[1], bytes[2], bytes[3]}, false};
        position_ += length;
        return position_ <= window.Size;   // a frame cut short is none
    }

    // ID3v2.4 may close its tag with a 10-byte copy of the header, which the tag's size leaves
    // out (the frame step does not pass over it; --keep-tags copies it).
    int64_t Id3v2FooterLength(int64_t tagStart)
    {
        uint8_t flags = 0;
        input_.SetPosition(tagStart + 5);
        return input_.Read(&flags, 1) == 1 && (flags & 0x10) != 0 ? 10 : 0;
    }

    // The 4 bytes at `at`, when the input holds them.
    bool Read4(int64_t at, uint8_t bytes[4])
    {
        input_.SetPosition(at);
        return input_.Read(bytes, 4) == 4;
    }

    // --exact: a frame the step found counts when the next header of its stream follows it, or
    // the input or its ID3v1 tag begins there. In step with the frames before it (at the
    // input's start, after a tag or a frame), a frame followed by bytes that are no frame counts
    // too, unless such a frame starts inside it; and one that the input's end cuts short.
    bool IsFrame(const TInputFrame& frame)
    {
        if (IsFollowed(frame.Offset, frame.Length, frame.Header.data(), inStep_))
            return true;
        if (!inStep_)
            return false;
        for (int64_t at = frame.Offset + 1; at < frame.Offset + frame.Length; ++at) {
            uint8_t header[4];
            TMp3FrameInfo info;
            if (Read4(at, header) && HasFullSync(header) && DecodeFrameHeader(header, info)
                && IsFollowed(at, info.FrameLength, header, false))
                return false;
        }
        return true;
    }

    bool IsFollowed(int64_t start, int32_t length, const uint8_t* header, bool inStep)
    {
        const int64_t next = start + length;
        if (next > Size())
            return inStep;
        if (next + 4 > Size())
            return true;
        uint8_t bytes[4];
        if (!Read4(next, bytes))
            return false;
        if (next + kId3v1TagLength == Size() && std::memcmp(bytes, "TAG", 3) == 0)
            return true;
        return HeaderOfStream(bytes, header);
    }

    // A free-format frame (bitrate index 0) does not say its length: the walk cannot step over
    // it. Taken for one when the same header comes again within the longest such frame.
    void RefuseFreeFormat(int64_t start)
    {
        uint8_t header[4];
        if (!Read4(start, header) || !HasFullSync(header) || VersionBits(header[1]) == 0x1
            || LayerBits(header[1]) == 0x0 || BitRateIndex(header[2]) != 0 || SampleRateIndex(header[2]) == 0x3)
            return;
        std::vector<uint8_t> after(static_cast<size_t>(std::min(kLongestFreeFormat, Size() - start - 4)));
        input_.SetPosition(start + 4);
        input_.ReadBuffer(after.data(), static_cast<int64_t>(after.size()));
        for (size_t k = 0; k + 3 <= after.size(); ++k) {
            if (after[k] == 0xFF && after[k + 1] == header[1] && Unpadded(after[k + 2]) == Unpadded(header[2]))
                throw EExactCut("the frame at byte " + std::to_string(start)
                                + " is free-format (bitrate index 0): --exact cuts only frames whose header "
                                  "gives their bitrate");
        }
    }

    TStream& input_;
    TFileStream* file_;
    int64_t position_;
    const bool exact_;
    bool inStep_ = true;   // position_ follows the input's start, a tag or a frame
    TCutShort cutShort_;
    mp3walk::THeaderCache cache_;
};

std::vector<uint8_t> ReadFrame(TStream& input, const TInputFrame& frame)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(frame.Length));
    input.SetPosition(frame.Offset);
    input.ReadBuffer(bytes.data(), frame.Length);
    return bytes;
}

// What comes before the first audio frame: the header frame's LAME tag and frame count, if any.
struct TInputStart {
    bool Found = false;
    TInputFrame First;                 // the first audio frame
    std::optional<TLameTag> Lame;
    std::optional<int64_t> Frames;     // the audio frames the header frame counts
    int64_t WalkFrom = 0;              // where the walk goes on after First
    TCutShort CutShort;                // none found: the input ends inside the first
};

// The walk as the cut's frame step takes it (--fix-header's view of the input's start), or
// --exact's.
TInputStart FindStart(TStream& input, bool exact)
{
    TInputStart start;
    TFrameWalk walk(input, 0, exact);
    TInputFrame frame;
    bool first = true;
    while (walk.Next(frame)) {
        if (first) {
            first = false;
            const std::vector<uint8_t> bytes = ReadFrame(input, frame);
            if (IsPlayerVbrHeaderFrame(bytes.data(), frame.Length)) {
                // Players take the first frame for the stream's header, not for audio.
                start.Lame = ReadLameTag(bytes.data(), frame.Length);
                start.Frames = ReadXingFrameCount(bytes.data(), frame.Length);
                continue;
            }
        }
        if (frame.HeaderStep)
            continue;
        start.Found = true;
        start.First = frame;
        start.WalkFrom = walk.Position();
        return start;
    }
    start.CutShort = walk.CutShort();
    return start;
}

void CheckLayer(const uint8_t* header)
{
    const int layer = 4 - LayerBits(header[1]);
    if (layer != 3)
        throw EExactCut("Layer " + std::string(layer == 1 ? "I" : "II")
                        + " has no bit reservoir and no gapless tag: a sample-exact cut takes Layer III only");
}

// ---------------------------------------------------------------- output

// Points along the written frames (every spacing-th from the first), so that the end of any
// written frame is found again by a short walk. Thinned to every other one when full.
struct TCheckpoint {
    int64_t Index = 0;          // frame index in the input
    int64_t InputOffset = 0;    // where its step starts
    int64_t OutputOffset = 0;   // where it goes in the output
};

class TCheckpoints {
public:
    void Add(const TCheckpoint& point)
    {
        if (!points_.empty() && point.Index < points_.back().Index + spacing_)
            return;
        if (points_.size() == kMax) {
            for (size_t k = 0; k < kMax / 2; ++k)
                points_[k] = points_[2 * k];
            points_.resize(kMax / 2);
            spacing_ *= 2;
        }
        points_.push_back(point);
    }

    const TCheckpoint& Before(int64_t index) const
    {
        auto found = std::upper_bound(points_.begin(), points_.end(), index,
                                      [](int64_t i, const TCheckpoint& p) { return i < p.Index; });
        return *(found - 1);   // the first point is the first written frame
    }

private:
    static constexpr size_t kMax = 4096;
    std::vector<TCheckpoint> points_;
    int64_t spacing_ = 16;
};

// Kept frames that follow one another in the input are one byte range, copied in one go.
struct TRun {
    int64_t Start = 0;
    int64_t End = 0;
};

// A frame whose side information is all zero: it decodes to silence and takes none of the
// reservoir. Its main data ends with the reservoir bytes, which the next frame points back to.
std::string SilentFrame(const uint8_t* like, const std::vector<uint8_t>& reservoir)
{
    uint8_t header[4] = {0xFF, static_cast<uint8_t>(like[1] | 0x01), 0, static_cast<uint8_t>(like[3] & 0xCF)};
    const int32_t need = MainDataStart(header) + static_cast<int32_t>(reservoir.size());
    for (int index = 1; index <= 14; ++index) {
        header[2] = static_cast<uint8_t>((index << 4) | (SampleRateIndex(like[2]) << 2));
        const int32_t length = InfoOf(header).FrameLength;
        if (length >= need) {
            std::string frame(static_cast<size_t>(length), '\0');
            std::copy(header, header + 4, frame.begin());
            std::copy(reservoir.begin(), reservoir.end(), frame.end() - static_cast<std::ptrdiff_t>(reservoir.size()));
            return frame;
        }
    }
    throw EExactCut("no frame size holds the bit reservoir");   // every version's largest does
}

// The last bytes of main data before the frames of `recent`'s end, up to limit.
std::vector<uint8_t> ReservoirBytes(const std::deque<std::vector<uint8_t>>& recent, int32_t limit)
{
    std::vector<uint8_t> bytes;
    for (auto frame = recent.rbegin(); frame != recent.rend() && static_cast<int32_t>(bytes.size()) < limit; ++frame) {
        const int32_t from = std::min<int32_t>(MainDataStart(frame->data()), static_cast<int32_t>(frame->size()));
        bytes.insert(bytes.begin(), frame->begin() + from, frame->end());
    }
    if (static_cast<int32_t>(bytes.size()) > limit)
        bytes.erase(bytes.begin(), bytes.end() - limit);
    return bytes;
}

int32_t MainDataLength(const std::vector<uint8_t>& frame)
{
    return std::max<int32_t>(0, static_cast<int32_t>(frame.size()) - MainDataStart(frame.data()));
}

// The span in samples of the input's decode, [From, To): the played timeline shifted by what
// players skip. To is known before the walk only for --mode both, and only as an upper bound.
struct TSpan {
    int64_t SamplesPerFrame = 0;
    int64_t From = 0;
    int64_t ToKnown = std::numeric_limits<int64_t>::max();
    int64_t EndPadding = 0;       // what players leave off the decode's end
    int64_t PaddedFrom = 0;       // the header frame's frame count: an input of fewer frames has no padding
    int64_t DroppedAtEnd = 0;     // tail: the samples dropped before the played end

    TSpan(TCutMode mode, int32_t startMs, int32_t endMs, const TInputStart& start)
    {
        const TMp3FrameInfo info = InfoOf(start.First.Header.data());
        const int64_t rate = info.SampleRate;
        // ⌊ms × rate / 1000 + ½⌋
        const auto samplesAt = [rate](int64_t ms) { return (2 * ms * rate + 1000) / 2000; };
        SamplesPerFrame = info.SamplesPerFrame;
        const int64_t skip = start.Lame ? start.Lame->Delay + kDecoderDelay : 0;
        From = skip + (mode == cmCutHead ? samplesAt(endMs) : mode == cmCutBoth ? samplesAt(startMs) : 0);
        if (mode == cmCutBoth)
            ToKnown = skip + samplesAt(endMs);
        if (mode == cmCutTail)
            DroppedAtEnd = samplesAt(endMs);
        EndPadding = start.Lame ? std::max<int64_t>(0, start.Lame->Padding - kDecoderDelay) : 0;
        PaddedFrom = start.Lame ? start.Frames.value_or(0) : 0;
    }

    // The end once the walk has counted all frames.
    int64_t To(int64_t frames) const { return std::min(ToKnown, PlayedEnd(frames) - DroppedAtEnd); }
    // Whether frames up to `frames` already hold ToKnown, whatever follows them: the input may
    // end there, or go on to the frame count that brings the padding in.
    bool Holds(int64_t frames) const
    {
        return std::min(PlayedEnd(frames), PlayedEnd(std::max(frames, PaddedFrom))) - DroppedAtEnd >= ToKnown;
    }

private:
    // Where players stop in the decode of an input of `frames` frames. One that ends before the
    // frame count of its header frame (a download cut off) has lost its padding with its end:
    // mpg123 and ffmpeg play all it holds.
    int64_t PlayedEnd(int64_t frames) const
    {
        return frames * SamplesPerFrame - (frames >= PaddedFrom ? EndPadding : 0);
    }
};

// One pass over the input: frames before the first written one stay in memory for the reservoir
// (a few), the written ones are copied in runs; then the output is cut back to the last frame
// needed and its header frame filled in.
class TExactCut {
public:
    TExactCut(const TSpan& span, const TInputStart& start, TStream& input, TFileStream& output)
        : span_(span), start_(start), format_(start.First.Header.data()), input_(input), output_(output),
          file_(input.AsFileStream()), base_(output.Position()), outputLength_(base_)
    {
        spf_ = span.SamplesPerFrame;
        written_ = std::max<int64_t>(0, span.From / spf_ - PreRollFrames(format_));
        lastKnown_ = span.ToKnown == std::numeric_limits<int64_t>::max() ? span.ToKnown : (span.ToKnown - 1) / spf_;
    }

    TExactCutResult Run()
    {
        bool walkedToEnd = true;
        TFrameWalk walk(input_, start_.WalkFrom, true);
        TInputFrame frame = start_.First;
        for (bool more = true; more; BeforeStep(walk.Position()), more = walk.Next(frame)) {
            if (frame.HeaderStep)
                continue;
            if (!SameStream(frame.Header.data(), format_))
                throw EExactCut("the stream changes its MPEG version, layer or sample rate at byte "
                                + std::to_string(frame.Offset) + ": --exact cuts one stream only");
            if (index_ < written_) {
                Remember(frame);
            } else if (index_ <= lastKnown_) {
                Keep(frame);
            } else if (span_.Holds(index_ + 1)) {
                walkedToEnd = false;   // the rest of the input is not needed
                break;
            }
            ++index_;
        }
        const int64_t to = walkedToEnd ? span_.To(index_) : span_.ToKnown;
        TExactCutResult result;
        if (index_ <= written_ || to <= span_.From) {
            output_.SetSize(base_);   // no sample in the span
            output_.SetPosition(base_);
        } else {
            result = Finish(to);
        }
        if (walkedToEnd) {
            result.CutShortAt = walk.CutShort().At;
            result.CutShortLength = walk.CutShort().Length;
        }
        return result;
    }

private:
    // A frame before the first written one: kept while its main data may be reservoir bytes.
    void Remember(const TInputFrame& frame)
    {
        if (index_ + 128 < written_)
            return;   // no reservoir reaches this far back, even through frames of 3 bytes of main data
        recent_.push_back(ReadFrame(input_, frame));
        recentMainData_ += MainDataLength(recent_.back());
        while (recent_.size() > 1 && recentMainData_ - MainDataLength(recent_.front()) >= ReservoirLimit(format_)) {
            recentMainData_ -= MainDataLength(recent_.front());
            recent_.pop_front();
        }
    }

    void Keep(const TInputFrame& frame)
    {
        if (index_ == written_) {
            // The header frame's place, filled in at the end; then the silent frame. From the
            // input's first frame on, the decoder starts cold as it does for the input, and
            // needs no frame in front unless the delay would fall below the decoder's 529.
            std::string silent;
            if (written_ > 0 || span_.From < kDecoderDelay) {
                silent = SilentFrame(frame.Header.data(), ReservoirBytes(recent_, ReservoirLimit(format_)));
                tally_.Add(reinterpret_cast<const uint8_t*>(silent.data()), static_cast<int32_t>(silent.size()));
                silentFrames_ = 1;
            }
            recent_.clear();
            TFrameTally firstOnly = tally_;   // the header frame's length depends on the first frame alone
            if (firstOnly.Frames() == 0)
                firstOnly.Add(frame.Header.data(), frame.Length);
            const std::string header = BuildVbrHeaderFrame(firstOnly, TLameTag());
            headerLength_ = static_cast<int64_t>(header.size());
            output_.WriteBuffer(header.data(), headerLength_);
            output_.WriteBuffer(silent.data(), static_cast<int64_t>(silent.size()));
            outputLength_ = output_.Position();
        }
        checkpoints_.Add({index_, frame.Offset, outputLength_});
        tally_.Add(frame.Header.data(), frame.Length);
        if (run_.End != frame.Offset) {
            Flush();   // junk between frames: what is before it goes out now
            run_.Start = frame.Offset;
        }
        run_.End = frame.Offset + frame.Length;
        outputLength_ += frame.Length;
    }

    void Flush()
    {
        if (run_.End > run_.Start) {
            input_.SetPosition(run_.Start);
            output_.CopyFrom(input_, run_.End - run_.Start);
        }
        run_ = TRun();
    }

    // A file input: the kept frames go out from its read buffer before the buffer moves on, as
    // in the plain cut, rather than being read a second time. A tail cut writes ahead while the
    // total foreseen from the bytes so far keeps them; the output is cut back at the end.
    void BeforeStep(int64_t position)
    {
        if (file_ == nullptr)
            return;
        file_->SetPosition(position);
        if (file_->Holds(mp3walk::kLongestFrame))
            return;
        if (writeAhead_ && run_.End > run_.Start && (writeAhead_ = LikelyKept(position)))
            Flush();
        file_->SetPosition(position);
        file_->FillBuffer();
    }

    bool LikelyKept(int64_t position) const
    {
        const int64_t audioBytes = position - start_.First.Offset;
        if (span_.DroppedAtEnd == 0 || audioBytes <= 0)
            return true;
        const int64_t frames = index_ * (input_.Size() - start_.First.Offset) / audioBytes;
        return index_ * spf_ < span_.To(frames);
    }

    TExactCutResult Finish(int64_t to)
    {
        // The last frame kept holds sample to − 1; frames walked past it are not written.
        const int64_t last = (to - 1) / spf_;
        int64_t lastInputEnd = 0;
        const int64_t lastEnd = EndOfFrame(last, lastInputEnd);
        if (run_.Start < lastInputEnd) {
            run_.End = std::min(run_.End, lastInputEnd);
            Flush();
        }
        if (output_.Position() > lastEnd)
            output_.SetSize(lastEnd);

        const int64_t frames = silentFrames_ + last - written_ + 1;
        const int64_t delay = silentFrames_ * spf_ + span_.From - written_ * spf_ - kDecoderDelay;
        const int64_t padding = (last + 1) * spf_ + kDecoderDelay - to;
        if (delay < 0 || delay > kLameFieldLimit || padding < 0 || padding > kLameFieldLimit) {
            output_.SetSize(base_);
            throw EExactCut("the cut needs an encoder delay of " + std::to_string(delay) + " and a padding of "
                            + std::to_string(padding) + " samples; the LAME tag holds 0 to 4095");
        }
        TLameTag lame = start_.Lame.value_or(TLameTag());
        lame.Delay = static_cast<int32_t>(delay);
        lame.Padding = static_cast<int32_t>(padding);
        lame.MusicCrc = 0;   // not computed: the frames are copied without being read
        tally_.CutBack(frames, lastEnd - base_ - headerLength_);
        const std::string header = BuildVbrHeaderFrame(tally_, lame);
        output_.SetPosition(base_);
        output_.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
        output_.SetPosition(lastEnd);
        return {true, frames, to - span_.From, lame.Delay, lame.Padding};
    }

    // Where written frame `last` ends in the output and in the input: a short walk from the
    // checkpoint before it.
    int64_t EndOfFrame(int64_t last, int64_t& inputEnd)
    {
        const TCheckpoint& point = checkpoints_.Before(last);
        int64_t outputEnd = point.OutputOffset;
        inputEnd = point.InputOffset;
        TFrameWalk walk(input_, point.InputOffset, true);
        TInputFrame frame;
        for (int64_t k = point.Index; k <= last && walk.Next(frame);) {
            if (frame.HeaderStep)
                continue;
            outputEnd += frame.Length;
            inputEnd = frame.Offset + frame.Length;
            ++k;
        }
        return outputEnd;
    }

    const TSpan& span_;
    const TInputStart& start_;
    const uint8_t* format_;       // the first audio frame's header
    TStream& input_;
    TFileStream& output_;
    TFileStream* file_;
    int64_t spf_ = 0;
    int64_t written_ = 0;         // the first frame written: pre-roll before the first wanted one
    int64_t lastKnown_ = 0;       // the last frame that may be written
    int64_t index_ = 0;           // audio frames met
    int64_t base_;                // where the output starts
    int64_t headerLength_ = 0;
    int64_t silentFrames_ = 0;    // 1, or 0 when the output starts with the input's first frame
    int64_t outputLength_;        // with the pending run written
    TFrameTally tally_;
    TCheckpoints checkpoints_;
    TRun run_;
    bool writeAhead_ = true;
    std::deque<std::vector<uint8_t>> recent_;   // frames before the first written one
    int32_t recentMainData_ = 0;
};

} // namespace

TExactCutResult CutMp3ExactTo(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, TFileStream& output)
{
    const TInputStart start = FindStart(input, true);
    if (!start.Found) {
        TExactCutResult none;
        none.CutShortAt = start.CutShort.At;
        none.CutShortLength = start.CutShort.Length;
        return none;
    }
    CheckLayer(start.First.Header.data());
    const TSpan span(mode, startMs, endMs, start);
    TExactCutResult result = TExactCut(span, start, input, output).Run();
    result.AudioFound = true;
    return result;
}

TInputGapless ReadInputGapless(TStream& input)
{
    const TInputStart start = FindStart(input, false);
    return {start.Lame, start.Found ? start.First.Offset : -1};
}

TExactCutResult CutMp3FileExact(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, TFileStream& output,
                                bool keepTags)
{
    const TInputStart start = FindStart(input, true);
    if (start.Found)
        CheckLayer(start.First.Header.data());   // before anything is written
    int64_t tagLength = 0;
    if (keepTags && (tagLength = LeadingId3v2TagLength(input)) > 0) {
        input.SetPosition(0);
        output.CopyFrom(input, tagLength);
    }
    TExactCutResult result = CutMp3ExactTo(mode, startMs, endMs, input, output);
    result.Position = input.Position();
    if (keepTags && HasId3v1Tag(input, tagLength)) {
        input.SetPosition(input.Size() - kId3v1TagLength);
        output.CopyFrom(input, kId3v1TagLength);
    }
    return result;
}
