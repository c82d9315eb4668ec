// SPDX-License-Identifier: GPL-3.0-or-later
// The VBR header frame ("Xing"/"Info") that tells players a stream's length and seek points:
// finding one among the frames of a cut and building a fresh one that describes the output.
#pragma once

#include "mp3/SparseSeries.h"

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Position of the "Xing"/"Info" word from the frame start: the four header bytes plus the
// Layer III side information, which depends on version and channel mode.
int32_t VbrWordOffset(const uint8_t header[4]);

// A frame that is written afresh (a header frame, a silent frame): the header of like's stream
// (version, layer, sample rate, channel mode, copyright, original, emphasis, CRC flag) without
// padding, at the bitrate index `preferred` when its frame holds `mainBytes` bytes after the side
// information (and the CRC), else at the least index whose frame does; and that frame's length.
// Length 0: no frame of the stream holds them. Players' parsers take a stream whose frames
// differ in the CRC flag for two, or for none.
struct TFrameShape {
    std::array<uint8_t, 4> Header{};
    int32_t Length = 0;
};
TFrameShape SmallestFrameHolding(const uint8_t like[4], int32_t mainBytes, int preferred = 0);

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

// The LAME extension after the Xing data: the encoder's word and settings, and the gapless
// fields. Players that honour it play the decode from Delay + 529 samples (the decoder's own
// delay) up to frames × samples per frame − Padding + 529.
struct TLameTag {
    std::array<uint8_t, 9> Encoder{{'L', 'A', 'M', 'E', '3', '.', '1', '0', '0'}};   // written so unless it starts with "LAME"
    uint8_t RevisionAndMethod = 0;   // the encoder's settings, kept from the input's tag
    uint8_t Lowpass = 0;
    uint8_t FlagsAndAth = 0;
    uint8_t BitRate = 0;
    uint8_t Misc = 0;
    uint16_t Preset = 0;
    int32_t Delay = 0;               // 12 bits each
    int32_t Padding = 0;
    uint16_t MusicCrc = 0;           // CRC-16 of the audio frames after the header frame; 0: not computed
};
constexpr int32_t kLameTagLength = 36;
// The encoding method, the low half of RevisionAndMethod.
constexpr int kLameMethodCbr = 1;
constexpr int kLameMethodVbr = 4;          // LAME's default variable bitrate (mtrh)
constexpr int kLameMethodCbrTwoPass = 8;
constexpr int32_t kLameFieldLimit = 4095;

// The LAME extension of an input's header frame (length bytes from its start), when it has
// one whose word ffmpeg honours too ("LAME", "Lavf", "Lavc"); peak and gains are not kept.
std::optional<TLameTag> ReadLameTag(const uint8_t* frame, int32_t length);

// The frame count of an input's "Xing"/"Info" header frame (the audio frames after it), when its
// flags say it is there.
std::optional<int64_t> ReadXingFrameCount(const uint8_t* frame, int32_t length);
// Its byte count (the header frame and the audio frames after it), when its flags say it is there.
std::optional<int64_t> ReadXingByteCount(const uint8_t* frame, int32_t length);

// A fresh header frame for the tallied frames: the first frame's version, sample rate, channel
// mode and CRC flag (with a CRC, the Xing data starts 2 bytes before the main data, as LAME
// writes it, and the frame's CRC is written), the first frame's bitrate when that frame holds
// the data, else the smallest that does; "Info" when every frame, the header frame too, has one
// bitrate, else "Xing" (and a LAME tag's CBR method then says VBR); frame count, byte count (the
// header frame and the audio frames; left out, and its flag clear, above 4 GiB) and a 100-entry
// seek table; the LAME extension when given, after a quality field, with its word ("LAME3.100"
// for one that does not start with "LAME"), its music length (0 above 4 GiB) and tag CRC
// filled in. Empty when there is no frame or the first is not Layer III.
std::string BuildVbrHeaderFrame(const TFrameTally& tally, const std::optional<TLameTag>& lame = std::nullopt);

// CRC-16 as the LAME extension uses it (polynomial 0x8005, reflected, starting at 0).
uint16_t LameCrc16(const uint8_t* bytes, size_t count, uint16_t crc = 0);
