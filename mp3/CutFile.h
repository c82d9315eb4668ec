// SPDX-License-Identifier: GPL-3.0-or-later
// One file's cut with what it may add to the window's frame copy (a fresh header frame, the
// tags, the sample-exact cut): the one routine behind snipwell-cut and the window's boxes.
#pragma once

#include "core/Streams.h"
#include "io/FileStream.h"
#include "mp3/extras/CutExtras.h"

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
};

// Gives a finished output its name (TFileStream::Commit, or a run's check around it); what it
// throws leaves the output without one.
using TCommitOutput = std::function<void(TFileStream& output)>;

// Creates outputPath and writes the cut of input (walked from position 0) into it; the output
// takes its name through commit only when it holds the whole cut, else it is discarded. Throws
// when nothing is written: no audio frame (or, exact, no sample) inside the kept span, no audio
// frame at all, an input that cannot be cut exactly (EExactCut). A frame copy from an input that
// ends inside a kept frame commits the frames before that frame and then throws, saying where;
// so does an exact cut whose walk ends inside a frame (nothing committed when no sample was).
// Returns the input position where the walk ended. The output is created in the run's output
// folder when one is given.
int64_t CutMp3File(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, const std::string& outputPath,
                   const TCutOptions& options, const TCommitOutput& commit, const TOutputFolder* folder = nullptr);
