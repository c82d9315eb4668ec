// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/extras/CutExtras.h"

#include "mp3/extras/Id3v2Tag.h"
#include "mp3/extras/InputStart.h"
#include "mp3/extras/Mp3Tags.h"
#include "mp3/extras/VbrHeader.h"

#include <cmath>

namespace {

// A fresh header frame: room for it in front of the first frame written, then, once the cut has
// ended, the counts and the seek table of the frames written, put in that room. The header
// frames among the kept frames are left out.
class THeaderFrameSink : public TFrameSink {
public:
    explicit THeaderFrameSink(int64_t at) : at_(at) {}

    bool Writes(const TCutFrame& frame, const uint8_t* head) const override
    {
        return !IsPlayerVbrHeaderFrame(head, frame.Length);
    }
    std::string Prefix(const TCutFrame& first) override
    {
        TFrameTally firstOnly;   // the frame's length depends on the first frame alone
        firstOnly.Add(first.Header.data(), first.Length);
        return BuildVbrHeaderFrame(firstOnly, TLameTag());
    }
    void Frame(const TCutFrame& frame) override
    {
        if (tally_.Frames() == 0)
            firstOffset_ = frame.Offset;
        tally_.Add(frame.Header.data(), frame.Length);
    }
    void CutBack(int64_t frames, int64_t bytes) override { tally_.CutBack(frames, bytes); }

    // The LAME extension claims no encoder delay or padding that the output has not kept: the
    // input's delay when it keeps the input's first audio frame, its padding when it keeps all
    // frames to the end; so the length players show is the frames'. Returns the samples the tag
    // tells players to leave out (delay and padding), 0 when there is no header frame.
    int64_t FillIn(TFileStream& output, const TInputGapless& gapless, bool keptToTheEnd) const
    {
        TLameTag lame = gapless.Lame.value_or(TLameTag());
        if (!gapless.Lame || firstOffset_ > gapless.FirstAudio)
            lame.Delay = 0;
        if (!gapless.Lame || !keptToTheEnd)
            lame.Padding = 0;
        lame.MusicCrc = 0;   // not computed
        const std::string header = BuildVbrHeaderFrame(tally_, lame);
        if (header.empty())
            return 0;
        const int64_t end = output.Position();
        output.SetPosition(at_);
        output.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
        output.SetPosition(end);
        return int64_t{lame.Delay} + lame.Padding;
    }

private:
    int64_t at_;
    TFrameTally tally_;
    int64_t firstOffset_ = 0;
};

// The played length of the frames from first to last, all of one sample rate and layer, less
// the samples a header frame tells players to leave out, in ms.
int64_t PlayedMs(const TCutFrame& first, const TCutFrame& last, int64_t leftOut)
{
    TMp3FrameInfo info;
    DecodeFrameHeader(last.Header.data(), info);
    return std::llround(last.StartMs + info.Duration - first.StartMs - static_cast<double>(leftOut) * 1000.0 / info.SampleRate);
}

// The cut of the input's audio, up to its trailing tags, with a fresh header frame if asked.
TCutResult CutAudio(TCutMode mode, int32_t startMs, int32_t endMs, TStream& whole, int64_t trailingStart,
                    TFileStream& output, bool fixHeader, TEndRule end, int64_t& leftOut)
{
    TAudioPart audio(whole, trailingStart);
    TStream& input = audio.Stream();
    TInputGapless gapless;
    if (fixHeader) {
        // The input's own LAME tag, for the delay and padding that the output keeps. A start that
        // cannot be read tells nothing: the cut reads what it keeps and fails there if need be.
        try {
            gapless = ReadInputGapless(input);
        } catch (const EStreamError&) {
            gapless = TInputGapless();
        }
    }
    THeaderFrameSink header(output.Position());
    TFrameSink* sink = fixHeader ? &header : nullptr;
    input.SetPosition(0);
    TCutResult result;
    try {
        result = CutMp3Frames(mode, startMs, endMs, input, &output, sink, end);
    } catch (const EStreamError&) {
        if (fixHeader) {
            try {
                header.FillIn(output, gapless, false);   // the frames before the error stay, and are counted
            } catch (const EStreamError&) {
            }
        }
        throw;
    }
    if (fixHeader)   // a copy pass that stopped ended before the input's end
        leftOut = header.FillIn(output, gapless, result.Position >= input.Size() - 4);
    return result;
}

} // namespace

TCutResult CutMp3FramesWithExtras(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input,
                                  TFileStream& output, TCutExtras extras, TEndRule end)
{
    const TId3v2Tag tag = extras.KeepTags ? TId3v2Tag::Read(input, extras.Track) : TId3v2Tag();
    const int64_t tagAt = output.Position();
    const std::string placeholder = tag.Placeholder();
    output.WriteBuffer(placeholder.data(), static_cast<int64_t>(placeholder.size()));
    const int64_t trailingStart = TrailingTagsStart(input, LeadingId3v2TagLength(input));
    int64_t leftOut = 0;
    const TCutResult result = CutAudio(mode, startMs, endMs, input, trailingStart, output, extras.FixHeader, end, leftOut);
    if (result.First && result.Last)
        tag.FillIn(output, tagAt, {PlayedMs(*result.First, *result.Last, leftOut), std::llround(result.First->StartMs)});
    if (extras.KeepTags && result.CutShort.At < 0)   // an input that ends inside a frame has no tag after it
        CopyTrailingTags(input, output, trailingStart);
    return result;
}
