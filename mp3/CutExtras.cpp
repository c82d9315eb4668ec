#include "mp3/CutExtras.h"

#include "mp3/Mp3Tags.h"
#include "mp3/VbrHeader.h"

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
        return BuildVbrHeaderFrame(firstOnly);
    }
    void Frame(const TCutFrame& frame) override { tally_.Add(frame.Header.data(), frame.Length); }
    void CutBack(int64_t frames, int64_t bytes) override { tally_.CutBack(frames, bytes); }

    void FillIn(TFileStream& output) const
    {
        const std::string header = BuildVbrHeaderFrame(tally_);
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
};

} // namespace

TCutResult CutMp3FramesWithExtras(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input,
                                  TFileStream& output, TCutExtras extras)
{
    int64_t tagLength = 0;
    if (extras.KeepTags && (tagLength = LeadingId3v2TagLength(input)) > 0) {
        input.SetPosition(0);
        output.CopyFrom(input, tagLength);
    }

    THeaderFrameSink header(output.Position());
    TFrameSink* sink = extras.FixHeader ? &header : nullptr;
    input.SetPosition(0);
    TCutResult result;
    try {
        result = CutMp3Frames(mode, startMs, endMs, input, &output, sink);
    } catch (const EStreamError&) {
        if (extras.FixHeader) {
            try {
                header.FillIn(output);   // the frames before the error stay, and are counted
            } catch (const EStreamError&) {
            }
        }
        throw;
    }
    if (extras.FixHeader)
        header.FillIn(output);

    if (extras.KeepTags && HasId3v1Tag(input, tagLength)) {
        input.SetPosition(input.Size() - kId3v1TagLength);
        output.CopyFrom(input, kId3v1TagLength);
    }
    return result;
}
