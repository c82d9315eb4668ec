#include "mp3/extras/CutExtras.h"

#include "mp3/extras/InputStart.h"
#include "mp3/extras/Mp3Tags.h"
#include "mp3/extras/VbrHeader.h"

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
    // frames to the end; so the length players show is the frames'.
    void FillIn(TFileStream& output, const TInputGapless& gapless, bool keptToTheEnd) const
    {
        TLameTag lame = gapless.Lame.value_or(TLameTag());
        if (!gapless.Lame || firstOffset_ > gapless.FirstAudio)
            lame.Delay = 0;
        if (!gapless.Lame || !keptToTheEnd)
            lame.Padding = 0;
        lame.MusicCrc = 0;   // not computed
        const std::string header = BuildVbrHeaderFrame(tally_, lame);
        if (header.empty())
            return;
        const int64_t end = output.Position();
        output.SetPosition(at_);
        output.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
        output.SetPosition(end);
    }

private:
    int64_t at_;
    TFrameTally tally_;
    int64_t firstOffset_ = 0;
};

// The cut of the input's audio, up to its trailing tags, with a fresh header frame if asked.
TCutResult CutAudio(TCutMode mode, int32_t startMs, int32_t endMs, TStream& whole, int64_t trailingStart,
                    TFileStream& output, bool fixHeader)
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
        result = CutMp3Frames(mode, startMs, endMs, input, &output, sink);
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
        header.FillIn(output, gapless, result.Position >= input.Size() - 4);
    return result;
}

} // namespace

TCutResult CutMp3FramesWithExtras(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input,
                                  TFileStream& output, TCutExtras extras)
{
    if (extras.KeepTags)
        CopyLeadingTag(input, output);
    const int64_t trailingStart = TrailingTagsStart(input, LeadingId3v2TagLength(input));
    const TCutResult result = CutAudio(mode, startMs, endMs, input, trailingStart, output, extras.FixHeader);
    if (extras.KeepTags)
        CopyTrailingTags(input, output, trailingStart);
    return result;
}
