// Directory search on Windows: FindFirstFileW over every entry, the mask matched by our own rule
// (the system's would also match the short 8.3 names).
#include "platform/FindFile.h"

#include "platform/SysUtils.h"
#include "platform/win32/WinText.h"

#include <windows.h>

#include <cerrno>
#include <memory>

namespace {

// Bits that leave an entry out when the mask lacks them; read-only and archive never do.
constexpr int kSpecialAttr = faHidden | faSysFile | faVolumeID | faDirectory;

struct TSearch {
    HANDLE handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW next{};   // found by the system, not yet given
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

int FindFirst(const std::string& path, int attr, TSearchRec& searchRec)
{
    FindClose(searchRec);
    searchRec.ExcludeAttr = ~attr & kSpecialAttr;
    searchRec.folder_ = ExtractFilePath(path);
    searchRec.pattern_ = ExtractFileName(path);
    auto search = std::make_unique<TSearch>();
    search->handle = ::FindFirstFileExW(Utf8ToWide(searchRec.folder_ + "*").c_str(), FindExInfoBasic, &search->next,
                                        FindExSearchNameMatch, nullptr, 0);
    if (search->handle == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        // A file named as the folder: the system says the path is not found.
        const std::string folder = searchRec.folder_.substr(0, searchRec.folder_.size() - 1);
        const DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(Utf8ToWide(folder).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            error = ERROR_DIRECTORY;
        return ErrnoOf(error);
    }
    search->hasNext = true;
    searchRec.handle_ = search.release();
    const int result = FindNext(searchRec);
    if (result != 0)
        FindClose(searchRec);
    return result;
}

int FindNext(TSearchRec& searchRec)
{
    TSearch* search = SearchOf(searchRec.handle_);
    if (search == nullptr)
        return EBADF;
    for (;;) {
        if (!search->hasNext && !::FindNextFileW(search->handle, &search->next))
            return ErrnoOf(::GetLastError());
        search->hasNext = false;
        const WIN32_FIND_DATAW& entry = search->next;
        const std::string name = WideToUtf8(entry.cFileName);
        if (name == "." || name == ".." || !MatchesMask(name, searchRec.pattern_))
            continue;
        // The system's attribute bits have the same values as ours.
        const int attr = static_cast<int>(entry.dwFileAttributes) & (faAnyFile & ~faVolumeID);
        if ((attr & searchRec.ExcludeAttr) != 0)
            continue;
        if (const int fault = FindFileFault(name); fault != 0)
            return fault;
        searchRec.Name = name;
        searchRec.Attr = attr;
        searchRec.Size = (attr & faDirectory) != 0
            ? 0 : static_cast<int64_t>((static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow);
        return 0;
    }
}

void FindClose(TSearchRec& searchRec)
{
    if (TSearch* search = SearchOf(searchRec.handle_)) {
        ::FindClose(search->handle);
        delete search;
    }
    searchRec.handle_ = nullptr;
}
