// SPDX-License-Identifier: GPL-3.0-or-later
// Sample-exact cuts of Layer III streams, still without re-encoding: the output plays, in any
// player that honours the LAME tag, exactly the input's samples of the kept span.
//
// Times are on the timeline players play for the input: sample n = ⌊ms × rate / 1000 + ½⌋ of
// the decode less the input's LAME delay (and the decoder's 529) and padding; an input without a
// LAME tag plays its whole decode. Head T keeps [n(T), end), tail T keeps [0, end − n(T)), both
// F T keeps [n(F), n(T)). This is not the window's frame rule, which selects frames by start time.
//
// Output: [header frame with a LAME tag][a frame that decodes to silence and carries the bit
// reservoir the next frame points back to, after one more where mpg123's rounding asks for
// it][1 frame before the first wanted one for MPEG-1, 2 for
// MPEG-2 and 2.5, so the decoder's overlap state is warm][the frames up to the one holding the
// last wanted sample]. The tag's delay skips what comes before the first wanted sample, its padding
// what comes after the last. An output that starts with the input's first frame needs neither
// pre-roll nor, where the delay stays above the decoder's 529, the silent frame: it decodes as
// the input does.
#pragma once

#include "core/Streams.h"
#include "io/FileStream.h"
#include "mp3/extras/InputStart.h"
#include "mp3/extras/VbrHeader.h"
#include "mp3/UnitMp3DataUtil.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

struct TExactCutResult {
    bool AudioFound = false;   // the input has an audio frame at all
    int64_t Frames = 0;        // audio frames written after the header frame; 0: nothing written
    int64_t Samples = 0;       // what players play of the output
    int32_t Delay = 0;         // the output's LAME tag
    int32_t Padding = 0;
    int64_t Position = 0;      // the input position where the walk ended
    int64_t CutShortAt = -1;   // the walk ended in an audio frame that starts here and runs past the input's end
    int32_t CutShortLength = 0;
    // A span inside one frame of the output's decode (which no output can help: the skip's
    // place in its frame is the span's start's place in the input's). Samples that ffmpeg and
    // ffplay play in front of it: ffmpeg hands the skip to its decoder with the first frame and
    // replaces it, with 0, by the end trim of the frame that carries one, so a skip still
    // running there loses its rest. And samples that GStreamer plays after it: its parser
    // gives a frame that holds both ends only the start's trim.
    int64_t SkipLostByFfmpeg = 0;
    int64_t TrimLostByGStreamer = 0;
};

// Writes the exact cut of the input (walked from position 0) to output at its position: that
// stream is sought back in to fill in the header frame, and cut back when frames were written
// ahead of the end. Nothing is written when the span holds no sample. One pass over the input;
// a few frames of it are held in memory.
// fadeMs > 0: the kept span fades in and out over that time, by stepping the global gain of the
// granules at each edge (GainStep.h; no more than half the span each, silent at the very edges);
// the frames stay as long as they are.
TExactCutResult CutMp3ExactTo(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, TFileStream& output,
                              int32_t fadeMs = 0);

// A span of the played timeline in samples, [From, To), as points found in the audio give it (a
// silence's edge, a pause, a clip's end); To past the end: to the end.
struct TSampleSpan {
    int64_t From = 0;
    int64_t To = std::numeric_limits<int64_t>::max();
};
// The exact cut of that span: as above, without a time's rounding.
TExactCutResult CutMp3ExactTo(const TSampleSpan& span, TStream& input, TFileStream& output, int32_t fadeMs = 0);

// Writes [ID3v2 tag][exact cut][trailing tags] into output at its position, the tags when
// keepTags (a track given set in the ID3v2 tag, as TCutExtras::Track); for a caller that owns
// the output and decides whether it takes its name. Layer I and II inputs fail before anything
// is written.
TExactCutResult CutMp3FileExact(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, TFileStream& output,
                                bool keepTags, int32_t fadeMs = 0, const std::string& track = "");
TExactCutResult CutMp3FileExact(const TSampleSpan& span, TStream& input, TFileStream& output, bool keepTags,
                                int32_t fadeMs = 0, const std::string& track = "");

// The timeline the exact cut takes times on: the samples players play of the input (walked from
// position 0), at its rate. None for an input without a Layer III frame.
struct TPlayedTimeline {
    int64_t Samples = 0;
    int32_t SampleRate = 0;
    int64_t SampleAt(int32_t ms) const;   // n(T): where a time falls, as the cut rounds it
};
TPlayedTimeline GetPlayedTimeline(TStream& input);
