// SPDX-License-Identifier: GPL-3.0-or-later
// Time texts on the command line: the window's "HH:MM:SS.mmm" and the shell's [[H:]M:]S[.fraction].
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// A time written right but longer than 2^31 − 1 ms (596:31:23.647), the longest the cut takes.
class ECutTimeTooLarge : public std::runtime_error {
public:
    ECutTimeTooLarge() : std::runtime_error("too large") {}
};

// Milliseconds, or nothing when the text is neither form; ECutTimeTooLarge when the time does
// not fit 32 bits.
//  - 12 characters on the window's template ("00:00:05.500", pieces may have blanks in front):
//    read by the window's own rule.
//  - [[H:]M:]S[.fraction] in ASCII digits: the fraction is a decimal fraction of a second of
//    one to three digits (".5" is 500 ms). Minutes and seconds above 59 count for more, as in
//    the window.
std::optional<int32_t> ParseCutTimeArg(const std::string& text);
