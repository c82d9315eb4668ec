// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CutTime.h"
#include "Fixtures.h"
#include "io/Files.h"

#include <gtest/gtest.h>

#include <filesystem>

// Checks, on small tables and a temporary folder, how the text of a cut time becomes milliseconds
// or an error, and how paths are expanded and folders made.
TEST(CutTime, ConvertsTheFourPieces)
{
    // Minutes and seconds may pass 59: 00:99:99.999 gives 99 × 60000 + 99 × 1000 + 999 = 6039999.
    // The last piece counts whole milliseconds, so "  9" adds 9, not 900.
    struct {
        const char* text;
        int32_t ms;
    } const cases[] = {
        {"00:00:00.000", 0},
        {"01:02:03.004", 3723004},
        {"00:99:99.999", 6039999},
        {"99:99:99.999", 362439999},
        {" 5: 0: 7.  9", 18007009},   // blanks in front of a piece are skipped
        {"00:00:05.000", 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ConvertCutTime(c.text), c.ms);
    }
}

TEST(CutTime, NamesThePieceThatIsNoNumber)
{
    // The message quotes the failing piece with its blanks: those behind a digit are refused,
    // unlike those in front, and so is a sign. A missing piece is quoted as empty.
    struct {
        const char* text;
        const char* error;
    } const cases[] = {
        {"5 :00:00.000", "'5 ' is not a valid integer value"},
        {"  :  :  .   ", "'  ' is not a valid integer value"},
        {"00:00:00.1 3", "'1 3' is not a valid integer value"},
        {"00:00:00.5  ", "'5  ' is not a valid integer value"},   // the last piece runs to the end
        {"00:+1:00.000", "'+1' is not a valid integer value"},
        {"00:00:0x.000", "'0x' is not a valid integer value"},
        {"00:00", "'' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorOf([&] { ConvertCutTime(c.text); }), c.error);
    }
}

TEST(FileNames, ExpandFileNameIsFullAndFolded)
{
    // A relative name is expanded from the working directory, so the expected path depends on
    // where the test runs.
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(ExpandFileName("a.mp3"), cwd + "/a.mp3");
    EXPECT_EQ(ExpandFileName("/music/./x/../a.mp3"), "/music/a.mp3");
    EXPECT_EQ(ExpandFileName("/music//a.mp3"), "/music/a.mp3");
    EXPECT_EQ(ExpandFileName("/music/"), "/music/");
}

TEST(FileNames, ForceDirectoriesMakesEveryMissingParent)
{
    TTempDir dir;
    EXPECT_TRUE(ForceDirectories(dir.File("a/b/c")));
    EXPECT_TRUE(DirectoryExists(dir.File("a/b/c")));
    // A plain file where a parent folder is needed must make the call fail, and must not itself
    // pass for a directory.
    WriteFileBytes(dir.File("file"), "x");
    EXPECT_FALSE(ForceDirectories(dir.File("file/sub")));
    EXPECT_FALSE(DirectoryExists(dir.File("file")));
}
