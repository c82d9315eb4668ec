#include "CutExtras.h"

#include "ExactCut.h"
#include "Mp3Tags.h"
#include "VbrHeader.h"

namespace {

// The dry pass's destination: tallies the frames and notes the input bytes they come from.
class TKeptSpan : public TFrameFilterStream {
public:
    TKeptSpan() : TFrameFilterStream(nullptr, true) {}

    int64_t CopyFrom(TStream& source, int64_t count) override
    {
        From = std::min(From, source.Position());
        To = std::max(To, source.Position() + count);
        return TFrameFilterStream::CopyFrom(source, count);
    }

    int64_t From = INT64_MAX;
    int64_t To = 0;
};

} // namespace

int64_t CutMp3StreamWithExtras(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input,
                               const std::string& outputPath, TCutExtras extras)
{
    TFileStream output(outputPath, fmCreate);

    int64_t tagLength = 0;
    if (extras.KeepTags && (tagLength = LeadingId3v2TagLength(input)) > 0) {
        input.SetPosition(0);
        output.CopyFrom(input, tagLength);
    }

    std::string headerFrame;
    if (extras.FixHeader) {
        // A dry pass tallies the frames the header describes: those before a failing copy too.
        TKeptSpan dry;
        input.SetPosition(0);
        try {
            CutMp3StreamTo(mode, startMs, endMs, input, dry);
        } catch (const EStreamError&) {
            // the writing pass below meets the same error
        }
        headerFrame = BuildVbrHeaderFrame(dry.Tally(), PlainCutLameTag(input, dry.From, dry.To));
        output.WriteBuffer(headerFrame.data(), static_cast<int64_t>(headerFrame.size()));
    }

    TFrameFilterStream frames(&output, extras.FixHeader);
    input.SetPosition(0);
    try {
        CutMp3StreamTo(mode, startMs, endMs, input, frames);
    } catch (...) {
        frames.Finish();   // the frames before the error stay
        throw;
    }
    frames.Finish();

    if (extras.KeepTags && HasId3v1Tag(input, tagLength)) {
        input.SetPosition(input.Size() - kId3v1TagLength);
        output.CopyFrom(input, kId3v1TagLength);
    }
    output.Commit();
    return frames.Tally().Frames();
}

bool HasMp3AudioFrame(TStream& input)
{
    input.SetPosition(0);
    while (input.Position() < input.Size() - 4) {
        int32_t frameLength = 0;
        double duration = 0.0;
        ReadMp3Frame(input, frameLength, duration);
        if (frameLength > 0)
            return true;
    }
    return false;
}
