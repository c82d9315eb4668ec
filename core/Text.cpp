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
    std::from_chars_result read{first, std::errc::invalid_argument};
    if (first != last && *first >= '0' && *first <= '9')   // no sign: from_chars alone would take '-'
        read = std::from_chars(first, last, value);        // result_out_of_range above INT32_MAX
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
