#include "mp3/CutFile.h"

#include "mp3/extras/ExactCut.h"

#include <optional>
#include <string>
#include <utility>

namespace {

// Where the input ends inside an audio frame: that frame's first byte and length. Nothing when
// the walk ends on a whole step, or the input cannot be read to the end.
std::optional<std::pair<int64_t, int32_t>> FrameCutShort(TStream& input)
{
    try {
        input.SetPosition(0);
        const int64_t size = input.Size();
        while (input.Position() < input.Size() - 4) {
            const int64_t at = input.Position();
            int32_t frameLength = 0;
            double duration = 0.0;
            ReadMp3Frame(input, frameLength, duration);
            if (frameLength > 0 && at + frameLength > size)
                return std::make_pair(at, frameLength);
        }
    } catch (const EStreamError&) {
    }
    return std::nullopt;
}

// "ends inside a frame at byte N (L bytes long, M there)": the frame's first byte and length.
std::string EndsInsideFrame(int64_t at, int32_t length, int64_t size)
{
    return "ends inside a frame at byte " + std::to_string(at) + " (" + std::to_string(length) + " bytes long, "
         + std::to_string(size - at) + " there)";
}

// Nothing takes the name unless samples of the span were written. An input that ends inside a
// frame the walk reached is reported as the frame copy reports it, after the output before that
// frame took its name.
int64_t CutExact(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, const std::string& outputPath,
                 const TCutOptions& options, const TCommitOutput& commit, const TOutputFolder* folder)
{
    TFileStream output(outputPath, fmCreate, folder);
    TExactCutResult exact;
    try {
        exact = CutMp3FileExact(mode, startMs, endMs, input, output, options.Extras.KeepTags);
    } catch (...) {
        output.Discard();
        throw;
    }
    if (exact.CutShortAt >= 0) {
        const std::string where = EndsInsideFrame(exact.CutShortAt, exact.CutShortLength, input.Size());
        if (exact.Frames == 0) {
            output.Discard();
            throw Exception(where + "; nothing written");
        }
        commit(output);
        throw Exception(where + "; the frames before it were written");
    }
    if (exact.Frames == 0) {
        output.Discard();
        throw Exception(exact.AudioFound ? "no audio sample inside the kept span; nothing written"
                                         : "no MPEG audio frame found; nothing written");
    }
    commit(output);
    return exact.Position;
}

// The frame copy. A failed write discards the output; an input that ends inside a kept frame
// leaves the frames before that one under the name.
int64_t CutFrames(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, const std::string& outputPath,
                  const TCutOptions& options, const TCommitOutput& commit, const TOutputFolder* folder)
{
    TFileStream output(outputPath, fmCreate, folder);
    TCutResult result;
    try {
        result = CutMp3FramesWithExtras(mode, startMs, endMs, input, output, options.Extras);
    } catch (const EReadError&) {
        const auto cutShort = FrameCutShort(input);
        if (!cutShort) {
            output.Discard();
            throw;
        }
        commit(output);
        throw Exception(EndsInsideFrame(cutShort->first, cutShort->second, input.Size())
                        + "; the frames before it were written");
    } catch (...) {
        output.Discard();
        throw;
    }
    switch (result.Empty) {
    case TEmptyReason::None:
        break;
    case TEmptyReason::NoneInSpan:
        output.Discard();
        throw Exception("no audio frame starts inside the kept span; nothing written");
    case TEmptyReason::NoAudioFrame:
        output.Discard();
        throw Exception("no MPEG audio frame found; nothing written");
    }
    commit(output);
    return result.Position;
}

} // namespace

int64_t CutMp3File(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, const std::string& outputPath,
                   const TCutOptions& options, const TCommitOutput& commit, const TOutputFolder* folder)
{
    if (options.Exact)
        return CutExact(mode, startMs, endMs, input, outputPath, options, commit, folder);
    return CutFrames(mode, startMs, endMs, input, outputPath, options, commit, folder);
}
