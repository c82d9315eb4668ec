// snipwell-cut.exe as a Windows process: UTF-8 names through its command line in either
// separator, an output name that another process holds, a link at the output name.
#include "Fixtures.h"
#include "cli/QuoteName.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "mp3/UnitMp3DataUtil.h"

#include <gtest/gtest.h>

#include <windows.h>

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

// Runs snipwell-cut.exe with the arguments, each quoted.
TRun RunCut(const std::vector<std::string>& arguments)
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
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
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
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW(Wide(dir.File("out") + "\\*.tmp").c_str(), &entry);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a temporary file is left";
    if (search != INVALID_HANDLE_VALUE)
        ::FindClose(search);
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
// one file. The later cut fails and leaves the earlier one's output.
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
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.errors.find("the output folder takes"), std::string::npos) << run.errors;
    EXPECT_EQ(ReadFileBytes(dir.File("out/Song.mp3")), first);
}
