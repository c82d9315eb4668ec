// SPDX-License-Identifier: GPL-3.0-or-later
// The file-name helpers that ask the system, on Windows: wide calls, UTF-8 names.
#include "io/Files.h"

#include "core/Text.h"
#include "io/win32/WinText.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace {

// Answers questions about files and folders by putting widened UTF-8 names to Windows. Kind, size
// and identity go through OpenForInformation, and each caller closes the handle before it returns.
// Whether two names mean one file is decided by volume serial number and file index, not by
// spelling. Making, removing and probing folders starts from the full path that PathOf gives.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Full: the library makes no folder of "D:sub" (a folder in drive D's current folder).
std::filesystem::path PathOf(const std::string& fileName)
{
    return std::filesystem::path(FullPathOf(Utf8ToWide(fileName)));
}

// Opened for nothing but its information; backup semantics let a folder open too.
HANDLE OpenForInformation(const std::string& fileName, bool followLink)
{
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!followLink)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    // Access 0 asks for neither reading nor writing, and full sharing keeps this handle from
    // blocking another program's open, rename or delete.
    return ::CreateFileW(Utf8ToWide(fileName).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, flags, nullptr);
}

} // namespace

std::string ExpandFileName(const std::string& fileName)
{
    // Also guards the back() call below, which needs at least one character.
    if (fileName.empty())
        return fileName;
    std::string expanded = WideToUtf8(FullPathOf(Utf8ToWide(fileName)));
    // A folder named with a trailing separator keeps it.
    if (IsSeparator(fileName.back()) && (expanded.empty() || !IsSeparator(expanded.back())))
        expanded += PathDelim;
    return expanded;
}

std::string FileNameInFolder(const std::string& folder, const std::string& name)
{
    // "C:" with "a.txt" must become "C:a.txt", in the drive's current folder; a separator would
    // move it to the root.
    const bool bareDrive = folder.size() == 2 && folder[1] == ':';
    const bool delimited = !folder.empty() && IsSeparator(folder.back());
    const std::string path = bareDrive || delimited ? folder + name : folder + PathDelim + name;
    // The path as the system reads it must end in the folder and then the name as it stands.
    std::wstring folderPath = FullPathOf(Utf8ToWide(folder.empty() ? "." : folder));
    if (!folderPath.empty() && folderPath.back() != L'\\')
        folderPath += L'\\';
    // Windows drops a trailing dot or space: "notes." in "C:\out" reads as "C:\out\notes", the
    // comparison fails, and the verbatim form is returned instead.
    if (FullPathOf(Utf8ToWide(path)) == folderPath + Utf8ToWide(name))
        return path;
    std::wstring verbatim = VerbatimPathOf(folder.empty() ? "." : folder);
    if (!verbatim.empty() && verbatim.back() != L'\\')
        verbatim += L'\\';
    return WideToUtf8(verbatim) + name;
}

bool NameIsFile(const std::string& name, const std::string& fileName)
{
    TFileIdentity atName;
    // A link at name is not followed, so a link that merely leads to fileName has its own identity
    // and does not match.
    if (!GetFileIdentity(name, false, atName))
        return false;
    TFileIdentity file;
    return (GetFileIdentity(fileName, true, file) && file == atName)
        || (GetFileIdentity(fileName, false, file) && file == atName);   // fileName may be the link itself
}

bool DirectoryExists(const std::string& directory)
{
    if (directory.empty())
        return false;
    // These are the attributes of the name itself, so a junction counts as a folder even when its
    // target is gone.
    const DWORD attributes = ::GetFileAttributesW(Utf8ToWide(directory).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceDirectories(const std::string& directory)
{
    if (directory.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(PathOf(directory), error);
    // The error code is dropped because only the outcome matters: a folder that already stood
    // there, or that another process made meanwhile, is a success.
    return DirectoryExists(directory);
}

bool RemoveEmptyFolder(const std::string& directory)
{
    // Windows refuses to remove a folder that still holds anything, so its contents stay and the
    // result is false.
    return ::RemoveDirectoryW(PathOf(directory).wstring().c_str()) != 0;
}

bool FolderIgnoresCase(const std::string& directory)
{
    std::filesystem::path folder = PathOf(directory.empty() ? "." : directory);
    // The folder may not exist yet, so its nearest existing ancestor is probed: for "C:\a\b\c"
    // with only "C:\a" present, that is "C:\a". The root ends the climb.
    while (!DirectoryExists(WideToUtf8(folder.wstring())) && folder.has_relative_path())
        folder = folder.parent_path();
    const std::wstring name = L".snipwell-case-" + std::to_wstring(::GetCurrentProcessId()) + L"-probe";
    std::wstring upper = name;
    for (wchar_t& c : upper)
        c = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    const HANDLE probe = ::CreateFileW((folder / name).wstring().c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // Where no probe can be created, as in a folder without write permission, the answer is the
    // same as for a case-sensitive one.
    if (probe == INVALID_HANDLE_VALUE)
        return false;
    // Must come before CloseHandle, which deletes the probe. Only the lower-case name was created,
    // so finding the upper-case one means case is ignored.
    const bool ignores = ::GetFileAttributesW((folder / upper).wstring().c_str()) != INVALID_FILE_ATTRIBUTES;
    ::CloseHandle(probe);
    return ignores;
}

int64_t RegularFileSize(const std::string& fileName)
{
    const HANDLE handle = OpenForInformation(fileName, true);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool regular = ::GetFileInformationByHandle(handle, &information)
        && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && ::GetFileType(handle) == FILE_TYPE_DISK;
    ::CloseHandle(handle);
    if (!regular)
        return -1;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5
    // give 4294967301.
    return static_cast<int64_t>((static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
}

TFileKind GetFileKind(const std::string& fileName)
{
    const HANDLE handle = OpenForInformation(fileName, true);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION ? fkRegular : fkNone;   // held: a file, opened later
    // The link was followed, so a link to a file is fkRegular, while a folder is fkOther.
    const bool regular = IsRegularFileHandle(handle);
    ::CloseHandle(handle);
    return regular ? fkRegular : fkOther;
}

bool IsRegularFileHandle(TFileHandle handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    // Folders report FILE_TYPE_DISK too, so the attribute has to rule them out; pipes and consoles
    // already fail the type test.
    return ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &information)
        && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool GetFileIdentity(const std::string& fileName, bool followLink, TFileIdentity& identity)
{
    const HANDLE handle = OpenForInformation(fileName, followLink);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool known = GetHandleIdentity(handle, identity);
    ::CloseHandle(handle);
    return known;
}

bool GetHandleIdentity(TFileHandle handle, TFileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(static_cast<HANDLE>(handle), &information))
        return false;
    // Assigned only on success; after a failure the caller's value is unchanged.
    identity = {information.dwVolumeSerialNumber,
                (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    return true;
}

void MarkProgramRunning()
{
    // Held until the process ends; the system closes the handle then.
    ::CreateMutexW(nullptr, FALSE, L"Local\\Moorvane.Snipwell.Running");
}
