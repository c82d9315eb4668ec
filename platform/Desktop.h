// The current user's desktop folder.
#pragma once

#include <string>

// The XDG desktop folder, as Qt's standard paths name it on Linux: XDG_DESKTOP_DIR from
// user-dirs.dirs in the XDG configuration folder, else $HOME/Desktop; no trailing separator.
// Empty when HOME is unset, empty or not a full path: there is no desktop to name then.
std::string GetDesktopFolder();
