// The time-window cut with what the command line adds on request: a fresh VBR header frame
// and the input's tags.
#pragma once

#include "UnitMp3DataUtil.h"

#include <cstdint>
#include <string>

struct TCutExtras {
    bool FixHeader = false;   // a fresh header frame first; the kept VBR header frames left out
    bool KeepTags = false;    // the leading ID3v2 and trailing ID3v1 tags, byte for byte
};

// Creates the output file at outputPath and writes [ID3v2 tag][header frame][kept audio
// frames][ID3v1 tag], each part as extras ask; the frames are those of CutMp3StreamTo. Errors
// as CutMp3Stream's: the output is created before the input is read, and after a failing copy
// it keeps what was written before. Returns the number of audio frames written (without the
// header frame).
int64_t CutMp3StreamWithExtras(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input,
                               const std::string& outputPath, TCutExtras extras);

// Whether a walk from the start of the stream meets an audio frame.
bool HasMp3AudioFrame(TStream& input);
