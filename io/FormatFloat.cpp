// SPDX-License-Identifier: GPL-3.0-or-later
// Our own, not QLocale: its separators are CLDR's, not the C locale's (C gets ","; en_IN groups by two), and no "0,000".
#include "io/FormatFloat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns a number into text by a picture, working on decimal digits instead of the binary value.
// The picture becomes digit counts, the value is printed to 18 significant digits and rounded
// once, and the integer and decimal parts are then cut from those digits, padded and joined. The
// overload without settings reads this shared variable, which is filled during static
// initialization, so initializers in other source files cannot count on it.
TFormatSettings FormatSettings = GetLocaleFormatSettings();

namespace {

struct TPicture {
    int minIntDigits = 0;
    bool grouping = false;
    int minDecimals = 0;
    int maxDecimals = 0;
};

TPicture ParsePicture(const std::string& format)
{
    TPicture picture;
    bool afterPoint = false;
    for (const char c : format) {
        if (c == '.') {
            afterPoint = true;
        } else if (c == ',') {
            picture.grouping = picture.grouping || !afterPoint;
        } else if (c == '0' || c == '#') {
            if (!afterPoint) {
                picture.minIntDigits += c == '0';
            } else {
                ++picture.maxDecimals;
                // The last '0' sets the minimum, so a '#' before it is mandatory too: ".#0" always
                // shows two decimals.
                if (c == '0')
                    picture.minDecimals = picture.maxDecimals;
            }
        }
    }
    return picture;
}

// The digits an extended value carries; rounding looks at these, not at the binary value.
constexpr int kSignificantDigits = 18;

// 0.digits × 10^exponent rounded to its first `keep` digits, halves away from zero: the first
// digit dropped decides.
void RoundDigits(std::string& digits, int& exponent, int keep)
{
    // The first dropped digit is then a zero ahead of the stored ones: 0.0004 at two decimals has
    // keep -1 and becomes zero.
    if (keep < 0) {
        digits.clear();
        return;
    }
    if (keep >= static_cast<int>(digits.size()))
        return;
    const bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (!up)
        return;
    int i = keep - 1;
    for (; i >= 0 && digits[static_cast<size_t>(i)] == '9'; --i)
        digits[static_cast<size_t>(i)] = '0';
    if (i >= 0) {
        ++digits[static_cast<size_t>(i)];
    } else {
        // Every kept digit was 9, or none was kept: 9.996 at two decimals turns 999 into 1000 with
        // exponent 2, and 0.005 becomes 0.01.
        digits.insert(0, 1, '1');
        ++exponent;
    }
}

}   // namespace

std::string FormatFloat(const std::string& format, long double value)
{
    return FormatFloat(format, value, FormatSettings);
}

std::string FormatFloat(const std::string& format, long double value, const TFormatSettings& settings)
{
    // NaN and infinity must leave here, since their printed text has no 'e' for the exponent
    // search below.
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    const TPicture picture = ParsePicture(format);

    // |value| = 0.digits × 10^exponent
    char text[64];
    std::snprintf(text, sizeof text, "%.*Le", kSignificantDigits - 1, std::fabs(value));
    std::string digits(1, text[0]);
    digits.append(text + 2, kSignificantDigits - 1);
    // One more than the printed exponent, as the point moves before the first digit: 1234.5 prints
    // as 1.2345e+03 and gives 4.
    int exponent = std::atoi(std::strchr(text, 'e') + 1) + 1;

    RoundDigits(digits, exponent, exponent + picture.maxDecimals);
    const auto digitAt = [&](int index) {
        return index >= 0 && index < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(index)] : '0';
    };

    std::string integer;
    for (int i = 0; i < exponent; ++i)
        integer += digitAt(i);
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    std::string decimals;
    for (int i = 0; i < picture.maxDecimals; ++i)
        decimals += digitAt(exponent + i);
    // Tested after rounding but before zero padding, which would make integer non-empty.
    const bool zero = integer.empty() && decimals.find_first_not_of('0') == std::string::npos;
    while (static_cast<int>(decimals.size()) > picture.minDecimals && decimals.back() == '0')
        decimals.pop_back();
    if (static_cast<int>(integer.size()) < picture.minIntDigits)
        integer.insert(0, static_cast<size_t>(picture.minIntDigits) - integer.size(), '0');

    std::string result = value < 0 && !zero ? "-" : "";
    for (size_t i = 0; i < integer.size(); ++i) {
        // Counted from the right, padding zeros included: 7 in "0,000" gives "0,007" with a comma
        // separator.
        if (picture.grouping && i > 0 && (integer.size() - i) % 3 == 0)
            result += settings.ThousandSeparator;
        result += integer[i];
    }
    if (!decimals.empty())
        result += settings.DecimalSeparator + decimals;
    return result;
}
