// SPDX-License-Identifier: GPL-3.0-or-later
// Number pictures such as "0,000.00" with the user's regional separators.
#pragma once

#include <string>

// Separators as UTF-8 texts: some locales use a multi-byte thousands separator (U+202F).
struct TFormatSettings {
    std::string ThousandSeparator;   // empty: no separator is put
    std::string DecimalSeparator;
};

// The user's numeric settings (LC_ALL, LC_NUMERIC, LANG), read from the environment each call.
// Independent of the process locale, which Qt leaves at "C" for numbers. A locale that is not
// installed reads as "C": decimal ".", no thousands separator.
TFormatSettings GetLocaleFormatSettings();

// Read once at start; Linux announces no change of regional settings.
extern TFormatSettings FormatSettings;

// Picture characters: '0' a digit always shown, '#' a digit shown only when significant, ','
// anywhere before the point groups the integer digits by three, '.' the decimal point. Other
// characters are ignored. Rounds halves away from zero on the decimal digits; a value that
// rounds to zero has no sign.
std::string FormatFloat(const std::string& format, long double value);
std::string FormatFloat(const std::string& format, long double value, const TFormatSettings& settings);
