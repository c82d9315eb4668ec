// SPDX-License-Identifier: GPL-3.0-or-later
// A cut whose edges the audio decides: the span the mode and times give, on the played timeline,
// its times moved to a pause (--snap) and the silence at its start and end trimmed
// (--trim-silence, --mode trim), found in the decode of the edges only; for the plain frame cut
// then moved outward to whole frames, so that nothing wanted is lost.
#pragma once

#include "mp3/extras/Decode.h"
#include "mp3/extras/ExactCut.h"
#include "mp3/service/CutService.h"

#include <cstdint>
#include <string>
#include <vector>

// Where one edge of a cut landed, and why there.
struct TLandedEdge {
    bool Start = true;    // the kept span's start, else its end
    int64_t Sample = 0;   // on the played timeline
    std::string Why;
};

struct TFoundCut {
    TSampleSpan Span;                  // what the cut keeps; for the frame cut, whole frames
    std::vector<TLandedEdge> Edges;    // the edges the audio moved or could have moved
};

// The window of levels: 10 ms.
int32_t LevelWindowOf(int32_t sampleRate);

// The span of mode and times (head T keeps [n(T), end), tail T [0, end − n(T)), both F T
// [n(F), n(T)), n(T) = T × rate rounded) with what options ask of the audio. Throws Exception
// when nothing in the span sounds above the threshold.
TFoundCut FindCut(TCutMode mode, int32_t startMs, int32_t endMs, TPlayedAudio& audio, const TCutOptions& options);

// The frame cut's times that keep the frames holding span's samples (it from FindCut without
// Exact): the frame step's start time of each, as the cut decides by.
struct TFrameTimes {
    int32_t StartMs = 0;
    int32_t EndMs = 0;   // cmCutBoth, TEndRule::Inclusive
};
TFrameTimes FrameTimesOf(const TSampleSpan& span, const TPlayedAudio& audio, TStream& input);

// "0:01:02.345 (sample 2749414)": a played sample as the report says it.
std::string SampleText(int64_t sample, int32_t sampleRate);
// The line a landed edge is told as: "start at 0:00:01.234 (sample 54419): 250 ms before ...".
std::string LandedLine(const TLandedEdge& edge, int32_t sampleRate);
