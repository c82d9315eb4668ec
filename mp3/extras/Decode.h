// SPDX-License-Identifier: GPL-3.0-or-later
// The input's audio decoded with libmpg123, only where a decision needs it: a span of the played
// timeline (the one --exact takes times on: the decode less the LAME delay and the decoder's 529
// at the start and the padding at the end; an input without a LAME tag plays its whole decode),
// as mono samples, the channels' mean, full scale ±1.
//
// The frames are found by the exact cut's walk (TFrameWalk, as a decoder finds them) and read
// through our TStream; libmpg123 only decodes what it is fed. A span's decode starts a few frames
// early, so that the bit reservoir and the overlap and filter state of the first wanted frame are
// those of the whole input's decode: its samples are the whole decode's (within the float
// rounding of mpg123's synthesis, which depends on where its window stands).
#pragma once

#include "core/Streams.h"
#include "mp3/extras/InputStart.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct mpg123_handle_struct;   // libmpg123's decoder

// Played samples, mono float at the input's rate.
struct TDecoded {
    int32_t SampleRate = 0;
    int64_t First = 0;            // the played timeline's index of Samples[0]
    std::vector<float> Samples;
};

// The input's frames as --exact walks them, found as a span needs them: from its start on, and,
// where its header frame counts its frames and bytes and the last bytes agree, its end found
// from there without a walk over the rest (else with one). Then any span of its played timeline
// decoded on demand, the frames it needs read again from the input, which must stay open as
// long as this. Memory: 16 bytes a frame walked (2.2 MB for an hour at 44.1 kHz).
class TPlayedAudio {
public:
    // Throws Exception when the input has no audio frame or changes its MPEG version, layer or
    // sample rate (a decode of one stream only), EStreamError when it cannot be read.
    explicit TPlayedAudio(TStream& input);
    TPlayedAudio(const TPlayedAudio&) = delete;
    TPlayedAudio& operator=(const TPlayedAudio&) = delete;

    int64_t Samples() const { return samples_; }           // the played timeline's length
    int32_t SampleRate() const { return sampleRate_; }
    int32_t SamplesPerFrame() const { return samplesPerFrame_; }
    int64_t Skip() const { return skip_; }                  // played sample 0 is decode sample Skip
    int64_t Frames() const { return frames_; }

    // Played samples [from, to), clamped to [0, Samples()). Throws Exception when libmpg123
    // fails, EStreamError when the input cannot be read.
    TDecoded Decode(int64_t from, int64_t to);
    // The same into decoded, its storage reused: for a search that decodes piece after piece.
    void Decode(int64_t from, int64_t to, TDecoded& decoded);
    // The same in order, framesAtOnce frames decoded at a time, each piece handed to take as it
    // comes (consecutive, none empty); stops when take returns false.
    void DecodeEach(int64_t from, int64_t to, int32_t framesAtOnce, const std::function<bool(const TDecoded& piece)>& take);

    // What needs no decode: a Layer III frame whose granules have no big values and a low
    // global gain (digital silence where an encoder writes it so; lame mostly spends its bits on
    // silence too, and its frames then need the decode) cannot reach 20 dB below `db`, and nor can the next two frames' samples that its overlap
    // and synthesis reach. The first played sample of [from, to) that may reach db dBFS (to:
    // none), and one past the last (from: none). Both read the side information of the frames
    // they pass, no more.
    int64_t FirstMaybeAbove(int64_t from, int64_t to, double db);
    int64_t LastMaybeAbove(int64_t from, int64_t to, double db);

    // Whole frames (the plain cut's unit) on the played timeline: where the frame that holds
    // played sample `sample` starts and ends, clamped to [0, Samples()].
    int64_t FrameStartAt(int64_t sample) const;
    int64_t FrameEndAt(int64_t sample) const;
    // The input position of the first audio frame (after a header frame), and of frame `index`
    // (from 0; found as a decode finds it).
    int64_t FirstFrameOffset() const { return head_.front().Offset; }
    int64_t FrameOffset(int64_t index) { return FrameAt(index).Offset; }

private:
    struct TFrame {
        int64_t Offset;
        int32_t Length;
        int32_t MainData;   // Layer III: the bytes of main data it adds to the reservoir
    };
    void Add(std::vector<TFrame>& frames, const TInputFrame& frame);
    // Walks on from the head's end until it holds frame `index` or the input ends.
    void WalkHeadTo(int64_t index);
    // The frames in the input's last `bytes`, when their end is where the header frame's byte
    // count says and their count fits its frame count.
    bool FindTail(int64_t bytes);
    const TFrame& FrameAt(int64_t index);
    // The first frame to feed so that frame `wanted` decodes as in the whole input.
    int64_t FirstFedFor(int64_t wanted);
    // Whether the frame is quiet: no big values, no global gain above maxGain.
    bool IsQuiet(int64_t index, int maxGain);
    int64_t FrameOf(int64_t sample) const { return (sample + skip_) / samplesPerFrame_; }

    TStream& input_;
    std::unique_ptr<mpg123_handle_struct, void (*)(mpg123_handle_struct*)> decoder_{nullptr, nullptr};
    std::array<uint8_t, 4> format_{};
    std::vector<TFrame> head_;          // frames 0, 1, ... as walked from the start
    std::optional<TFrameWalk> walk_;    // where the head's walk goes on; none at the input's end
    std::vector<TFrame> tail_;          // the last frames, found from the end
    int64_t tailFirst_ = 0;             // the index of tail_'s first
    std::optional<int64_t> countedFrames_;   // the header frame's counts
    std::optional<int64_t> countedBytes_;
    int64_t headerAt_ = -1;
    int64_t frames_ = 0;
    int32_t sampleRate_ = 0;
    int32_t samplesPerFrame_ = 0;
    int32_t layer_ = 0;
    bool mpeg1_ = false;
    int64_t skip_ = 0;
    int64_t samples_ = 0;
};

// A whole short file's played samples (a clip): TPlayedAudio's walk and decode in one.
TDecoded DecodePlayedSamples(TStream& input);
