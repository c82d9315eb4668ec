// SPDX-License-Identifier: GPL-3.0-or-later
// The leading ID3v2 tag as frames, for a cut that keeps it and sets what it says of the length.
#pragma once

#include "core/Streams.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the output is, for the frames that tell of it.
struct TTagTimes {
    int64_t PlayedMs = 0;   // the output's played length: TLEN, and where chapters are clipped
    int64_t StartMs = 0;    // the input's time at the output's start: chapters move back by it
};

class TId3v2Tag {
public:
    // The tag at the stream's start (none: an empty tag that writes nothing). A track given
    // ("k/n") replaces the tag's TRCK, or is added to a tag without one.
    static TId3v2Tag Read(TStream& input, const std::string& track = "");

    // Whether the cut writes it again, with iTunes's "iTunSMPB" comment (the input's delay and
    // padding) left out: a v2.3 or v2.4 tag with a TLEN, CHAP, SYLT, SYTC or such a comment frame, or
    // a track to set, without
    // unsynchronisation, an extended header, a footer, or a frame that is compressed,
    // encrypted, grouped or unsynchronised. Any other tag is kept byte for byte.
    bool Rewritten() const { return rewritten_; }
    // iTunes's gapless record, when the tag has one: the samples its encoder put in front of
    // the audio and after it, decoder delay included, as players that honour it leave them out.
    struct TItunesGapless {
        int64_t Delay = 0;
        int64_t Padding = 0;
    };
    std::optional<TItunesGapless> ItunesGapless() const;
    // Bytes the output keeps for the tag: its own length, or more where the longest TLEN the
    // output can need does not fit in it.
    int64_t ReservedLength() const { return reserved_; }
    // The tag as it goes out before the cut's end is known: the input's bytes, or, when it is
    // rewritten, its frames as they were in ReservedLength bytes.
    std::string Placeholder() const;
    // The tag for the output, ReservedLength bytes long (its padding makes up the rest).
    std::string Build(const TTagTimes& times) const;
    // Build's tag written over the placeholder at `at` in output, when the tag is rewritten; the
    // output's position stays.
    void FillIn(TStream& output, int64_t at, const TTagTimes& times) const;

private:
    struct TFrame {
        std::string Id;
        std::string Flags;   // 2 bytes
        std::string Body;
    };
    std::string Serialise(const std::vector<TFrame>& frames, int64_t length) const;
    static std::vector<TFrame> MoveChapters(const std::vector<TFrame>& frames, const TTagTimes& times);
    static std::string MoveLyrics(const std::string& body, const TTagTimes& times);
    static std::string MoveTempo(const std::string& body, const TTagTimes& times);

    std::string original_;
    uint8_t version_ = 0;
    std::vector<TFrame> frames_;
    bool rewritten_ = false;
    int64_t reserved_ = 0;
};
