// SPDX-License-Identifier: GPL-3.0-or-later
// The cut taken one frame step at a time, each kept frame copied on its own: the plain form
// that the fast cut must match byte for byte.
#pragma once

#include "mp3/UnitMp3DataUtil.h"

// end: cmCutBoth's rule for a frame that starts exactly at endMs (a split's pieces leave it out).
int64_t CutMp3StreamFrameByFrame(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, TStream& output,
                                 TEndRule end = TEndRule::Inclusive);
