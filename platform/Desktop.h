// The current user's desktop folder.
#pragma once

#include <string>

// The desktop's file-system path (the XDG desktop folder), without a trailing separator;
// empty when the user has none that can be found.
std::string GetDesktopFolder();
