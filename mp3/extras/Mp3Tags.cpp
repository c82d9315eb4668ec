// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/extras/Mp3Tags.h"

#include <cstring>

int64_t LeadingId3v2TagLength(TStream& input)
{
    // "ID3" major revision flags size[4]; the size is syncsafe: 7 bits a byte, footer excluded
    uint8_t header[10];
    input.SetPosition(0);
    if (input.Read(header, 10) != 10 || std::memcmp(header, "ID3", 3) != 0 || header[3] == 0xFF
        || header[4] == 0xFF)
        return 0;
    int64_t size = 0;
    for (int k = 6; k < 10; ++k) {
        if (header[k] & 0x80)
            return 0;
        size = (size << 7) | header[k];
    }
    const bool footer = (header[5] & 0x10) != 0;
    const int64_t length = 10 + size + (footer ? 10 : 0);
    return length <= input.Size() ? length : 0;
}

bool HasId3v1Tag(TStream& input, int64_t skip)
{
    const int64_t size = input.Size();
    if (size - kId3v1TagLength < skip)
        return false;
    char word[3];
    input.SetPosition(size - kId3v1TagLength);
    return input.Read(word, 3) == 3 && std::memcmp(word, "TAG", 3) == 0;
}

int64_t CopyLeadingTag(TStream& input, TStream& output)
{
    const int64_t length = LeadingId3v2TagLength(input);
    if (length > 0) {
        input.SetPosition(0);
        output.CopyFrom(input, length);
    }
    return length;
}

namespace {

uint32_t LittleEndian32(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

bool ReadAt(TStream& input, int64_t at, void* bytes, int64_t count)
{
    input.SetPosition(at);
    return input.Read(bytes, count) == count;
}

// The start of the APE tag whose footer ends at end, or -1. Its size counts the items and the
// footer, not the header in front that flag bit 31 announces.
int64_t ApeTagStart(TStream& input, int64_t end, int64_t floor)
{
    uint8_t footer[kApeFooterLength];
    if (end - kApeFooterLength < floor || !ReadAt(input, end - kApeFooterLength, footer, kApeFooterLength)
        || std::memcmp(footer, "APETAGEX", 8) != 0)
        return -1;
    const int64_t size = LittleEndian32(footer + 12);
    const bool header = (LittleEndian32(footer + 20) & 0x80000000u) != 0;
    const int64_t start = end - size - (header ? kApeFooterLength : 0);
    if (size < kApeFooterLength || start < floor)
        return -1;
    char word[8];
    if (header && (!ReadAt(input, start, word, 8) || std::memcmp(word, "APETAGEX", 8) != 0))
        return -1;
    return start;
}

// The start of the Lyrics3v2 block that ends at end, or -1: "LYRICSBEGIN" ... six decimal digits
// giving the block's length without them and "LYRICS200".
int64_t Lyrics3v2Start(TStream& input, int64_t end, int64_t floor)
{
    char tail[kLyrics3v2EndLength];
    if (end - kLyrics3v2EndLength < floor || !ReadAt(input, end - kLyrics3v2EndLength, tail, kLyrics3v2EndLength)
        || std::memcmp(tail + 6, "LYRICS200", 9) != 0)
        return -1;
    int64_t size = 0;
    for (int k = 0; k < 6; ++k) {
        if (tail[k] < '0' || tail[k] > '9')
            return -1;
        size = size * 10 + (tail[k] - '0');
    }
    const int64_t start = end - kLyrics3v2EndLength - size;
    char word[11];
    if (start < floor || !ReadAt(input, start, word, 11) || std::memcmp(word, "LYRICSBEGIN", 11) != 0)
        return -1;
    return start;
}

} // namespace

int64_t TrailingTagsStart(TStream& input, int64_t leadingLength)
{
    const int64_t size = input.Size();
    int64_t start = HasId3v1Tag(input, leadingLength) ? size - kId3v1TagLength : size;
    for (;;) {
        int64_t before = ApeTagStart(input, start, leadingLength);
        if (before < 0)
            before = Lyrics3v2Start(input, start, leadingLength);
        if (before < 0)
            return start < size ? start : -1;
        start = before;
    }
}

void CopyTrailingTags(TStream& input, TStream& output, int64_t start)
{
    const int64_t length = input.Size() - start;
    if (start >= 0 && length > 0) {
        input.SetPosition(start);
        output.CopyFrom(input, length);
    }
}

TAudioPart::TAudioPart(TStream& input, int64_t end) : input_(input)
{
    if (end < 0)
        return;   // nothing after the audio: the input as it is
    file_ = input.AsFileStream();
    if (file_ != nullptr)
        file_->EndReadsAt(end);
    else
        head_.emplace(input, end);
}

TAudioPart::~TAudioPart()
{
    if (file_ != nullptr)
        file_->EndReadsAt(-1);
}
