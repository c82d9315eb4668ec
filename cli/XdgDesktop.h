// The desktop folder for snipwell-cut, found without Qt: the tool would otherwise load Qt Core
// at every start only to name a default output folder.
#pragma once

#include <string>

// The XDG desktop folder as Qt's standard paths name it on Linux: XDG_DESKTOP_DIR from
// user-dirs.dirs in the XDG configuration folder, else $HOME/Desktop; no trailing separator.
std::string GetXdgDesktopFolder();
