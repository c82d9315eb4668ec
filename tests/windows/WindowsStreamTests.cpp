// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows promises of the platform layer: UTF-8 names with either separator reach the wide
// calls whole; a created file replaces the name whole when committed and leaves nothing else,
// also when the process is killed; an exclusive stream's file can be neither opened nor
// replaced; a full output keeps what was written.
#include "core/Streams.h"
#include "core/Text.h"
#include "FileSizeLimit.h"
#include "Fixtures.h"
#include "io/Desktop.h"
#include "io/Files.h"
#include "io/FileStream.h"
#include "io/FindFile.h"
#include "io/win32/WinText.h"
#include "mp3/UnitMp3DataUtil.h"
#include "mp3/service/CutService.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// A 20-byte tag, then ten 72-ms frames: 740 bytes, 720 ms.
const std::string kSample = Id3Tag(10) + NumberedFrames(0, 10);

std::wstring Wide(const std::string& text)
{
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Every name in the folder, hidden ones too, sorted.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    TSearchRec searchRec;
    for (int found = FindFirst(folder + "\\*", faAnyFile, searchRec); found == 0; found = FindNext(searchRec))
        names.push_back(searchRec.Name);
    std::sort(names.begin(), names.end());
    return names;
}

void CreateWith(const std::string& path, const std::string& bytes)
{
    TFileStream output(path, fmCreate);
    output.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    output.Commit();
}

std::string ReadWhole(const std::string& path)
{
    TFileStream input(path, fmOpenRead | fmShareDenyNone);
    std::string bytes(static_cast<size_t>(input.Size()), '\0');
    input.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

} // namespace

// ---------------------------------------------------------------- names

TEST(WindowsNames, UnicodeNamesWithEitherSeparator)
{
    TTempDir dir;
    for (const std::string name : {"测试.mp3", "café🎵.mp3", "plain name.mp3"}) {
        SCOPED_TRACE(name);
        const std::string backslashed = dir.Path() + "\\" + name;
        const std::string slashed = dir.Path() + "/" + name;
        CreateWith(backslashed, kSample);
        EXPECT_EQ(ReadWhole(slashed), kSample);
        EXPECT_EQ(GetMp3FileSize(slashed), static_cast<int64_t>(kSample.size()));
        EXPECT_EQ(ExtractFileName(backslashed), name);
        EXPECT_EQ(ExtractFilePath(backslashed), dir.Path() + "\\");
        TFileIdentity byBackslash;
        TFileIdentity bySlash;
        ASSERT_TRUE(GetFileIdentity(backslashed, true, byBackslash));
        ASSERT_TRUE(GetFileIdentity(slashed, false, bySlash));
        EXPECT_EQ(byBackslash, bySlash);
        EXPECT_TRUE(NameIsFile(backslashed, slashed));
        TSearchRec searchRec;
        ASSERT_EQ(FindFirst(dir.Path() + "\\" + name, faAnyFile, searchRec), 0);
        EXPECT_EQ(searchRec.Name, name);   // as the system gives it, not through the ANSI code page
        EXPECT_EQ(searchRec.Size, static_cast<int64_t>(kSample.size()));
    }
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"café🎵.mp3", "plain name.mp3", "测试.mp3"}));
}

TEST(WindowsNames, SplitAndExpand)
{
    struct {
        const char* fileName;
        const char* path;
        const char* name;
    } const cases[] = {
        {"C:\\music/2024\\a.mp3", "C:\\music/2024\\", "a.mp3"},
        {"C:a.mp3", "C:", "a.mp3"},   // drive C's working folder
        {"a.mp3", "", "a.mp3"},
        {"\\\\server\\share\\b.mp3", "\\\\server\\share\\", "b.mp3"},
        {"D:\\folder\\", "D:\\folder\\", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(ExtractFilePath(c.fileName), c.path);
        EXPECT_EQ(ExtractFileName(c.fileName), c.name);
    }
    EXPECT_EQ(ExpandFileName("C:\\music\\..\\songs/./测试.mp3"), "C:\\songs\\测试.mp3");
    EXPECT_EQ(ExpandFileName("C:/music/"), "C:\\music\\");
    EXPECT_EQ(CutMp3Folder("C:\\Users\\李\\Desktop"), "C:\\Users\\李\\Desktop\\CutMp3");
}

TEST(WindowsNames, DesktopFolderIsTheShellsAndTakesCutMp3)
{
    const std::string desktop = GetDesktopFolder();
    ASSERT_FALSE(desktop.empty());
    EXPECT_TRUE(DirectoryExists(desktop));
    EXPECT_NE(desktop.back(), '\\');
    EXPECT_EQ(desktop[1], ':');   // a full path with its drive
}

TEST(WindowsNames, ForceDirectoriesMakesUnicodeParents)
{
    TTempDir dir;
    const std::string folder = dir.Path() + "\\桌面\\🎵\\CutMp3";
    EXPECT_TRUE(ForceDirectories(folder));
    EXPECT_TRUE(DirectoryExists(folder));
    EXPECT_EQ(Listing(dir.Path() + "\\桌面"), std::vector<std::string>{"🎵"});
}

// ---------------------------------------------------------------- created files

TEST(WindowsCreate, OutputIsWholeOrAbsentUntilCommitted)
{
    TTempDir dir;
    const std::string path = dir.File("out.mp3");
    CreateWith(path, "earlier");
    {
        TFileStream output(path, fmCreate);
        output.WriteBuffer(kSample.data(), 100);
        EXPECT_EQ(ReadFileBytes(path), "earlier");   // the name keeps the earlier file whole meanwhile
        const std::vector<std::string> names = Listing(dir.Path());
        ASSERT_EQ(names.size(), 2u);                 // and the new one is hidden beside it
        EXPECT_TRUE(StartsWith(names[0], ".out.mp3."));
        output.WriteBuffer(kSample.data() + 100, static_cast<int64_t>(kSample.size()) - 100);
        output.Commit();
    }
    EXPECT_EQ(ReadFileBytes(path), kSample);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"out.mp3"});
    EXPECT_EQ(::GetFileAttributesW(Wide(path).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);   // the mark stays behind
    {
        TFileStream output(path, fmCreate);   // a writer that threw: nobody commits
        output.WriteBuffer("never committed", 15);
    }
    EXPECT_EQ(ReadFileBytes(path), kSample);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"out.mp3"});
}

// Wine keeps share modes on files but lets a folder be renamed whatever handles are open on it.
bool FolderSharingIsKept()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
}

// A run's output folder is held for the run: nobody can rename it meanwhile (where the system
// keeps folder sharing), and every create through it lands in it; one that could not be opened
// fails each create with the system's reason.
TEST(WindowsCreate, OutputFolderIsHeldForTheRun)
{
    TTempDir dir;
    const std::string folderPath = dir.File("out");
    ASSERT_TRUE(ForceDirectories(folderPath));
    {
        const TOutputFolder folder(folderPath);
        if (FolderSharingIsKept()) {
            EXPECT_FALSE(::MoveFileW(Wide(folderPath).c_str(), Wide(dir.File("moved")).c_str()));
        }
        for (const char* name : {"a.mp3", "b.mp3"}) {
            TFileStream output(folderPath + "\\" + name, fmCreate, &folder);
            output.WriteBuffer("x", 1);
            output.Commit();
        }
    }
    EXPECT_EQ(Listing(folderPath), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    EXPECT_TRUE(::MoveFileW(Wide(folderPath).c_str(), Wide(dir.File("moved")).c_str()));   // free once the run ends

    const TOutputFolder missing(dir.File("missing"));
    const std::string error = ErrorOf([&] { TFileStream output(dir.File("missing") + "\\a.mp3", fmCreate, &missing); });
    EXPECT_TRUE(StartsWith(error, "Cannot create file \"" + ExpandFileName(dir.File("missing") + "\\a.mp3") + "\". "))
        << error;
}

TEST(WindowsCreate, CommittedFileTakesLaterWrites)
{
    TTempDir dir;
    const std::string path = dir.File("out.mp3");
    {
        TFileStream output(path, fmCreate);
        output.WriteBuffer("abc", 3);
        output.Commit();
        EXPECT_EQ(ReadWhole(path), "abc");   // a reader must share writing with the open stream
        output.WriteBuffer("def", 3);
        output.SetSize(5);
    }
    EXPECT_EQ(ReadFileBytes(path), "abcde");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"out.mp3"});
}

TEST(WindowsCreate, ExclusiveStreamHoldsItsFileAgainstOpensAndCreates)
{
    TTempDir dir;
    const std::string path = dir.File("song.mp3");
    WriteFileBytes(path, kSample);
    {
        TFileStream held(path, fmOpenRead | fmShareExclusive);
        const std::string openError = ErrorOf([&] { TFileStream second(path, fmOpenRead | fmShareDenyNone); });
        EXPECT_TRUE(StartsWith(openError, "Cannot open file \"" + ExpandFileName(path) + "\". ")) << openError;
        const std::string createError = ErrorOf([&] { CreateWith(path, "replacement"); });
        EXPECT_TRUE(StartsWith(createError, "Cannot create file \"" + ExpandFileName(path) + "\". ")) << createError;
        // The cut over its own input fails before anything is written.
        EXPECT_EQ(ErrorOf([&] { CutMp3Stream(cmCutTail, 0, 100, held, path); }), createError);
        EXPECT_EQ(held.Position(), 0);
    }
    EXPECT_EQ(ReadFileBytes(path), kSample);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"song.mp3"});
    CreateWith(path, "replacement");   // released with the stream
    EXPECT_EQ(ReadFileBytes(path), "replacement");
}

TEST(WindowsCreate, FolderOrMissingFolderAtTheNameIsRefused)
{
    TTempDir dir;
    ASSERT_TRUE(ForceDirectories(dir.File("folder.mp3")));
    for (const std::string name : {"folder.mp3", "missing\\out.mp3"}) {
        SCOPED_TRACE(name);
        const std::string error = ErrorOf([&] { CreateWith(dir.Path() + "\\" + name, "bytes"); });
        EXPECT_TRUE(StartsWith(error, "Cannot create file \"" + ExpandFileName(dir.Path() + "\\" + name) + "\". "))
            << error;
        EXPECT_GT(error.size(), ExpandFileName(dir.Path() + "\\" + name).size() + 22);   // with the system's text
    }
    TMemoryStream input(ReadFileBytes(TestDataFile("mpeg2-l3-cbr.mp3")));
    input.SetPosition(5);
    const std::string cutError = ErrorOf([&] { CutMp3Stream(cmCutTail, 0, 0, input, dir.File("missing/out.mp3")); });
    EXPECT_TRUE(StartsWith(cutError, "Cannot create file \"" + ExpandFileName(dir.File("missing/out.mp3")) + "\". "))
        << cutError;
    EXPECT_EQ(input.Position(), 5);   // stopped before the input was read
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"folder.mp3"});
    const std::string error = ErrorOf([&] { TFileStream folder(dir.File("folder.mp3"), fmOpenRead); });
    EXPECT_TRUE(StartsWith(error, "Cannot open file \"")) << error;
}

// A child run of this program holds an uncommitted output until it is killed.
TEST(WindowsChild, HoldsAnUncommittedOutput)
{
    const char* folder = std::getenv("SNIPWELL_CHILD_FOLDER");
    if (folder == nullptr)
        GTEST_SKIP() << "only as the child of WindowsCreate.KilledProcessLeavesTheEarlierOutputAndNothingElse";
    TFileStream output(std::string(folder) + "\\out.mp3", fmCreate);
    output.WriteBuffer(kSample.data(), static_cast<int64_t>(kSample.size()));
    WriteFileBytes(std::string(folder) + "\\ready", "");
    ::Sleep(60000);
}

TEST(WindowsCreate, KilledProcessLeavesTheEarlierOutputAndNothingElse)
{
    TTempDir dir;
    const std::string path = dir.File("out.mp3");
    WriteFileBytes(path, "earlier");
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=WindowsChild.HoldsAnUncommittedOutput";
    ::SetEnvironmentVariableW(L"SNIPWELL_CHILD_FOLDER", Wide(dir.Path()).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const bool started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                          &startup, &child);
    ::SetEnvironmentVariableW(L"SNIPWELL_CHILD_FOLDER", nullptr);
    ASSERT_TRUE(started);
    for (int wait = 0; wait < 600 && !FileExists(dir.File("ready")); ++wait)
        ::Sleep(100);
    ASSERT_TRUE(FileExists(dir.File("ready")));
    ::TerminateProcess(child.hProcess, 9);
    ::WaitForSingleObject(child.hProcess, 30000);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    EXPECT_EQ(ReadFileBytes(path), "earlier");
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"out.mp3", "ready"}));
}

// Offsets and sizes past 4 GiB reach the system whole (a sparse file: nothing is written there).
TEST(WindowsCreate, SizesAndOffsetsPastFourGigabytes)
{
    TTempDir dir;
    const std::string path = dir.File("big.mp3");
    constexpr int64_t kBig = (int64_t{5} << 30) + 3;
    {
        TFileStream output(path, fmCreate);
        output.SetSize(kBig);
        output.SetPosition(kBig - 2);
        output.WriteBuffer("tail", 4);   // and two bytes longer
        output.Commit();
    }
    EXPECT_EQ(GetMp3FileSize(path), kBig + 2);
    TSearchRec searchRec;
    ASSERT_EQ(FindFirst(path, faAnyFile, searchRec), 0);
    EXPECT_EQ(searchRec.Size, kBig + 2);
    TFileStream input(path, fmOpenRead | fmShareExclusive);
    EXPECT_EQ(input.Size(), kBig + 2);
    input.SetPosition(kBig - 3);
    char bytes[8] = {};
    EXPECT_EQ(input.Read(bytes, 8), 5);
    EXPECT_EQ(std::string(bytes, 5), std::string("\0tail", 5));
}

// Between two file streams the bytes go from the source's buffer or, beyond it, in chunks.
TEST(WindowsCreate, CopyBetweenFileStreamsWholeOrNothing)
{
    TTempDir dir;
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    WriteFileBytes(dir.File("in.mp3"), bytes);
    struct {
        const char* name;
        int64_t from;
        int64_t count;
    } const cases[] = {
        {"InsideTheBuffer", 10, 1000},
        {"PastTheBuffer", 100, static_cast<int64_t>(bytes.size()) - 200},
        {"ToTheEnd", 0, static_cast<int64_t>(bytes.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TFileStream input(dir.File("in.mp3"), fmOpenRead | fmShareExclusive);
            TFileStream output(dir.File("out.mp3"), fmCreate);
            input.SetPosition(c.from);
            input.FillBuffer();
            EXPECT_EQ(output.CopyFrom(input, c.count), c.count);
            EXPECT_EQ(input.Position(), c.from + c.count);
            EXPECT_EQ(output.Position(), c.count);
            output.Commit();
        }
        const std::string copied = ReadFileBytes(dir.File("out.mp3"));
        EXPECT_TRUE(copied == bytes.substr(static_cast<size_t>(c.from), static_cast<size_t>(c.count)));
    }
    TFileStream input(dir.File("in.mp3"), fmOpenRead);
    TFileStream output(dir.File("short.mp3"), fmCreate);
    input.SetPosition(10);
    EXPECT_EQ(ErrorOf([&] { output.CopyFrom(input, static_cast<int64_t>(bytes.size())); }), "Stream read error");
    EXPECT_EQ(output.Size(), 0);   // a source that lacks bytes writes none
}

// What main's streams promise beyond the create and commit, on Windows: a discarded file leaves
// nothing and the earlier file whole; a commit check that throws does the same; identity by
// volume serial and file index, the same under a second name (a hard link); a failed write
// keeps the file from its name until it is cut back and forgotten.
TEST(WindowsCreate, DiscardCheckIdentityAndForgottenWrite)
{
    TTempDir dir;
    WriteFileBytes(dir.File("out.mp3"), "earlier");
    {
        TFileStream output(dir.File("out.mp3"), fmCreate);
        output.WriteBuffer("new", 3);
        output.Discard();
    }
    EXPECT_EQ(ReadFileBytes(dir.File("out.mp3")), "earlier");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"out.mp3"});

    SetCommitCheck([](TFileStream&) { throw EStreamError("refused by the check"); });
    {
        TFileStream output(dir.File("out.mp3"), fmCreate);
        output.WriteBuffer("new", 3);
        EXPECT_EQ(ErrorOf([&] { output.Commit(); }), "refused by the check");
    }
    SetCommitCheck(nullptr);
    EXPECT_EQ(ReadFileBytes(dir.File("out.mp3")), "earlier");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"out.mp3"});

    ASSERT_TRUE(::CreateHardLinkW(Wide(dir.File("second.mp3")).c_str(), Wide(dir.File("out.mp3")).c_str(), nullptr));
    {
        TFileStream output(dir.File("second.mp3"), fmCreate);
        EXPECT_TRUE(output.IsRegularFile());
        TFileIdentity earlier;
        ASSERT_TRUE(GetFileIdentity(dir.File("out.mp3"), false, earlier));
        EXPECT_EQ(output.StandingAtName(), earlier);   // the link's other name: one file
        EXPECT_NE(output.Identity(), earlier);
        output.WriteBuffer("second", 6);
        output.Commit();
        EXPECT_EQ(output.StandingAtName(), output.Identity());
    }
    EXPECT_EQ(ReadFileBytes(dir.File("out.mp3")), "earlier");
    EXPECT_EQ(ReadFileBytes(dir.File("second.mp3")), "second");
    {
        TFileStream output(dir.File("none.mp3"), fmCreate);
        EXPECT_EQ(output.StandingAtName(), std::nullopt);
    }
    TFileStream input(dir.File("out.mp3"), fmOpenRead);
    EXPECT_TRUE(input.IsRegularFile());

    {
        TFileStream output(dir.File("forgotten.mp3"), fmCreate);
        output.WriteBuffer("whole", 5);
        {
            const TFileSizeLimit limit(8);
            EXPECT_EQ(output.Write("written ahead", 13), 3);
        }
        output.ForgetFailedWrite();   // not yet cut back: the failure stands
        output.SetSize(5);
        output.ForgetFailedWrite();
        output.Commit();
    }
    EXPECT_EQ(ReadFileBytes(dir.File("forgotten.mp3")), "whole");
    {
        TFileStream output(dir.File("failed.mp3"), fmCreate);
        const TFileSizeLimit limit(2);
        EXPECT_EQ(output.Write("abc", 3), 2);
    }
    EXPECT_FALSE(FileExists(dir.File("failed.mp3")));   // a failed write never takes the name
}

// ---------------------------------------------------------------- a full output

// A full output (the streams' test limit standing in for a full disk) fails the cut with the
// system's reason, and the new file never takes the name: the earlier file stays byte for byte,
// or nothing stands there, and no temporary file is left.
TEST(WindowsFault, SizeLimitDiscardsTheNewFileAndKeepsTheEarlierOne)
{
    struct {
        const char* name;
        bool fileInput;
        int64_t limit;
    } const cases[] = {
        {"MemoryInputLimitAfterThreeFrames", false, 3 * 72},
        {"FileInputLimitAfterThreeFrames", true, 3 * 72},
        {"MemoryInputLimitInsideAFrame", false, 3 * 72 + 30},
        {"FileInputLimitInsideAFrame", true, 3 * 72 + 30},
        {"NothingFits", true, 0},
    };
    for (const bool earlier : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (earlier ? ", earlier output" : ""));
            TTempDir dir;
            WriteFileBytes(dir.File("song.mp3"), kSample);
            if (earlier)
                WriteFileBytes(dir.File("out.mp3"), "earlier output");
            const int handles = OpenDescriptorCount();
            std::string error;
            {
                TFileStream fileInput(dir.File("song.mp3"), fmOpenRead | fmShareExclusive);
                TMemoryStream memoryInput(kSample);
                TStream& input = c.fileInput ? static_cast<TStream&>(fileInput) : memoryInput;
                const TFileSizeLimit limit(c.limit);
                error = ErrorOf([&] { CutMp3Stream(cmCutHead, 0, 0, input, dir.File("out.mp3")); });
            }
            EXPECT_EQ(error, "Cannot write file \"" + ExpandFileName(dir.File("out.mp3")) + "\". "
                                 + WindowsErrorText(ERROR_DISK_FULL));
            if (earlier) {
                EXPECT_EQ(ReadFileBytes(dir.File("out.mp3")), "earlier output");
            }
            EXPECT_EQ(Listing(dir.Path()), earlier ? (std::vector<std::string>{"out.mp3", "song.mp3"})
                                                   : (std::vector<std::string>{"song.mp3"}));
            EXPECT_EQ(ReadFileBytes(dir.File("song.mp3")), kSample);
            EXPECT_EQ(OpenDescriptorCount(), handles);
        }
    }
}
