// SPDX-License-Identifier: GPL-3.0-or-later
// MPEG audio frame walking: frame steps over a byte stream, a stream's playing time, and the
// time-window cut that copies whole frames into a new file.
#pragma once

#include "core/Streams.h"
#include "io/FileStream.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

enum TCutMode : int { cmCutHead = 0, cmCutTail = 1, cmCutBoth = 2 };

// Whether cmCutBoth keeps a frame that starts exactly at its end time. The window's cut does; a
// split's piece leaves it to the next piece, which starts there, so that no frame is in two.
enum class TEndRule { Inclusive, Exclusive };

struct TMp3FrameInfo {
    double Version = 0.0;          // 1.0, 2.0 or 2.5
    uint8_t Layer = 0;             // 1..3
    int32_t BitRate = 0;           // kbit/s
    int32_t SampleRate = 0;        // Hz
    uint8_t Padding = 0;           // 0 or 1
    int32_t SamplesPerFrame = 0;
    int32_t FrameLength = 0;       // bytes, header included
    double Duration = 0.0;         // ms
};

// BitRateTable[version row 1..2][layer 1..3][bitrate index 1..14], kbit/s
extern const int32_t BitRateTable[2][3][14];
// SampleRateTable[row 1..3][sample-rate index 0..2], Hz
extern const int32_t SampleRateTable[3][3];
// SamplesPerFrameTable[version row 1..2][layer 1..3]
extern const int32_t SamplesPerFrameTable[2][3];

// The header's fields. The frame step reads B1 and B2 only; B3 matters to the VBR header frame.
// B0 = 1 1 1 1 1 1 1 1    B1 = s s s v v l l p    B2 = b b b b r r P x    B3 = c c e e C O m m
constexpr int VersionBits(uint8_t b1)     { return (b1 >> 3) & 0x3; }   // 00 → 2.5, 10 → 2.0, 11 → 1.0, 01 reserved
constexpr int LayerBits(uint8_t b1)       { return (b1 >> 1) & 0x3; }   // layer = 4 − value, 00 reserved
constexpr bool HasCrc(uint8_t b1)         { return (b1 & 0x1) == 0; }   // p = 0: a CRC follows the header
constexpr int BitRateIndex(uint8_t b2)    { return  b2 >> 4; }          // 1..14 have entries
constexpr int SampleRateIndex(uint8_t b2) { return (b2 >> 2) & 0x3; }   // 0..2 have entries
constexpr int PaddingBit(uint8_t b2)      { return (b2 >> 1) & 0x1; }
constexpr uint8_t Unpadded(uint8_t b2)    { return b2 & 0xFD; }         // B2 with P cleared
constexpr int ChannelModeBits(uint8_t b3) { return  b3 >> 6; }          // 11 → mono

// The header's facts, each asked by this one name.
constexpr bool IsMpeg1(uint8_t b1)        { return VersionBits(b1) == 0x3; }
constexpr bool IsMono(uint8_t b3)         { return ChannelModeBits(b3) == 0x3; }
constexpr bool IsFreeFormat(uint8_t b2)   { return BitRateIndex(b2) == 0; }   // the frame does not say its length

// Layer III side information, after the header and a protected frame's CRC. Its bits, first
// bit first:
//   MPEG-1:          main_data_begin 9, private_bits 5 (mono) or 3, scfsi 4 per channel,
//                    then the fields of granule 0 channel by channel, then those of granule 1
//   MPEG-2 and 2.5:  main_data_begin 8, private_bits 1 (mono) or 2, then the fields of its one
//                    granule channel by channel
// The fields of one channel of a granule: 59 bits in MPEG-1; 63 in MPEG-2 and 2.5, where
// scalefac_compress takes 9 bits and there is no preflag.
struct TSideInfo {
    int32_t FirstChannelBit;   // where the fields of granule 0, channel 0 start
    int32_t ChannelBits;       // the fields of one channel of one granule
    int32_t Bytes;
    int Granules;
};
// SideInfoTable[version row 1..2][channels 1..2]
constexpr TSideInfo SideInfoTable[2][2] = {
    { // row 1: MPEG-1
        { 18, 59, 17, 2 },   // mono:   9 + 5 + 4
        { 20, 59, 32, 2 },   // stereo: 9 + 3 + 2 × 4
    },
    { // row 2: MPEG-2 and MPEG-2.5
        {  9, 63,  9, 1 },   // mono:   8 + 1
        { 10, 63, 17, 1 },   // stereo: 8 + 2
    },
};
constexpr const TSideInfo& SideInfoOf(const uint8_t header[4])
{
    return SideInfoTable[IsMpeg1(header[1]) ? 0 : 1][IsMono(header[3]) ? 0 : 1];
}

int32_t BitRateAt(int versionRow, int layer, int bitRateIndex);
int32_t SampleRateAt(int row, int sampleRateIndex);
int32_t SamplesPerFrameAt(int versionRow, int layer);

// Decodes a header whose first byte is 0xFF. False when a field has no table entry (version
// bits 01, layer bits 00, bitrate index 0 or 15, sample-rate index 3): such a header is not
// a frame, and the step takes its four bytes as unsynchronised bytes.
bool DecodeFrameHeader(const uint8_t header[4], TMp3FrameInfo& info);

// One measuring step from the current position: an ID3v2 tag, a Xing VBR header frame, an
// audio frame or four unsynchronised bytes. frameLength and duration are those of an audio
// frame, 0 for the other three. Returns the position after the step.
int64_t ReadMp3Frame(TStream& input, int32_t& frameLength, double& duration);

// The same step; an audio frame is copied to output or passed over as mode and copy say.
int64_t CopyMp3Frame(TStream& input, TStream& output, TCutMode mode, bool copy,
                     int32_t& frameLength, double& duration);

// Playing time in ms from the current position up to the walk bound, truncated.
int64_t GetMp3TotalTime(TStream& input);

// ---------------------------------------------------------------- the cut, with what it did

// One audio frame of the input that the cut keeps.
struct TCutFrame {
    int64_t Offset = 0;              // input position of its first byte
    int32_t Length = 0;              // bytes, header included
    std::array<uint8_t, 4> Header{};
    double StartMs = 0.0;            // the time elapsed before it: what the cut decides by
};

// Told of the kept frames as the cut goes, each before its bytes are written.
class TFrameSink {
public:
    virtual ~TFrameSink() = default;

    // Whether the kept frame goes to the output at all; false leaves it out of the output and
    // of every count. head holds the frame's first min(Length, 40) bytes. Asked again for a
    // frame that the one-walk tail cut meets twice, so it must depend on the frame alone.
    virtual bool Writes(const TCutFrame& /*frame*/, const uint8_t* /*head*/) const { return true; }
    // Bytes that go to the output in front of the first frame written, e.g. room for a header
    // frame that is filled in once the cut has ended. Asked again if the output is cut back to
    // no frame and a frame is written after all.
    virtual std::string Prefix(const TCutFrame& /*first*/) { return {}; }
    // A frame to be written, in input order.
    virtual void Frame(const TCutFrame& frame) = 0;
    // The cut wrote ahead and has cut the output back to the first `frames` frames handed to
    // Frame, which hold `bytes` bytes (with none left, the prefix went too). Frames handed in
    // less those cut back are the frames in the output, on every path out of the cut, normal
    // or by an error, but a failed write.
    virtual void CutBack(int64_t /*frames*/, int64_t /*bytes*/) {}
};

// Where the input ends inside an audio frame that a walk met: that frame's first byte and length.
struct TCutShort {
    int64_t At = -1;   // -1: the input ends on a whole step
    int32_t Length = 0;
};

enum class TEmptyReason {
    None,           // frames were written
    NoAudioFrame,   // the walk met no audio frame at all
    NoneInSpan,     // there is audio, but no frame of it starts inside the kept span; or the
                    // span ended the walk before its first step (an end time below zero)
};

struct TCutResult {
    int64_t Position = 0;               // where the copy pass ended: CutMp3Stream's result
    int64_t Frames = 0;                 // audio frames written
    int64_t Bytes = 0;                  // their bytes, without a sink's prefix
    std::optional<TCutFrame> First;     // the first and last frame written
    std::optional<TCutFrame> Last;
    TEmptyReason Empty = TEmptyReason::NoAudioFrame;
    // A frame the cut would keep runs past the input's end: the walk ended there, the frames
    // before it written.
    TCutShort CutShort;
    // Where the walk first met bytes out of sync before any audio frame (-1: it did not), as a
    // free-format stream's first frame is met: for a caller to look there.
    int64_t OutOfSyncAt = -1;
};

// The window's frame cut into a stream the caller owns, written at its current position, and
// told to the sink when there is one. Without an output the kept frames are only told. Errors
// pass through; what was written before an error stays.
TCutResult CutMp3Frames(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, TStream* output,
                        TFrameSink* sink = nullptr, TEndRule end = TEndRule::Inclusive);

// The file's size in bytes; -1 when it cannot be opened for reading or is no regular file.
int64_t GetMp3FileSize(const std::string& fileName);
