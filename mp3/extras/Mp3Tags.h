// SPDX-License-Identifier: GPL-3.0-or-later
// The tags around an MP3 stream: a leading ID3v2 tag and a trailing ID3v1 tag.
#pragma once

#include "core/Streams.h"

#include <cstdint>

// Bytes of the ID3v2 tag at the start of the stream: ten-byte header, body and the ten-byte
// footer when its flag is set. 0 when there is none or the stream ends inside it.
int64_t LeadingId3v2TagLength(TStream& input);

// Whether the stream's last 128 bytes are an ID3v1 tag ("TAG" first) after at least skip bytes.
bool HasId3v1Tag(TStream& input, int64_t skip);

constexpr int64_t kId3v1TagLength = 128;

// The leading ID3v2 tag, if any, copied byte for byte to output at its position; its length.
int64_t CopyLeadingTag(TStream& input, TStream& output);
// The trailing ID3v1 tag, if any after the leading tag's leadingLength bytes, copied to output
// at its position.
void CopyTrailingTag(TStream& input, TStream& output, int64_t leadingLength);
