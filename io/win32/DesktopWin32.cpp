// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop folder on Windows, as the shell names it (moved, redirected or localised alike).
#include "io/Desktop.h"

#include "io/win32/WinText.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

std::string GetDesktopFolder()
{
    wchar_t* path = nullptr;
    std::string folder;
    if (::SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_DEFAULT, nullptr, &path) == S_OK)
        folder = WideToUtf8(path);
    ::CoTaskMemFree(path);
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}
