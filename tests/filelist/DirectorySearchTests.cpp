// SPDX-License-Identifier: GPL-3.0-or-later
// The directory search: name mask, attribute mask, order, and the end of a search.
#include "io/FindFile.h"

#include "Fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testing::ElementsAreArray;

namespace {

// A folder with *.mp3 entries of every kind, and look-alikes that must not match.
class SearchFolder : public testing::Test {
protected:
    // Seven entries end in ".mp3" once letter case is ignored: five files, the folder "sub.mp3"
    // and the link "gone.mp3". Every file holds 100 bytes, which is the size the attribute test
    // expects back.
    void SetUp() override
    {
        for (const char* name : {"a.mp3", "B.MP3", "c.Mp3", "歌曲.mp3", ".hidden.mp3",
                                 "notes.txt", "a.mp3.bak", "song.mp3x", "mp3", "xmp3"})
            WriteFileBytes(dir_.File(name), std::string(100, 'x'));
        std::filesystem::create_directory(dir_.File("sub.mp3"));
        std::filesystem::create_directory(dir_.File("other"));
        // The target is never created, so the link dangles; creating a link does not need its
        // target to exist.
        std::filesystem::create_symlink(dir_.File("nowhere"), dir_.File("gone.mp3"));   // a system entry
        ::chmod(dir_.File("c.Mp3").c_str(), 0444);
    }

    // FindFirst already fills the record with the first match, so the loop stores a name before it
    // asks for the next one. A search that fails to start and one without matches both give an
    // empty vector.
    std::vector<std::string> Search(int attr)
    {
        std::vector<std::string> names;
        TSearchRec searchRec;
        if (FindFirst(dir_.Path() + "/*.mp3", attr, searchRec) == 0) {
            do
                names.push_back(searchRec.Name);
            while (FindNext(searchRec) == 0);
        }
        FindClose(searchRec);
        return names;
    }

    // The names in the order the folder lists them.
    std::vector<std::string> ListingOrder(const std::set<std::string>& names)
    {
        // A directory has no guaranteed order, so the expected order is read from the folder
        // itself. The folder must not change between this pass and the search. Names the folder
        // does not hold drop out silently.
        std::vector<std::string> ordered;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            if (names.count(entry.path().filename().string()) > 0)
                ordered.push_back(entry.path().filename().string());
        }
        return ordered;
    }

    TTempDir dir_;
};

}   // namespace

TEST_F(SearchFolder, AllAttributesFindEveryMatchInListingOrder)
{
    const std::set<std::string> expected{"a.mp3", "B.MP3", "c.Mp3", "歌曲.mp3", ".hidden.mp3", "sub.mp3", "gone.mp3"};
    const std::vector<std::string> found = Search(faAnyFile);
    EXPECT_THAT(found, ElementsAreArray(ListingOrder(expected)));
    // ListingOrder drops names missing from the folder, so the comparison above could pass with a
    // fixture entry absent. Checking against all seven names closes that gap.
    EXPECT_EQ(found.size(), expected.size());
}

TEST_F(SearchFolder, MaskLeavesOutHiddenSystemAndFolderEntries)
{
    const std::vector<std::string> plain{"a.mp3", "B.MP3", "c.Mp3", "歌曲.mp3"};
    struct Case {
        const char* label;
        int attr;
        std::vector<std::string> extra;
    };
    // Each mask permits extra kinds and does not select by kind: 0 still finds the four plain
    // files, including the read-only "c.Mp3", and faHidden makes it five by adding ".hidden.mp3".
    const Case cases[] = {
        {"none",               0,                        {}},
        {"readOnlyAndArchive", faReadOnly | faArchive,   {}},   // never leave anything out
        {"hidden",             faHidden,                 {".hidden.mp3"}},
        {"directory",          faDirectory,              {"sub.mp3"}},
        {"system",             faSysFile,                {"gone.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::set<std::string> expected(plain.begin(), plain.end());
        expected.insert(c.extra.begin(), c.extra.end());
        EXPECT_THAT(Search(c.attr), ElementsAreArray(ListingOrder(expected)));
    }
}

TEST_F(SearchFolder, EntriesCarryTheirAttributesAndSize)
{
    struct Seen {
        int attr;
        int64_t size;
    };
    std::map<std::string, Seen> seen;
    TSearchRec searchRec;
    // Must stop the test on failure, because the loop below reads the record before any further
    // check.
    ASSERT_EQ(FindFirst(dir_.Path() + "/*.mp3", faAnyFile, searchRec), 0);
    do
        seen[searchRec.Name] = {searchRec.Attr, searchRec.Size};
    while (FindNext(searchRec) == 0);
    FindClose(searchRec);

    EXPECT_EQ(seen["a.mp3"].attr, faArchive);
    EXPECT_EQ(seen["a.mp3"].size, 100);
    EXPECT_EQ(seen["c.Mp3"].attr, faArchive | faReadOnly);
    EXPECT_EQ(seen[".hidden.mp3"].attr, faArchive | faHidden);
    // Masked, so other bits on the folder do not matter: the directory bit must be set and the
    // archive bit clear.
    EXPECT_EQ(seen["sub.mp3"].attr & (faDirectory | faArchive), faDirectory);
    EXPECT_EQ(seen["gone.mp3"].attr & (faSysFile | faArchive | faDirectory), faSysFile);
}

TEST(DirectorySearch, EndsWithANonZeroAnswer)
{
    TTempDir dir;
    TSearchRec searchRec;
    // The same code answers for a folder without matches and, below, for a folder that does not
    // exist, so a caller cannot tell the two apart by it.
    EXPECT_EQ(FindFirst(dir.Path() + "/*.mp3", faAnyFile, searchRec), ENOENT);   // nothing matches
    EXPECT_NE(FindNext(searchRec), 0);                                           // closed by the failed start
    FindClose(searchRec);
    EXPECT_EQ(FindFirst(dir.Path() + "/missing/*.mp3", faAnyFile, searchRec), ENOENT);
    // A regular file used as a folder in the path gives ENOTDIR, unlike a missing one.
    WriteFileBytes(dir.File("plain"), "x");
    EXPECT_EQ(FindFirst(dir.File("plain") + "/*.mp3", faAnyFile, searchRec), ENOTDIR);

    WriteFileBytes(dir.File("only.mp3"), "x");
    ASSERT_EQ(FindFirst(dir.Path() + "/*.mp3", faAnyFile, searchRec), 0);
    EXPECT_EQ(searchRec.Name, "only.mp3");
    // The single match was delivered by FindFirst, so the first FindNext is already past the end,
    // and asking again repeats the same answer.
    EXPECT_EQ(FindNext(searchRec), ENOENT);
    EXPECT_EQ(FindNext(searchRec), ENOENT);
    FindClose(searchRec);
    FindClose(searchRec);   // twice is harmless
    EXPECT_NE(FindNext(searchRec), 0);
}

TEST(DirectorySearch, UnreadableFolderCannotBeSearched)
{
    TTempDir dir;
    std::filesystem::create_directory(dir.File("locked"));
    // Written while the folder is still accessible. With a match inside, a refused search cannot
    // be mistaken for one that found nothing.
    WriteFileBytes(dir.File("locked/a.mp3"), "x");
    ::chmod(dir.File("locked").c_str(), 0);
    ::chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(AnswerAsNobody([&] {
                  TSearchRec searchRec;
                  const int found = FindFirst(dir.File("locked") + "/*.mp3", faAnyFile, searchRec);
                  FindClose(searchRec);
                  return found;
              }),
              EACCES);
}

TEST(DirectorySearch, ReleasesItsHandle)
{
    TTempDir dir;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        WriteFileBytes(dir.File(name), "x");
    // A baseline, since the test process has descriptors of its own open.
    const int before = OpenDescriptorCount();
    {
        // With three matches, a search stopped after its first entry has not run to its end, so
        // the close is tested midway.
        TSearchRec stopped;   // left after the first entry: closed by FindClose
        ASSERT_EQ(FindFirst(dir.Path() + "/*.mp3", faAnyFile, stopped), 0);
        FindClose(stopped);
        TSearchRec forgotten;   // never closed: its destructor does it
        ASSERT_EQ(FindFirst(dir.Path() + "/*.mp3", faAnyFile, forgotten), 0);
        // Only the second search is still open here; had FindClose leaked the first, the count
        // would be before + 2.
        EXPECT_EQ(OpenDescriptorCount(), before + 1);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST(NameMask, StarQuestionMarkAndLetterCase)
{
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    // The mask has to cover the whole name: in "a.mp3.mp3x" the star can stretch to the second
    // ".mp3", but the "x" left over makes it fail. Likewise an empty mask does not match "abc".
    const Case cases[] = {
        {"a.mp3",         "*.mp3",   true},
        {"A.MP3",         "*.mp3",   true},
        {".mp3",          "*.mp3",   true},    // "*" may be empty
        {"a.b.mp3",       "*.mp3",   true},    // backtracks past the first ".m"
        {"a.mp3.mp3x",    "*.mp3",   false},
        {"a.mp3x",        "*.mp3",   false},
        {"xmp3",          "*.mp3",   false},
        {"歌曲.mp3",       "*.mp3",   true},
        {"歌.mp3",         "?.mp3",   true},    // "?" is one character, not one byte
        {"ab.mp3",        "?.mp3",   false},
        {"Ä.mp3",         "ä.mp3",   false},   // only ASCII letters fold
        {"abc",           "",        false},
        {"abc",           "*",       true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.mask);
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches);
    }
}
