// SPDX-License-Identifier: GPL-3.0-or-later
// Text, number and file-name text helpers: no system is asked. Paths are UTF-8 byte strings.
#pragma once

#include "core/Errors.h"

#include <cstdint>
#include <string>

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Decimal integer: blanks in front are skipped, then at least one digit and nothing but digits
// to the end. Anything else, or a value above 32 bits: "'%s' is not a valid integer value".
int32_t StrToInt(const std::string& text);
std::string IntToStr(int64_t value);
// Split after the last path separator: the folder keeps its trailing separator.
std::string ExtractFilePath(const std::string& fileName);
std::string ExtractFileName(const std::string& fileName);
// A name as a folder that ignores case compares it: ASCII, Latin-1, Greek and Cyrillic capitals
// as small letters; every other byte as it is.
std::string FoldCase(const std::string& name);
#ifdef _WIN32
constexpr char PathDelim = '\\';   // '/' is taken as well when names are split
#else
constexpr char PathDelim = '/';
#endif
