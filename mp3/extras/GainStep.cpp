// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/extras/GainStep.h"

#include "mp3/UnitMp3DataUtil.h"

#include <algorithm>
#include <cmath>

namespace {

// ---------------------------------------------------------------- side information

// The side information follows the header, or the CRC in bytes 4 and 5 of a protected frame
// (TSideInfo). The fields of one channel of a granule, first bit first:
//   l l l l l l l l l l l l  v v v v v v v v v  g g g g g g g g  c c c c (c c c c c)  w ...
//   part2_3_length           big_values         global_gain      scalefac_compress      window_switching_flag
constexpr int32_t kBigValuesBit = 12;    // from a channel's first bit
constexpr int32_t kGlobalGainBit = 21;

constexpr bool FillsItsBytes(const TSideInfo& side, int channels)
{
    return side.FirstChannelBit + side.Granules * channels * side.ChannelBits == 8 * side.Bytes;
}
static_assert(FillsItsBytes(SideInfoTable[0][0], 1) && FillsItsBytes(SideInfoTable[0][1], 2));
static_assert(FillsItsBytes(SideInfoTable[1][0], 1) && FillsItsBytes(SideInfoTable[1][1], 2));

int ChannelsOf(const uint8_t* header) { return IsMono(header[3]) ? 1 : 2; }
int32_t SideInfoStart(const uint8_t* header) { return HasCrc(header[1]) ? 6 : 4; }

// 8 bits from bit `at` on, first bit first. A global_gain never ends a side information: the byte
// after the one it starts in is there too.
int ReadByteAt(const uint8_t* bytes, int32_t at)
{
    const int pair = bytes[at / 8] << 8 | bytes[at / 8 + 1];
    return (pair >> (8 - at % 8)) & 0xFF;
}

// big_values: 9 bits from bit `at` on; global_gain follows it.
int ReadBigValuesAt(const uint8_t* bytes, int32_t at)
{
    const int triple = bytes[at / 8] << 16 | bytes[at / 8 + 1] << 8 | bytes[at / 8 + 2];
    return (triple >> (15 - at % 8)) & 0x1FF;
}

void WriteByteAt(uint8_t* bytes, int32_t at, int value)
{
    const int shift = 8 - at % 8;
    const int pair = (bytes[at / 8] << 8 | bytes[at / 8 + 1]) & ~(0xFF << shift);
    const int written = pair | value << shift;
    bytes[at / 8] = static_cast<uint8_t>(written >> 8);
    bytes[at / 8 + 1] = static_cast<uint8_t>(written);
}

// CRC-16 of a protected frame: polynomial 0x8005, first bit first, starting at 0xFFFF, over
// header bytes 2 and 3 and the side information. It is written big-endian in bytes 4 and 5.
uint16_t FrameCrc16(const uint8_t* frame, int32_t sideInfoBytes)
{
    uint16_t crc = 0xFFFF;
    const auto add = [&crc](uint8_t byte) {
        crc = static_cast<uint16_t>(crc ^ byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? crc << 1 ^ 0x8005 : crc << 1);
    };
    add(frame[2]);
    add(frame[3]);
    for (int32_t k = 0; k < sideInfoBytes; ++k)
        add(frame[6 + k]);
    return crc;
}

// ---------------------------------------------------------------- plan

constexpr int64_t kSubbands = 32;                     // samples one subband sample stands for
static_assert(kSynthesisReach == 15 * kSubbands);    // the synthesis mixes in 15 subband samples before this one

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && a < 0 ? 1 : 0); }   // b > 0
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The first granule decoded sample n depends on: the one before that holding the oldest subband
// sample its synthesis mixes, whose second half the IMDCT overlap-adds onto it.
int64_t FirstGranuleOf(int64_t n, int64_t granuleSamples)
{
    return FloorDiv(FloorDiv(n, kSubbands) * kSubbands - kSynthesisReach, granuleSamples) - 1;
}

// A gain in (0, 1) as whole steps of 2^(−1/4), rounded toward quieter: at least one step, so
// that a long ramp's last granules (gains above 2^(−1/8), 0.92) still fade and the fade lasts
// as long as asked.
int32_t StepsFor(double gain)
{
    const double steps = std::ceil(-4.0 * std::log2(gain) - 1e-9);   // 0.5 is 4 steps, not 5
    return std::clamp<int32_t>(static_cast<int32_t>(steps), 1, kMuteSteps);
}

} // namespace

bool StepGranuleGain(uint8_t* frame, int32_t frameSize, int granule, int32_t steps)
{
    TMp3FrameInfo info;
    if (frameSize < 4 || frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0 || !DecodeFrameHeader(frame, info)
        || info.Layer != 3)
        return false;
    const int channels = ChannelsOf(frame);
    const TSideInfo& side = SideInfoOf(frame);
    const int32_t sideInfoAt = SideInfoStart(frame);
    if (granule < 0 || granule >= side.Granules || frameSize < sideInfoAt + side.Bytes)
        return false;
    if (steps <= 0)
        return true;

    uint8_t* const sideInfo = frame + sideInfoAt;
    bool changed = false;
    for (int channel = 0; channel < channels; ++channel) {
        const int32_t at = side.FirstChannelBit + (granule * channels + channel) * side.ChannelBits + kGlobalGainBit;
        const int gain = ReadByteAt(sideInfo, at);
        const int lowered = std::max(0, gain - std::min(steps, kMuteSteps));
        if (lowered != gain) {
            WriteByteAt(sideInfo, at, lowered);
            changed = true;
        }
    }
    if (changed)
        PutFrameCrc(frame);
    return true;
}

void PutFrameCrc(uint8_t* frame)
{
    if (!HasCrc(frame[1]))
        return;
    const uint16_t crc = FrameCrc16(frame, SideInfoOf(frame).Bytes);
    frame[4] = static_cast<uint8_t>(crc >> 8);
    frame[5] = static_cast<uint8_t>(crc);
}

bool ReadMainDataLayout(const uint8_t* frame, int32_t frameSize, TMainDataLayout& layout)
{
    TMp3FrameInfo info;
    if (frameSize < 4 || frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0 || !DecodeFrameHeader(frame, info)
        || info.Layer != 3)
        return false;
    const bool mpeg1 = IsMpeg1(frame[1]);
    const int channels = ChannelsOf(frame);
    const TSideInfo& side = SideInfoOf(frame);
    layout.SideInfoAt = SideInfoStart(frame);
    layout.SideInfoBytes = side.Bytes;
    if (frameSize < layout.SideInfoAt + side.Bytes)
        return false;
    const uint8_t* const sideInfo = frame + layout.SideInfoAt;
    layout.MainDataBegin = mpeg1 ? (sideInfo[0] << 1 | sideInfo[1] >> 7) : sideInfo[0];
    int32_t bits = 0;
    for (int channel = 0; channel < side.Granules * channels; ++channel) {
        const int32_t at = side.FirstChannelBit + channel * side.ChannelBits;   // part2_3_length: 12 bits
        bits += ReadByteAt(sideInfo, at) << 4 | ReadByteAt(sideInfo, at + 8) >> 4;
    }
    layout.DataBytes = (bits + 7) / 8;
    return true;
}

int32_t TFadePlan::StepsOf(int64_t granule) const
{
    if (Fade == 0)
        return 0;
    int32_t in = 0;
    if (granule <= InMutedTo)
        in = kMuteSteps;
    else if (granule < InWholeFrom)
        in = StepsFor(static_cast<double>(granule - InMutedTo) / static_cast<double>(InWholeFrom - InMutedTo));
    int32_t out = 0;
    if (granule >= OutMutedFrom)
        out = kMuteSteps;
    else if (granule >= OutWholeTo)
        out = StepsFor(static_cast<double>(OutMutedFrom - granule)
                       / static_cast<double>(OutMutedFrom - OutWholeTo + 1));
    return std::max(in, out);
}

TFadePlan PlanFade(const TGranuleLayout& layout, int64_t fadeSamples)
{
    TFadePlan plan;
    plan.Fade = std::clamp<int64_t>(fadeSamples, 0, layout.Played / 2);
    plan.OutStart = layout.Played;
    if (plan.Fade == 0)
        return plan;
    const int64_t size = layout.GranuleSamples;
    const int64_t first = layout.Delay;                       // the first and last played sample of the decode
    const int64_t last = layout.Delay + layout.Played - 1;

    // Granule u − 1 reaches up to sample (u + 1) × size + 480: u is the first granule whose
    // predecessor leaves out the samples after the fade, and one after the muted ones at least.
    plan.InMutedTo = FloorDiv(first, size);
    plan.InWholeFrom = std::max(plan.InMutedTo + 1, CeilDiv(first + plan.Fade - kSynthesisReach, size) - 1);
    plan.InEnd = std::min(layout.Played, (plan.InWholeFrom + 1) * size + kSynthesisReach - first);

    // Samples before granule v's first depend on granules before v alone.
    plan.OutMutedFrom = FirstGranuleOf(last, size);
    plan.OutWholeTo = std::min(plan.OutMutedFrom, FloorDiv(last + 1 - plan.Fade, size));
    plan.OutStart = std::max<int64_t>(0, plan.OutWholeTo * size - first);
    return plan;
}

bool StepFrameGains(uint8_t* frame, int32_t frameSize, int64_t frameIndex, const TFadePlan& plan)
{
    if (frameSize < 4)
        return false;
    const int granules = IsMpeg1(frame[1]) ? 2 : 1;
    for (int granule = 0; granule < granules; ++granule) {
        if (!StepGranuleGain(frame, frameSize, granule, plan.StepsOf(frameIndex * granules + granule)))
            return false;
    }
    return true;
}

int QuietGlobalGain(const uint8_t* frame, int32_t frameSize)
{
    const int channels = ChannelsOf(frame);
    const TSideInfo& side = SideInfoOf(frame);
    const int32_t sideInfoAt = SideInfoStart(frame);
    if (LayerBits(frame[1]) != 0x1 || frameSize < sideInfoAt + side.Bytes)
        return -1;
    const uint8_t* const sideInfo = frame + sideInfoAt;
    int gain = 0;
    for (int k = 0; k < side.Granules * channels; ++k) {
        const int32_t at = side.FirstChannelBit + k * side.ChannelBits;
        if (ReadBigValuesAt(sideInfo, at + kBigValuesBit) != 0)
            return -1;
        gain = std::max(gain, ReadByteAt(sideInfo, at + kGlobalGainBit));
    }
    return gain;
}
