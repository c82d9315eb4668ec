// SPDX-License-Identifier: GPL-3.0-or-later
// Where a short clip (an intro jingle, an outro) plays inside a longer stretch of audio: the
// first occurrence's end or the last occurrence's start, as a sample of that audio. Works on
// decoded mono samples only; what decodes them is above.
//
// The clip may come from another encode of the same audio: another bitrate, another sample rate
// (it is resampled to the searched audio's rate), louder or softer (the score is a normalised
// cross-correlation, blind to gain), with other sound running into its edges. The search runs
// in two passes: a coarse one at about 4 kHz over the whole stretch (FFT correlation in blocks,
// overlap-save), then a fine one at the stretch's own rate, a few coarse samples either side of
// the coarse peak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Mono samples at a rate, the first of them being sample First of a file's timeline.
struct TPcmSpan {
    const float* Samples = nullptr;
    size_t Count = 0;
    int32_t Rate = 0;    // Hz
    int64_t First = 0;   // the file's sample index of Samples[0]
};

enum TClipEdge : int {
    ceFirstEnd = 0,    // where the first occurrence ends (a head cut after an intro)
    ceLastStart = 1,   // where the last occurrence starts (a tail cut before an outro)
};

// Scores run from -1 to 1; an occurrence scores at least this. Measured (bench/clip.sh): a
// jingle found through another encode of it (another bitrate and rate, 6 dB off), talk running
// into its end, scores 0.65 and more in 50 generated episodes; the best place in 20 without it,
// 0.09 at most. Between the two, nearer the lower: talk as loud as the jingle all through it
// still scores 0.44 (ClipMatchTests).
constexpr double kClipThreshold = 0.40;

// Clips shorter than this are refused: too little to tell music apart. A clip counts from its
// first sample above kClipStartQuiet of its peak (-40 dB) to its last above kClipEndQuiet (-60 dB).
constexpr int32_t kShortestClipMs = 1000;
constexpr float kClipStartQuiet = 0.01f;
constexpr float kClipEndQuiet = 0.001f;

struct TClipFind {
    bool Found = false;
    int64_t Sample = 0;    // found: the edge asked for, on the searched span's timeline
    int64_t Start = 0;     // found: the occurrence's first sample, on that timeline
    double Score = 0.0;    // found: the occurrence's score; not found: the best score anywhere
};

// One clip, prepared once and searched for in any number of spans (each at any rate).
class TClipMatcher {
public:
    // The clip's samples are copied, but for the near-silence at its edges; what is left must
    // last kShortestClipMs (std::invalid_argument).
    TClipMatcher(const float* samples, size_t count, int32_t rate);
    ~TClipMatcher();
    TClipMatcher(const TClipMatcher&) = delete;
    TClipMatcher& operator=(const TClipMatcher&) = delete;

    // The clip's length in samples at a rate (without the near-silence at its edges).
    int64_t LengthAt(int32_t rate) const;

    // The occurrence of the clip that lies wholly inside search: the first one (its end
    // returned) or the last (its start). Not found: the best score of the span. Not for two
    // threads at once (the clip's preparation per rate and the buffers are kept).
    TClipFind Find(const TPcmSpan& search, TClipEdge edge, double threshold = kClipThreshold) const;

private:
    struct TAtRate;
    const TAtRate& AtRate(int32_t rate) const;
    struct TWork;   // a search's buffers, kept from one call to the next


    std::vector<float> Samples_;
    int32_t Rate_;
    mutable std::map<int32_t, std::unique_ptr<TAtRate>> AtRate_;   // the clip prepared per search rate
    mutable std::unique_ptr<TWork> Work_;
};

// Samples from one rate to another: windowed sinc, the band cut at 95 % of the lower Nyquist.
// Sample k of the result lies at time k / to, as sample i of the input at i / from.
std::vector<float> ResamplePcm(const float* samples, size_t count, int32_t from, int32_t to);
