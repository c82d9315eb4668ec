// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting a path into folder and name, and the file size behind the size text.
#include "mp3/UnitMp3DataUtil.h"

#include "core/Text.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST(PathSplitting, FolderKeepsItsSeparatorAndNameIsTheRest)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/home/user/Music/a.mp3",          "/home/user/Music/",  "a.mp3"},
        {"/a.mp3",                          "/",                  "a.mp3"},             // root folder
        {"/音乐/周杰伦 - 稻香.mp3",          "/音乐/",             "周杰伦 - 稻香.mp3"},  // multi-byte, whole
        {"/歌/表/乗.mp3",                   "/歌/表/",            "乗.mp3"},
        {"/music/AC\\DC.mp3",               "/music/",            "AC\\DC.mp3"},        // "\" is a name character
        {"/music/C:a.mp3",                  "/music/",            "C:a.mp3"},           // so is ":"
        {"C:\\Music\\a.mp3",                "",                   "C:\\Music\\a.mp3"},  // one name on Linux
        {"a.mp3",                           "",                   "a.mp3"},
        {"/music/",                         "/music/",            ""},
        {"",                                "",                   ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFilePath(c.path), c.folder);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
        EXPECT_EQ(ExtractFilePath(c.path) + ExtractFileName(c.path), c.path);   // a run rebuilds the path so
    }
}

struct SizeRow {
    const char* name;
    int64_t expected;
};

void PrintTo(const SizeRow& row, std::ostream* out)
{
    *out << row.name;
}

class FileSize : public testing::TestWithParam<SizeRow> {
protected:
    TTempDir dir_;
};

// Sizes from truncate: sparse, so 4 GiB costs no disk.
TEST_P(FileSize, IsTheExactSizeOrMinusOne)
{
    const SizeRow& row = GetParam();
    const std::string path = dir_.File("x.mp3");
    const std::string name = row.name;
    if (name == "Folder") {
        std::filesystem::create_directory(path);
    } else if (name == "Unreadable") {
        WriteFileBytes(path, "abc");
        ::chmod(path.c_str(), 0);
        ::chmod(dir_.Path().c_str(), 0755);   // nobody may look in, not read the file
        EXPECT_EQ(AnswerAsNobody([&] { return GetMp3FileSize(path) == row.expected ? 0 : 1; }), 0);
        return;
    } else if (name == "LinkToFile") {
        WriteFileBytes(dir_.File("target"), std::string(417, 'x'));
        std::filesystem::create_symlink(dir_.File("target"), path);
    } else if (name == "DanglingLink") {
        std::filesystem::create_symlink(dir_.File("gone"), path);
    } else if (name == "NamedPipe") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);   // no writer: opening must not wait for one
    } else if (name != "Missing") {
        WriteFileBytes(path, "");
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(row.expected)), 0);
    }
    EXPECT_EQ(GetMp3FileSize(path), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileSize, testing::Values(
    SizeRow{"Empty",            0},               // a size, not a failure
    SizeRow{"Exactly2GiB",      2147483648LL},    // the first size a signed 32-bit position gets wrong
    SizeRow{"Above4GiB",        4294967297LL},    // an unsigned 32-bit one reads 1
    SizeRow{"LinkToFile",       417},
    SizeRow{"Folder",           -1},
    SizeRow{"Missing",          -1},
    SizeRow{"DanglingLink",     -1},
    SizeRow{"NamedPipe",        -1},
    SizeRow{"Unreadable",       -1}),
    [](const testing::TestParamInfo<SizeRow>& param) { return std::string(param.param.name); });

TEST(FileSizeHandles, NoDescriptorIsLeftOpen)
{
    TTempDir dir;
    WriteFileBytes(dir.File("a.mp3"), "abc");
    const int before = OpenDescriptorCount();
    for (int i = 0; i < 50; ++i) {
        GetMp3FileSize(dir.File("a.mp3"));
        GetMp3FileSize(dir.Path());
        GetMp3FileSize(dir.File("missing.mp3"));
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}
