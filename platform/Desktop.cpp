/*
 * Builds the path of the output folder under a given desktop folder and creates it when missing.
 */
#include "platform/Desktop.h"

#include "platform/SysUtils.h"

std::string CutMp3Folder(const std::string& desktop)
{
    return desktop + PathDelim + "CutMp3";
}

void MakeOutputFolder(const std::string& folder)
{
    if (!DirectoryExists(folder))
        ForceDirectories(folder);
}
