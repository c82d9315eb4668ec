// SPDX-License-Identifier: GPL-3.0-or-later
// Directory search: first, next, close.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#ifndef _WIN32
#include <dirent.h>
#endif

// Attribute bits. On Linux: hidden = the name starts with "."; system = neither a regular file
// nor a folder (device, socket, pipe, dangling link); read-only = no write permission for the
// owner; archive = a regular file; no entry is a volume label. On Windows: the system's own
// attribute bits, which have these values.
constexpr int faReadOnly  = 0x01;
constexpr int faHidden    = 0x02;
constexpr int faSysFile   = 0x04;
constexpr int faVolumeID  = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive   = 0x20;
constexpr int faAnyFile   = 0x3F;

// One entry of a search; also holds the open search between FindFirst and FindClose.
struct TSearchRec {
    std::string Name;       // the entry's name, without its folder
    int Attr = 0;
    int64_t Size = 0;       // bytes; links are followed
    int ExcludeAttr = 0;    // hidden, system, volume and folder bits that the mask left out

    TSearchRec() = default;
    TSearchRec(const TSearchRec&) = delete;
    TSearchRec& operator=(const TSearchRec&) = delete;
    ~TSearchRec();

private:
    friend int FindFirst(const std::string&, int, TSearchRec&);
    friend int FindNext(TSearchRec&);
    friend void FindClose(TSearchRec&);
    // Each system's own: open the folder (0 or an errno value), the next name it lists (every
    // name; ENOENT at the end), and that entry's attribute bits and size.
    int OpenFolder();
    int NextName(std::string& name);
    int AttributesOf(const std::string& name, int64_t& size);
#ifdef _WIN32
    void* handle_ = nullptr;   // the search handle and the entry it has found but not yet given
#else
    DIR* handle_ = nullptr;
#endif
    std::string folder_;
    std::string pattern_;
};

// path = folder + name pattern ("*" any run of characters, "?" one character; letter case is
// ignored for ASCII letters). Entries come in the order the file system lists them, "." and
// ".." never. Hidden, system and folder entries are found only when their bits are in attr;
// every other entry always. 0 when an entry was found, else an errno value: ENOENT when there
// is no (further) entry, or why the folder cannot be searched.
int FindFirst(const std::string& path, int attr, TSearchRec& searchRec);
int FindNext(TSearchRec& searchRec);
// Safe to call on a search that failed or was closed.
void FindClose(TSearchRec& searchRec);

// Test hook: while set, called with each matching entry before it is handed out. Non-zero ends
// the search with that value, as a failed read does; an exception goes to the caller.
void SetFindFileHook(std::function<int(const std::string& name)> hook);

// The name matching used by the search.
bool MatchesMask(const std::string& name, const std::string& mask);
