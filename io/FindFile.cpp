// SPDX-License-Identifier: GPL-3.0-or-later
// Our own, not QDirIterator: Qt 6 drops a name that is not UTF-8 (GBK from an archive), which this lists as bytes.
#include "io/FindFile.h"
#include "core/Text.h"


#include <utility>

namespace {

// Bits that leave an entry out when the mask lacks them; read-only and archive never do.
constexpr int kSpecialAttr = faHidden | faSysFile | faVolumeID | faDirectory;

size_t NextChar(const std::string& text, size_t at)
{
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)   // UTF-8 continuation
        ++at;
    return at;
}

char FoldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::function<int(const std::string&)>& FindFileHook()
{
    static std::function<int(const std::string&)> hook;
    return hook;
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
            m = starM;
            n = starN = NextChar(name, starN);
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

void SetFindFileHook(std::function<int(const std::string& name)> hook) { FindFileHook() = std::move(hook); }

int FindFirst(const std::string& path, int attr, TSearchRec& searchRec)
{
    FindClose(searchRec);
    searchRec.ExcludeAttr = ~attr & kSpecialAttr;
    searchRec.folder_ = ExtractFilePath(path);
    searchRec.pattern_ = ExtractFileName(path);
    if (const int error = searchRec.OpenFolder(); error != 0)
        return error;
    const int result = FindNext(searchRec);
    if (result != 0)
        FindClose(searchRec);
    return result;
}

int FindNext(TSearchRec& searchRec)
{
    std::string name;
    for (;;) {
        if (const int error = searchRec.NextName(name); error != 0)
            return error;
        if (name == "." || name == ".." || !MatchesMask(name, searchRec.pattern_))
            continue;
        int64_t size = 0;
        const int attr = searchRec.AttributesOf(name, size);
        if ((attr & searchRec.ExcludeAttr) != 0)
            continue;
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

TSearchRec::~TSearchRec()
{
    FindClose(*this);
}
