// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop folder on Linux: the XDG user folder.
#include "io/Desktop.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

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
        folder += line[i];
    }
    return folder;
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
    std::ifstream dirs(configHome + "/user-dirs.dirs");
    for (std::string line; std::getline(dirs, line);) {
        if (std::optional<std::string> folder = DesktopOfLine(line, home))
            desktop = *folder;
    }
    return WithoutTrailingSlashes(desktop);
}
