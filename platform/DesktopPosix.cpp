// The desktop folder on Linux: the XDG user folder.
#include "platform/Desktop.h"

#include <cstdlib>
#include <fstream>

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

} // namespace

std::string GetDesktopFolder()
{
    const std::string home = HomeFolder();
    if (home.empty())
        return home;
    std::string configHome = Environment("XDG_CONFIG_HOME");
    if (configHome.empty())
        configHome = home + "/.config";

    // Lines like XDG_DESKTOP_DIR="$HOME/Desktop"; the last one counts.
    std::string value;
    std::ifstream dirs(configHome + "/user-dirs.dirs");
    const std::string key = "XDG_DESKTOP_DIR=";
    for (std::string line; std::getline(dirs, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, key.size(), key) == 0)
            value = line.substr(key.size());
    }
    if (value.size() > 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (!value.empty()) {
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        return WithoutTrailingSlashes(value);
    }
    return WithoutTrailingSlashes(home + "/Desktop");
}
