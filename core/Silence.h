// SPDX-License-Identifier: GPL-3.0-or-later
// What decoded audio says about where to cut: its level, where sound starts and ends, and the
// pause to cut in. Samples are mono, full scale ±1; levels are RMS in dBFS (a full-scale square
// wave 0 dBFS, a full-scale sine −3). Plain arithmetic: no decoder, no system call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Below any threshold: the level of digital silence.
constexpr double kSilentDb = -200.0;

// The RMS level of the samples, dBFS; kSilentDb for none or all zero.
double LevelDb(std::span<const float> samples);

// Sound is a window of `window` samples (the last one may be shorter) whose level reaches
// thresholdDb. Its edge is found to the sample: the first (last) sample reaching the threshold's
// amplitude in that window or the one before (after) it, where a soft onset (decay) begins.
// The first sound's first sample; none when nothing sounds.
std::optional<int64_t> FindFirstSound(std::span<const float> samples, double thresholdDb, int32_t window);
// One past the last sound's last sample; none when nothing sounds.
std::optional<int64_t> FindLastSound(std::span<const float> samples, double thresholdDb, int32_t window);

// Where to cut in samples that hold a time and what lies around it.
struct TPause {
    bool Found = false;   // a pause: windows below the threshold; false: the quietest stretch
    int64_t From = 0;     // the pause, or the quietest stretch, [From, To)
    int64_t To = 0;
    int64_t At = 0;       // its middle: the cut
    double Db = kSilentDb;   // its level
};
// The longest run of whole windows below thresholdDb that reaches into [near - reach, near +
// reach] (of equal ones, the one nearest `near`), its whole length counted; the cut is its
// middle, or where that lies beyond the reach, the reach's edge inside it. Without one, the
// stretch of `quiet` samples (20 ms) inside the reach with the lowest level (of equal ones, the
// nearest). Samples shorter than `quiet`: their middle.
TPause FindPause(std::span<const float> samples, double thresholdDb, int32_t window, int32_t quiet, int64_t near,
                 int64_t reach);
