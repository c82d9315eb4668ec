// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/extras/InputStart.h"

#include "mp3/extras/Id3v2Tag.h"
#include "mp3/extras/Mp3Tags.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int64_t kLongestFreeFormat = 8192;   // searched for the next free-format header

// All eleven sync bits, as decoders ask (the frame step asks for the first eight only).
bool HasFullSync(const uint8_t* bytes) { return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0; }

// Whether next holds a frame header of the stream of header: all eleven sync bits, fields that
// have table entries (the cache's decode of bytes 1 and 2), the same version, layer and sample
// rate.
bool HeaderOfStream(const uint8_t* next, const uint8_t* header, mp3walk::THeaderCache& cache)
{
    return HasFullSync(next) && SameStream(next, header) && cache.Find(next[1], next[2]).IsFrame;
}

} // namespace

TFrameWalk::TFrameWalk(TStream& input, int64_t from, bool exact)
    : input_(input), file_(input.AsFileStream()), position_(from), exact_(exact)
{
}

bool TFrameWalk::Next(TInputFrame& frame)
{
    if (file_ != nullptr && NextPlain(frame))
        return true;
    while (position_ < Size() - 4) {   // the walk bound of the cut
        const int64_t start = position_;
        input_.SetPosition(start);
        const mp3walk::TStep step =
            file_ != nullptr ? mp3walk::ScanStep(*file_, cache_) : mp3walk::ScanStep(input_, cache_);
        position_ = input_.Position();
        if (step.Kind == mp3walk::TStepKind::Tag) {
            if (exact_)
                position_ += Id3v2FooterLength(start);
            inStep_ = true;
            continue;
        }
        if (step.Kind == mp3walk::TStepKind::Unsynchronised) {
            if (exact_) {
                RefuseFreeFormat(start);
                position_ = start + 1;
                inStep_ = false;
            }
            continue;
        }
        frame.Offset = start;
        frame.HeaderStep = step.Kind == mp3walk::TStepKind::VbrHeader;
        if (frame.HeaderStep) {
            frame.Length = static_cast<int32_t>(position_ - start);
            input_.SetPosition(start);
            input_.ReadBuffer(frame.Header.data(), 4);
        } else {
            frame.Length = step.FrameLength;
            frame.Header = cache_.Header;
        }
        if (exact_ && !IsFrame(frame)) {
            position_ = start + 1;
            inStep_ = false;
            continue;
        }
        position_ = start + frame.Length;
        inStep_ = true;
        if (!mp3walk::RunsPastEnd(start, frame.Length, Size()))
            return true;
        if (!frame.HeaderStep)
            cutShort_ = {start, frame.Length};
        return false;   // a frame cut short is none
    }
    return false;
}

// The step above where it finds a plain audio frame whole in the file's buffer (and, for
// --exact, the next header after it), read straight from there as the cut's sprint does;
// false, with nothing taken, for anything else.
bool TFrameWalk::NextPlain(TInputFrame& frame)
{
    file_->SetPosition(position_);
    const mp3walk::TSprintWindow window = mp3walk::SprintWindow(*file_);
    const int32_t length = window.Last >= 0 ? mp3walk::PlainFrameLength(window.Bytes, cache_) : 0;
    if (length == 0)
        return false;
    const uint8_t* const bytes = window.Bytes;
    // The window holds the longest frame from its start, so the next header is in it too.
    if (exact_ && (length + 4 > mp3walk::kLongestFrame || !HeaderOfStream(bytes + length, bytes, cache_)))
        return false;
    frame = {position_, length, {bytes[0], bytes[1], bytes[2], bytes[3]}, false};
    position_ += length;
    return !mp3walk::RunsPastEnd(frame.Offset, length, window.Size);   // a frame cut short is none
}

// ID3v2.4 may close its tag with a 10-byte copy of the header, which the tag's size leaves
// out (the frame step does not pass over it; --keep-tags copies it).
int64_t TFrameWalk::Id3v2FooterLength(int64_t tagStart)
{
    uint8_t flags = 0;
    input_.SetPosition(tagStart + 5);
    return input_.Read(&flags, 1) == 1 && (flags & 0x10) != 0 ? 10 : 0;
}

// The 4 bytes at `at`, when the input holds them.
bool TFrameWalk::Read4(int64_t at, uint8_t bytes[4])
{
    input_.SetPosition(at);
    return input_.Read(bytes, 4) == 4;
}

// --exact: a frame the step found counts when the next header of its stream follows it, or
// the input or its ID3v1 tag begins there. In step with the frames before it (at the
// input's start, after a tag or a frame), a frame followed by bytes that are no frame counts
// too, unless such a frame starts inside it; and one that the input's end cuts short.
bool TFrameWalk::IsFrame(const TInputFrame& frame)
{
    if (IsFollowed(frame.Offset, frame.Length, frame.Header.data(), inStep_))
        return true;
    if (!inStep_)
        return false;
    for (int64_t at = frame.Offset + 1; at < frame.Offset + frame.Length; ++at) {
        uint8_t header[4];
        TMp3FrameInfo info;
        if (Read4(at, header) && HasFullSync(header) && DecodeFrameHeader(header, info)
            && IsFollowed(at, info.FrameLength, header, false))
            return false;
    }
    return true;
}

bool TFrameWalk::IsFollowed(int64_t start, int32_t length, const uint8_t* header, bool inStep)
{
    const int64_t next = start + length;
    if (next > Size())
        return inStep;
    if (next + 4 > Size())
        return true;
    uint8_t bytes[4];
    if (!Read4(next, bytes))
        return false;
    if (next + kId3v1TagLength == Size() && std::memcmp(bytes, "TAG", 3) == 0)
        return true;
    return HeaderOfStream(bytes, header, cache_);
}

void TFrameWalk::RefuseFreeFormat(int64_t start)
{
    if (IsFreeFormatFrameAt(input_, start)) {
        throw EExactCut("the frame at byte " + std::to_string(start)
                        + " is free-format (bitrate index 0): --exact cuts only frames whose header "
                          "gives their bitrate");
    }
}

bool IsFreeFormatFrameAt(TStream& input, int64_t at)
{
    uint8_t header[4];
    input.SetPosition(at);
    if (input.Read(header, 4) != 4 || !HasFullSync(header) || VersionBits(header[1]) == 0x1
        || LayerBits(header[1]) == 0x0 || !IsFreeFormat(header[2]) || SampleRateIndex(header[2]) == 0x3)
        return false;
    std::vector<uint8_t> after(static_cast<size_t>(std::max<int64_t>(0, std::min(kLongestFreeFormat, input.Size() - at - 4))));
    input.ReadBuffer(after.data(), static_cast<int64_t>(after.size()));
    for (size_t k = 0; k + 3 <= after.size(); ++k) {
        if (after[k] == 0xFF && after[k + 1] == header[1] && Unpadded(after[k + 2]) == Unpadded(header[2]))
            return true;
    }
    return false;
}

std::vector<uint8_t> ReadFrame(TStream& input, const TInputFrame& frame)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(frame.Length));
    input.SetPosition(frame.Offset);
    input.ReadBuffer(bytes.data(), frame.Length);
    return bytes;
}

namespace {

// An iTunes encode has no LAME tag but may have iTunes's gapless record in its ID3v2 tag: its
// delay and padding as a LAME tag says them (the decoder's 529 samples not in the delay, in the
// padding), where a LAME tag's 12 bits hold them.
std::optional<TLameTag> ItunesLameTag(TStream& input)
{
    std::optional<TId3v2Tag::TItunesGapless> gapless;
    try {
        gapless = TId3v2Tag::Read(input).ItunesGapless();
    } catch (const EStreamError&) {
        return std::nullopt;   // the tag tells nothing then; the walk reads what it needs itself
    }
    constexpr int64_t kDecoderDelay = 529;
    if (!gapless || gapless->Delay < kDecoderDelay || gapless->Delay - kDecoderDelay > 0xFFF
        || gapless->Padding + kDecoderDelay > 0xFFF)
        return std::nullopt;
    TLameTag lame;
    lame.Delay = static_cast<int32_t>(gapless->Delay - kDecoderDelay);
    lame.Padding = static_cast<int32_t>(gapless->Padding + kDecoderDelay);
    return lame;
}

} // namespace

TInputStart FindStart(TStream& input, bool exact)
{
    TInputStart start;
    TFrameWalk walk(input, 0, exact);
    TInputFrame frame;
    bool first = true;
    while (walk.Next(frame)) {
        if (first) {
            first = false;
            const std::vector<uint8_t> bytes = ReadFrame(input, frame);
            if (IsPlayerVbrHeaderFrame(bytes.data(), frame.Length)) {
                // Players take the first frame for the stream's header, not for audio.
                start.Lame = ReadLameTag(bytes.data(), frame.Length);
                start.Frames = ReadXingFrameCount(bytes.data(), frame.Length);
                start.Bytes = ReadXingByteCount(bytes.data(), frame.Length);
                start.HeaderAt = frame.Offset;
                continue;
            }
        }
        if (frame.HeaderStep)
            continue;
        start.Found = true;
        start.First = frame;
        start.WalkFrom = walk.Position();
        if (!start.Lame)
            start.Lame = ItunesLameTag(input);
        input.SetPosition(start.WalkFrom);
        return start;
    }
    start.CutShort = walk.CutShort();
    return start;
}


TInputGapless ReadInputGapless(TStream& input)
{
    const TInputStart start = FindStart(input, false);
    return {start.Lame, start.Found ? start.First.Offset : -1};
}
