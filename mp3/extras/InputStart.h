// SPDX-License-Identifier: GPL-3.0-or-later
// What the start of an input says about its gapless playback (the LAME tag of its header frame,
// where its first audio frame is), and the walk over its frames that finds it: as the cut's frame
// step takes them, or as a decoder does for the sample-exact cut.
#pragma once

#include "core/Streams.h"
#include "io/FileStream.h"
#include "mp3/FrameWalk.h"
#include "mp3/extras/VbrHeader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// An input that cannot be cut exactly: Layer I or II, a free-format stream, a stream that changes
// its MPEG version or sample rate, or a delay or padding beyond the tag's 12 bits. what() says
// which.
class EExactCut : public Exception {
public:
    using Exception::Exception;
};

struct TInputFrame {
    int64_t Offset = 0;
    int32_t Length = 0;
    std::array<uint8_t, 4> Header{};
    bool HeaderStep = false;   // a "Xing" frame that the frame step passes over as no audio
};

// One stream: version, layer and sample rate as the first audio frame's.
inline bool SameStream(const uint8_t* a, const uint8_t* b)
{
    return (a[1] & 0xFE) == (b[1] & 0xFE) && SampleRateIndex(a[2]) == SampleRateIndex(b[2]);
}

// The input's frames in order. As the cut's frame step finds them (bytes that are no frame
// taken 4 at a time), or, for --exact, as a decoder does: what is no frame is passed over a byte
// at a time, and a frame found there counts only when the next frame's header follows it, so
// that the walk meets every frame players decode and no piece of one.
class TFrameWalk {
public:
    TFrameWalk(TStream& input, int64_t from, bool exact);
    // The next frame, true; false at the walk bound or in a frame cut short.
    bool Next(TInputFrame& frame);

    int64_t Position() const { return position_; }
    // Where the walk ended inside an audio frame, if it did.
    const TCutShort& CutShort() const { return cutShort_; }

private:
    int64_t Size() { return file_ != nullptr ? file_->Size() : input_.Size(); }

    // The step above where it finds a plain audio frame whole in the file's buffer (and, for
    // --exact, the next header after it), read straight from there as the cut's sprint does;
    // false, with nothing taken, for anything else.
    bool NextPlain(TInputFrame& frame);

    // ID3v2.4 may close its tag with a 10-byte copy of the header, which the tag's size leaves
    // out (the frame step does not pass over it; --keep-tags copies it).
    int64_t Id3v2FooterLength(int64_t tagStart);

    // The 4 bytes at `at`, when the input holds them.
    bool Read4(int64_t at, uint8_t bytes[4]);

    // --exact: a frame the step found counts when the next header of its stream follows it, or
    // the input or its ID3v1 tag begins there. In step with the frames before it (at the
    // input's start, after a tag or a frame), a frame followed by bytes that are no frame counts
    // too, unless such a frame starts inside it; and one that the input's end cuts short.
    bool IsFrame(const TInputFrame& frame);
    bool IsFollowed(int64_t start, int32_t length, const uint8_t* header, bool inStep);

    // A free-format frame (bitrate index 0) does not say its length: the walk cannot step over
    // it. Taken for one when the same header comes again within the longest such frame.
    void RefuseFreeFormat(int64_t start);

    TStream& input_;
    TFileStream* file_;
    int64_t position_;
    const bool exact_;
    bool inStep_ = true;   // position_ follows the input's start, a tag or a frame
    TCutShort cutShort_;
    mp3walk::THeaderCache cache_;
};

// A free-format frame (bitrate index 0) does not say its length: no walk can step over it. Taken
// for one when all eleven sync bits and the fields that have table entries hold, and the same
// header comes again within the longest such frame. The input's position is left anywhere.
bool IsFreeFormatFrameAt(TStream& input, int64_t at);

// The frame's bytes, read from the input.
std::vector<uint8_t> ReadFrame(TStream& input, const TInputFrame& frame);

// What comes before the first audio frame: the header frame's LAME tag and frame count, if any.
struct TInputStart {
    bool Found = false;
    TInputFrame First;                 // the first audio frame
    std::optional<TLameTag> Lame;
    std::optional<int64_t> Frames;     // the audio frames the header frame counts
    std::optional<int64_t> Bytes;      // and its bytes with theirs
    int64_t HeaderAt = -1;             // where the header frame starts
    int64_t WalkFrom = 0;              // where the walk goes on after First
    TCutShort CutShort;                // none found: the input ends inside the first
};

// Where the input's audio starts, walked from position 0 as the cut's frame step takes it, or,
// exact, as a decoder does.
TInputStart FindStart(TStream& input, bool exact);

// What the start of an input says about its gapless playback: the LAME tag of its header frame
// (the first frame, when players take it for one) and where its first audio frame starts (-1:
// none). Reads the input from 0 up to that frame.
struct TInputGapless {
    std::optional<TLameTag> Lame;
    int64_t FirstAudio = -1;
};
TInputGapless ReadInputGapless(TStream& input);
