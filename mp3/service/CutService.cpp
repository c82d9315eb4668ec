// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/service/CutService.h"

#include "mp3/extras/ExactCut.h"
#include "mp3/extras/InputStart.h"
#include "mp3/extras/Mp3Tags.h"
#include "mp3/service/FoundCut.h"

#include <optional>
#include <string>

namespace {

// "ends inside a frame at byte N (L bytes long, M there)": the frame's first byte and length.
std::string EndsInsideFrame(const TCutShort& cutShort, int64_t size)
{
    return "ends inside a frame at byte " + std::to_string(cutShort.At) + " (" + std::to_string(cutShort.Length)
         + " bytes long, " + std::to_string(size - cutShort.At) + " there)";
}

// What a cut wrote, whichever cut it was.
struct TWritten {
    int64_t Position = 0;    // where the walk ended
    int64_t Frames = 0;      // audio frames of the span written; 0: nothing to keep
    TCutShort CutShort;
    int64_t OutOfSyncAt = -1;  // the frame copy: the first bytes out of sync before any audio
    const char* Empty = "";  // why nothing was kept, when nothing was
    std::string Note;        // for the listener, once the output has its name
};

TWritten CutFrames(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, TFileStream& output,
                   const TCutOptions& options)
{
    const TCutResult result = CutMp3FramesWithExtras(mode, startMs, endMs, input, output, options.Extras, options.End);
    return {result.Position, result.Frames, result.CutShort, result.OutOfSyncAt,
            result.Empty == TEmptyReason::NoAudioFrame ? "no MPEG audio frame found"
                                                       : "no audio frame starts inside the kept span",
            {}};
}

TWritten ExactWritten(const TExactCutResult& result);

TWritten CutExact(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, TFileStream& output,
                  const TCutOptions& options)
{
    return ExactWritten(CutMp3FileExact(mode, startMs, endMs, input, output, options.Extras.KeepTags, options.FadeMs,
                                        options.Extras.Track));
}

TWritten ExactWritten(const TExactCutResult& result)
{
    TWritten written{result.Position, result.Frames, {result.CutShortAt, result.CutShortLength}, -1,
                     result.AudioFound ? "no audio sample inside the kept span" : "no MPEG audio frame found", {}};
    if (result.SkipLostByFfmpeg > 0 || result.TrimLostByGStreamer > 0) {
        written.Note = "the span lies inside one frame: ffmpeg and ffplay play " + std::to_string(result.SkipLostByFfmpeg)
                     + " samples of that frame before it too, GStreamer " + std::to_string(result.TrimLostByGStreamer)
                     + " after it; mpg123 and mpv play it exactly";
    }
    return written;
}

// A found span: exactly, or the frames that hold it.
TWritten CutFound(const TSampleSpan& span, const TPlayedAudio& audio, TStream& input, TFileStream& output,
                  const TCutOptions& options)
{
    if (!options.Exact) {
        const TFrameTimes times = FrameTimesOf(span, audio, input);
        TCutOptions inclusive = options;
        inclusive.End = TEndRule::Inclusive;
        return CutFrames(cmCutBoth, times.StartMs, times.EndMs, input, output, inclusive);
    }
    input.SetPosition(0);
    const TExactCutResult result =
        CutMp3FileExact(span, input, output, options.Extras.KeepTags, options.FadeMs, options.Extras.Track);
    return ExactWritten(result);
}

} // namespace

int64_t CutMp3File(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, const std::string& outputPath,
                   const TCutOptions& options, const TCutPolicy& policy, const TCommitOutput& commit,
                   const TOutputFolder* folder)
{
    // Where the audio says to cut, found before the output is made.
    std::optional<TPlayedAudio> audio;
    TFoundCut found;
    if (options.FindsPoints()) {
        input.SetPosition(0);
        audio.emplace(input);
        found = FindCut(mode, startMs, endMs, *audio, options);
    }
    TFileStream output(outputPath, fmCreate, folder);   // discarded on every way out but a commit
    const TWritten written = audio         ? CutFound(found.Span, *audio, input, output, options)
                           : options.Exact ? CutExact(mode, startMs, endMs, input, output, options)
                                           : CutFrames(mode, startMs, endMs, input, output, options);
    // The frame step takes a free-format stream's frames for bytes out of sync and keeps whatever
    // looks like a frame among them: looked at where the walk first met such bytes (the exact
    // cut refuses such a stream itself).
    if (written.OutOfSyncAt >= 0) {
        if (IsFreeFormatFrameAt(input, written.OutOfSyncAt)) {
            throw Exception("the frame at byte " + std::to_string(written.OutOfSyncAt)
                            + " is free-format (bitrate index 0), whose frames do not say their length; nothing written");
        }
        input.SetPosition(written.Position);   // where the walk ended, as the caller is told
    }
    if (written.CutShort.At >= 0) {
        const int64_t audioEnd = TrailingTagsStart(input, LeadingId3v2TagLength(input));   // the walks stop there
        const bool kept = written.Frames > 0;
        if (kept)
            commit(output);
        if (policy.ShortEndAsReadError)
            throw EReadError();
        throw Exception(EndsInsideFrame(written.CutShort, audioEnd >= 0 ? audioEnd : input.Size())
                        + (kept ? "; the frames before it were written" : "; nothing written"));
    }
    if (written.Frames == 0)
        throw Exception(std::string(written.Empty) + "; nothing written");
    commit(output);
    if (options.Landed) {
        for (const TLandedEdge& edge : found.Edges)
            options.Landed(LandedLine(edge, audio->SampleRate()));
    }
    if (!written.Note.empty() && options.Note)
        options.Note(written.Note);
    return written.Position;
}

int64_t CutMp3Stream(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, const std::string& outputPath,
                     const TOutputFolder* folder)
{
    return CutMp3File(mode, startMs, endMs, input, outputPath, {}, kWindowFrameCopy,
                      [](TFileStream& output) { output.Commit(); }, folder);
}
