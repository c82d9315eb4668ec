#include "mp3/VbrHeader.h"

#include "mp3/UnitMp3DataUtil.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kProbeLength = 40;   // "VBRI" at 36 is the furthest word

// Layer III side information, bytes:      stereo  mono
constexpr int32_t SideInfoTable[2][2] = {
    { 32, 17 },   // MPEG-1
    { 17,  9 },   // MPEG-2 and MPEG-2.5
};

// Xing data after the word: flags, frame count, byte count, seek table.
constexpr uint32_t kFramesFlag = 0x1;
constexpr uint32_t kBytesFlag  = 0x2;
constexpr uint32_t kTocFlag    = 0x4;
constexpr int32_t kTocEntries  = 100;
constexpr int32_t kXingDataLength = 4 + 4 + 4 + 4 + kTocEntries;   // word, flags, frames, bytes, table

void PutBigEndian32(std::string& bytes, size_t at, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes[at + k] = static_cast<char>(value >> (24 - 8 * k));
}

} // namespace

int32_t VbrWordOffset(const uint8_t header[4])
{
    const int versionRow = VersionBits(header[1]) == 0x3 ? 0 : 1;
    const int mono = ChannelModeBits(header[3]) == 0x3 ? 1 : 0;
    return 4 + SideInfoTable[versionRow][mono];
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

std::string BuildVbrHeaderFrame(const TFrameTally& tally)
{
    if (tally.Frames() == 0)
        return {};
    const std::array<uint8_t, 4> first = tally.FirstHeader();
    TMp3FrameInfo info;
    if (!DecodeFrameHeader(first.data(), info) || info.Layer != 3)
        return {};

    const int32_t wordAt = VbrWordOffset(first.data());
    uint8_t header[4] = {
        first[0],
        static_cast<uint8_t>(first[1] | 0x01),   // no CRC, so the side information starts at 4
        0,
        static_cast<uint8_t>(first[3] & 0xCF),   // channel mode, copyright, original, emphasis kept
    };
    int32_t length = 0;
    for (int index = 1; index <= 14 && length < wordAt + kXingDataLength; ++index) {
        header[2] = static_cast<uint8_t>((index << 4) | (SampleRateIndex(first[2]) << 2));   // sample rate kept, no padding
        TMp3FrameInfo chosen;
        length = DecodeFrameHeader(header, chosen) ? chosen.FrameLength : 0;
    }
    if (length < wordAt + kXingDataLength)
        return {};

    std::string frame(static_cast<size_t>(length), '\0');   // zero side information: a silent frame
    std::memcpy(frame.data(), header, 4);
    std::memcpy(frame.data() + wordAt, tally.OneBitRate() ? "Info" : "Xing", 4);
    const int64_t bytes = length + tally.Bytes();
    PutBigEndian32(frame, wordAt + 4, kFramesFlag | kBytesFlag | kTocFlag);
    PutBigEndian32(frame, wordAt + 8, static_cast<uint32_t>(tally.Frames()));
    PutBigEndian32(frame, wordAt + 12, static_cast<uint32_t>(bytes));
    for (int32_t percent = 0; percent < kTocEntries; ++percent) {
        // The frame where percent of the playing time has gone by, as 256ths of the stream.
        const int64_t index = percent * tally.Frames() / kTocEntries;
        const int64_t offset = length + tally.OffsetOf(index);
        frame[wordAt + 16 + percent] = static_cast<char>(std::min<int64_t>(255, offset * 256 / bytes));
    }
    return frame;
}
