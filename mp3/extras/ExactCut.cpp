// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/extras/ExactCut.h"

#include "mp3/extras/GainStep.h"
#include "mp3/extras/Id3v2Tag.h"
#include "mp3/extras/InputStart.h"
#include "mp3/extras/Mp3Tags.h"
#include "mp3/FrameWalk.h"
#include "mp3/SparseSeries.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr int64_t kDecoderDelay = 529;   // what players add to the tag's delay
// The fewest audio frames an output has: ffmpeg opens no file of one audio frame after its
// header frame, mpv none of two. MPlayer's own demuxer takes a file with 12 frame headers in a
// row (the header frame and 11); with fewer it falls back to one that hides the header frame
// and plays the output untrimmed: it gets as many as the padding can leave out.
constexpr int64_t kFewestFrames = 3;
constexpr int64_t kFramesForMPlayer = 11;
// lame --decode ignores a delay or a padding above 3000 samples: the silent frames that only
// serve mpg123's rounding and MPlayer stay below.
constexpr int64_t kLameDecodeLimit = 3000;

// ---------------------------------------------------------------- Layer III layout

// Where the main data of a frame starts: header, CRC, side information.
int32_t MainDataStart(const uint8_t* header) { return VbrWordOffset(header) + (HasCrc(header[1]) ? 2 : 0); }
// How far back main_data_begin may point: 9 bits for MPEG-1, 8 for MPEG-2 and 2.5.
int32_t ReservoirLimit(const uint8_t* header) { return IsMpeg1(header[1]) ? 511 : 255; }
// mpg123 rounds its decode by where its synthesis window stands in its ring of 16 steps, one step
// per 32 samples (18 a granule): modulo 8 of it in mono, modulo 4 in stereo (measured with its
// x86-64 decoders: an MPEG-1 frame of 36 steps changes mono rounding with the frames' parity and
// stereo rounding not at all; an MPEG-2 frame of 18 steps, mono by the frames modulo 4 and stereo
// by their parity). It has decoded, of a whole input, every frame before the one of interest;
// once it skips a start, at most its pre-frames (4) before the frame of the first played sample.
// The frames it decodes before `frame` where the first played sample is in frame `firstPlayed`.
constexpr int64_t kMpg123PreFrames = 4;
int64_t Mpg123DecodedBefore(int64_t frame, int64_t firstPlayed)
{
    return frame - std::max<int64_t>(0, firstPlayed - kMpg123PreFrames);
}
// Whether mpg123 rounds alike after decoding a frames and after decoding b.
bool Mpg123RoundsAlike(const uint8_t* header, int64_t a, int64_t b)
{
    const int64_t steps = IsMpeg1(header[1]) ? 36 : 18;
    const int64_t ring = IsMono(header[3]) ? 8 : 4;
    return (a - b) * steps % ring == 0;
}

// ⌊ms × rate / 1000 + ½⌋: the sample at a time.
int64_t SamplesAt(int64_t ms, int64_t rate) { return (2 * ms * rate + 1000) / 2000; }

TMp3FrameInfo InfoOf(const uint8_t* header)
{
    TMp3FrameInfo info;
    DecodeFrameHeader(header, info);
    return info;
}

// Frames decoded before the first wanted one so that its overlap and filter state are those of
// the input's decode: one MPEG-1 frame holds two granules, an MPEG-2 frame one. Sample n of a
// decode depends on the granule before the one holding sample 32⌊n / 32⌋ − 480 (the synthesis
// mixes 15 subband samples before the current one, the IMDCT overlap-adds the granule before)
// and those after it: where the first wanted sample lies 480 or more into its MPEG-2 granule,
// the granule before it is enough. Taken only where mpg123 asks for it: after two frames of
// pre-roll it decodes 2 to 4 frames before an output's skipped start, and where none of those
// rounds as the input's count does (mono: modulo 4), one frame of pre-roll lets it decode 1.
int64_t PreRollFrames(const uint8_t* header, int64_t from, int64_t inputSkip)
{
    if (IsMpeg1(header[1]))
        return 1;
    const int64_t spf = InfoOf(header).SamplesPerFrame;
    const int64_t inInput = Mpg123DecodedBefore(from / spf, inputSkip / spf);
    for (int64_t decoded = 2; decoded <= kMpg123PreFrames; ++decoded) {
        if (Mpg123RoundsAlike(header, decoded, inInput))
            return 2;
    }
    return from % spf >= kSynthesisReach ? 1 : 2;
}

void CheckLayer(const uint8_t* header)
{
    const int layer = 4 - LayerBits(header[1]);
    if (layer != 3)
        throw EExactCut("Layer " + std::string(layer == 1 ? "I" : "II")
                        + " has no bit reservoir and no gapless tag: a sample-exact cut takes Layer III only");
}

// ---------------------------------------------------------------- output

// A point along the written frames, so that the end of any written frame is found again by a
// short walk: every 16th from the first, thinned to every other one when full.
struct TCheckpoint {
    int64_t Index = 0;          // frame index in the input
    int64_t InputOffset = 0;    // where its step starts
    int64_t OutputOffset = 0;   // where it goes in the output
};

// A frame whose side information is all zero: it decodes to silence and takes none of the
// reservoir. Its main data ends with the reservoir bytes, which the next frame points back to.
// A CRC as like's frames have one.
std::string SilentFrame(const uint8_t* like, const std::vector<uint8_t>& reservoir)
{
    const TFrameShape shape = SmallestFrameHolding(like, static_cast<int32_t>(reservoir.size()));
    if (shape.Length == 0)
        throw EExactCut("no frame size holds the bit reservoir");   // every version's largest does
    std::string frame(static_cast<size_t>(shape.Length), '\0');
    std::copy(shape.Header.begin(), shape.Header.end(), frame.begin());
    std::copy(reservoir.begin(), reservoir.end(), frame.end() - static_cast<std::ptrdiff_t>(reservoir.size()));
    PutFrameCrc(reinterpret_cast<uint8_t*>(frame.data()));
    return frame;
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

// The pre-roll frame made to carry its own reservoir, so that no silent frame in front need
// carry it: at a bitrate whose main data holds the reservoir bytes and its own, with
// main_data_begin 0 and the input's CRC flag. Its granules' bits come first; the bytes after
// them, which the frames after it point back to, keep their distance from its end; zeros
// between. Empty when the input lacks the reservoir bytes or no bitrate holds them.
std::string RepackedWithReservoir(const std::vector<uint8_t>& frame, const std::deque<std::vector<uint8_t>>& recent)
{
    TMainDataLayout layout;
    if (!ReadMainDataLayout(frame.data(), static_cast<int32_t>(frame.size()), layout))
        return {};
    std::vector<uint8_t> data = ReservoirBytes(recent, layout.MainDataBegin);
    if (static_cast<int32_t>(data.size()) != layout.MainDataBegin)
        return {};
    data.insert(data.end(), frame.begin() + layout.SideInfoAt + layout.SideInfoBytes, frame.end());
    if (layout.DataBytes > static_cast<int32_t>(data.size()))
        return {};
    TFrameShape shape = SmallestFrameHolding(frame.data(), static_cast<int32_t>(data.size()));
    if (shape.Length == 0)
        return {};
    shape.Header[3] = frame[3];   // the mode extension too
    std::string repacked(static_cast<size_t>(shape.Length), '\0');
    std::copy(shape.Header.begin(), shape.Header.end(), repacked.begin());
    const auto sideInfo = repacked.begin() + layout.SideInfoAt;   // the same place: the same CRC flag
    std::copy_n(frame.begin() + layout.SideInfoAt, layout.SideInfoBytes, sideInfo);
    sideInfo[0] = 0;   // main_data_begin: 9 bits in MPEG-1, 8 in MPEG-2 and 2.5
    if (IsMpeg1(frame[1]))
        sideInfo[1] = static_cast<char>(sideInfo[1] & 0x7F);
    const auto granules = data.begin() + layout.DataBytes;
    std::copy(data.begin(), granules, sideInfo + layout.SideInfoBytes);
    std::copy(granules, data.end(), repacked.end() - (data.end() - granules));
    PutFrameCrc(reinterpret_cast<uint8_t*>(repacked.data()));
    return repacked;
}

// The span in samples of the input's decode, [From, To): the played timeline shifted by what
// players skip. To is known before the walk only for --mode both, and only as an upper bound.
struct TSpan {
    int64_t SamplesPerFrame = 0;
    int64_t InputSkip = 0;        // what players skip at the input's start: its delay + 529, or 0
    int64_t From = 0;
    int64_t ToKnown = std::numeric_limits<int64_t>::max();
    int64_t EndPadding = 0;       // what players leave off the decode's end
    int64_t PaddedFrom = 0;       // the header frame's frame count: an input of fewer frames has no padding
    int64_t DroppedAtEnd = 0;     // tail: the samples dropped before the played end

    // Found points: [span.From, span.To) of the played timeline, the end where it comes first.
    TSpan(const TSampleSpan& span, const TInputStart& start) : TSpan(cmCutHead, 0, 0, start)
    {
        From = InputSkip + std::max<int64_t>(0, span.From);
        if (span.To < std::numeric_limits<int64_t>::max() - InputSkip)
            ToKnown = InputSkip + std::max<int64_t>(0, span.To);
    }

    TSpan(TCutMode mode, int32_t startMs, int32_t endMs, const TInputStart& start)
    {
        const TMp3FrameInfo info = InfoOf(start.First.Header.data());
        const int64_t rate = info.SampleRate;
        // A time below zero is the played start (a tail cut then drops nothing), as the frame
        // copy takes it.
        const auto samplesAt = [rate](int64_t ms) { return SamplesAt(std::max<int64_t>(ms, 0), rate); };
        SamplesPerFrame = info.SamplesPerFrame;
        const int64_t skip = start.Lame ? start.Lame->Delay + kDecoderDelay : 0;
        InputSkip = skip;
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
    TExactCut(const TSpan& span, const TInputStart& start, TStream& input, TFileStream& output, int32_t fadeMs)
        : span_(span), start_(start), format_(start.First.Header.data()), input_(input), output_(output),
          file_(input.AsFileStream()), base_(output.Position()), outputLength_(base_), fadeMs_(fadeMs)
    {
        run_.Output = &output;
        spf_ = span.SamplesPerFrame;
        firstWritten_ = std::max<int64_t>(0, span.From / spf_ - PreRollFrames(format_, span.From, span.InputSkip));
        firstCopied_ = firstWritten_;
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
            if (index_ < firstWritten_) {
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
        if (index_ <= firstWritten_ || to <= span_.From) {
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
        if (index_ + 128 < firstWritten_)
            return;   // no reservoir reaches this far back, even through frames of 3 bytes of main data
        recent_.push_back(ReadFrame(input_, frame));
        recentMainData_ += MainDataLength(recent_.back());
        while (recent_.size() > 1 && recentMainData_ - MainDataLength(recent_.front()) >= ReservoirLimit(format_)) {
            recentMainData_ -= MainDataLength(recent_.front());
            recent_.pop_front();
        }
    }

    // What goes in front of the copied frames: the fewest silent frames the cut needs (1 after
    // pre-roll, to carry its reservoir, or where the delay would fall below the decoder's 529),
    // and up to three more where mpg123 would otherwise decode frames before the first wanted one
    // that round it another way than in the input. Where those would take the delay past what
    // lame --decode takes, the pre-roll frame carries its reservoir itself and fewer go in front.
    struct TFront {
        int64_t Silent = 0;
        std::string Repacked;   // the pre-roll frame, when it carries its own reservoir
    };
    TFront PlanFront(const TInputFrame& first) const
    {
        const int64_t wanted = span_.From / spf_;
        const int64_t inInput = Mpg123DecodedBefore(wanted, span_.InputSkip / spf_);
        const auto fits = [&](int64_t silent) {
            const int64_t firstPlayed = silent + wanted - firstWritten_;
            return silent * spf_ + span_.From - firstWritten_ * spf_ - kDecoderDelay <= kLameDecodeLimit
                && Mpg123RoundsAlike(format_, Mpg123DecodedBefore(firstPlayed, firstPlayed), inInput);
        };
        const int64_t fewest = firstWritten_ > 0 || span_.From < kDecoderDelay ? 1 : 0;
        for (int64_t silent = fewest; silent <= fewest + 3; ++silent) {
            if (fits(silent))
                return {silent, {}};
        }
        if (firstWritten_ > 0 && fits(0)) {
            std::string repacked = RepackedWithReservoir(ReadFrame(input_, first), recent_);
            if (!repacked.empty())
                return {0, std::move(repacked)};
        }
        return {fewest, {}};
    }

    void Keep(const TInputFrame& frame)
    {
        if (index_ == firstWritten_) {
            // The header frame's place, filled in at the end; then the silent frames, the last
            // carrying the reservoir of the first written frame unless that carries it itself.
            // From the input's first frame on, the decoder starts cold as it does for the input,
            // and needs no frame in front unless the delay would fall below the decoder's 529.
            const TFront front = PlanFront(frame);
            std::string written;
            for (int64_t k = 1; k <= front.Silent; ++k) {
                const bool carries = k == front.Silent && front.Repacked.empty();
                const std::string one = SilentFrame(frame.Header.data(), carries ? ReservoirBytes(recent_, ReservoirLimit(format_))
                                                                                 : std::vector<uint8_t>());
                tally_.Add(reinterpret_cast<const uint8_t*>(one.data()), static_cast<int32_t>(one.size()));
                written += one;
            }
            frontFrames_ = front.Silent;
            if (!front.Repacked.empty()) {
                tally_.Add(reinterpret_cast<const uint8_t*>(front.Repacked.data()), static_cast<int32_t>(front.Repacked.size()));
                written += front.Repacked;
                ++frontFrames_;
                firstCopied_ = index_ + 1;
            }
            recent_.clear();
            TFrameTally firstOnly = tally_;   // the header frame's length depends on the first frame alone
            if (firstOnly.Frames() == 0)
                firstOnly.Add(frame.Header.data(), frame.Length);
            const std::string header = BuildVbrHeaderFrame(firstOnly, TLameTag());
            headerLength_ = static_cast<int64_t>(header.size());
            output_.WriteBuffer(header.data(), headerLength_);
            output_.WriteBuffer(written.data(), static_cast<int64_t>(written.size()));
            outputLength_ = output_.Position();
            if (!front.Repacked.empty())
                return;   // written already
        }
        if (checkpoints_.Due(index_))
            checkpoints_.Add(index_, {index_, frame.Offset, outputLength_});
        tally_.Add(frame.Header.data(), frame.Length);
        run_.Extend(input_, frame.Offset, frame.Length);   // junk between frames: what is before it goes out now
        outputLength_ += frame.Length;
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
            run_.Flush(input_);
        file_->SetPosition(position);
        file_->FillBuffer();
    }

    bool LikelyKept(int64_t position) const
    {
        const int64_t audioBytes = position - start_.First.Offset;
        if (span_.DroppedAtEnd == 0 || audioBytes <= 0)
            return true;
        const auto frames = static_cast<int64_t>(
            mp3walk::ForeseeTotal(static_cast<double>(index_), audioBytes, input_.Size() - position));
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
            run_.Flush(input_);
        }
        if (output_.Position() > lastEnd)
            output_.SetSize(lastEnd);

        const int64_t written = frontFrames_ + last - firstCopied_ + 1;
        // Silent frames after the last one, which the padding leaves out, where players that
        // probe a file by its frames would open no output of so few.
        const int64_t room = std::max<int64_t>(0, kLameDecodeLimit - ((last + 1) * spf_ + kDecoderDelay - to)) / spf_;
        const int64_t trailing = std::max({int64_t{0}, kFewestFrames - written,
                                           std::min(kFramesForMPlayer - written, room)});
        const int64_t frames = written + trailing;
        const int64_t delay = frontFrames_ * spf_ + span_.From - firstCopied_ * spf_ - kDecoderDelay;
        const int64_t padding = (last + 1 + trailing) * spf_ + kDecoderDelay - to;
        if (delay < 0 || delay > kLameFieldLimit || padding < 0 || padding > kLameFieldLimit) {
            output_.SetSize(base_);
            throw EExactCut("the cut needs an encoder delay of " + std::to_string(delay) + " and a padding of "
                            + std::to_string(padding) + " samples; the LAME tag holds 0 to 4095");
        }
        TLameTag lame = start_.Lame.value_or(TLameTag());
        lame.Delay = static_cast<int32_t>(delay);
        lame.Padding = static_cast<int32_t>(padding);
        lame.MusicCrc = 0;   // not computed: the frames are copied without being read
        tally_.CutBack(written, lastEnd - base_ - headerLength_);
        const std::string silent = trailing > 0 ? SilentFrame(format_, {}) : std::string();
        output_.SetPosition(lastEnd);
        for (int64_t k = 0; k < trailing; ++k) {
            output_.WriteBuffer(silent.data(), static_cast<int64_t>(silent.size()));
            tally_.Add(reinterpret_cast<const uint8_t*>(silent.data()), static_cast<int32_t>(silent.size()));
        }
        const int64_t outputEnd = output_.Position();
        const std::string header = BuildVbrHeaderFrame(tally_, lame);
        output_.SetPosition(base_);
        output_.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
        if (fadeMs_ > 0)
            Fade(written, delay + kDecoderDelay, to - span_.From);   // the silent frames after them stay silent
        output_.SetPosition(outputEnd);
        TExactCutResult result{true, frames, to - span_.From, lame.Delay, lame.Padding};
        const int64_t skip = delay + kDecoderDelay;
        const int64_t end = skip + result.Samples;
        if (end > spf_ && end / spf_ < (skip + spf_ - 1) / spf_)
            result.SkipLostByFfmpeg = skip % spf_;
        if (end / spf_ == skip / spf_)
            result.TrimLostByGStreamer = (skip / spf_ + 1) * spf_ - end;
        return result;
    }

    // The frames at each edge faded in place, now that the played span is known: read back,
    // their granules' gains stepped as the plan says, written again.
    void Fade(int64_t frames, int64_t skip, int64_t played)
    {
        const int64_t rate = InfoOf(format_).SampleRate;
        const TFadePlan plan = PlanFade({skip, played, kGranuleSamples}, SamplesAt(fadeMs_, rate));
        const int64_t granules = spf_ / kGranuleSamples;
        const int64_t inFrames = std::min(frames, (plan.InWholeFrom + granules - 1) / granules);
        const int64_t outFrom = std::clamp<int64_t>(plan.OutWholeTo / granules, inFrames, frames);
        StepFrames(OutputOffsetOf(0), 0, inFrames, plan);
        StepFrames(OutputOffsetOf(outFrom), outFrom, frames, plan);
    }

    // Where output audio frame k starts: the frames in front, then input frame k − frontFrames_
    // + firstCopied_ and on.
    int64_t OutputOffsetOf(int64_t k)
    {
        if (k > frontFrames_) {
            int64_t inputEnd = 0;
            return EndOfFrame(k - frontFrames_ + firstCopied_ - 1, inputEnd);
        }
        int64_t at = base_ + headerLength_;
        for (int64_t front = 0; front < k; ++front)
            at += OutputFrameLengthAt(at);
        return at;
    }

    // The length of the output's frame at `at`, from its header.
    int32_t OutputFrameLengthAt(int64_t at)
    {
        uint8_t head[4];
        output_.SetPosition(at);
        output_.ReadBuffer(head, 4);
        return InfoOf(head).FrameLength;   // the output's frames follow one another
    }

    // Output frames [from, to), the first of them at `at`, stepped as the plan says.
    void StepFrames(int64_t at, int64_t from, int64_t to, const TFadePlan& plan)
    {
        std::vector<uint8_t> frame;
        for (int64_t index = from; index < to; ++index) {
            const int32_t length = OutputFrameLengthAt(at);
            frame.resize(static_cast<size_t>(length));
            output_.SetPosition(at);
            output_.ReadBuffer(frame.data(), length);
            const std::vector<uint8_t> before = frame;
            StepFrameGains(frame.data(), length, index, plan);
            if (frame != before) {
                output_.SetPosition(at);
                output_.WriteBuffer(frame.data(), length);
            }
            at += length;
        }
    }

    // Where written frame `last` ends in the output and in the input: a short walk from the
    // checkpoint before it.
    int64_t EndOfFrame(int64_t last, int64_t& inputEnd)
    {
        const TCheckpoint& point = checkpoints_.AtOrBefore(last);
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
    int64_t firstWritten_ = 0;    // the input index of the first frame written: pre-roll before the first wanted one
    int64_t lastKnown_ = 0;       // the last frame that may be written
    int64_t index_ = 0;           // audio frames met
    int64_t base_;                // where the output starts
    int64_t headerLength_ = 0;
    int64_t frontFrames_ = 0;     // in front of the copied ones: 0 to 4 silent, and the pre-roll frame where it carries its reservoir
    int64_t firstCopied_ = 0;     // the input index of the first frame copied as it is
    int64_t outputLength_;        // with the pending run written
    const int32_t fadeMs_;
    TFrameTally tally_;
    TSparseSeries<TCheckpoint> checkpoints_{16, 4096};
    mp3walk::TKeptRun run_;
    bool writeAhead_ = true;
    std::deque<std::vector<uint8_t>> recent_;   // frames before the first written one
    int32_t recentMainData_ = 0;
};

// What a caller asks for: times and a mode, or found points.
struct TWanted {
    TCutMode Mode = cmCutHead;
    int32_t StartMs = 0;
    int32_t EndMs = 0;
    std::optional<TSampleSpan> Samples;

    TSpan SpanOf(const TInputStart& start) const
    {
        return Samples ? TSpan(*Samples, start) : TSpan(Mode, StartMs, EndMs, start);
    }
};

// The cut from the start found; nothing written when no audio frame was.
TExactCutResult CutFrom(const TInputStart& start, const TWanted& wanted, TStream& input, TFileStream& output,
                        int32_t fadeMs)
{
    if (!start.Found) {
        TExactCutResult none;
        none.CutShortAt = start.CutShort.At;
        none.CutShortLength = start.CutShort.Length;
        return none;
    }
    CheckLayer(start.First.Header.data());
    const TSpan span = wanted.SpanOf(start);
    TExactCutResult result = TExactCut(span, start, input, output, fadeMs).Run();
    result.AudioFound = true;
    return result;
}

} // namespace

TExactCutResult CutMp3ExactTo(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, TFileStream& output,
                              int32_t fadeMs)
{
    return CutFrom(FindStart(input, true), {mode, startMs, endMs, {}}, input, output, fadeMs);
}

TExactCutResult CutMp3ExactTo(const TSampleSpan& span, TStream& input, TFileStream& output, int32_t fadeMs)
{
    return CutFrom(FindStart(input, true), {cmCutBoth, 0, 0, span}, input, output, fadeMs);
}

namespace {

TExactCutResult CutFileExact(const TWanted& wanted, TStream& input, TFileStream& output, bool keepTags, int32_t fadeMs,
                             const std::string& track)
{
    const int64_t trailingStart = TrailingTagsStart(input, LeadingId3v2TagLength(input));
    TExactCutResult result;
    {
        TAudioPart audio(input, trailingStart);
        const TInputStart start = FindStart(audio.Stream(), true);
        if (start.Found)
            CheckLayer(start.First.Header.data());   // before anything is written
        const TId3v2Tag tag = keepTags ? TId3v2Tag::Read(audio.Stream(), track) : TId3v2Tag();
        const int64_t tagAt = output.Position();
        const std::string placeholder = tag.Placeholder();
        output.WriteBuffer(placeholder.data(), static_cast<int64_t>(placeholder.size()));
        result = CutFrom(start, wanted, audio.Stream(), output, fadeMs);
        result.Position = audio.Stream().Position();
        TMp3FrameInfo info;
        if (result.Frames > 0 && DecodeFrameHeader(start.First.Header.data(), info)) {
            // The input's time at the output's start, which the tag's chapters move back by.
            const int64_t startMs = wanted.Samples ? (wanted.Samples->From * 1000 + info.SampleRate / 2) / info.SampleRate
                                  : wanted.Mode == cmCutHead ? wanted.EndMs
                                  : wanted.Mode == cmCutBoth ? wanted.StartMs
                                                             : 0;
            tag.FillIn(output, tagAt, {(result.Samples * 1000 + info.SampleRate / 2) / info.SampleRate, startMs});
        }
    }
    if (keepTags)
        CopyTrailingTags(input, output, trailingStart);
    return result;
}

} // namespace

TExactCutResult CutMp3FileExact(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, TFileStream& output,
                                bool keepTags, int32_t fadeMs, const std::string& track)
{
    return CutFileExact({mode, startMs, endMs, {}}, input, output, keepTags, fadeMs, track);
}

TExactCutResult CutMp3FileExact(const TSampleSpan& span, TStream& input, TFileStream& output, bool keepTags,
                                int32_t fadeMs, const std::string& track)
{
    return CutFileExact({cmCutBoth, 0, 0, span}, input, output, keepTags, fadeMs, track);
}

int64_t TPlayedTimeline::SampleAt(int32_t ms) const
{
    return SamplesAt(std::max<int32_t>(ms, 0), SampleRate);
}

TPlayedTimeline GetPlayedTimeline(TStream& input)
{
    const TInputStart start = FindStart(input, true);
    if (!start.Found || InfoOf(start.First.Header.data()).Layer != 3)
        return {};
    int64_t frames = 1;   // the first
    TFrameWalk walk(input, start.WalkFrom, true);
    for (TInputFrame frame; walk.Next(frame);) {
        if (!frame.HeaderStep)
            ++frames;
    }
    const TSpan span(cmCutHead, 0, 0, start);
    return {std::max<int64_t>(0, span.To(frames) - span.InputSkip), InfoOf(start.First.Header.data()).SampleRate};
}
