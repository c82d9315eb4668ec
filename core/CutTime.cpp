// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CutTime.h"
#include "core/Text.h"


namespace {

std::string Piece(const std::string& text, size_t position, size_t length)   // position from 1
{
    // substr throws for a start past the end; this test gives an empty piece instead, also for
    // position 0, which wraps round.
    return position - 1 < text.size() ? text.substr(position - 1, length) : std::string();
}

} // namespace

// Fields sit at fixed columns; characters 3, 6 and 9 are skipped unchecked: 01:02:03.045 gives
// 3723 x 1000 + 45 = 3723045.
int32_t ConvertCutTime(const std::string& text)
{
    const int32_t hours = StrToInt(Piece(text, 1, 2));
    const int32_t minutes = StrToInt(Piece(text, 4, 2));
    const int32_t seconds = StrToInt(Piece(text, 7, 2));
    const int32_t milliseconds = StrToInt(Piece(text, 10, 3));
    return (hours * 3600 + minutes * 60 + seconds) * 1000 + milliseconds;
}
