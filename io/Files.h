// SPDX-License-Identifier: GPL-3.0-or-later
// Files and file names as the system knows them. Paths are UTF-8 byte strings.
#pragma once

#include "core/Text.h"
#include "io/FileStream.h"

#include <cstdint>
#include <string>

// The full path, for messages: relative to the working folder, "." and ".." folded as text, links
// not followed. Files are opened by the name as given, which the system resolves.
std::string ExpandFileName(const std::string& fileName);
// How every file error reads: "Cannot <what> file "<fileName as a full path>". <reason>".
std::string CannotText(const char* what, const std::string& fileName, const std::string& reason);
// The path of the file called name in the folder, to be given to the system. On Windows a bare
// drive "D:" (drive D's current folder) takes the name without a separator, and a name that the
// system's path rules would turn into another (a trailing dot or blank, a device name) makes the
// path verbatim ("\\?\D:\...\name"), so that the file has that name and no other.
std::string FileNameInFolder(const std::string& folder, const std::string& name);

// Whether the name itself (a link there not followed) is the file that fileName leads to, or
// fileName's own link: a new file put under the name would take its place.
bool NameIsFile(const std::string& name, const std::string& fileName);

bool DirectoryExists(const std::string& directory);
// Creates the folder with every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& directory);
// Removes the folder when it is empty; false when it is not, or cannot be removed.
bool RemoveEmptyFolder(const std::string& directory);
// Whether names that differ only in case name one file in this folder (or, while it does not
// exist, in the nearest folder above it that does): asked of the folder itself with a hidden
// file made and removed again. False where it cannot be asked.
bool FolderIgnoresCase(const std::string& directory);

// The size of the regular file the name leads to, or -1 when it is something else or cannot be
// opened. A named pipe is never waited on.
int64_t RegularFileSize(const std::string& fileName);

// What a name leads to (links followed): nothing, a regular file, or anything else.
enum TFileKind : int { fkNone, fkRegular, fkOther };
TFileKind GetFileKind(const std::string& fileName);
bool IsRegularFileHandle(TFileHandle handle);

// The identity of the file the name leads to, or with followLink false of the name itself (a
// link there is its own file); false when there is none.
bool GetFileIdentity(const std::string& fileName, bool followLink, TFileIdentity& identity);
// The identity of the open file; false when the system cannot say.
bool GetHandleIdentity(TFileHandle handle, TFileIdentity& identity);

// Marks this process as a running Snipwell program until it ends: on Windows a named mutex,
// which the installer and the uninstaller wait for, so that they never replace or remove files
// in use. Nothing elsewhere.
void MarkProgramRunning();
