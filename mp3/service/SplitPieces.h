// SPDX-License-Identifier: GPL-3.0-or-later
// A split: each input cut into consecutive pieces, NAME-01.EXT, NAME-02.EXT, … Where the pieces
// start is said by points, a period or a count; the input's length on the timeline its cut takes
// times on (frame start times, or with --exact the samples players play) decides the rest.
#pragma once

#include "core/Streams.h"
#include "mp3/UnitMp3DataUtil.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum TSplitKind : int { skNone = 0, skAt = 1, skEvery = 2, skCount = 3 };

struct TSplit {
    TSplitKind Kind = skNone;
    std::vector<int32_t> AtMs;   // skAt: increasing, above zero
    int32_t EveryMs = 0;         // skEvery: above zero
    int32_t Count = 0;           // skCount: pieces of equal length
};

// One output's span. Pieces before the last are half-open, [StartMs, EndMs): a frame cut keeps
// the frames that start there (TEndRule::Exclusive), an exact cut the samples n(StartMs) to
// n(EndMs) - 1. The last keeps the rest: a head cut, its EndMs where it starts.
struct TPiece {
    TCutMode Mode = cmCutHead;
    int32_t StartMs = 0;
    int32_t EndMs = 0;
};

// The pieces of input (walked from position 0). Split points at or beyond the end: --split-every
// stops before them, --split-at fails the file. Throws Exception when a piece would hold no audio
// (nothing has been written then). An input without audio is one piece, which fails on its own.
std::vector<TPiece> SplitPieces(const TSplit& split, TStream& input, bool exact);

// The file name of piece `piece` (from 1) of `count`: NAME-K.EXT, the number before the
// extension, zero-padded to the width of the count and at least 2 digits.
std::string PieceFileName(const std::string& fileName, size_t piece, size_t count);
