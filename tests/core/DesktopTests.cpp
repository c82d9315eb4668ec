// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop folder on Linux, as xdg-user-dirs names it: the last line of user-dirs.dirs that
// names a folder, else ~/Desktop; a file that is no plain file of a few lines names nothing.
#include "Fixtures.h"
#include "io/Desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;

const std::string kHomeA = "XDG_DESKTOP_DIR=\"$HOME/a\"\n";

// A home of its own with an empty .config and no XDG_CONFIG_HOME; the environment is put back after.
class DesktopFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("HOME", home.Path().c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        fs::create_directory(home.File(".config"));
    }
    void TearDown() override
    {
        Restore("HOME", savedHome_);
        Restore("XDG_CONFIG_HOME", savedConfigHome_);
    }

    std::string UserDirs() const { return home.File(".config/user-dirs.dirs"); }
    // A leading '~' stands for the home folder.
    std::string Expanded(std::string folder) const
    {
        if (folder.starts_with('~'))
            folder.replace(0, 1, home.Path());
        return folder;
    }

    TTempDir home;

private:
    static std::optional<std::string> Saved(const char* name)
    {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::optional<std::string> savedHome_ = Saved("HOME");
    std::optional<std::string> savedConfigHome_ = Saved("XDG_CONFIG_HOME");
};

} // namespace

// A value is "$HOME/…" or "/…"; any other line is passed over, and the last one that names a
// folder counts.
TEST_F(DesktopFolder, LastLineThatNamesAFolderCounts)
{
    struct {
        const char* name;
        std::optional<std::string> userDirs;   // none: no file
        std::string desktop;
    } const cases[] = {
        {"NoFile", std::nullopt, "~/Desktop"},
        {"HomeRelative", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n", "~/桌面"},
        {"Absolute", "XDG_DESKTOP_DIR=\"/srv/desk/\"\n", "/srv/desk"},
        {"HomeItself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", "~"},
        {"LastLineCounts", kHomeA + "XDG_DESKTOP_DIR=\"$HOME/b\"\n", "~/b"},
        {"LastLineWithoutNewline", kHomeA + "XDG_DESKTOP_DIR=\"$HOME/b\"", "~/b"},
        {"OtherFoldersOnly", "# comment\n#XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n", "~/Desktop"},
        {"EmptyValue", "XDG_DESKTOP_DIR=\"\"\n", "~/Desktop"},
        {"HomeWithoutSeparator", "XDG_DESKTOP_DIR=\"$HOMEfoo\"\n", "~/Desktop"},
        {"Relative", "XDG_DESKTOP_DIR=\"desk\"\n", "~/Desktop"},
        {"Unquoted", "XDG_DESKTOP_DIR=$HOME/desk\n", "~/Desktop"},
        {"PassedOverAfterOneThatCounts", kHomeA + "XDG_DESKTOP_DIR=\"\"\n", "~/a"},
        {"BlanksAndEscapes", " \tXDG_DESKTOP_DIR = \"$HOME/my \\\"desk\\\" \\\\ \\$x\" # by hand\n", "~/my \"desk\" \\ $x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(UserDirs());
        if (c.userDirs)
            WriteFileBytes(UserDirs(), *c.userDirs);
        EXPECT_EQ(GetDesktopFolder(), Expanded(c.desktop));
    }
}

// XDG_CONFIG_HOME names the file's folder only as a full path; HOME must be one, and is tidied.
TEST_F(DesktopFolder, ConfigHomeAndHomeCountOnlyAsFullPaths)
{
    WriteFileBytes(UserDirs(), kHomeA);
    TTempDir otherConfig;
    WriteFileBytes(otherConfig.File("user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/b\"\n");
    const std::string relative = fs::relative(otherConfig.Path()).string();
    ASSERT_FALSE(relative.empty() || relative.front() == '/');
    struct {
        const char* name;
        std::string configHome;
        std::string desktop;
    } const configCases[] = {
        {"FullPath", otherConfig.Path(), "~/b"},
        {"Relative", relative, "~/a"},
        {"Empty", "", "~/a"},
    };
    for (const auto& c : configCases) {
        SCOPED_TRACE(c.name);
        ::setenv("XDG_CONFIG_HOME", c.configHome.c_str(), 1);
        EXPECT_EQ(GetDesktopFolder(), Expanded(c.desktop));
    }
    ::unsetenv("XDG_CONFIG_HOME");

    fs::remove(UserDirs());
    struct {
        const char* name;
        std::optional<std::string> home;
        std::string desktop;
    } const homeCases[] = {
        {"Unset", std::nullopt, ""},
        {"Empty", "", ""},
        {"Relative", "home/me", ""},
        {"DoubleAndTrailingSeparators", "//srv//me/", "/srv/me/Desktop"},
        {"Root", "/", "/Desktop"},
    };
    for (const auto& c : homeCases) {
        SCOPED_TRACE(c.name);
        if (c.home)
            ::setenv("HOME", c.home->c_str(), 1);
        else
            ::unsetenv("HOME");
        EXPECT_EQ(GetDesktopFolder(), c.desktop);
    }
}

// What stands at user-dirs.dirs may be anything: only a regular file of at most 64 KiB, also
// through a link, is read, and a value with a NUL byte names no folder (the system would take
// the name as ending there: outputs would land on the desktop itself).
TEST_F(DesktopFolder, UserDirsThatIsNoPlainFileOfAFewLinesNamesNothing)
{
    const std::string line = "XDG_DESKTOP_DIR=\"$HOME/big\"\n";
    const auto filled = [&](size_t size) { return std::string(size - line.size() - 1, '#') + "\n" + line; };
    struct {
        const char* name;
        std::function<void(const std::string& path)> prepare;   // puts something at user-dirs.dirs
        std::string desktop;
    } const cases[] = {
        {"NulInValue", [](const std::string& path) { WriteFileBytes(path, kHomeA + "XDG_DESKTOP_DIR=\"$HOME/\0b\"\n"s); }, "~/a"},
        {"EscapedNul", [](const std::string& path) { WriteFileBytes(path, "XDG_DESKTOP_DIR=\"$HOME/b\\\0\"\n"s); }, "~/Desktop"},
        {"NulAfterTheValue", [](const std::string& path) { WriteFileBytes(path, "XDG_DESKTOP_DIR=\"$HOME/b\" \0\n"s); }, "~/b"},
        {"Fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "~/Desktop"},
        {"LinkToDevZero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }, "~/Desktop"},
        {"Folder", [](const std::string& path) { fs::create_directory(path); }, "~/Desktop"},
        {"AtTheBound", [&](const std::string& path) { WriteFileBytes(path, filled(64 * 1024)); }, "~/big"},
        {"OneByteOver", [&](const std::string& path) { WriteFileBytes(path, filled(64 * 1024 + 1)); }, "~/Desktop"},
        {"LinkToAFile", [&](const std::string& path) {
             WriteFileBytes(home.File("dirs"), line);
             fs::create_symlink("../dirs", path);
         }, "~/big"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(UserDirs());
        c.prepare(UserDirs());
        ::alarm(60);   // a hang on the pipe ends the test rather than waiting for ctest's limit
        EXPECT_EQ(GetDesktopFolder(), Expanded(c.desktop));
        ::alarm(0);
    }
}
