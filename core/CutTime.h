// SPDX-License-Identifier: GPL-3.0-or-later
// The 12-character time text of the time fields ("HH:MM:SS.mmm") as milliseconds.
#pragma once

#include <cstdint>
#include <string>

// Hours at positions 1-2, minutes 4-5, seconds 7-8, milliseconds 10-12, each read with
// StrToInt ("'%s' is not a valid integer value" names the piece). Minutes and seconds above
// 59 simply count for more: 99:99:99.999 is 362,439,999 ms.
int32_t ConvertCutTime(const std::string& text);
