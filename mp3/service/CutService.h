// SPDX-License-Identifier: GPL-3.0-or-later
// One file's cut, as both programs make it: the window's frame copy, or with what snipwell-cut
// and the window's boxes add to it (a fresh header frame, the tags, the sample-exact cut). The
// one entry point above the frame walk and the extras; what the two programs want differently is
// a policy they pass, decided once.
#pragma once

#include "core/Streams.h"
#include "io/FileStream.h"
#include "mp3/extras/CutExtras.h"
#include "mp3/service/ClipSearch.h"

#include <cstdint>
#include <functional>
#include <string>

struct TCutOptions {
    TCutExtras Extras;    // a fresh header frame, the kept tags
    bool Exact = false;   // sample-exact, with a fresh header frame of its own
    int32_t FadeMs = 0;   // exact only: fade in and out over this time
    // Told, once the output has its name, what a listener should know of how players play it;
    // none: not told.
    std::function<void(const std::string& note)> Note = nullptr;
    // cmCutBoth without Exact: whether a frame that starts exactly at endMs is kept. The exact
    // cut's span ends before sample n(endMs) either way.
    TEndRule End = TEndRule::Inclusive;

    // Where the audio says to cut, decoded around the cut's edges (none of it by default: the
    // times stand and nothing is decoded). Found points are samples of the played timeline;
    // with Exact the cut keeps exactly [start, end), without it the whole frames holding them.
    bool TrimStart = false;   // the silence at the kept span's start left out, but PadMs of it
    bool TrimEnd = false;     // and at its end
    int32_t SnapMs = 0;       // above 0: each time moves to the middle of the longest pause within ± this
    double SilenceDb = -50.0; // silence: RMS below this over 10 ms windows
    int32_t PadMs = 250;      // silence left at a trimmed edge
    // Clips that give the times in place of startMs and endMs: head cuts where the After clip's
    // first occurrence ends, tail where the Before clip's last occurrence starts, both between.
    TClipSearch Clips{};
    // Told, once the output has its name, where each found cut landed and why: one line each.
    std::function<void(const std::string& line)> Landed = nullptr;

    // Whether the audio is asked at all.
    bool FindsPoints() const { return TrimStart || TrimEnd || SnapMs > 0 || Clips.Any(); }
};

// The rules a program cuts its files by. Both programs leave the frames before the end of an input
// that ends inside a kept frame (as the window's cut always has), and fail that file.
struct TCutPolicy {
    // That failure said as "Stream read error", the window's frame copy's text for it; false:
    // it says where the input ends.
    bool ShortEndAsReadError = false;
};

// The window's frame copy (no box ticked); the window with a box ticked, and snipwell-cut.
constexpr TCutPolicy kWindowFrameCopy{true};
constexpr TCutPolicy kWindowWithBoxes{false};
constexpr TCutPolicy kCommandLine{false};

// Gives a finished output its name (TFileStream::Commit, or a run's check around it); what it
// throws leaves the output without one.
using TCommitOutput = std::function<void(TFileStream& output)>;

// Creates outputPath (in the run's output folder when one is given) and writes the cut of input,
// walked from position 0, into it; the output takes its name through commit only when it holds
// the whole cut. Every failure throws with the output discarded and an earlier file of that name
// as it was: nothing to keep (no MPEG audio frame, none or with --exact no sample in the span),
// a free-format stream, an input that cannot be cut exactly (EExactCut), a read or write error.
// The one exception is an input that ends inside a kept frame after at least one kept frame: the
// frames before it take the name, then it fails all the same. Returns the input position where the walk ended.
int64_t CutMp3File(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, const std::string& outputPath,
                   const TCutOptions& options, const TCutPolicy& policy, const TCommitOutput& commit,
                   const TOutputFolder* folder = nullptr);

// The window's frame copy of one file, committed plainly: the cut above with no option and the
// window's policy. Returns the input position where the copy pass ended (0 when it took no step).
int64_t CutMp3Stream(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, const std::string& outputPath,
                     const TOutputFolder* folder = nullptr);
