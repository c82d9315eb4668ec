#include "FindFile.h"

#include "SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <fnmatch.h>
#include <locale.h>
#include <sys/stat.h>

namespace {

// Bits that leave an entry out when the mask lacks them; read-only and archive never do.
constexpr int kSpecialAttr = faHidden | faSysFile | faVolumeID | faDirectory;

// Only ASCII letters fold, whatever the locale: FNM_CASEFOLD in a UTF-8 locale would fold "Ä" too.
std::string FoldAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int AttributesOf(DIR* handle, const char* name, int64_t& size)
{
    struct stat st {};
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
    if ((st.st_mode & S_IWUSR) == 0)
        attr |= faReadOnly;
    size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    return attr;
}

}   // namespace

bool MatchesMask(const std::string& name, const std::string& mask)
{
    // "?" is one UTF-8 character only under a UTF-8 LC_CTYPE, so the match runs under C.UTF-8
    // for this thread alone, whatever the process locale is.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    std::string pattern;   // "[" and "\\" stand for themselves
    for (const char c : FoldAscii(mask)) {
        if (c == '[' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    const locale_t previous = utf8 != locale_t{} ? ::uselocale(utf8) : locale_t{};
    // no FNM_PERIOD: a leading dot is matched like any other character
    const bool matches = ::fnmatch(pattern.c_str(), FoldAscii(name).c_str(), 0) == 0;
    if (previous != locale_t{})
        ::uselocale(previous);
    return matches;
}

TSearchRec::~TSearchRec()
{
    FindClose(*this);
}

int FindFirst(const std::string& path, int attr, TSearchRec& searchRec)
{
    FindClose(searchRec);
    searchRec.ExcludeAttr = ~attr & kSpecialAttr;
    searchRec.folder_ = ExtractFilePath(path);
    searchRec.pattern_ = ExtractFileName(path);
    searchRec.handle_ = ::opendir(searchRec.folder_.empty() ? "." : searchRec.folder_.c_str());
    if (searchRec.handle_ == nullptr)
        return errno;
    const int result = FindNext(searchRec);
    if (result != 0)
        FindClose(searchRec);
    return result;
}

int FindNext(TSearchRec& searchRec)
{
    if (searchRec.handle_ == nullptr)
        return EBADF;
    for (;;) {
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
    searchRec.handle_ = nullptr;
}
