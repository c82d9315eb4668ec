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

void CopyTrailingTag(TStream& input, TStream& output, int64_t leadingLength)
{
    if (HasId3v1Tag(input, leadingLength)) {
        input.SetPosition(input.Size() - kId3v1TagLength);
        output.CopyFrom(input, kId3v1TagLength);
    }
}
