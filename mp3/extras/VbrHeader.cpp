// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/extras/VbrHeader.h"

#include "mp3/UnitMp3DataUtil.h"
#include "mp3/extras/GainStep.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kProbeLength = 40;   // "VBRI" at 36 is the furthest word

// Xing data after the word: flags, frame count, byte count, seek table.
constexpr uint32_t kFramesFlag = 0x1;
constexpr uint32_t kBytesFlag  = 0x2;
constexpr uint32_t kTocFlag    = 0x4;
constexpr uint32_t kQualityFlag = 0x8;
constexpr int32_t kTocEntries  = 100;
constexpr int32_t kXingDataLength = 4 + 4 + 4 + 4 + kTocEntries;   // word, flags, frames, bytes, table

void PutBigEndian32(std::string& bytes, size_t at, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes[at + k] = static_cast<char>(value >> (24 - 8 * k));
}

uint32_t BigEndian32(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The LAME extension at `at`, after the quality field (left 0): settings, gapless fields,
// music length (from the header frame's start to the last audio byte), CRCs.
void PutLameTag(std::string& frame, size_t at, const TLameTag& lame, int64_t musicLength)
{
    // GStreamer honours the delay and padding only after "LAME": another encoder's word (ffmpeg's
    // "Lavc59.37") is written as LAME writes its own.
    const bool lameWord = std::memcmp(lame.Encoder.data(), "LAME", 4) == 0;
    std::memcpy(frame.data() + at, (lameWord ? lame : TLameTag()).Encoder.data(), 9);
    frame[at + 9] = static_cast<char>(lame.RevisionAndMethod);
    frame[at + 10] = static_cast<char>(lame.Lowpass);
    // 11..18: peak and the two gains, which describe the input, not this cut: 0 is "unknown".
    frame[at + 19] = static_cast<char>(lame.FlagsAndAth);
    frame[at + 20] = static_cast<char>(lame.BitRate);
    const int32_t delay = std::clamp(lame.Delay, 0, kLameFieldLimit);
    const int32_t padding = std::clamp(lame.Padding, 0, kLameFieldLimit);
    frame[at + 21] = static_cast<char>(delay >> 4);
    frame[at + 22] = static_cast<char>((delay & 0x0F) << 4 | padding >> 8);
    frame[at + 23] = static_cast<char>(padding & 0xFF);
    frame[at + 24] = static_cast<char>(lame.Misc);
    frame[at + 26] = static_cast<char>(lame.Preset >> 8);
    frame[at + 27] = static_cast<char>(lame.Preset & 0xFF);
    PutBigEndian32(frame, at + 28, static_cast<uint32_t>(musicLength));
    frame[at + 32] = static_cast<char>(lame.MusicCrc >> 8);
    frame[at + 33] = static_cast<char>(lame.MusicCrc & 0xFF);
    const uint16_t crc = LameCrc16(reinterpret_cast<const uint8_t*>(frame.data()), at + 34);
    frame[at + 34] = static_cast<char>(crc >> 8);
    frame[at + 35] = static_cast<char>(crc & 0xFF);
}

// The seek table: for each percent of the playing time, where its frame starts, as 256ths of
// the stream (header frame included).
void PutToc(std::string& frame, int32_t tocAt, const TFrameTally& tally, int64_t headerLength, int64_t bytes)
{
    for (int32_t percent = 0; percent < kTocEntries; ++percent) {
        const int64_t index = percent * tally.Frames() / kTocEntries;
        const int64_t offset = headerLength + tally.OffsetOf(index);
        frame[tocAt + percent] = static_cast<char>(std::min<int64_t>(255, offset * 256 / bytes));
    }
}

} // namespace

int32_t VbrWordOffset(const uint8_t header[4])
{
    return 4 + SideInfoOf(header).Bytes;
}

bool IsPlayerVbrHeaderFrame(const uint8_t* frame, int32_t length)
{
    if (length < 4 || LayerBits(frame[1]) != 0x1)   // Layer III only
        return false;
    const auto wordAt = [&](int32_t at, const char* word) {
        return at + 4 <= std::min(length, kProbeLength) && std::memcmp(frame + at, word, 4) == 0;
    };
    const int32_t at = VbrWordOffset(frame);
    return wordAt(at, "Xing") || wordAt(at, "Info") || wordAt(36, "VBRI");
}

// ---------------------------------------------------------------- tally

void TFrameTally::Add(const uint8_t header[4], int32_t length)
{
    if (frames_ == 0)
        std::copy(header, header + 4, firstHeader_.begin());
    else if (otherBitRateAt_ == INT64_MAX && BitRateIndex(header[2]) != BitRateIndex(firstHeader_[2]))
        otherBitRateAt_ = frames_;
    if (offsets_.Due(frames_))
        offsets_.Add(frames_, bytes_);
    ++frames_;
    bytes_ += length;
}

void TFrameTally::CutBack(int64_t frames, int64_t bytes)
{
    if (frames >= frames_)
        return;
    frames_ = frames;
    bytes_ = bytes;
    offsets_.DropFrom(frames);
    if (otherBitRateAt_ >= frames)
        otherBitRateAt_ = INT64_MAX;
}

int64_t TFrameTally::OffsetOf(int64_t index) const
{
    const auto& offsets = offsets_.Entries();
    if (offsets.empty())
        return 0;
    const auto k = static_cast<size_t>(std::max<int64_t>(index, 0) / offsets_.Spacing());   // every frame was offered
    return offsets[std::min(k, offsets.size() - 1)].second;
}

// ---------------------------------------------------------------- header frame

TFrameShape SmallestFrameHolding(const uint8_t like[4], int32_t mainBytes, int preferred)
{
    TFrameShape shape;
    shape.Header = {
        0xFF,
        like[1],                                // a CRC where like has one
        0,
        static_cast<uint8_t>(like[3] & 0xCF),   // channel mode, copyright, original, emphasis kept
    };
    const int32_t need = VbrWordOffset(shape.Header.data()) + (HasCrc(like[1]) ? 2 : 0) + mainBytes;
    const auto lengthAt = [&](int index) {
        shape.Header[2] = static_cast<uint8_t>((index << 4) | (SampleRateIndex(like[2]) << 2));   // no padding
        TMp3FrameInfo info;
        return DecodeFrameHeader(shape.Header.data(), info) ? info.FrameLength : 0;
    };
    if (preferred >= 1 && preferred <= 14 && (shape.Length = lengthAt(preferred)) >= need)
        return shape;
    for (int index = 1; index <= 14; ++index) {   // a higher bitrate, a longer frame
        if ((shape.Length = lengthAt(index)) >= need)
            return shape;
    }
    return {};
}

std::string BuildVbrHeaderFrame(const TFrameTally& tally, const std::optional<TLameTag>& lame)
{
    if (tally.Frames() == 0)
        return {};
    const std::array<uint8_t, 4> first = tally.FirstHeader();
    TMp3FrameInfo info;
    if (!DecodeFrameHeader(first.data(), info) || info.Layer != 3)
        return {};

    // With the extension, LAME's layout: every Xing field, the quality one too, then the tag.
    // As LAME writes it: at the audio's own bitrate when that frame holds the data, so that a
    // one-bitrate output stays one bitrate throughout ("Info"); else the smallest that does. Both
    // depend on the first frame alone: the frame written ahead and the one filled in at the end
    // are of one length.
    const int32_t dataLength = lame ? kXingDataLength + 4 + kLameTagLength : kXingDataLength;
    // Its data starts where the side information would end without a CRC, as LAME writes it
    // and players look for it: with a CRC, 2 bytes before the main data.
    const int32_t crcBytes = HasCrc(first[1]) ? 2 : 0;
    const TFrameShape shape = SmallestFrameHolding(first.data(), dataLength - crcBytes, BitRateIndex(first[2]));
    if (shape.Length == 0)
        return {};
    const int32_t wordAt = VbrWordOffset(shape.Header.data());
    // One bitrate throughout, header frame included: "Info". Otherwise "Xing", and a tag copied
    // from a constant-bitrate input says VBR, or length readers take the file for CBR at the
    // header frame's bitrate.
    const bool oneBitRate = BitRateIndex(shape.Header[2]) == BitRateIndex(first[2]) && tally.OneBitRate();

    std::string frame(static_cast<size_t>(shape.Length), '\0');   // zero side information: a silent frame
    std::memcpy(frame.data(), shape.Header.data(), 4);
    std::memcpy(frame.data() + wordAt, oneBitRate ? "Info" : "Xing", 4);
    // The CRC covers the side information's place, up to the word's second byte, and the LAME
    // tag's CRC covers this one.
    PutFrameCrc(reinterpret_cast<uint8_t*>(frame.data()));
    const int64_t bytes = shape.Length + tally.Bytes();
    // The byte count is a 32-bit field: above that it is left out, and the flags say so, rather
    // than wrapped. The fields present follow one another.
    const bool bytesFit = bytes <= INT64_C(0xFFFFFFFF);
    PutBigEndian32(frame, wordAt + 4, kFramesFlag | (bytesFit ? kBytesFlag : 0) | kTocFlag | (lame ? kQualityFlag : 0));
    PutBigEndian32(frame, wordAt + 8, static_cast<uint32_t>(tally.Frames()));
    int32_t tocAt = wordAt + 12;
    if (bytesFit) {
        PutBigEndian32(frame, wordAt + 12, static_cast<uint32_t>(bytes));
        tocAt += 4;
    }
    PutToc(frame, tocAt, tally, shape.Length, bytes);
    if (lame) {   // after the quality field; its music length is 32 bits too: none above 4 GiB
        TLameTag tag = *lame;
        const int method = tag.RevisionAndMethod & 0x0F;
        if (!oneBitRate && (method == kLameMethodCbr || method == kLameMethodCbrTwoPass))
            tag.RevisionAndMethod = static_cast<uint8_t>((tag.RevisionAndMethod & 0xF0) | kLameMethodVbr);
        PutLameTag(frame, static_cast<size_t>(tocAt + kTocEntries + 4), tag, bytesFit ? bytes : 0);
    }
    return frame;
}

// ---------------------------------------------------------------- LAME extension

uint16_t LameCrc16(const uint8_t* bytes, size_t count, uint16_t crc)
{
    static const auto table = [] {
        std::array<uint16_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
            t[n] = static_cast<uint16_t>(c);
        }
        return t;
    }();
    for (size_t k = 0; k < count; ++k)
        crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ bytes[k]) & 0xFF]);
    return crc;
}

namespace {

// Where an input header frame's LAME extension starts: after the Xing fields its flags name.
std::optional<int32_t> XingWordAt(const uint8_t* frame, int32_t length)
{
    if (!IsPlayerVbrHeaderFrame(frame, length))
        return std::nullopt;
    const int32_t wordAt = VbrWordOffset(frame);
    if (wordAt + 8 > length || (std::memcmp(frame + wordAt, "Xing", 4) != 0 && std::memcmp(frame + wordAt, "Info", 4) != 0))
        return std::nullopt;   // VBRI has other fields
    return wordAt;
}

std::optional<int32_t> LameTagAt(const uint8_t* frame, int32_t length)
{
    const std::optional<int32_t> found = XingWordAt(frame, length);
    if (!found)
        return std::nullopt;
    const int32_t wordAt = *found;
    const uint32_t flags = BigEndian32(frame + wordAt + 4);
    return wordAt + 8 + (flags & kFramesFlag ? 4 : 0) + (flags & kBytesFlag ? 4 : 0)
         + (flags & kTocFlag ? kTocEntries : 0) + (flags & kQualityFlag ? 4 : 0);
}

} // namespace

std::optional<TLameTag> ReadLameTag(const uint8_t* frame, int32_t length)
{
    const std::optional<int32_t> at = LameTagAt(frame, length);
    if (!at || *at + kLameTagLength > length)
        return std::nullopt;
    const uint8_t* tag = frame + *at;
    if (std::memcmp(tag, "LAME", 4) != 0 && std::memcmp(tag, "Lavf", 4) != 0 && std::memcmp(tag, "Lavc", 4) != 0)
        return std::nullopt;
    TLameTag lame;
    std::copy(tag, tag + 9, lame.Encoder.begin());
    lame.RevisionAndMethod = tag[9];
    lame.Lowpass = tag[10];
    lame.FlagsAndAth = tag[19];
    lame.BitRate = tag[20];
    lame.Delay = tag[21] << 4 | tag[22] >> 4;
    lame.Padding = (tag[22] & 0x0F) << 8 | tag[23];
    lame.Misc = tag[24];
    lame.Preset = static_cast<uint16_t>(tag[26] << 8 | tag[27]);
    lame.MusicCrc = static_cast<uint16_t>(tag[32] << 8 | tag[33]);
    return lame;
}

std::optional<int64_t> ReadXingFrameCount(const uint8_t* frame, int32_t length)
{
    const std::optional<int32_t> wordAt = XingWordAt(frame, length);
    if (!wordAt || *wordAt + 12 > length || (BigEndian32(frame + *wordAt + 4) & kFramesFlag) == 0)
        return std::nullopt;
    return BigEndian32(frame + *wordAt + 8);
}

std::optional<int64_t> ReadXingByteCount(const uint8_t* frame, int32_t length)
{
    const std::optional<int32_t> wordAt = XingWordAt(frame, length);
    if (!wordAt || *wordAt + 8 > length)
        return std::nullopt;
    const uint32_t flags = BigEndian32(frame + *wordAt + 4);
    const int32_t at = *wordAt + 8 + (flags & kFramesFlag ? 4 : 0);
    if ((flags & kBytesFlag) == 0 || at + 4 > length)
        return std::nullopt;
    return BigEndian32(frame + at);
}
