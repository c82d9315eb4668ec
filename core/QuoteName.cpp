// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/QuoteName.h"

#include <cstdint>
#include <cstdio>

namespace {

// Marks and overrides that turn the text after them around on a terminal ("abc\u202Egnp.exe"
// shows as "abcexe.png"): escaped as control characters are.
bool IsBidiControl(uint32_t code)
{
    return code == 0x061C                      // ARABIC LETTER MARK
        || code == 0x200E || code == 0x200F    // LEFT-TO-RIGHT MARK, RIGHT-TO-LEFT MARK
        || (code >= 0x202A && code <= 0x202E)  // embeddings, overrides and their POP
        || (code >= 0x2066 && code <= 0x2069); // isolates and their POP
}

// Length of the well-formed, printable UTF-8 sequence at i; 0 for a control byte, a malformed
// sequence or a C1 control (U+0080..U+009F, which some terminals obey as escapes).
size_t PrintableLength(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t b0 = byte(i);
    if (b0 < 0x80)
        return b0 >= 0x20 && b0 != 0x7F ? 1 : 0;
    size_t length = 0;
    uint32_t code = 0;
    if ((b0 & 0xE0) == 0xC0) { length = 2; code = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { length = 3; code = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { length = 4; code = b0 & 0x07; }
    else return 0;
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};   // shorter forms are malformed
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code <= 0x9F)
        return 0;
    if (IsBidiControl(code))
        return 0;
    return length;
}

std::string Octal(uint8_t byte)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\%03o", byte);
    return text;
}

bool NeedsNoQuotes(char c) { return c != ' ' && c != '\'' && c != '"' && c != '\\'; }

} // namespace

std::string QuoteName(const std::string& name)
{
    bool plain = !name.empty();
    for (size_t i = 0; plain && i < name.size();) {
        const size_t length = PrintableLength(name, i);
        plain = length > 0 && (length > 1 || NeedsNoQuotes(name[i]));
        i += length;
    }
    if (plain)
        return name;

    std::string quoted = "'";
    bool open = true;   // inside '...'
    for (size_t i = 0; i < name.size();) {
        const size_t length = PrintableLength(name, i);
        if (length == 0) {
            if (open)
                quoted += "'$'";
            quoted += Octal(static_cast<uint8_t>(name[i]));
            open = false;
            ++i;
            continue;
        }
        if (!open)
            quoted += "''";
        open = true;
        if (name[i] == '\'')
            quoted += "'\\''";
        else
            quoted.append(name, i, length);
        i += length;
    }
    quoted += "'";
    return quoted;
}

std::string EscapeControls(const std::string& text)
{
    std::string escaped;
    for (size_t i = 0; i < text.size();) {
        const size_t length = PrintableLength(text, i);
        if (length == 0) {
            escaped += Octal(static_cast<uint8_t>(text[i]));
            ++i;
        } else {
            escaped.append(text, i, length);
            i += length;
        }
    }
    return escaped;
}
