// SPDX-License-Identifier: GPL-3.0-or-later
// snipwell-cut.exe as a Windows process: UTF-8 names through its command line in either
// separator, an output name that another process holds, a link at the output name, output
// folders and names as Windows paths spell them, a read-only earlier output.
#include "core/QuoteName.h"
#include "core/Text.h"
#include "Fixtures.h"
#include "io/Files.h"
#include "io/FileStream.h"
#include "mp3/UnitMp3DataUtil.h"
#include "mp3/service/CutService.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

std::wstring Wide(const std::string& text)
{
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::wstring CutExe()
{
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + Wide(SNIPWELL_CUT_EXE_RELATIVE);
}

struct TRun {
    DWORD exitCode = 0;
    std::string errors;   // the error stream, as UTF-8 bytes
};

// Runs snipwell-cut.exe with the arguments, each quoted, in the working folder given or in ours.
TRun RunCut(const std::vector<std::string>& arguments, const std::string& workingFolder = "")
{
    std::wstring commandLine = L"\"" + CutExe() + L"\"";
    for (const std::string& argument : arguments)
        commandLine += L" \"" + Wide(argument) + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ::CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION child{};
    TRun run;
    const std::wstring folder = Wide(workingFolder);
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &child)) {
        run.exitCode = 255;
        run.errors = "cannot start snipwell-cut.exe";
        ::CloseHandle(readEnd);
        ::CloseHandle(writeEnd);
        return run;
    }
    ::CloseHandle(writeEnd);
    char buffer[4096];
    for (DWORD n = 0; ::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0;)
        run.errors.append(buffer, n);
    ::CloseHandle(readEnd);
    ::WaitForSingleObject(child.hProcess, INFINITE);
    ::GetExitCodeProcess(child.hProcess, &run.exitCode);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    return run;
}

// The cut of the file as this process makes it, for comparison.
std::string CutHere(const std::string& input, const std::string& output)
{
    TFileStream stream(input, fmOpenRead | fmShareExclusive);
    CutMp3Stream(cmCutBoth, 300, 1100, stream, output);
    return ReadFileBytes(output);
}

// The path with backslashes, as Windows spells it; "\\?\" paths take no other separator.
std::string Backslashed(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

bool RemoveFile(const std::string& path)
{
    ::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    return ::DeleteFileW(Wide(path).c_str()) != 0;
}

// A file removed by its own name at the end: the temporary folder's removal cannot name one
// that the usual path rules change, nor remove a read-only one.
struct TFileToRemove {
    std::string path;
    ~TFileToRemove() { RemoveFile(path); }
};

// Whether a temporary file of a cut is left in the folder.
bool TemporaryFileLeftIn(const std::string& folder)
{
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW(Wide(folder + "\\*.tmp").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(search);
    return true;
}

} // namespace

TEST(WindowsCli, UnicodeNamesInEitherSeparatorAreCut)
{
    TTempDir dir;
    const std::string sample = ReadFileBytes(TestDataFile("mpeg1-l3-vbr-xing.mp3"));
    WriteFileBytes(dir.File("测试.mp3"), sample);
    WriteFileBytes(dir.File("café🎵.mp3"), sample);
    const std::string expected = CutHere(dir.File("测试.mp3"), dir.File("expected.mp3"));
    ASSERT_GT(expected.size(), 0u);
    const TRun run = RunCut({"--mode", "both", "--from", "0.3", "--to", "1.1", "--out", dir.Path() + "\\out 出",
                             dir.Path() + "\\测试.mp3", dir.Path() + "/café🎵.mp3"});
    EXPECT_EQ(run.exitCode, 0u) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(ReadFileBytes(dir.Path() + "/out 出/测试.mp3"), expected);
    EXPECT_EQ(ReadFileBytes(dir.Path() + "/out 出/café🎵.mp3"), expected);
}

TEST(WindowsCli, MessagesNameTheFileInUtf8)
{
    TTempDir dir;
    const TRun run = RunCut({"--mode", "head", "--to", "1", "--out", dir.Path(), dir.Path() + "\\缺少.mp3"});
    EXPECT_EQ(run.exitCode, 1u);
    const std::string expected = QuoteName(dir.Path() + "\\缺少.mp3") + ": cannot open: ";
    EXPECT_NE(run.errors.find(expected), std::string::npos) << run.errors;
}

// Another process holds the output name without sharing it: the cut of that file fails with
// the system's text, the held file stays whole, and no temporary file is left.
TEST(WindowsCli, OutputHeldByAnotherProcessFailsAndStaysWhole)
{
    TTempDir dir;
    const std::string sample = ReadFileBytes(TestDataFile("mpeg1-l3-cbr-id3.mp3"));
    WriteFileBytes(dir.File("song.mp3"), sample);
    ForceDirectories(dir.File("out"));
    WriteFileBytes(dir.File("out/song.mp3"), "held");
    const HANDLE held = ::CreateFileW(Wide(dir.File("out/song.mp3")).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const TRun run = RunCut({"--mode", "head", "--to", "1", "--out", dir.File("out"), dir.File("song.mp3")});
    ::CloseHandle(held);
    EXPECT_EQ(run.exitCode, 1u);
    const std::string expected = "cannot create " + QuoteName(dir.File("out") + PathDelim + "song.mp3") + ": ";
    EXPECT_NE(run.errors.find(expected), std::string::npos) << run.errors;
    EXPECT_EQ(ReadFileBytes(dir.File("out/song.mp3")), "held");
    EXPECT_EQ(ReadFileBytes(dir.File("song.mp3")), sample);
    EXPECT_FALSE(TemporaryFileLeftIn(dir.File("out"))) << "a temporary file is left";
}

// A symbolic link at the output name is replaced; the file it leads to stays as it was.
TEST(WindowsCli, LinkAtTheOutputNameIsReplacedNotWrittenThrough)
{
    TTempDir dir;
    const std::string sample = ReadFileBytes(TestDataFile("mpeg1-l3-cbr-id3.mp3"));
    WriteFileBytes(dir.File("song.mp3"), sample);
    WriteFileBytes(dir.File("target.mp3"), "target");
    ForceDirectories(dir.File("out"));
    if (!::CreateSymbolicLinkW(Wide(dir.Path() + "\\out\\song.mp3").c_str(), Wide(dir.Path() + "\\target.mp3").c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "no symbolic links here (error " << ::GetLastError() << ")";
    const TRun run = RunCut({"--mode", "head", "--to", "1", "--out", dir.File("out"), dir.File("song.mp3")});
    EXPECT_EQ(run.exitCode, 0u) << run.errors;
    EXPECT_EQ(ReadFileBytes(dir.File("target.mp3")), "target");
    const DWORD attributes = ::GetFileAttributesW(Wide(dir.File("out/song.mp3")).c_str());
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_GT(ReadFileBytes(dir.File("out/song.mp3")).size(), 0u);
}

// Wine, as Windows, finds names regardless of case: two inputs whose outputs the folder takes for
// one file are refused before anything is touched, and the earlier output stays.
TEST(WindowsCli, TwoOutputsThatTheFolderTakesForOneFailTheLater)
{
    TTempDir dir;
    const std::string sample = ReadFileBytes(TestDataFile("mpeg1-l3-cbr-id3.mp3"));
    ForceDirectories(dir.File("x"));
    ForceDirectories(dir.File("y"));
    ForceDirectories(dir.File("out"));
    WriteFileBytes(dir.File("x/Song.mp3"), sample);
    WriteFileBytes(dir.File("y/song.mp3"), ReadFileBytes(TestDataFile("exact-cbr.mp3")));
    const TRun alone = RunCut({"--mode", "head", "--to", "1", "--out", dir.File("out"), dir.File("x/Song.mp3")});
    ASSERT_EQ(alone.exitCode, 0u) << alone.errors;
    const std::string first = ReadFileBytes(dir.File("out/Song.mp3"));
    const TRun run = RunCut({"--mode", "head", "--to", "1", "--keep-going", "--out", dir.File("out"),
                             dir.File("x/Song.mp3"), dir.File("y/song.mp3")});
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_NE(run.errors.find("will not write the cuts of"), std::string::npos) << run.errors;
    EXPECT_EQ(ReadFileBytes(dir.File("out/Song.mp3")), first);
}

// "D:" is drive D's current folder, "D:sub" a folder in it; neither is the drive's root.
TEST(WindowsCli, DriveRelativeOutputFolderIsInTheDrivesCurrentFolder)
{
    TTempDir dir;
    const std::string drive = dir.Path().substr(0, 2);
    ASSERT_EQ(drive[1], ':') << dir.Path();
    // A name of its own: a wrong cut would land in the drive's root.
    const std::string name = "snipwell-drive-relative-" + std::to_string(::GetCurrentProcessId()) + ".mp3";
    const TFileToRemove atTheRoot{drive + "\\" + name};
    WriteFileBytes(dir.File(name), ReadFileBytes(TestDataFile("mpeg1-l3-vbr-xing.mp3")));
    const std::string expected = CutHere(dir.File(name), dir.File("expected.mp3"));
    ForceDirectories(dir.File("work"));
    struct {
        const char* out;
        const char* workingFolder;   // in the test's folder
        const char* outputFolder;    // where the output must be
    } const cases[] = {
        {"",     "work", "work"},
        {"sub",  "",     "sub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(drive + c.out);
        const TRun run = RunCut({"--mode", "both", "--from", "0.3", "--to", "1.1", "--out", drive + c.out, dir.File(name)},
                                dir.File(c.workingFolder));
        EXPECT_EQ(run.exitCode, 0u) << run.errors;
        EXPECT_EQ(ReadFileBytes(dir.File(std::string(c.outputFolder) + "/" + name)), expected);
        EXPECT_FALSE(RemoveFile(atTheRoot.path)) << "written to the root of " << drive;
    }
}

// Under "\\?\" a trailing dot or blank is part of a name, and a device's name is a file's: the
// output takes the input's name exactly and leaves the file that the usual path rules would
// make of it (a.mp3, the NUL device) alone.
TEST(WindowsCli, VerbatimInputNameIsTheOutputsNameExactly)
{
    TTempDir dir;
    const std::string sample = ReadFileBytes(TestDataFile("mpeg1-l3-vbr-xing.mp3"));
    WriteFileBytes(dir.File("plain.mp3"), sample);
    const std::string expected = CutHere(dir.File("plain.mp3"), dir.File("expected.mp3"));
    ForceDirectories(dir.File("out"));
    const std::string verbatimDir = "\\\\?\\" + Backslashed(dir.Path());
    struct {
        const char* name;
        const char* nameByTheUsualRules;   // a file there that must stay
    } const cases[] = {
        {"a.mp3.",  "a.mp3"},
        {"b.mp3 ",  "b.mp3"},
        {"c.mp3. .", "c.mp3"},
        {"nul",     nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.name + "'");
        const TFileToRemove input{verbatimDir + "\\" + c.name};
        const TFileToRemove output{verbatimDir + "\\out\\" + c.name};
        WriteFileBytes(input.path, sample);
        if (c.nameByTheUsualRules != nullptr)
            WriteFileBytes(dir.File("out/") + c.nameByTheUsualRules, "earlier");
        const TRun run = RunCut({"--mode", "both", "--from", "0.3", "--to", "1.1", "--out", dir.File("out"), input.path});
        EXPECT_EQ(run.exitCode, 0u) << run.errors;
        EXPECT_EQ(ReadFileBytes(output.path), expected);
        if (c.nameByTheUsualRules != nullptr) {
            EXPECT_EQ(ReadFileBytes(dir.File("out/") + c.nameByTheUsualRules), "earlier");
        }
    }
}

// As on Linux, where a 0444 file gives way to the rename and the new file keeps that mode: a
// read-only earlier output is replaced, and the new one is read-only too.
TEST(WindowsCli, ReadOnlyEarlierOutputIsReplacedAndStaysReadOnly)
{
    TTempDir dir;
    const std::string sample = ReadFileBytes(TestDataFile("mpeg1-l3-vbr-xing.mp3"));
    WriteFileBytes(dir.File("song.mp3"), sample);
    const std::string expected = CutHere(dir.File("song.mp3"), dir.File("expected.mp3"));
    ForceDirectories(dir.File("out"));
    const TFileToRemove output{dir.File("out/song.mp3")};
    WriteFileBytes(output.path, "earlier");
    ASSERT_TRUE(::SetFileAttributesW(Wide(dir.File("out/song.mp3")).c_str(), FILE_ATTRIBUTE_READONLY));
    const TRun run = RunCut({"--mode", "both", "--from", "0.3", "--to", "1.1", "--out", dir.File("out"), dir.File("song.mp3")});
    EXPECT_EQ(run.exitCode, 0u) << run.errors;
    EXPECT_EQ(ReadFileBytes(dir.File("out/song.mp3")), expected);
    const DWORD attributes = ::GetFileAttributesW(Wide(dir.File("out/song.mp3")).c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_FALSE(TemporaryFileLeftIn(dir.File("out"))) << "a temporary file is left";
}
