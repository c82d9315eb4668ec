/*
 * Converts between text and integers by plain string work, and answers questions about file names
 * and folders partly from the text and partly from the file system. Text that is no integer raises
 * EConvertError. A failed system call shows as false, or as the name handed back unchanged.
 */
#include "platform/SysUtils.h"

#include <charconv>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>

int32_t StrToInt(const std::string& text)
{
    const char* first = text.data();
    const char* last = first + text.size();
    while (first != last && *first == ' ')
        ++first;
    int32_t value = 0;
    // Starting from an error makes text without a leading digit, such as "" or "-5", fall into the
    // throw below.
    std::from_chars_result read{first, std::errc::invalid_argument};
    if (first != last && *first >= '0' && *first <= '9')   // no sign: from_chars alone would take '-'
        read = std::from_chars(first, last, value);        // result_out_of_range above INT32_MAX
    // The second test refuses what follows the digits: "12x" converts to 12 but stops at the x.
    if (read.ec != std::errc() || read.ptr != last)
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

std::string IntToStr(int64_t value)
{
    return std::to_string(value);
}

std::string ExpandFileName(const std::string& fileName)
{
    if (fileName.empty())
        return fileName;
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(fileName, error);
    if (error)
        return fileName;
    std::string full = path.lexically_normal().string();
    // A folder named with a trailing separator keeps it.
    if (fileName.back() == PathDelim && (full.empty() || full.back() != PathDelim))
        full += PathDelim;
    return full;
}

std::string ExtractFilePath(const std::string& fileName)
{
    const size_t at = fileName.rfind(PathDelim);   // UTF-8: '/' is never part of another character
    // "a/b.mp3" gives "a/", a bare name gives an empty folder, so folder plus ExtractFileName
    // rebuilds the input.
    return at == std::string::npos ? std::string() : fileName.substr(0, at + 1);
}

std::string ExtractFileName(const std::string& fileName)
{
    const size_t at = fileName.rfind(PathDelim);
    return at == std::string::npos ? fileName : fileName.substr(at + 1);
}

bool NameIsFile(const std::string& name, const std::string& fileName)
{
    struct stat atName {};
    if (::lstat(name.c_str(), &atName) != 0)
        return false;
    // An inode number is unique within one device, so both must agree.
    const auto same = [&](const struct stat& file) { return atName.st_dev == file.st_dev && atName.st_ino == file.st_ino; };
    struct stat file {};
    struct stat link {};   // fileName may itself be the link that stands under the name
    return (::stat(fileName.c_str(), &file) == 0 && same(file)) || (::lstat(fileName.c_str(), &link) == 0 && same(link));
}

bool DirectoryExists(const std::string& directory)
{
    std::error_code error;
    return !directory.empty() && std::filesystem::is_directory(directory, error);
}

bool ForceDirectories(const std::string& directory)
{
    if (directory.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    // create_directories returns false for a folder that was already there, so its result cannot
    // serve as the answer.
    return DirectoryExists(directory);
}
