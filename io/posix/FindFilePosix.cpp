// SPDX-License-Identifier: GPL-3.0-or-later
// Directory search on POSIX systems.
#include "io/FindFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

// Lists one folder through opendir and readdir, reporting 0 or an errno value. OpenFolder comes
// first; NextName then gives one entry per call until ENOENT, AttributesOf looks entries up
// relative to the same handle, and FindClose releases it.
int TSearchRec::OpenFolder()
{
    handle_ = ::opendir(folder_.empty() ? "." : folder_.c_str());
    return handle_ == nullptr ? errno : 0;
}

int TSearchRec::NextName(std::string& name)
{
    if (handle_ == nullptr)
        return EBADF;
    // readdir returns null both at the end and on failure, so only a cleared errno can tell them
    // apart.
    errno = 0;
    const dirent* entry = ::readdir(handle_);
    if (entry == nullptr)
        return errno != 0 ? errno : ENOENT;
    name = entry->d_name;
    return 0;
}

int TSearchRec::AttributesOf(const std::string& name, int64_t& size)
{
    struct stat st {};
    const int folder = ::dirfd(handle_);
    // Links are followed first, so one to a folder counts as a folder; a dangling link is
    // described itself.
    if (::fstatat(folder, name.c_str(), &st, 0) != 0 && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        size = 0;
        return name[0] == '.' ? faHidden : 0;   // gone since it was listed
    }
    int attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    else if (S_ISREG(st.st_mode))
        attr |= faArchive;
    else
        attr |= faSysFile;
    if (name[0] == '.')
        attr |= faHidden;
    if ((st.st_mode & S_IWUSR) == 0)
        attr |= faReadOnly;
    size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    return attr;
}

void FindClose(TSearchRec& searchRec)
{
    if (searchRec.handle_ != nullptr)
        ::closedir(searchRec.handle_);
    searchRec.handle_ = nullptr;
}
