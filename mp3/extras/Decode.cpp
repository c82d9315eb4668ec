// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/extras/Decode.h"

#include "mp3/extras/GainStep.h"
#include "mp3/extras/InputStart.h"
#include "mp3/UnitMp3DataUtil.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace {

constexpr int64_t kDecoderDelay = 529;   // what players add to the tag's delay
// Frames decoded in front of the first wanted one for its overlap and filter state: the granule
// before the one it starts in (one MPEG-1 frame holds two granules, an MPEG-2 frame one); two
// either way.
constexpr int64_t kWarmFrames = 2;
constexpr int32_t kFeedFrames = 128;         // fed to the decoder at a time for a whole span
constexpr int64_t kTailBytes = 256 * 1024;  // where the last frames are looked for first

TMp3FrameInfo InfoOf(const uint8_t* header)
{
    TMp3FrameInfo info;
    DecodeFrameHeader(header, info);
    return info;
}

// The largest global gain of a quiet frame: one whose samples stay 20 dB below `db` for certain.
// A spectral value of 1 at global gain g is 2^((g - 210) / 4); a decoded sample sums at most 16
// synthesis taps (each below 1.2) of 32 subband values, each of at most 36 overlapped IMDCT
// terms: below 2.2 x 10^4 times the largest value, and √2 more after M/S stereo. Bounded by 10^5
// here, and three frames' worth: a granule's samples hold its own and the two before it.
int MaxQuietGain(double db)
{
    const double largest = std::pow(10.0, (db - 20.0) / 20.0) / (3.0 * 1e5 * std::sqrt(2.0));
    return static_cast<int>(std::floor(210.0 + 4.0 * std::log2(largest)));
}

// How far back main_data_begin may point: 9 bits for MPEG-1, 8 for MPEG-2 and 2.5.
int32_t ReservoirLimit(bool mpeg1) { return mpeg1 ? 511 : 255; }

[[noreturn]] void FailDecoder(mpg123_handle* handle, int error)
{
    const char* text = handle != nullptr ? mpg123_strerror(handle) : mpg123_plain_strerror(error);
    throw Exception(std::string("the MPEG decoder failed: ") + text);
}

// A decoder fed by hand: float output, every decoded sample (its own gapless trim off: the
// played timeline is ours to take), nothing printed. Layer III stereo is mixed to mono before
// the synthesis, which then runs once: the mean of the channels in half the time. (Layer II's
// mix is rounded otherwise, up to 7 of 32768 off: there the channels come out and are averaged.)
mpg123_handle* NewFeedDecoder(bool mixBeforeSynthesis)
{
#if MPG123_API_VERSION < 46
    static const int initialised = mpg123_init();   // a no-op from API 46 on
    (void)initialised;
#endif
    int error = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    if (h == nullptr)
        FailDecoder(nullptr, error);
    const long flags = MPG123_QUIET | (mixBeforeSynthesis ? MPG123_MONO_MIX : 0);
    bool set = mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0) == MPG123_OK
            && mpg123_param(h, MPG123_ADD_FLAGS, flags, 0.0) == MPG123_OK && mpg123_format_none(h) == MPG123_OK;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t k = 0; set && k < count; ++k) {
        const int channels = mixBeforeSynthesis ? MPG123_MONO : MPG123_MONO | MPG123_STEREO;
        set = mpg123_format(h, rates[k], channels, MPG123_ENC_FLOAT_32) == MPG123_OK;
    }
    if (!set) {
        const std::string text = mpg123_strerror(h);
        mpg123_delete(h);
        throw Exception("the MPEG decoder failed: " + text);
    }
    return h;
}

} // namespace

TPlayedAudio::TPlayedAudio(TStream& input) : input_(input)
{
    const TInputStart start = FindStart(input, true);
    if (!start.Found)
        throw Exception("no MPEG audio frame found");
    format_ = start.First.Header;
    const TMp3FrameInfo info = InfoOf(format_.data());
    sampleRate_ = info.SampleRate;
    samplesPerFrame_ = info.SamplesPerFrame;
    layer_ = info.Layer;
    mpeg1_ = IsMpeg1(format_[1]);
    countedFrames_ = start.Frames;
    countedBytes_ = start.Bytes;
    headerAt_ = start.HeaderAt;
    Add(head_, start.First);
    walk_.emplace(input, start.WalkFrom, true);
    // The end from the header frame's counts, checked against the last frames; else walked.
    if (FindTail(kTailBytes)) {
        frames_ = *countedFrames_;
    } else {
        WalkHeadTo(std::numeric_limits<int64_t>::max());
        frames_ = static_cast<int64_t>(head_.size());
    }
    // As the exact cut's timeline: the tag's padding only when the input holds the frames its
    // header frame counts (one cut off has lost its padding with its end).
    skip_ = start.Lame ? start.Lame->Delay + kDecoderDelay : 0;
    const int64_t padding = start.Lame && frames_ >= start.Frames.value_or(0)
                                ? std::max<int64_t>(0, start.Lame->Padding - kDecoderDelay) : 0;
    samples_ = std::max<int64_t>(0, frames_ * samplesPerFrame_ - padding - skip_);
}

void TPlayedAudio::Add(std::vector<TFrame>& frames, const TInputFrame& frame)
{
    if (!SameStream(frame.Header.data(), format_.data()))
        throw Exception("the stream changes its MPEG version, layer or sample rate at byte "
                        + std::to_string(frame.Offset) + ": only one stream can be decoded");
    const int32_t sideInfo = 4 + (HasCrc(format_[1]) ? 2 : 0) + SideInfoOf(format_.data()).Bytes;
    frames.push_back({frame.Offset, frame.Length, std::max<int32_t>(0, frame.Length - sideInfo)});
}

void TPlayedAudio::WalkHeadTo(int64_t index)
{
    while (walk_ && static_cast<int64_t>(head_.size()) <= index) {
        TInputFrame frame;
        if (!walk_->Next(frame)) {
            walk_.reset();
            break;
        }
        if (!frame.HeaderStep)
            Add(head_, frame);
    }
}

bool TPlayedAudio::FindTail(int64_t bytes)
{
    if (!countedFrames_ || !countedBytes_ || headerAt_ < 0)
        return false;
    const int64_t size = input_.Size();
    const TFrame& first = head_.front();
    const int64_t from = std::max(first.Offset + first.Length, size - bytes);
    std::vector<TFrame> found;
    TFrameWalk walk(input_, from, true);
    for (TInputFrame frame; walk.Next(frame);) {
        if (!frame.HeaderStep)
            Add(found, frame);
    }
    if (walk.CutShort().At >= 0 || found.empty())
        return false;
    // Frames back to back up to the last: where the walk synchronised, a frame or two may be
    // found inside another's bytes; they are left out with one more.
    size_t chain = found.size() - 1;
    while (chain > 0 && found[chain - 1].Offset + found[chain - 1].Length == found[chain].Offset)
        --chain;
    if (from > first.Offset + first.Length)
        chain += 2;
    const TFrame& last = found.back();
    const auto frames = static_cast<int64_t>(found.size() - std::min(chain, found.size()));
    if (frames == 0 || last.Offset + last.Length - headerAt_ != *countedBytes_ || frames + 1 > *countedFrames_)
        return false;
    tail_.assign(found.end() - frames, found.end());
    tailFirst_ = *countedFrames_ - frames;
    return true;
}

const TPlayedAudio::TFrame& TPlayedAudio::FrameAt(int64_t index)
{
    if (!tail_.empty() && index >= tailFirst_)
        return tail_[static_cast<size_t>(index - tailFirst_)];
    if (index >= static_cast<int64_t>(head_.size())) {
        // Nearer the end than the start: the tail found further back, else the head walked on.
        if (!tail_.empty() && tailFirst_ - index < index - static_cast<int64_t>(head_.size())) {
            const int64_t bytes = (tailFirst_ - index + 8) * (input_.Size() - head_.front().Offset) / frames_ + kTailBytes;
            if (FindTail(bytes) && index >= tailFirst_)
                return tail_[static_cast<size_t>(index - tailFirst_)];
        }
        WalkHeadTo(index);
        if (index >= static_cast<int64_t>(head_.size()))
            throw Exception("the input ends before its header frame's frame count");
    }
    return head_[static_cast<size_t>(index)];
}

int64_t TPlayedAudio::FirstFedFor(int64_t wanted)
{
    int64_t first = std::max<int64_t>(0, wanted - kWarmFrames);
    if (layer_ != 3)
        return first;
    // The frames before the first warm one hold the reservoir it points back into.
    for (int32_t reservoir = 0; first > 0 && reservoir < ReservoirLimit(mpeg1_);)
        reservoir += FrameAt(--first).MainData;
    return first;
}

bool TPlayedAudio::IsQuiet(int64_t index, int maxGain)
{
    if (index < 0)
        return true;
    if (layer_ != 3)
        return false;
    const TFrame& frame = FrameAt(index);
    uint8_t bytes[64];
    const int32_t length = std::min<int32_t>(frame.Length, sizeof bytes);
    input_.SetPosition(frame.Offset);
    input_.ReadBuffer(bytes, length);
    const int gain = QuietGlobalGain(bytes, length);
    return gain >= 0 && gain <= maxGain;
}

// Frame k's samples stay below the level when k, k - 1 and k - 2 are quiet.
int64_t TPlayedAudio::FirstMaybeAbove(int64_t from, int64_t to, double db)
{
    from = std::clamp<int64_t>(from, 0, samples_);
    to = std::clamp<int64_t>(to, from, samples_);
    if (from == to)
        return to;
    const int maxGain = MaxQuietGain(db);
    const int64_t last = FrameOf(to - 1);
    int64_t k = FrameOf(from);
    bool before2 = IsQuiet(k - 2, maxGain);
    bool before1 = IsQuiet(k - 1, maxGain);
    for (; k <= last; ++k) {
        const bool quiet = IsQuiet(k, maxGain);
        if (!(quiet && before1 && before2))
            return std::max(from, k * samplesPerFrame_ - skip_);
        before2 = before1;
        before1 = quiet;
    }
    return to;
}

int64_t TPlayedAudio::LastMaybeAbove(int64_t from, int64_t to, double db)
{
    from = std::clamp<int64_t>(from, 0, samples_);
    to = std::clamp<int64_t>(to, from, samples_);
    if (from == to)
        return from;
    const int maxGain = MaxQuietGain(db);
    const int64_t first = FrameOf(from);
    int64_t k = FrameOf(to - 1);
    bool quiet = IsQuiet(k, maxGain);
    bool before1 = IsQuiet(k - 1, maxGain);
    for (; k >= first; --k) {
        const bool before2 = IsQuiet(k - 2, maxGain);
        if (!(quiet && before1 && before2))
            return std::min(to, (k + 1) * samplesPerFrame_ - skip_);
        quiet = before1;
        before1 = before2;
    }
    return from;
}

TDecoded TPlayedAudio::Decode(int64_t from, int64_t to)
{
    TDecoded decoded;
    Decode(from, to, decoded);
    return decoded;
}

void TPlayedAudio::Decode(int64_t from, int64_t to, TDecoded& decoded)
{
    decoded.SampleRate = sampleRate_;
    decoded.First = std::clamp<int64_t>(from, 0, samples_);
    decoded.Samples.clear();   // its storage kept
    decoded.Samples.reserve(static_cast<size_t>(std::clamp<int64_t>(to, decoded.First, samples_) - decoded.First));
    DecodeEach(from, to, kFeedFrames, [&](const TDecoded& piece) {
        decoded.Samples.insert(decoded.Samples.end(), piece.Samples.begin(), piece.Samples.end());
        return true;
    });
}

void TPlayedAudio::DecodeEach(int64_t from, int64_t to, int32_t framesAtOnce, const std::function<bool(const TDecoded&)>& take)
{
    from = std::clamp<int64_t>(from, 0, samples_);
    to = std::clamp<int64_t>(to, from, samples_);
    if (to == from)
        return;
    const int64_t spf = samplesPerFrame_;
    const int64_t firstWanted = (from + skip_) / spf;
    const int64_t lastWanted = (to - 1 + skip_) / spf;
    const int64_t firstFed = FirstFedFor(firstWanted);
    // One frame more where there is one: mpg123 checks the header after a first frame.
    const int64_t lastFed = std::min(lastWanted + 1, Frames() - 1);

    // One decoder for every span, started afresh: the frames fed before the span set all its state.
    if (!decoder_)
        decoder_ = {NewFeedDecoder(layer_ == 3), [](mpg123_handle* h) { mpg123_delete(h); }};
    mpg123_handle* h = decoder_.get();
    if (mpg123_open_feed(h) != MPG123_OK)
        FailDecoder(h, 0);
    struct TClose {
        mpg123_handle* Handle;
        ~TClose() { mpg123_close(Handle); }
    } close{h};
    std::vector<uint8_t> bytes;
    int channels = 0;
    TDecoded piece;
    piece.SampleRate = sampleRate_;
    piece.First = from;   // the next sample wanted
    for (int64_t next = firstFed; next <= lastFed && piece.First < to;) {
        bytes.clear();
        // Up to the first wanted frame at once (it only warms the decoder), then framesAtOnce.
        const int64_t feedTo = std::min(lastFed, std::max(next, firstWanted) + framesAtOnce - 1);
        for (; next <= feedTo; ++next) {
            const TFrame& frame = FrameAt(next);
            const size_t at = bytes.size();
            bytes.resize(at + static_cast<size_t>(frame.Length));
            input_.SetPosition(frame.Offset);
            input_.ReadBuffer(bytes.data() + at, frame.Length);
        }
        if (mpg123_feed(h, bytes.data(), bytes.size()) != MPG123_OK)
            FailDecoder(h, 0);
        piece.Samples.clear();
        for (;;) {
            off_t number = 0;
            unsigned char* audio = nullptr;
            size_t audioBytes = 0;
            const int result = mpg123_decode_frame(h, &number, &audio, &audioBytes);
            if (result == MPG123_NEED_MORE)
                break;
            if (result == MPG123_NEW_FORMAT) {
                long rate = 0;
                int encoding = 0;
                mpg123_getformat(h, &rate, &channels, &encoding);
                continue;
            }
            if (result != MPG123_OK)
                FailDecoder(h, result);
            if (audio == nullptr)
                continue;
            if (channels == 0) {   // a reopened decoder of the same format need not say it again
                long rate = 0;
                int encoding = 0;
                if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK || channels == 0)
                    FailDecoder(h, 0);
            }
            // The frame's samples on the played timeline, those of the span taken.
            const auto* pcm = reinterpret_cast<const float*>(audio);
            const int64_t count = static_cast<int64_t>(audioBytes / sizeof(float)) / channels;
            const int64_t at = (firstFed + static_cast<int64_t>(number)) * spf - skip_;
            const int64_t begin = std::max(at, piece.First + static_cast<int64_t>(piece.Samples.size()));
            const int64_t end = std::min(at + count, to);
            if (channels == 1) {
                piece.Samples.insert(piece.Samples.end(), pcm + (begin - at), pcm + std::max(begin, end) - at);
            } else {
                for (int64_t n = begin; n < end; ++n)
                    piece.Samples.push_back((pcm[2 * (n - at)] + pcm[2 * (n - at) + 1]) * 0.5f);
            }
        }
        if (piece.Samples.empty())
            continue;
        if (!take(piece))
            return;
        piece.First += static_cast<int64_t>(piece.Samples.size());
    }
}

int64_t TPlayedAudio::FrameStartAt(int64_t sample) const
{
    const int64_t spf = samplesPerFrame_;
    const int64_t frame = (std::clamp<int64_t>(sample, 0, samples_) + skip_) / spf;
    return std::clamp<int64_t>(frame * spf - skip_, 0, samples_);
}

int64_t TPlayedAudio::FrameEndAt(int64_t sample) const
{
    const int64_t spf = samplesPerFrame_;
    const int64_t frame = (std::clamp<int64_t>(sample, 0, samples_) + skip_) / spf;
    return std::clamp<int64_t>((frame + 1) * spf - skip_, 0, samples_);
}

TDecoded DecodePlayedSamples(TStream& input)
{
    TPlayedAudio audio(input);
    return audio.Decode(0, audio.Samples());
}
