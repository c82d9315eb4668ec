// SPDX-License-Identifier: GPL-3.0-or-later
// The tags around an MP3 stream: a leading ID3v2 tag; at the end an ID3v1 tag, and APE tags and
// Lyrics3v2 blocks before it.
#pragma once

#include "core/Streams.h"
#include "io/FileStream.h"

#include <cstdint>
#include <optional>

// Bytes of the ID3v2 tag at the start of the stream: ten-byte header, body and the ten-byte
// footer when its flag is set. 0 when there is none or the stream ends inside it.
int64_t LeadingId3v2TagLength(TStream& input);

// Whether the stream's last 128 bytes are an ID3v1 tag ("TAG" first) after at least skip bytes.
bool HasId3v1Tag(TStream& input, int64_t skip);

constexpr int64_t kId3v1TagLength = 128;

// The leading ID3v2 tag, if any, copied byte for byte to output at its position; its length.
int64_t CopyLeadingTag(TStream& input, TStream& output);
constexpr int64_t kApeFooterLength = 32;        // "APETAGEX", version, size, items, flags, 8 reserved
constexpr int64_t kLyrics3v2EndLength = 15;     // six digits of size, "LYRICS200"

// Where the tags at the stream's end begin, none of them inside the leading tag's leadingLength
// bytes: an ID3v1 tag last, APE tags (v1 or v2, with or without a header) and Lyrics3v2 blocks
// before it in any order. The audio ends there, for every walk. -1 when there are none (a file
// that grows while it is cut is then walked to its new end).
int64_t TrailingTagsStart(TStream& input, int64_t leadingLength);

// The trailing tags from start on (TrailingTagsStart's; -1: none), copied to output at its position.
void CopyTrailingTags(TStream& input, TStream& output, int64_t start);

// The input as the walks see it while this lives: up to its trailing tags, as if the file ended
// there (end < 0: the whole input). A file stream is bounded in place, so that its walks keep
// their fast path.
class TAudioPart {
public:
    TAudioPart(TStream& input, int64_t end);
    ~TAudioPart();
    TAudioPart(const TAudioPart&) = delete;
    TAudioPart& operator=(const TAudioPart&) = delete;

    TStream& Stream() { return head_ ? static_cast<TStream&>(*head_) : input_; }

private:
    TStream& input_;
    TFileStream* file_ = nullptr;   // bounded in place
    std::optional<TStreamHead> head_;
};
