// SPDX-License-Identifier: GPL-3.0-or-later
// Cut where a clip plays (--after-clip, --before-clip): the clip decoded once for a run, each
// input decoded only where it is searched (its first or last minutes), a piece at a time, and the
// search stopped at the piece that holds the occurrence wanted.
#pragma once

#include "core/ClipMatch.h"
#include "core/Streams.h"

#include <cstdint>
#include <memory>
#include <string>

class TPlayedAudio;   // mp3/extras/Decode.h

constexpr int32_t kDefaultSearchMinutes = 10;

// The run's clips: none, one or both.
struct TClipSearch {
    std::shared_ptr<const TClipMatcher> After;    // head (and both): cut where its first occurrence ends
    std::shared_ptr<const TClipMatcher> Before;   // tail (and both): cut where its last occurrence starts
    int32_t SearchMinutes = kDefaultSearchMinutes;
    bool Any() const { return After || Before; }
};

// A clip file that cannot serve: no MPEG audio, or less than a second of sound.
class EClipFile : public Exception {
public:
    using Exception::Exception;
};

// A clip file decoded whole (its played samples) and prepared for the search. Throws EClipFile,
// EStreamError when it cannot be read.
std::shared_ptr<const TClipMatcher> LoadClip(TStream& input);

// Where a clip was found in an input: a sample of its played timeline, and the score.
struct TClipPoint {
    int64_t Sample = 0;
    double Score = 0.0;
};

// The clip's first occurrence's end in the first `minutes` of the audio (ceFirstEnd), or its
// last occurrence's start in the last `minutes` (ceLastStart). Throws Exception when it is not
// there, naming the best score found.
TClipPoint FindClip(TPlayedAudio& audio, const TClipMatcher& clip, TClipEdge edge, int32_t minutes);

// "the first occurrence of the clip to cut after ends at AT, score 0.87": why a cut landed there.
std::string ClipFoundText(TClipEdge edge, const TClipPoint& point, const std::string& at);
