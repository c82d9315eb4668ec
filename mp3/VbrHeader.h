// The VBR header frame ("Xing"/"Info") that tells players a stream's length and seek points:
// finding one among the frames of a cut and building a fresh one that describes the output.
#pragma once

#include "mp3/SparseSeries.h"

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

// Position of the "Xing"/"Info" word from the frame start: the four header bytes plus the
// Layer III side information, which depends on version and channel mode.
int32_t VbrWordOffset(const uint8_t header[4]);

// A header frame as players find it: a Layer III frame that carries "Xing" or "Info" at its
// side-information offset, or "VBRI" at 36, inside its length bytes. frame holds at least
// min(length, 40) bytes. The frame walk has a rule of its own ("Xing" at 36 in any frame, see
// mp3/FrameWalk.h) that decides which frames a cut passes over; this one decides which frames
// snipwell-cut leaves out when it writes a fresh header frame.
bool IsPlayerVbrHeaderFrame(const uint8_t* frame, int32_t length);

// What the audio frames of an output add up to.
class TFrameTally {
public:
    void Add(const uint8_t header[4], int32_t length);
    // Back to the first `frames` frames, which hold `bytes` bytes.
    void CutBack(int64_t frames, int64_t bytes);

    int64_t Frames() const { return frames_; }
    int64_t Bytes() const { return bytes_; }
    const std::array<uint8_t, 4>& FirstHeader() const { return firstHeader_; }
    bool OneBitRate() const { return otherBitRateAt_ >= frames_; }
    // Byte offset of frame index from the first frame's start. Exact while the tally holds
    // fewer than kSamples frames; beyond, that of a frame at most Frames() / (kSamples / 2)
    // frames earlier, which a table of whole percents in 256ths cannot tell apart.
    int64_t OffsetOf(int64_t index) const;

    static constexpr size_t kSamples = 4096;

private:
    int64_t frames_ = 0;
    int64_t bytes_ = 0;
    std::array<uint8_t, 4> firstHeader_{};
    int64_t otherBitRateAt_ = INT64_MAX;   // the first frame whose bitrate is not the first one's
    TSparseSeries<int64_t> offsets_{1, kSamples};   // frame index → byte offset
};

// A fresh header frame for the tallied frames: the first frame's version, sample rate and
// channel mode, no CRC, the smallest bitrate that holds the data; "Info" when every frame has
// the first one's bitrate, else "Xing"; frame count, byte count (the header frame and the
// audio frames) and a 100-entry seek table. No encoder extension. Empty when there is no
// frame or the first is not Layer III.
std::string BuildVbrHeaderFrame(const TFrameTally& tally);
