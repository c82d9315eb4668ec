// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReferenceCut.h"

// Walks the input from its start, one CopyMp3Frame call a frame, and decides from the time elapsed
// before a frame whether it is kept. The last call's result is returned, or 0 when the loop never
// runs.
int64_t CutMp3StreamFrameByFrame(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, TStream& output,
                                 TEndRule end)
{
    const int64_t total = GetMp3TotalTime(input);
    const int64_t tailLimit = total - endMs;
    double elapsed = 0.0;
    int64_t result = 0;
    input.SetPosition(0);
    while (input.Position() < input.Size() - 4) {
        bool copy = false;
        if (mode == cmCutHead) {
            copy = !(elapsed < endMs);
        } else if (mode == cmCutTail) {
            // Total 1000 and endMs 300: frames starting at 700 or later go.
            if (elapsed >= static_cast<double>(tailLimit))
                break;
            copy = true;
        } else {
            if (end == TEndRule::Inclusive ? elapsed > endMs : elapsed >= endMs)
                break;
            copy = !(elapsed < startMs);
        }
        int32_t frameLength = 0;
        double duration = 0.0;
        result = CopyMp3Frame(input, output, mode, copy, frameLength, duration);
        elapsed += duration;
    }
    return result;
}
