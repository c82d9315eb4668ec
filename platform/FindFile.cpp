// Our own, not QDirIterator: Qt 6 drops a name that is not UTF-8 (GBK from an archive), which this lists as bytes.
#include "FindFile.h"

#include "platform/SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <utility>
#include <sys/stat.h>

namespace {

// Bits that leave an entry out when the mask lacks them; read-only and archive never do.
constexpr int kSpecialAttr = faHidden | faSysFile | faVolumeID | faDirectory;

// Steps over a whole UTF-8 character, so "?" and a growing "*" do not stop in the middle of one.
size_t NextChar(const std::string& text, size_t at)
{
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)   // UTF-8 continuation
        ++at;
    return at;
}

// Folds ASCII letters only, whatever the locale; bytes of multi-byte characters pass unchanged and
// must match exactly.
char FoldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A function-local static is built on first use, so the hook can be set even while other statics
// are being initialized.
std::function<int(const std::string&)>& FindFileHook()
{
    static std::function<int(const std::string&)> hook;
    return hook;
}

int AttributesOf(DIR* handle, const char* name, int64_t& size)
{
    struct stat st {};
    // The link's target is asked first, so a link to a folder counts as a folder; a dangling link
    // falls back to the link itself and ends up as faSysFile.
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
    size_t n = 0;
    size_t m = 0;
    size_t starM = std::string::npos;   // mask position after the last "*"
    size_t starN = 0;                   // name position that "*" has consumed up to
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starM = ++m;
            starN = n;
        } else if (m < mask.size() && mask[m] == '?') {
            ++m;
            n = NextChar(name, n);
        } else if (m < mask.size() && FoldCase(mask[m]) == FoldCase(name[n])) {
            ++m;
            ++n;
        } else if (starM != std::string::npos) {
            // Backtracks: the last "*" takes one more character and the mask resumes after it.
            // With "*ab" on "aab", "b" fails against the second "a", so the star takes the first
            // "a" and "ab" matches the rest.
            m = starM;
            n = starN = NextChar(name, starN);
        } else {
            return false;
        }
    }
    // Once the name is used up only stars may remain: "a*" matches "a", but "*.*" needs a dot in
    // the name.
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

void SetFindFileHook(std::function<int(const std::string& name)> hook) { FindFileHook() = std::move(hook); }

TSearchRec::~TSearchRec()
{
    FindClose(*this);
}

int FindFirst(const std::string& path, int attr, TSearchRec& searchRec)
{
    FindClose(searchRec);
    // What attr does not ask for is excluded: faDirectory adds folders to the plain files, it does
    // not select folders alone.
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
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart. The end is reported as ENOENT.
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
        // Asked only about entries that passed the mask and the attributes; a nonzero answer ends
        // the call with the record's previous entry intact.
        if (FindFileHook()) {
            if (const int fault = FindFileHook()(name); fault != 0)
                return fault;
        }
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
