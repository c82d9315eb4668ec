// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop folder on Linux: the XDG user folder.
#include "io/Desktop.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// $HOME with "//" as one separator and no trailing one; empty when it names no full path.
std::string HomeFolder()
{
    std::string home;
    for (char c : Environment("HOME")) {
        if (c == '/' && !home.empty() && home.back() == '/')
            continue;
        home += c;
    }
    if (home.empty() || home.front() != '/')
        return std::string();
    return WithoutTrailingSlashes(home);
}

// A name under the home folder; a home of "/" gives "/name", not "//name".
std::string InHome(const std::string& home, std::string_view name)
{
    return (home == "/" ? std::string() : home) + "/" + std::string(name);
}

bool SkipText(std::string_view& line, std::string_view text)
{
    if (!line.starts_with(text))
        return false;
    line.remove_prefix(text.size());
    return true;
}

void SkipBlanks(std::string_view& line)
{
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
}

// The folder a user-dirs.dirs line gives the desktop, read as xdg-user-dirs reads it:
// XDG_DESKTOP_DIR="$HOME/…" or XDG_DESKTOP_DIR="/…", blanks allowed before the name and around
// the '='; the value ends at the next quote, a backslash takes the character after it as it is.
// Any other line gives none: a comment, no quotes, an empty value, "$HOMEfoo", a relative path.
std::optional<std::string> DesktopOfLine(std::string_view line, const std::string& home)
{
    SkipBlanks(line);
    if (!SkipText(line, "XDG_DESKTOP_DIR"))
        return std::nullopt;
    SkipBlanks(line);
    if (!SkipText(line, "="))
        return std::nullopt;
    SkipBlanks(line);
    if (!SkipText(line, "\""))
        return std::nullopt;
    std::string folder;
    if (SkipText(line, "$HOME/"))
        folder = InHome(home, "");
    else if (!line.starts_with('/'))
        return std::nullopt;
    for (size_t i = 0; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        if (line[i] == '\0')
            return std::nullopt;   // no path holds one: the system would read the folder as ending there
        folder += line[i];
    }
    return folder;
}

// The bytes of user-dirs.dirs when it is a regular file (also through a link, as xdg-user-dirs
// reads it) of a few lines; else none, as when there is no file: a pipe or a device in its
// place would hang the program or feed it without end. Opened without blocking and looked at
// again once open, so that a pipe put there in between cannot hang the open either.
std::string ReadUserDirs(const std::string& path)
{
    constexpr off_t kMaxSize = 64 * 1024;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSize)
        return std::string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    std::string bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxSize) {
        bytes.resize(kMaxSize + 1);   // one more: a file that grew past the bound shows it
        size_t length = 0;
        while (length < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + length, bytes.size() - length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                length = bytes.size();   // unreadable: none, as one too large
            if (n <= 0)
                break;
            length += static_cast<size_t>(n);
        }
        bytes.resize(length > static_cast<size_t>(kMaxSize) ? 0 : length);
    }
    ::close(fd);
    return bytes;
}

} // namespace

std::string GetDesktopFolder()
{
    const std::string home = HomeFolder();
    if (home.empty())
        return home;
    std::string configHome = Environment("XDG_CONFIG_HOME");
    if (configHome.empty() || configHome.front() != '/')   // a relative setting counts as none
        configHome = InHome(home, ".config");

    // The last line that names a folder counts; lines that name none are passed over.
    std::string desktop = InHome(home, "Desktop");
    const std::string dirs = ReadUserDirs(configHome + "/user-dirs.dirs");
    for (size_t start = 0; start < dirs.size();) {
        const size_t end = std::min(dirs.find('\n', start), dirs.size());
        if (std::optional<std::string> folder = DesktopOfLine(std::string_view(dirs).substr(start, end - start), home))
            desktop = *folder;
        start = end + 1;
    }
    return WithoutTrailingSlashes(desktop);
}
