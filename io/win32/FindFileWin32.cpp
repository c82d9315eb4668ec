// SPDX-License-Identifier: GPL-3.0-or-later
// Directory search on Windows: FindFirstFileW over every entry, the mask matched by our own rule
// (the system's would also match the short 8.3 names).
#include "io/FindFile.h"

#include "io/win32/WinText.h"

#include <windows.h>

#include <cerrno>
#include <memory>

namespace {

struct TSearch {
    HANDLE handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW next{};   // the entry the system found last (not yet given while hasNext)
    bool hasNext = false;
};

TSearch* SearchOf(void* handle) { return static_cast<TSearch*>(handle); }

int ErrnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
        return ENOENT;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    default:
        return EIO;
    }
}

}   // namespace

int TSearchRec::OpenFolder()
{
    auto search = std::make_unique<TSearch>();
    search->handle = ::FindFirstFileExW(Utf8ToWide(folder_ + "*").c_str(), FindExInfoBasic, &search->next,
                                        FindExSearchNameMatch, nullptr, 0);
    if (search->handle == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        // A file named as the folder: the system says the path is not found.
        const std::string folder = folder_.substr(0, folder_.size() - 1);
        const DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(Utf8ToWide(folder).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            error = ERROR_DIRECTORY;
        return ErrnoOf(error);
    }
    search->hasNext = true;
    handle_ = search.release();
    return 0;
}

int TSearchRec::NextName(std::string& name)
{
    TSearch* search = SearchOf(handle_);
    if (search == nullptr)
        return EBADF;
    if (!search->hasNext && !::FindNextFileW(search->handle, &search->next))
        return ErrnoOf(::GetLastError());
    search->hasNext = false;
    name = WideToUtf8(search->next.cFileName);
    return 0;
}

// The entry NextName gave, as the system found it. The system's attribute bits have the same
// values as ours.
int TSearchRec::AttributesOf(const std::string& /*name*/, int64_t& size)
{
    const WIN32_FIND_DATAW& entry = SearchOf(handle_)->next;
    const int attr = static_cast<int>(entry.dwFileAttributes) & (faAnyFile & ~faVolumeID);
    size = (attr & faDirectory) != 0
        ? 0 : static_cast<int64_t>((static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow);
    return attr;
}

void FindClose(TSearchRec& searchRec)
{
    if (TSearch* search = SearchOf(searchRec.handle_)) {
        ::FindClose(search->handle);
        delete search;
    }
    searchRec.handle_ = nullptr;
}
