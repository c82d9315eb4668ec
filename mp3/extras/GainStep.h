// SPDX-License-Identifier: GPL-3.0-or-later
// Fades at the edges of a cut without re-encoding: each granule's global_gain in the Layer III
// side information is lowered in whole steps. One step multiplies every value the granule
// dequantises by 2^(−1/4): 1.5 dB (1.505). At a gain of 0 the largest value a granule can hold is
// 2^−35 of full scale: silence.
//
// How coarse a fade is, for --help: "The fade moves in granules of 576 samples (13 ms at 44.1 kHz,
// 26 ms at 22.05 kHz, 52 ms at 11.025 kHz) and in steps of 1.5 dB, linear in amplitude. It lasts
// the time asked rounded up by less than a granule (a shorter one takes up to 1632 samples, 37 ms
// at 44.1 kHz) and starts and ends with about a granule of silence. A fade longer than half the
// cut is shortened to half."
#pragma once

#include <cstdint>
#include <limits>

constexpr int32_t kGranuleSamples = 576;   // a Layer III granule: 18 subband samples × 32 subbands
constexpr int32_t kSynthesisReach = 480;   // how far back the synthesis filterbank mixes: 15 subband samples
constexpr int32_t kMuteSteps = 255;        // takes any global_gain to 0
constexpr int32_t kLongestFadeMs = 1000;   // what the command line accepts

// Lowers the global_gain of every channel of one granule of a Layer III frame (granule 0 or 1
// for MPEG-1, 0 for MPEG-2 and 2.5) by steps, clamped at 0; steps ≤ 0 change nothing. Only the
// global_gain bits change, and the CRC of a protected frame, recomputed when a gain did. False,
// with no byte changed, when frame[0, frameSize) is no Layer III frame holding its side
// information or has no such granule.
bool StepGranuleGain(uint8_t* frame, int32_t frameSize, int granule, int32_t steps);

// Writes the CRC of a protected Layer III frame (bytes 4 and 5) over its header and side
// information as they stand; a frame without a CRC is left as it is.
void PutFrameCrc(uint8_t* frame);

// The largest global_gain of a Layer III frame's granules and channels when none of them has
// big values: every spectral value is then -1, 0 or 1 times 2^((global_gain - 210) / 4) at
// most (scalefactors and subblock gains only lower it). -1 when one has big values, or when
// frame[0, frameSize) does not hold its side information.
int QuietGlobalGain(const uint8_t* frame, int32_t frameSize);

// Where a Layer III frame's side information is and what its main data takes: its granules'
// bits (part2_3_length) start main_data_begin bytes before the frame's own main data.
struct TMainDataLayout {
    int32_t SideInfoAt = 4;      // 6 in a frame with a CRC
    int32_t SideInfoBytes = 0;
    int32_t MainDataBegin = 0;   // bytes back from the end of the side information
    int32_t DataBytes = 0;       // the granules' bits, rounded up to whole bytes
};
// False when frame[0, frameSize) is no Layer III frame holding its side information.
bool ReadMainDataLayout(const uint8_t* frame, int32_t frameSize, TMainDataLayout& layout);

// Where the played samples sit in an output's decode, which counts from the first sample of the
// first audio frame after the header frame. For an --exact output: Delay = the LAME tag's
// delay + 529, Played = the samples it plays.
struct TGranuleLayout {
    int64_t Delay = 0;                          // samples decoded before the first played one
    int64_t Played = 0;
    int32_t GranuleSamples = kGranuleSamples;   // a multiple of 32
};

// The steps of each granule of an output, counted as its samples are: granule k is decoded to
// samples [k × GranuleSamples, (k + 1) × GranuleSamples).
//
// A decoder's sample n depends on the granules from the one before that holding sample
// 32(⌊n / 32⌋ − 15) up to the one holding n: the IMDCT overlap-adds each granule's second half
// onto the next granule's output, and the synthesis filterbank mixes 16 subband samples, the
// current one and 15 before (480 samples back). So granule k reaches samples [576k, 576(k + 2) + 480).
// The plan mutes every granule the first played sample depends on and all before them, and every
// granule from the first one the last played sample depends on: both samples come out as 0.
// Between the last muted granule and the first whole one of the fade-in, gains rise linearly in
// amplitude from granule to granule, rounded down to whole steps, at least one; the first whole one is the first
// whose predecessor's reach ends no earlier than the asked fade. The fade-out mirrors it
// from the granule that holds the fade's first sample. Either is widened where the muted granules
// leave it no room; where the two meet, the quieter gain holds.
struct TFadePlan {
    int64_t Fade = 0;                  // samples of each fade as asked, at most half the played ones; 0: no fade
    int64_t InMutedTo = -1;            // granules ≤ this are muted
    int64_t InWholeFrom = 0;           // and from this one on the fade-in leaves the gain as it is
    int64_t OutWholeTo = std::numeric_limits<int64_t>::max();   // before this one the fade-out leaves it
    int64_t OutMutedFrom = std::numeric_limits<int64_t>::max(); // granules ≥ this are muted
    int64_t InEnd = 0;                 // played samples before this one may differ from the unfaded decode,
    int64_t OutStart = 0;              // and those from this one on; the ones between are bit-identical

    int32_t StepsOf(int64_t granule) const;
};

// The plan of a fade of fadeSamples at both edges of the layout's played samples; a fade longer
// than half of them is shortened to half. Each fade then covers at most max(fade + 575, 1632)
// played samples.
TFadePlan PlanFade(const TGranuleLayout& layout, int64_t fadeSamples);

// Steps every granule of one output audio frame as plan says: frameIndex counts the audio frames
// from the first one after the header frame (for an --exact output, the silent frame where it has one). False as
// StepGranuleGain's.
bool StepFrameGains(uint8_t* frame, int32_t frameSize, int64_t frameIndex, const TFadePlan& plan);
