// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/Desktop.h"

#include "core/Text.h"
#include "io/Files.h"

// The separator is added unconditionally, so desktop comes without one; an empty desktop would
// name a root folder.
std::string CutMp3Folder(const std::string& desktop)
{
    return desktop + PathDelim + "CutMp3";
}

void MakeOutputFolder(const std::string& folder)
{
    if (!DirectoryExists(folder))
        ForceDirectories(folder);
}
