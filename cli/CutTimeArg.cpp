// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CutTimeArg.h"

#include "core/CutTime.h"
#include "core/Text.h"

#include <algorithm>
#include <vector>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Above 2^31 ms in any field, and small enough that hours × 3600000 cannot overflow.
constexpr int64_t kBeyondAnyTime = INT64_C(10000000000);

// The window's template: "::." at 3, 6 and 9.
bool OnWindowTemplate(const std::string& text)
{
    return text.size() == 12 && text[2] == ':' && text[5] == ':' && text[8] == '.';
}

} // namespace

std::optional<int32_t> ParseCutTimeArg(const std::string& text)
{
    if (OnWindowTemplate(text)) {
        // Read by the window's own rule; a piece it refuses fits no other form either.
        try {
            return ConvertCutTime(text);
        } catch (const EConvertError&) {
            return std::nullopt;
        }
    }

    // [[H:]M:]S, then an optional fraction.
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::vector<int64_t> fields;   // hours, minutes, seconds as given, from the left
    size_t begin = 0;
    while (true) {
        const size_t colon = whole.find(':', begin);
        const size_t end = colon == std::string::npos ? whole.size() : colon;
        if (fields.size() == 3 || end == begin)
            return std::nullopt;
        int64_t value = 0;
        for (size_t i = begin; i < end; ++i) {
            if (!IsDigit(whole[i]))
                return std::nullopt;
            value = std::min<int64_t>(value * 10 + (whole[i] - '0'), kBeyondAnyTime);   // any number of digits
        }
        fields.push_back(value);
        if (colon == std::string::npos)
            break;
        begin = colon + 1;
    }
    int64_t seconds = 0;
    for (const int64_t field : fields)
        seconds = seconds * 60 + field;

    int64_t fractionMs = 0;
    if (point != std::string::npos) {
        const std::string fraction = text.substr(point + 1);
        if (fraction.empty() || fraction.size() > 3)
            return std::nullopt;   // more than milliseconds is an error, not a rounding
        for (size_t i = 0; i < 3; ++i) {
            if (i < fraction.size() && !IsDigit(fraction[i]))
                return std::nullopt;
            fractionMs = fractionMs * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
        }
    }

    const int64_t ms = seconds * 1000 + fractionMs;
    if (ms > INT32_MAX)
        throw ECutTimeTooLarge();
    return static_cast<int32_t>(ms);
}
