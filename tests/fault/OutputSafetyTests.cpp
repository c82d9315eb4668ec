// SPDX-License-Identifier: GPL-3.0-or-later
// What stands under an output's name, whatever was there before and whatever ends the cut: a
// link there is replaced and never written through, an earlier file stays whole until the new
// one is, and no temporary file outlives the process that made it.
#include "core/Streams.h"
#include "Fixtures.h"
#include "io/FileStream.h"
#include "mp3/service/CutService.h"
#include "mp3/UnitMp3DataUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;


// A 20-byte tag, then ten 72-ms frames; a head cut at 0 keeps the frames.
const std::string kFrames = Frames(kHeader72ms, 72, 10);
const std::string kSample = Id3Tag(10) + kFrames;

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Unnamed temporary files, and the hidden named ones of file systems that have none.
class TemporaryKind : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { UseNamedTemporaryFiles(GetParam()); }
    void TearDown() override { UseNamedTemporaryFiles(false); }
};

// Runs f in a child process and returns its wait status. Forked once the threads that free
// replaced files have ended: a child of a program with other threads may only exec.
template <typename F>
int InChild(F&& f)
{
    WaitForReplacedFiles();
    const pid_t child = ::fork();
    if (child == 0) {
        f();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

} // namespace

TEST_P(TemporaryKind, WhatStandsAtTheOutputNameIsReplacedNeverWrittenThrough)
{
    struct {
        const char* name;
        std::function<void(const TTempDir&)> prepare;   // puts something at out/song.mp3
    } const cases[] = {
        {"Nothing", [](const TTempDir&) {}},
        {"EarlierOutput", [](const TTempDir& dir) { WriteFileBytes(dir.File("out/song.mp3"), "earlier output"); }},
        {"LinkToAFile", [](const TTempDir& dir) { fs::create_symlink("../victim.mp3", dir.File("out/song.mp3")); }},
        {"LinkToNothing", [](const TTempDir& dir) { fs::create_symlink("../planted.mp3", dir.File("out/song.mp3")); }},
        {"LinkToAFolder", [](const TTempDir& dir) { fs::create_symlink("../folder", dir.File("out/song.mp3")); }},
        {"HardLinkToAFile", [](const TTempDir& dir) { fs::create_hard_link(dir.File("victim.mp3"), dir.File("out/song.mp3")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        fs::create_directory(dir.File("out"));
        fs::create_directory(dir.File("folder"));
        WriteFileBytes(dir.File("victim.mp3"), "victim bytes");
        c.prepare(dir);
        const int descriptors = OpenDescriptorCount();

        TMemoryStream input(kSample);
        EXPECT_EQ(CutMp3Stream(cmCutHead, 0, 0, input, dir.File("out/song.mp3")), static_cast<int64_t>(kSample.size()));

        EXPECT_TRUE(IsRegularFile(dir.File("out/song.mp3")));
        EXPECT_EQ(ReadFileBytes(dir.File("out/song.mp3")), kFrames);
        EXPECT_EQ(ReadFileBytes(dir.File("victim.mp3")), "victim bytes");
        EXPECT_FALSE(FileExists(dir.File("planted.mp3")));
        EXPECT_TRUE(fs::is_empty(dir.File("folder")));
        EXPECT_EQ(Names(dir.File("out")), std::set<std::string>{"song.mp3"});
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
}

// The earlier file is looked at from inside the cut, at every read of the input.
TEST_P(TemporaryKind, EarlierOutputStaysWholeUntilTheCutHasEnded)
{
    class TWatchedInput : public TMemoryStream {
    public:
        TWatchedInput(const std::string& bytes, std::string watched) : TMemoryStream(bytes), watched_(std::move(watched)) {}
        int64_t Read(void* buffer, int64_t count) override
        {
            seen.insert(ReadFileBytes(watched_));
            return TMemoryStream::Read(buffer, count);
        }
        std::set<std::string> seen;

    private:
        std::string watched_;
    };

    struct {
        const char* name;
        std::string input;
        std::string error;
        std::string output;   // under the name afterwards
    } const cases[] = {
        {"WholeCut", kSample, "", kFrames},
        // The frames before a short kept frame still take the name, as the error leaves them.
        {"ShortLastFrame", kSample + AudioFrame(kHeader72ms, 72).substr(0, 40) + Zeros(8), "Stream read error", kFrames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        const std::string output = dir.File("song.mp3");
        WriteFileBytes(output, "earlier output");
        TWatchedInput input(c.input, output);
        EXPECT_EQ(ErrorOf([&] { CutMp3Stream(cmCutHead, 0, 0, input, output); }), c.error);
        EXPECT_EQ(input.seen, std::set<std::string>{"earlier output"});
        EXPECT_EQ(ReadFileBytes(output), c.output);
        EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"song.mp3"});
    }
}

// A process ended by a signal while it writes: the earlier file is whole, and no temporary file
// is left (an unnamed one has no name to leave; a hidden one is removed by the handler). Every
// signal whose default ends the process.
TEST_P(TemporaryKind, SignalWhileWritingLeavesTheEarlierFileAndNoTemporaryOne)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU,
                             SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX, SIGKILL}) {
        if (signal == SIGKILL && GetParam())
            continue;   // nothing can remove a hidden name under SIGKILL
        SCOPED_TRACE(signal);
        TTempDir dir;
        const std::string output = dir.File("song.mp3");
        WriteFileBytes(output, "earlier output");
        const int status = InChild([&] {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);   // SIGQUIT and SIGXCPU would dump one
            RemoveTemporaryFilesOnSignals();
            TFileStream stream(output, fmCreate);
            stream.WriteBuffer(kFrames.data(), 100);
            ::raise(signal);
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(ReadFileBytes(output), "earlier output");
        EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"song.mp3"});
    }
}

// A signal ignored on purpose (nohup, a parent's SIG_IGN) stays ignored, and one the program
// handles itself keeps its handler; SIGXFSZ, the file-size limit's, no longer ends the process:
// the write fails with the system's reason, the new file is discarded and the earlier one stays.
TEST_P(TemporaryKind, IgnoredSignalsStayIgnoredAndTheSizeLimitIsAWriteError)
{
    TTempDir dir;
    const std::string output = dir.File("song.mp3");
    WriteFileBytes(output, "earlier output");
    static int handled = 0;
    const int status = InChild([&] {
        ::signal(SIGUSR1, SIG_IGN);
        ::signal(SIGRTMIN, SIG_IGN);
        ::signal(SIGUSR2, [](int) { ++handled; });
        RemoveTemporaryFilesOnSignals();
        std::string error;
        {
            TFileStream stream(output, fmCreate);
            stream.WriteBuffer(kFrames.data(), 100);
            ::raise(SIGUSR1);
            ::raise(SIGRTMIN);
            ::raise(SIGUSR2);
            rlimit limit{200, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            error = ErrorOf([&] { stream.WriteBuffer(kFrames.data(), 200); });
        }
        const bool expected = handled == 1 && error == "Cannot write file \"" + output + "\". File too large";
        ::_exit(expected ? 3 : 4);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(ReadFileBytes(output), "earlier output");
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"song.mp3"});
}

// The folder is opened once, at the create: a folder renamed and a link to another put in its
// place before the commit (as another program may do while a long cut runs) cannot send the
// output there. It goes into the folder that was opened, under its new name.
TEST_P(TemporaryKind, FolderSwappedForALinkBeforeTheCommitCannotRedirectTheOutput)
{
    TTempDir dir;
    fs::create_directory(dir.File("out"));
    fs::create_directory(dir.File("elsewhere"));
    WriteFileBytes(dir.File("out/song.mp3"), "earlier output");
    WriteFileBytes(dir.File("elsewhere/song.mp3"), "unrelated file");
    SetCommitCheck([&](TFileStream&) {
        fs::rename(dir.File("out"), dir.File("out.old"));
        fs::create_directory_symlink("elsewhere", dir.File("out"));
    });
    TMemoryStream input(kSample);
    const std::string error = ErrorOf([&] { CutMp3Stream(cmCutHead, 0, 0, input, dir.File("out/song.mp3")); });
    SetCommitCheck(nullptr);
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFileBytes(dir.File("elsewhere/song.mp3")), "unrelated file");
    EXPECT_EQ(Names(dir.File("elsewhere")), std::set<std::string>{"song.mp3"});
    EXPECT_EQ(ReadFileBytes(dir.File("out.old/song.mp3")), kFrames);
    EXPECT_EQ(Names(dir.File("out.old")), std::set<std::string>{"song.mp3"});
}

// A run opens its output folder once: a folder renamed between two files, with a link to
// another folder put in its place, still takes the run's later outputs, in both cuts.
TEST_P(TemporaryKind, FolderSwappedBetweenTwoFilesOfARunKeepsTheRunsOutputs)
{
    TTempDir dir;
    fs::create_directory(dir.File("out"));
    fs::create_directory(dir.File("elsewhere"));
    const TOutputFolder folder(dir.File("out"));
    TMemoryStream first(kSample);
    CutMp3Stream(cmCutHead, 0, 0, first, dir.File("out/one.mp3"), &folder);
    fs::rename(dir.File("out"), dir.File("out.moved"));
    fs::create_directory_symlink("elsewhere", dir.File("out"));

    TMemoryStream second(kSample);
    CutMp3Stream(cmCutHead, 0, 0, second, dir.File("out/two.mp3"), &folder);
    TMemoryStream third(kSample);
    CutMp3File(cmCutHead, 0, 0, third, dir.File("out/three.mp3"), {{true, true}, false}, kCommandLine,
               [](TFileStream& output) { output.Commit(); }, &folder);
    EXPECT_EQ(Names(dir.File("out.moved")), (std::set<std::string>{"one.mp3", "two.mp3", "three.mp3"}));
    EXPECT_EQ(ReadFileBytes(dir.File("out.moved/two.mp3")), kFrames);
    EXPECT_TRUE(Names(dir.File("elsewhere")).empty());
}

// A folder that cannot be opened at the run's start is no error until a file is created in it.
TEST(FaultOutput, OutputFolderThatCannotBeOpenedFailsEachCreate)
{
    TTempDir dir;
    WriteFileBytes(dir.File("CutMp3"), "a file, not a folder");
    const TOutputFolder folder(dir.File("CutMp3"));
    TMemoryStream input(kSample);
    EXPECT_EQ(ErrorOf([&] { CutMp3Stream(cmCutHead, 0, 0, input, dir.File("CutMp3/a.mp3"), &folder); }),
              "Cannot create file \"" + dir.File("CutMp3/a.mp3") + "\". Not a directory");
}

// A folder removed while a run holds it open: a file created before and committed after, and
// one created after, say that the folder was deleted, not what the system answers
// ("Operation not permitted" from an unnamed create on ext4, "No such file or directory").
TEST_P(TemporaryKind, OutputFolderDeletedDuringARunIsSaidSo)
{
    TTempDir dir;
    fs::create_directory(dir.File("out"));
    const TOutputFolder folder(dir.File("out"));
    const auto deleted = [&](const char* name) {
        return "Cannot create file \"" + dir.File(std::string("out/") + name) + "\". The folder was deleted";
    };
    {
        TFileStream stream(dir.File("out/a.mp3"), fmCreate, &folder);
        stream.WriteBuffer(kFrames.data(), 100);
        fs::remove_all(dir.File("out"));
        EXPECT_EQ(ErrorOf([&] { stream.Commit(); }), deleted("a.mp3"));
    }
    TMemoryStream input(kSample);
    EXPECT_EQ(ErrorOf([&] { CutMp3Stream(cmCutHead, 0, 0, input, dir.File("out/b.mp3"), &folder); }), deleted("b.mp3"));
    fs::create_directory(dir.File("out"));   // a new folder of that name is not the run's
    TMemoryStream again(kSample);
    EXPECT_EQ(ErrorOf([&] { CutMp3Stream(cmCutHead, 0, 0, again, dir.File("out/c.mp3"), &folder); }), deleted("c.mp3"));
    EXPECT_TRUE(fs::is_empty(dir.File("out")));
}

// What a process killed outright left in a folder (kill -9 or a crash between a hidden name's
// link and its rename, or anywhere where the file system has no unnamed files) goes when a run
// next opens that folder: the regular files under our hidden names whose process is gone, and
// nothing else: a live process's, a name that only looks like ours, a link (never followed).
TEST(FaultKill, RunRemovesTheHiddenFilesOfProcessesThatAreGone)
{
    TTempDir dir;
    fs::create_directory(dir.File("out"));
    WriteFileBytes(dir.File("victim.mp3"), "victim bytes");
    const int status = InChild([&] {
        UseNamedTemporaryFiles(true);
        TFileStream stream(dir.File("out/song.mp3"), fmCreate);
        stream.WriteBuffer(kFrames.data(), 100);
        ::raise(SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(Names(dir.File("out")).size(), 1u);   // the hidden file the kill left
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone);
    const std::string live = std::to_string(::getpid());
    const std::set<std::string> kept = {
        ".song.mp3." + live + ".3.tmp",
        "song.mp3." + dead + ".3.tmp",           // not hidden
        ".song.mp3." + dead + ".3.tmp.part",
        ".song.mp3." + dead + ".03.tmp",         // a count we never write
        ".song.mp3.0" + dead + ".3.tmp",
        ".song.mp3." + dead + ".tmp",            // no count
        "." + dead + ".3.tmp",                   // no name
        ".link.mp3." + dead + ".3.tmp",
        ".folder.mp3." + dead + ".3.tmp",
    };
    for (const std::string& name : kept)
        if (name.starts_with(".link"))
            fs::create_symlink("../victim.mp3", dir.File("out/" + name));
        else if (name.starts_with(".folder"))
            fs::create_directory(dir.File("out/" + name));
        else
            WriteFileBytes(dir.File("out/" + name), "not a leftover");
    WriteFileBytes(dir.File("out/.other song.mp3." + dead + ".41.tmp"), "left over");

    const TOutputFolder folder(dir.File("out"));
    EXPECT_EQ(Names(dir.File("out")), kept);
    EXPECT_EQ(ReadFileBytes(dir.File("victim.mp3")), "victim bytes");
}

// An output that replaces a file takes that file's permission bits, also while it is written
// (an output kept private is never readable by others on its way); a new file, and one that
// replaces a link, follows the umask.
TEST_P(TemporaryKind, ReplacedFileKeepsItsPermissionBits)
{
    struct {
        const char* name;
        std::function<void(const TTempDir&)> prepare;   // puts something at song.mp3
        mode_t expected;
    } const cases[] = {
        {"Private", [](const TTempDir& dir) { WriteFileBytes(dir.File("song.mp3"), "x"); ::chmod(dir.File("song.mp3").c_str(), 0600); }, 0600},
        {"GroupReadable", [](const TTempDir& dir) { WriteFileBytes(dir.File("song.mp3"), "x"); ::chmod(dir.File("song.mp3").c_str(), 0640); }, 0640},
        {"Executable", [](const TTempDir& dir) { WriteFileBytes(dir.File("song.mp3"), "x"); ::chmod(dir.File("song.mp3").c_str(), 0755); }, 0755},
        {"ReadOnly", [](const TTempDir& dir) { WriteFileBytes(dir.File("song.mp3"), "x"); ::chmod(dir.File("song.mp3").c_str(), 0444); }, 0444},
        {"SetUserIdDropped", [](const TTempDir& dir) { WriteFileBytes(dir.File("song.mp3"), "x"); ::chmod(dir.File("song.mp3").c_str(), 04755); }, 0755},
        {"NewFile", [](const TTempDir&) {}, 0644},
        {"LinkToAPrivateFile", [](const TTempDir& dir) {
             WriteFileBytes(dir.File("victim.mp3"), "x");
             ::chmod(dir.File("victim.mp3").c_str(), 0600);
             fs::create_symlink("victim.mp3", dir.File("song.mp3"));
         }, 0644},
    };
    const mode_t savedMask = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        c.prepare(dir);
        mode_t whileWritten = 0;
        SetCommitCheck([&](TFileStream& stream) {
            struct stat st {};
            ::fstat(stream.Handle(), &st);
            whileWritten = st.st_mode & 07777;
        });
        TMemoryStream input(kSample);
        CutMp3Stream(cmCutHead, 0, 0, input, dir.File("song.mp3"));
        SetCommitCheck(nullptr);
        struct stat st {};
        ASSERT_EQ(::lstat(dir.File("song.mp3").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(whileWritten, c.expected);
        EXPECT_EQ(ReadFileBytes(dir.File("song.mp3")), kFrames);
    }
    ::umask(savedMask);
}

// A replaced file is freed on a thread of its own; a long run of replacing outputs, while that
// thread does not keep up, keeps to the bound and never runs the program out of descriptors.
TEST_P(TemporaryKind, ReplacedFilesWaitToBeFreedWithinTheDescriptorLimit)
{
    TTempDir dir;
    const int descriptors = OpenDescriptorCount();
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(descriptors + 40);   // an eighth of it may wait
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    PauseFreeingReplacedFilesForTests(true);
    int mostOpen = 0;
    std::string failure;
    for (int i = 0; i < 60 && failure.empty(); ++i) {
        const std::string frames = Frames(kHeader72ms, 72, 1 + i % 7);
        TMemoryStream input(frames);
        try {
            CutMp3Stream(cmCutHead, 0, 0, input, dir.File("song" + std::to_string(i % 3) + ".mp3"));
        } catch (const std::exception& e) {
            failure = e.what();
        }
        mostOpen = std::max(mostOpen, static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {})));
        if (i == 59) {
            EXPECT_EQ(ReadFileBytes(dir.File("song2.mp3")), frames);
        }
    }
    PauseFreeingReplacedFilesForTests(false);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(failure, "");
    EXPECT_GT(mostOpen, descriptors + 1);   // files did wait
    EXPECT_LE(mostOpen, descriptors + static_cast<int>(low.rlim_cur / 8));
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(Temporary, TemporaryKind, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& kind) { return kind.param ? "Named" : "Unnamed"; });

// The system resolves the name: through "lnk/..", where lnk leads into another folder, the file
// opened is the one in that folder's parent, not the one beside lnk.
TEST(FaultInput, NameIsOpenedAsTheSystemResolvesIt)
{
    TTempDir dir;
    fs::create_directories(dir.File("a"));
    fs::create_directories(dir.File("b/sub"));
    WriteFileBytes(dir.File("a/song.mp3"), "beside the link");
    WriteFileBytes(dir.File("b/song.mp3"), "where the link leads");
    fs::create_symlink("../b/sub", dir.File("a/lnk"));

    TFileStream input(dir.File("a/lnk/../song.mp3"), fmOpenRead | fmShareExclusive);
    std::string bytes(64, '\0');
    bytes.resize(static_cast<size_t>(input.Read(bytes.data(), 64)));
    EXPECT_EQ(bytes, "where the link leads");
    // And it is that file the lock protects.
    EXPECT_EQ(ErrorOf([&] { TFileStream output(dir.File("b/song.mp3"), fmCreate); }),
              "Cannot create file \"" + dir.File("b/song.mp3") + "\". The file is in use by another stream");
    EXPECT_EQ(ErrorOf([&] { TFileStream output(dir.File("a/song.mp3"), fmCreate); }), "");
}

// snipwell-cut killed at some point of a long cut, whichever: the output's name holds the
// earlier file or the whole new one, and the folder nothing else.
// Waits for a child at most a while; a child still running then is killed and reported so.
int WaitAtMost(pid_t child, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// Set in a forked child. The leak check at a sanitizer build's exit locks the whole allocator,
// and a lock that one of the parent's threads held at the fork stays taken in the child: that
// check, and only it, is left out there (this hook is read by LeakSanitizer, unused elsewhere).
volatile int gForkedChild = 0;
extern "C" int __lsan_is_turned_off() { return gForkedChild; }

// A child forked while replaced files wait for the threads that free them (the threads asleep
// on their condition) ends as it pleases: exit() neither joins, destroys nor waits on anything of
// its parent's threads, and its own replacing commit frees the file in place.
TEST(FaultFork, ChildForkedAfterAReplacingCommitExitsCleanly)
{
    TTempDir dir;
    const std::string output = dir.File("song.mp3");
    WriteFileBytes(output, "earlier output");
    PauseFreeingReplacedFilesForTests(true);
    for (int i = 0; i < 2; ++i) {
        TMemoryStream input(kSample);
        CutMp3Stream(cmCutHead, 0, 0, input, output);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        gForkedChild = 1;
        TMemoryStream input(kSample);
        CutMp3Stream(cmCutTail, 0, 72, input, output);
        std::exit(ReadFileBytes(output) == kFrames.substr(0, 9 * 72) ? 0 : 3);
    }
    const int status = WaitAtMost(child, std::chrono::seconds(30));
    PauseFreeingReplacedFilesForTests(false);
    WaitForReplacedFiles();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"song.mp3"});
}

// Signals sent at random moments of a batch that replaces earlier outputs through hidden names,
// in a process with a thread of its own that takes signals too (as the window's toolkit has):
// every name holds the whole earlier or the whole new file, no hidden name is left, and the
// process ends by the signal, nothing else.
TEST(FaultKill, SignalStormDuringABatchLeavesNoTemporaryFile)
{
    TTempDir dir;
    const std::string names[] = {"a.mp3", "b.mp3", "c.mp3"};
    const std::string fresh = Frames(kHeader72ms, 72, 2000);
    unsigned seed = 7;
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        for (const std::string& name : names)
            WriteFileBytes(dir.File(name), "earlier output");
        WaitForReplacedFiles();
        const pid_t child = ::fork();
        if (child == 0) {
            UseNamedTemporaryFiles(true);
            RemoveTemporaryFilesOnSignals();
            std::thread bystander([] { std::this_thread::sleep_for(std::chrono::seconds(60)); });
            bystander.detach();
            for (int k = 0; k < 100000; ++k) {
                TFileStream output(dir.File(names[k % 3]), fmCreate);
                output.WriteBuffer(fresh.data(), static_cast<int64_t>(fresh.size()));
                output.Commit();
            }
            ::_exit(0);
        }
        seed = seed * 1103515245 + 12345;
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + (seed >> 8) % 20000));
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
            ::kill(child, signal);
        const int status = WaitAtMost(child, std::chrono::seconds(30));
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        const int signal = WTERMSIG(status);
        EXPECT_TRUE(signal == SIGTERM || signal == SIGINT || signal == SIGHUP || signal == SIGUSR1) << signal;
        EXPECT_EQ(Names(dir.Path()), std::set<std::string>(std::begin(names), std::end(names)));
        for (const std::string& name : names) {
            const std::string now = ReadFileBytes(dir.File(name));
            EXPECT_TRUE(now == "earlier output" || now == fresh) << name << ": " << now.size() << " bytes";
        }
    }
}

TEST(FaultKill, KilledCutLeavesTheEarlierOutputOrTheWholeNewOne)
{
    TTempDir dir;
    const std::string input = dir.File("long.mp3");
    const std::string frames = Frames(kHeader72ms, 72, 600000);   // 43 MB
    WriteFileBytes(input, frames);
    fs::create_directory(dir.File("out"));
    const std::string output = dir.File("out/long.mp3");

    for (const int signal : {SIGTERM, SIGKILL}) {
        for (const int delayMs : {0, 5, 20, 60}) {
            SCOPED_TRACE(std::to_string(signal) + " after " + std::to_string(delayMs) + " ms");
            WriteFileBytes(output, "earlier output");
            const std::string out = dir.File("out");
            const char* argv[] = {SNIPWELL_CUT_EXE, "--mode", "head", "--to", "00:00:00.001",
                                  "--out", out.c_str(), input.c_str(), nullptr};
            pid_t child = 0;
            ASSERT_EQ(::posix_spawn(&child, SNIPWELL_CUT_EXE, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            ::kill(child, signal);
            int status = 0;
            ::waitpid(child, &status, 0);

            const std::string now = ReadFileBytes(output);
            EXPECT_TRUE(now == "earlier output" || now == frames.substr(72)) << now.size() << " bytes";
            EXPECT_EQ(Names(out), std::set<std::string>{"long.mp3"});
        }
    }
}

#ifdef SNIPWELL_EXE
// The window catches the same signals as snipwell-cut from its start: its named temporary files
// go too when one of them ends it.
TEST(FaultKill, WindowCatchesTheSignalsThatWouldEndIt)
{
    TTempDir home;
    const std::string homeVariable = "HOME=" + home.Path();
    const char* argv[] = {SNIPWELL_EXE, nullptr};
    const char* envp[] = {"QT_QPA_PLATFORM=offscreen", homeVariable.c_str(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, SNIPWELL_EXE, nullptr, nullptr, const_cast<char**>(argv), const_cast<char**>(envp)), 0);
    const auto caught = [&] {
        std::istringstream status(ReadFileBytes("/proc/" + std::to_string(child) + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0)
                return std::stoull(line.substr(7), nullptr, 16);
        return 0ULL;
    };
    const auto bit = [](int signal) { return 1ULL << (signal - 1); };
    uint64_t mask = 0;
    for (int k = 0; k < 1000 && (mask & bit(SIGRTMAX)) == 0; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        mask = caught();
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ,
                             SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
        EXPECT_NE(mask & bit(signal), 0u) << "signal " << signal;
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}
#endif
