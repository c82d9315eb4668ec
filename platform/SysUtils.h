// Text, number and file-name helpers. Paths are UTF-8 byte strings.
#pragma once

#include "platform/Streams.h"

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

// The full path, for messages: relative to the working folder, "." and ".." folded as text, links
// not followed. Files are opened by the name as given, which the system resolves.
std::string ExpandFileName(const std::string& fileName);
// Split after the last path separator: the folder keeps its trailing separator.
std::string ExtractFilePath(const std::string& fileName);
std::string ExtractFileName(const std::string& fileName);
constexpr char PathDelim = '/';

// Whether the name itself (a link there not followed) is the file that fileName leads to, or
// fileName's own link: a new file put under the name would take its place.
bool NameIsFile(const std::string& name, const std::string& fileName);

bool DirectoryExists(const std::string& directory);
// Creates the folder with every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& directory);
