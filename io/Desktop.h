// SPDX-License-Identifier: GPL-3.0-or-later
// The current user's desktop folder.
#pragma once

#include <string>

// The XDG desktop folder, as xdg-user-dirs names it on Linux: the last XDG_DESKTOP_DIR line of
// user-dirs.dirs in the XDG configuration folder ($XDG_CONFIG_HOME when it is a full path, else
// $HOME/.config) whose value is "$HOME/…" or "/…" without a NUL byte, else $HOME/Desktop; no
// trailing separator. The file counts only as a regular file (a link to one too) of at most
// 64 KiB: a pipe, a device or a larger file there is as none.
// Empty when HOME is unset, empty or not a full path: there is no desktop to name then.
// On Windows the shell's desktop folder (FOLDERID_Desktop), empty when the shell names none.
std::string GetDesktopFolder();

// Where the cuts go on a desktop: its folder CutMp3.
std::string CutMp3Folder(const std::string& desktop);

// Creates the output folder with every missing parent when it is not there. The outcome is not
// asked: a folder that cannot be made shows when the first output is created in it.
void MakeOutputFolder(const std::string& folder);
