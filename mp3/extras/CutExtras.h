// SPDX-License-Identifier: GPL-3.0-or-later
// The time-window cut with what the command line adds on request: a fresh VBR header frame
// and the input's tags.
#pragma once

#include "mp3/UnitMp3DataUtil.h"

#include <cstdint>
#include <string>

struct TCutExtras {
    bool FixHeader = false;   // a fresh header frame first; the kept header frames left out
    bool KeepTags = false;    // the leading ID3v2 tag and the trailing tags, byte for byte
    // With KeepTags, a split's piece: its ID3v2.3/2.4 tag's track number (TRCK) says "k/n", the
    // piece's place among the file's pieces; empty: the input's, as it is.
    std::string Track = {};
};

// Writes [ID3v2 tag][header frame][kept audio frames][APE, Lyrics3, ID3v1 tags] into output at
// its position, each part as extras ask, in one walk over the input up to its trailing tags; the
// frames are CutMp3Frames'. Errors as
// CutMp3Stream's: after a failing copy the output keeps what was written before, with a header
// frame that counts those frames. The result counts the audio frames without the header frame.
TCutResult CutMp3FramesWithExtras(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input,
                                  TFileStream& output, TCutExtras extras, TEndRule end = TEndRule::Inclusive);
