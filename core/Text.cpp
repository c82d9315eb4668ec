// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Text.h"

#include <charconv>
#include <system_error>

int32_t StrToInt(const std::string& text)
{
    const char* first = text.data();
    const char* last = first + text.size();
    while (first != last && *first == ' ')
        ++first;
    int32_t value = 0;
    // Starts out as a failure, so empty text, blanks alone or a sign are refused below without
    // from_chars being called.
    std::from_chars_result read{first, std::errc::invalid_argument};
    if (first != last && *first >= '0' && *first <= '9')   // no sign: from_chars alone would take '-'
        read = std::from_chars(first, last, value);        // result_out_of_range above INT32_MAX
    // Stopping before the end means trailing characters: "12a" and "12 " both fail, while " 042"
    // gives 42.
    if (read.ec != std::errc() || read.ptr != last)
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

std::string IntToStr(int64_t value)
{
    return std::to_string(value);
}

namespace {

#ifdef _WIN32
constexpr const char* kPathDelims = "\\/:";   // "C:a.mp3" is a.mp3 in drive C's working folder
#else
constexpr const char* kPathDelims = "/";
#endif

} // namespace

// The path and the name from ExtractFileName always join back to the input; without a separator
// the path is empty.
std::string ExtractFilePath(const std::string& fileName)
{
    const size_t at = fileName.find_last_of(kPathDelims);   // UTF-8: no separator is part of another character
    return at == std::string::npos ? std::string() : fileName.substr(0, at + 1);
}

std::string ExtractFileName(const std::string& fileName)
{
    const size_t at = fileName.find_last_of(kPathDelims);
    return at == std::string::npos ? fileName : fileName.substr(at + 1);
}

// Every branch writes as many bytes as it reads, so the result keeps the input's length.
std::string FoldCase(const std::string& name)
{
    std::string folded;
    folded.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte >= 'A' && byte <= 'Z') {
            folded += static_cast<char>(byte - 'A' + 'a');
            continue;
        }
        const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        // Longer sequences, stray bytes and a lead byte cut off at the end pass through one byte
        // at a time.
        if ((byte & 0xE0) != 0xC0 || (next & 0xC0) != 0x80) {
            folded += static_cast<char>(byte);
            continue;
        }
        char32_t c = (byte & 0x1Fu) << 6 | (next & 0x3Fu);   // a two-byte sequence
        // U+00D7 is the multiplication sign, which has no small form.
        if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F))
            c += 0x20;
        else if (c >= 0x400 && c <= 0x40F)
            c += 0x50;
        // Both bytes are rebuilt because the lead may change too: U+0420 (D0 A0) becomes U+0440
        // (D1 80).
        folded += static_cast<char>(0xC0 | c >> 6);
        folded += static_cast<char>(0x80 | (c & 0x3F));
        ++i;
    }
    return folded;
}
