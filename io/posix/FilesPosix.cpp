// SPDX-License-Identifier: GPL-3.0-or-later
// The file-name helpers that ask the system, on POSIX systems.
#include "core/Text.h"
#include "io/Files.h"

#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

// Answers questions about paths and open files by asking the system, and reports failure through
// return values: false, -1, fkNone or the name unchanged. Two names count as one file when device
// and inode numbers agree, whatever their spelling. Nothing is cached between calls, so an answer
// holds only for the moment it was taken.
std::string ExpandFileName(const std::string& fileName)
{
    if (fileName.empty())
        return fileName;
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(fileName, error);
    if (error)
        return fileName;
    // Purely textual: "/a/link/../f" becomes "/a/f" even where link points into another folder,
    // and the file need not exist.
    std::string full = path.lexically_normal().string();
    // A folder named with a trailing separator keeps it.
    if (fileName.back() == PathDelim && (full.empty() || full.back() != PathDelim))
        full += PathDelim;
    return full;
}

std::string FileNameInFolder(const std::string& folder, const std::string& name)
{
    return folder + PathDelim + name;
}

// The name itself is not followed, so a link standing there matches only when fileName reaches
// that same link, not through its target.
bool NameIsFile(const std::string& name, const std::string& fileName)
{
    struct stat atName {};
    if (::lstat(name.c_str(), &atName) != 0)
        return false;
    const auto same = [&](const struct stat& file) { return atName.st_dev == file.st_dev && atName.st_ino == file.st_ino; };
    struct stat file {};
    struct stat link {};   // fileName may itself be the link that stands under the name
    return (::stat(fileName.c_str(), &file) == 0 && same(file)) || (::lstat(fileName.c_str(), &link) == 0 && same(link));
}

bool DirectoryExists(const std::string& directory)
{
    std::error_code error;
    return !directory.empty() && std::filesystem::is_directory(directory, error);
}

bool ForceDirectories(const std::string& directory)
{
    if (directory.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    // Asked afresh because create_directories also returns false when the folder already existed,
    // which counts as success here.
    return DirectoryExists(directory);
}

bool RemoveEmptyFolder(const std::string& directory)
{
    return ::rmdir(directory.c_str()) == 0;
}

bool FolderIgnoresCase(const std::string& directory)
{
    std::filesystem::path folder(directory.empty() ? "." : directory);
    // A folder not made yet is judged by its nearest existing ancestor: with neither present,
    // "new/sub" goes to "new", then to ".".
    while (!DirectoryExists(folder.string()) && folder.has_relative_path() && folder != folder.parent_path())
        folder = folder.parent_path().empty() ? std::filesystem::path(".") : folder.parent_path();
    const std::string name = ".snipwell-case-" + std::to_string(::getpid()) + "-probe";
    std::string upper = name;
    for (char& c : upper)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    bool ignores = false;
    // O_EXCL makes sure the probe is a file created here, so the unlink below cannot remove
    // somebody else's. If it cannot be created, as in a read-only folder, the answer stays false.
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat atUpper {};
        // Only the lower-case name was created, so finding the upper-case one means both spellings
        // reach one file. This has to precede the unlink.
        ignores = ::fstatat(dir, upper.c_str(), &atUpper, AT_SYMLINK_NOFOLLOW) == 0;
        ::close(fd);
        ::unlinkat(dir, name.c_str(), 0);
    }
    ::close(dir);
    return ignores;
}

int64_t RegularFileSize(const std::string& fileName)
{
    // Non-blocking: a named pipe must not wait here for a writer.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    // 0 is a real answer, an empty file; -1 covers both failure and anything not regular.
    return regular ? static_cast<int64_t>(st.st_size) : -1;
}

TFileKind GetFileKind(const std::string& fileName)
{
    struct stat st {};
    // Follows links, so a dangling link gives fkNone.
    if (::stat(fileName.c_str(), &st) != 0)
        return fkNone;
    return S_ISREG(st.st_mode) ? fkRegular : fkOther;
}

bool IsRegularFileHandle(TFileHandle handle)
{
    struct stat st {};
    return ::fstat(handle, &st) == 0 && S_ISREG(st.st_mode);
}

bool GetFileIdentity(const std::string& fileName, bool followLink, TFileIdentity& identity)
{
    struct stat st {};
    // Without followLink a link yields its own identity, not its target's. On failure the caller's
    // identity is left untouched.
    if ((followLink ? ::stat(fileName.c_str(), &st) : ::lstat(fileName.c_str(), &st)) != 0)
        return false;
    identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool GetHandleIdentity(TFileHandle handle, TFileIdentity& identity)
{
    struct stat st {};
    if (::fstat(handle, &st) != 0)
        return false;
    identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

void MarkProgramRunning() {}
