// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/CutFile.h"

#include "mp3/extras/ExactCut.h"

#include <string>

namespace {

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
        exact = CutMp3FileExact(mode, startMs, endMs, input, output, options.Extras.KeepTags, options.FadeMs);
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
    if ((exact.SkipLostByFfmpeg > 0 || exact.TrimLostByGStreamer > 0) && options.Note)
        options.Note("the span lies inside one frame: ffmpeg and ffplay play "
                     + std::to_string(exact.SkipLostByFfmpeg) + " samples of that frame before it too, GStreamer "
                     + std::to_string(exact.TrimLostByGStreamer)
                     + " after it; mpg123 and mpv play it exactly");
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
    } catch (const EFrameCutShort& cutShort) {
        commit(output);
        throw Exception(EndsInsideFrame(cutShort.At, cutShort.Length, input.Size()) + "; the frames before it were written");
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
