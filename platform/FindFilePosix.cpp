// Directory search on POSIX systems.
#include "platform/FindFile.h"

#include "platform/SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Bits that leave an entry out when the mask lacks them; read-only and archive never do.
constexpr int kSpecialAttr = faHidden | faSysFile | faVolumeID | faDirectory;

int AttributesOf(DIR* handle, const char* name, int64_t& size)
{
    struct stat st {};
    // The second call describes the link itself when its target cannot be reached, so a broken
    // link is still listed if faSysFile was asked for.
    if (::fstatat(::dirfd(handle), name, &st, 0) != 0 && ::fstatat(::dirfd(handle), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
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
    // Looks at the owner's write bit alone, not at whether this process may write.
    if ((st.st_mode & S_IWUSR) == 0)
        attr |= faReadOnly;
    size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    return attr;
}

}   // namespace

int FindFirst(const std::string& path, int attr, TSearchRec& searchRec)
{
    // Releases the folder of an earlier search, so a record can be reused without leaking its
    // handle.
    FindClose(searchRec);
    searchRec.ExcludeAttr = ~attr & kSpecialAttr;
    searchRec.folder_ = ExtractFilePath(path);
    searchRec.pattern_ = ExtractFileName(path);
    searchRec.handle_ = ::opendir(searchRec.folder_.empty() ? "." : searchRec.folder_.c_str());
    if (searchRec.handle_ == nullptr)
        return errno;
    const int result = FindNext(searchRec);
    // Without a first match the handle is closed here; a later FindNext on this record then
    // returns EBADF.
    if (result != 0)
        FindClose(searchRec);
    return result;
}

int FindNext(TSearchRec& searchRec)
{
    if (searchRec.handle_ == nullptr)
        return EBADF;
    for (;;) {
        // Has to be reset on each pass, since the calls made for a skipped entry may leave an old
        // error that would pass for a failed readdir.
        errno = 0;
        const dirent* entry = ::readdir(searchRec.handle_);
        if (entry == nullptr)
            return errno != 0 ? errno : ENOENT;
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !MatchesMask(name, searchRec.pattern_))
            continue;
        int64_t size = 0;
        const int attr = AttributesOf(searchRec.handle_, entry->d_name, size);
        if ((attr & searchRec.ExcludeAttr) != 0)
            continue;
        // Comes before the record is filled in, so a fault leaves Name, Attr and Size as they
        // were.
        if (const int fault = FindFileFault(name); fault != 0)
            return fault;
        searchRec.Name = name;
        searchRec.Attr = attr;
        searchRec.Size = size;
        return 0;
    }
}

void FindClose(TSearchRec& searchRec)
{
    if (searchRec.handle_ != nullptr)
        ::closedir(searchRec.handle_);
    // Clearing the handle makes a repeated close harmless, such as the one FindFirst starts with.
    searchRec.handle_ = nullptr;
}
