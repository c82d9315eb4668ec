// SPDX-License-Identifier: GPL-3.0-or-later
// Faults from outside the program while one file is cut: an output that cannot take the bytes,
// inputs that cannot be read or change under the cut, an output folder that cannot be made, an
// input that is also the output. After each: the error text the user sees, what was written
// before stays, no input changed, nothing left open.
#include "core/Streams.h"
#include "FileSizeLimit.h"
#include "Fixtures.h"
#include "io/Files.h"
#include "io/FileStream.h"
#include "mp3/service/CutService.h"
#include "mp3/extras/CutExtras.h"
#include "mp3/UnitMp3DataUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <set>
#include <stdexcept>
#include <utility>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An output's bytes, or that none took its name.
std::string OutputAt(const std::string& path)
{
    return std::filesystem::exists(path) ? ReadFileBytes(path) : "(none)";
}

// A 20-byte tag, then ten 72-ms frames: 740 bytes, 720 ms.
const std::string kSample = Id3Tag(10) + NumberedFrames(0, 10);
constexpr int64_t kTag = 20;

// Runs f in a child process and returns what f returns. Forked once the threads that free
// replaced files have ended: a child of a program with other threads may only exec.
std::string InChild(const std::function<std::string()>& f)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    WaitForReplacedFiles();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const std::string answer = f();
        [[maybe_unused]] const ssize_t written = ::write(fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

// Runs f in a child process that has given up root (as nobody) and returns what f returns.
std::string AsNobody(const std::function<std::string()>& f)
{
    return InChild([&]() -> std::string {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return "could not become nobody";
        ::prctl(PR_SET_DUMPABLE, 1);   // keeps /proc/self/fd readable after giving up root
        return f();
    });
}

constexpr const char* kNoMount = "no mount here";

// Runs f in a child process that has a small tmpfs of its own at folder (in a mount namespace
// of its own, so the mount goes with the child); kNoMount where that needs a privilege that
// this process lacks.
std::string OnSmallTmpfs(const std::string& folder, const char* size, const std::function<std::string()>& f)
{
    return InChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0)
            return kNoMount;
        return f();
    });
}

// Forwards to a file stream. When the walk goes back to the start after reading the frames, as
// the cut does for its copy pass after totalling in cmCutTail, another program changes the file
// first. (Looking at the tags at either end reads no frame.)
class TChangedOnRewind : public TStream {
public:
    TChangedOnRewind(TStream& inner, std::function<void()> change) : inner_(inner), change_(std::move(change)) {}

    int64_t Read(void* buffer, int64_t count) override
    {
        readFrames_ = readFrames_ || (Position() >= kTag && Position() < kTag + 5 * 72);
        return inner_.Read(buffer, count);
    }
    int64_t Write(const void* buffer, int64_t count) override { return inner_.Write(buffer, count); }
    int64_t Seek(int64_t offset) override
    {
        if (change_ && readFrames_ && Position() > 0 && Position() + offset == 0) {
            change_();
            change_ = nullptr;
        }
        return inner_.Seek(offset);
    }
    int64_t Position() const override { return inner_.Position(); }
    int64_t Size() override { return inner_.Size(); }

    bool Changed() const { return !change_; }

private:
    TStream& inner_;
    std::function<void()> change_;
    bool readFrames_ = false;
};

} // namespace

// ---------------------------------------------------------------- output

// A full output fails the cut with the system's reason, and the new file never takes the name:
// the earlier file of that name stays byte for byte, or nothing stands there, and no
// temporary file is left, whether the temporary files are unnamed or hidden ones.
TEST(FaultOutput, SizeLimitDiscardsTheNewFileAndKeepsTheEarlierOne)
{
    struct {
        const char* name;
        bool fileInput;   // file to file the file stream copies on its own
        rlim_t limit;
    } const cases[] = {
        {"MemoryInputLimitAfterThreeFrames", false, 3 * 72},
        {"FileInputLimitAfterThreeFrames", true, 3 * 72},
        {"MemoryInputLimitInsideAFrame", false, 3 * 72 + 30},
        {"FileInputLimitInsideAFrame", true, 3 * 72 + 30},
        {"NothingFits", true, 0},
    };
    for (const bool named : {false, true}) {
        UseNamedTemporaryFiles(named);
        for (const bool earlier : {false, true}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (named ? ", named" : ", unnamed") + (earlier ? ", earlier output" : ""));
                TTempDir dir;
                WriteFileBytes(dir.File("song.mp3"), kSample);
                if (earlier)
                    WriteFileBytes(dir.File("out.mp3"), "earlier output");
                const int descriptors = OpenDescriptorCount();
                std::string error;
                {
                    TFileStream fileInput(dir.File("song.mp3"), fmOpenRead | fmShareExclusive);
                    TMemoryStream memoryInput(kSample);
                    TStream& input = c.fileInput ? static_cast<TStream&>(fileInput) : memoryInput;
                    const TFileSizeLimit limit(c.limit);
                    error = ErrorOf([&] { CutMp3Stream(cmCutHead, 0, 0, input, dir.File("out.mp3")); });
                }
                EXPECT_EQ(error, "Cannot write file \"" + dir.File("out.mp3") + "\". File too large");
                if (earlier) {
                    EXPECT_EQ(ReadFileBytes(dir.File("out.mp3")), "earlier output");
                } else {
                    EXPECT_FALSE(FileExists(dir.File("out.mp3")));
                }
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), earlier ? 2 : 1);
                EXPECT_EQ(ReadFileBytes(dir.File("song.mp3")), kSample);
                EXPECT_EQ(OpenDescriptorCount(), descriptors);
            }
        }
    }
    UseNamedTemporaryFiles(false);
}

// A tail cut from a file into a file writes frames ahead of the total and cuts the output back
// once the total is known. A limit that only frames beyond the tail limit would pass is no error;
// one inside the kept frames fails as the copy of those frames does, and the earlier file stays.
TEST(FaultOutput, SizeLimitOnATailCutFailsOnlyInsideTheKeptFrames)
{
    const THeader cbr{0xFF, 0xFB, 0x90, 0x00};   // 417 bytes, 26.12 ms
    // 2000 frames, total 52244 ms; the trailing tag makes the total foreseen long, so that every
    // frame is written ahead. With the end time 10000 ms the first 1618 frames are kept.
    const std::string frames = Frames(cbr, 417, 2000);
    const std::string input = frames + Id3Tag(300000);
    const int64_t kept = 1618 * 417;
    struct {
        const char* name;
        rlim_t limit;
        bool fails;
    } const cases[] = {
        {"LimitPastTheKeptFrames", kept + 1000, false},
        {"LimitAtTheKeptFrames", kept, false},
        {"LimitInsideTheKeptFrames", 300 * 417 + 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        WriteFileBytes(dir.File("song.mp3"), input);
        WriteFileBytes(dir.File("out.mp3"), "earlier output");
        const int descriptors = OpenDescriptorCount();
        int64_t result = -1;
        std::string error;
        {
            TFileStream file(dir.File("song.mp3"), fmOpenRead | fmShareExclusive);
            const TFileSizeLimit limit(c.limit);
            error = ErrorOf([&] { result = CutMp3Stream(cmCutTail, 0, 10000, file, dir.File("out.mp3")); });
        }
        const std::string output = ReadFileBytes(dir.File("out.mp3"));
        if (!c.fails) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(result, kept);
            EXPECT_TRUE(output == frames.substr(0, kept));
        } else {
            EXPECT_EQ(error, "Cannot write file \"" + dir.File("out.mp3") + "\". File too large");
            EXPECT_EQ(output, "earlier output");
        }
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
}

// A copy between two file streams that has nothing buffered goes through the kernel, which
// reports the limit its own way; the stream that has met it never takes the name.
TEST(FaultOutput, SizeLimitOnAKernelCopyDiscardsTheNewFile)
{
    TTempDir dir;
    WriteFileBytes(dir.File("song.mp3"), kSample);
    WriteFileBytes(dir.File("out.mp3"), "earlier output");
    const int descriptors = OpenDescriptorCount();
    std::string error;
    std::string commitError;
    {
        TFileStream input(dir.File("song.mp3"), fmOpenRead | fmShareExclusive);
        TFileStream output(dir.File("out.mp3"), fmCreate);
        const TFileSizeLimit limit(100);
        error = ErrorOf([&] { output.CopyFrom(input, static_cast<int64_t>(kSample.size())); });
        try {
            output.Commit();
        } catch (const EWriteError& failure) {
            // snipwell-cut words it from the name and the reason: both must come with it
            commitError = failure.what();
            EXPECT_EQ(failure.FileName(), dir.File("out.mp3"));
            EXPECT_EQ(failure.Reason(), "File too large");
        }
    }
    EXPECT_EQ(error, "Cannot write file \"" + dir.File("out.mp3") + "\". File too large");
    EXPECT_EQ(commitError, error);
    EXPECT_EQ(ReadFileBytes(dir.File("out.mp3")), "earlier output");
    EXPECT_EQ(ReadFileBytes(dir.File("song.mp3")), kSample);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// snipwell-cut on a full folder (a tmpfs with room for the earlier outputs and a little more),
// with and without a fresh header frame: every cut fails with the system's reason and names its
// output, every earlier output stays byte for byte, and nothing else is left in the folder.
TEST(FaultOutput, FullFolderKeepsEveryEarlierOutput)
{
    TTempDir dir;
    const std::string input = Frames({0xFF, 0xFB, 0x90, 0x00}, 417, 480);   // 200160 bytes, 12.5 s
    const std::string earlier = std::string(60000, 'e');
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        WriteFileBytes(dir.File(name), input);
    std::filesystem::create_directory(dir.File("out"));
    const std::string out = dir.File("out");
    for (const char* extra : {"", "--fix-header "}) {
        SCOPED_TRACE(extra);
        const std::string answer = OnSmallTmpfs(out, "300k", [&]() -> std::string {
            for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
                WriteFileBytes(dir.File(std::string("out/") + name), earlier);
            const std::string command = std::string("'" SNIPWELL_CUT_EXE "' --mode head --to 1 --keep-going ") + extra
                                      + "--out '" + out + "' a.mp3 b.mp3 c.mp3 2>&1";
            const std::string cd = "cd '" + dir.Path() + "' && ";
            std::string report;
            if (FILE* pipe = ::popen((cd + command).c_str(), "r")) {
                char buffer[512];
                for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                    report.append(buffer, n);
                report += "exit " + std::to_string(WEXITSTATUS(::pclose(pipe))) + "\n";
            }
            for (const auto& entry : std::filesystem::directory_iterator(out)) {
                const bool same = ReadFileBytes(entry.path().string()) == earlier;
                report += entry.path().filename().string() + (same ? " as before\n" : " changed\n");
            }
            return report;
        });
        if (answer == kNoMount)
            GTEST_SKIP() << "no private tmpfs without the privilege to mount";
        std::string expected;
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            expected += std::string("snipwell-cut: ") + name + ": cannot write " + out + "/" + name
                      + ": No space left on device\n";
        expected += "snipwell-cut: 0 cut, 3 failed\nexit 1\n";
        std::set<std::string> listing;
        const size_t listed = answer.find("exit 1\n");
        ASSERT_NE(listed, std::string::npos) << answer;
        EXPECT_EQ(answer.substr(0, listed + 7), expected);
        for (size_t at = listed + 7, end; (end = answer.find('\n', at)) != std::string::npos; at = end + 1)
            listing.insert(answer.substr(at, end - at));
        EXPECT_EQ(listing, (std::set<std::string>{"a.mp3 as before", "b.mp3 as before", "c.mp3 as before"}));
    }
}

// snipwell-cut under a file-size limit (ulimit -f) that the output passes: SIGXFSZ does not end
// it; the file fails with the system's reason, the earlier output stays, nothing is left over.
TEST(FaultOutput, FileSizeLimitOfTheShellFailsTheFileWithAMessage)
{
    TTempDir dir;
    WriteFileBytes(dir.File("long.mp3"), Frames({0xFF, 0xFB, 0x90, 0x00}, 417, 1000));   // 417000 bytes
    std::filesystem::create_directory(dir.File("out"));
    WriteFileBytes(dir.File("out/long.mp3"), std::string(300000, 'e'));
    const std::string command = "cd '" + dir.Path() + "' && ulimit -f 400 && '" SNIPWELL_CUT_EXE
                                "' --mode head --to 1 --out out long.mp3 2>err";   // 400 blocks of 512 bytes
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(ReadFileBytes(dir.File("err")),
              "snipwell-cut: long.mp3: cannot write out/long.mp3: File too large\n");
    EXPECT_EQ(ReadFileBytes(dir.File("out/long.mp3")), std::string(300000, 'e'));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("out")), {}), 1);
}

// A writer on its way out with a write error may cut the file back to whole frames: the file
// still goes. Only a writer that goes on without the failed bytes (one that wrote ahead) says
// so, and then the file, cut back, takes the name when committed.
TEST(FaultOutput, FailedWriteKeepsTheFileFromItsNameUntilTheWriterGoesOnWithoutIt)
{
    const std::string frames = NumberedFrames(0, 4);
    for (const bool goesOn : {false, true}) {
        SCOPED_TRACE(goesOn ? "goes on" : "on its way out");
        TTempDir dir;
        WriteFileBytes(dir.File("out.mp3"), "earlier output");
        {
            TFileStream output(dir.File("out.mp3"), fmCreate);
            output.WriteBuffer(frames.data(), 2 * 72);
            {
                const TFileSizeLimit limit(3 * 72 + 10);
                EXPECT_NE(ErrorOf([&] { output.WriteBuffer(frames.data() + 2 * 72, 2 * 72); }), "");
            }
            output.SetSize(2 * 72);
            if (goesOn) {
                output.ForgetFailedWrite();
                output.WriteBuffer(frames.data() + 2 * 72, 72);
                EXPECT_EQ(ErrorOf([&] { output.Commit(); }), "");
            }
        }
        EXPECT_EQ(ReadFileBytes(dir.File("out.mp3")), goesOn ? frames.substr(0, 3 * 72) : "earlier output");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    }
}

// Whatever ends a cut before its end (a fault in the program, memory running out, an input
// that cannot be cut exactly, a short input) leaves the earlier output of that name byte for
// byte and no file beside it: nothing commits a stream but its writer. A read error (EIO) is no
// short input: the window's frame copy keeps the earlier output too.
TEST(FaultOutput, ErrorMidCutLeavesTheEarlierOutput)
{
    class TFailsMidway : public TMemoryStream {
    public:
        TFailsMidway(const std::string& bytes, std::function<void()> fail) : TMemoryStream(bytes), fail_(std::move(fail)) {}
        int64_t Read(void* buffer, int64_t count) override
        {
            if (Position() + count > static_cast<int64_t>(Bytes().size()) / 2)
                fail_();
            return TMemoryStream::Read(buffer, count);
        }

    private:
        std::function<void()> fail_;
    };
    const std::pair<const char*, std::function<void()>> failures[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }},
        {"logic_error", [] { throw std::logic_error("a fault of ours"); }},
        {"seek error", [] { throw EStreamError("Stream seek error"); }},
        {"read error", [] { throw EReadError(); }},
    };
    const std::string input = ReadFileBytes(TestDataFile("exact-cbr.mp3"));
    const TCutOptions optionSets[] = {{}, {{true, false}, false}, {{false, true}, false}, {{false, false}, true}};
    for (const auto& [name, fail] : failures) {
        SCOPED_TRACE(name);
        TTempDir dir;
        const std::string output = dir.File("out.mp3");
        for (const TCutOptions& options : optionSets) {
            SCOPED_TRACE(testing::Message() << "fix header " << options.Extras.FixHeader << ", keep tags "
                                            << options.Extras.KeepTags << ", exact " << options.Exact);
            WriteFileBytes(output, "earlier output");
            TFailsMidway in(input, fail);
            EXPECT_NE(ErrorOf([&] { CutMp3File(cmCutTail, 0, 100, in, output, options, kCommandLine, [](TFileStream& o) { o.Commit(); }); }), "");
            EXPECT_EQ(ReadFileBytes(output), "earlier output");
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
        }
        TFailsMidway in(input, fail);   // the window's frame copy too, a read error (EIO) among them
        EXPECT_NE(ErrorOf([&] { CutMp3Stream(cmCutTail, 0, 100, in, output); }), "");
        EXPECT_EQ(ReadFileBytes(output), "earlier output");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    }
}

// A file where the output folder should be: making the folder fails without an error, and the
// cut ends with the creation error before it reads the input.
TEST(FaultOutput, FileNamedCutMp3WhereTheFolderShouldBe)
{
    TTempDir desktop;
    WriteFileBytes(desktop.File("CutMp3"), "a file, not a folder");
    const std::string folder = desktop.File("CutMp3");
    EXPECT_FALSE(ForceDirectories(folder));

    const int descriptors = OpenDescriptorCount();
    TMemoryStream input(kSample);
    input.SetPosition(7);
    EXPECT_EQ(ErrorOf([&] { CutMp3Stream(cmCutBoth, 0, 100, input, folder + "/song.mp3"); }),
              "Cannot create file \"" + folder + "/song.mp3\". Not a directory");
    EXPECT_EQ(input.Position(), 7);
    EXPECT_EQ(ReadFileBytes(folder), "a file, not a folder");
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// The output is the input under any name for the same file: the input is held exclusively, so
// creating the output fails before it can empty the input.
TEST(FaultOutput, InputThatIsAlsoTheOutputStaysIntact)
{
    TTempDir dir;
    const std::string path = dir.File("song.mp3");
    WriteFileBytes(path, kSample);
    std::filesystem::create_directory(dir.File("sub"));
    std::filesystem::create_symlink(path, dir.File("link.mp3"));
    std::filesystem::create_hard_link(path, dir.File("hard.mp3"));
    struct {
        const char* name;
        std::string outputPath;
        std::string shownPath;   // expanded, links not followed
    } const cases[] = {
        {"SamePath", path, path},
        {"ThroughDotDot", dir.File("sub/../song.mp3"), path},
        {"SymbolicLink", dir.File("link.mp3"), dir.File("link.mp3")},
        {"HardLink", dir.File("hard.mp3"), dir.File("hard.mp3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptors = OpenDescriptorCount();
        {
            TFileStream input(path, fmOpenRead | fmShareExclusive);
            EXPECT_EQ(ErrorOf([&] { CutMp3Stream(cmCutTail, 0, 100, input, c.outputPath); }),
                      "Cannot create file \"" + c.shownPath + "\". The file is in use by another stream");
            EXPECT_EQ(input.Position(), 0);
        }
        EXPECT_EQ(ReadFileBytes(path), kSample);
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
}

// ---------------------------------------------------------------- input

TEST(FaultInput, UnreadableInputCannotBeOpened)
{
    TTempDir dir;
    const std::string path = dir.File("song.mp3");
    WriteFileBytes(path, kSample);
    ::chmod(path.c_str(), 0);
    ::chmod(dir.Path().c_str(), 0755);
    const auto open = [&] {
        const int descriptors = OpenDescriptorCount();
        std::string error = ErrorOf([&] { TFileStream input(path, fmOpenRead | fmShareExclusive); });
        return OpenDescriptorCount() == descriptors ? error : "descriptor left open";
    };
    // Root reads every file; the check then runs in a process that has given root up.
    const std::string error = ::geteuid() == 0 ? AsNobody(open) : open();
    EXPECT_EQ(error, "Cannot open file \"" + path + "\". Permission denied");
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(ReadFileBytes(path), kSample);
}

// The open input holds the file: deleting its name leaves the bytes to the cut.
TEST(FaultInput, InputDeletedAfterItWasOpenedIsCutWhole)
{
    TTempDir dir;
    WriteFileBytes(dir.File("song.mp3"), kSample);
    const int descriptors = OpenDescriptorCount();
    {
        TFileStream input(dir.File("song.mp3"), fmOpenRead | fmShareExclusive);
        std::filesystem::remove(dir.File("song.mp3"));
        EXPECT_EQ(CutMp3Stream(cmCutBoth, 144, 432, input, dir.File("out.mp3")), kTag + 7 * 72);
    }
    EXPECT_EQ(ReadFileBytes(dir.File("out.mp3")), NumberedFrames(2, 5));   // frames at 144 to 432 ms
    EXPECT_FALSE(FileExists(dir.File("song.mp3")));
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// Cut short after it was opened: the frames before the cut-off one are copied, the cut-off one
// ends the cut with the read error, and the file is left as the other program left it.
TEST(FaultInput, InputTruncatedAfterItWasOpened)
{
    for (const TCutMode mode : {cmCutHead, cmCutTail, cmCutBoth}) {
        SCOPED_TRACE(mode);
        TTempDir dir;
        WriteFileBytes(dir.File("song.mp3"), kSample);
        const int64_t truncatedSize = kTag + 4 * 72 + 30;   // frame 4 loses its last 42 bytes
        const int descriptors = OpenDescriptorCount();
        std::string error;
        {
            TFileStream input(dir.File("song.mp3"), fmOpenRead | fmShareExclusive);
            std::filesystem::resize_file(dir.File("song.mp3"), truncatedSize);
            error = ErrorOf([&] { CutMp3Stream(mode, 0, mode == cmCutTail ? 0 : 1000, input, dir.File("out.mp3")); });
        }
        // cmCutHead passes every frame over, and so keeps none
        EXPECT_EQ(error, mode == cmCutHead ? "no audio frame starts inside the kept span; nothing written"
                                           : "Stream read error");
        EXPECT_EQ(OutputAt(dir.File("out.mp3")), mode == cmCutHead ? "(none)" : NumberedFrames(0, 4));
        EXPECT_EQ(ReadFileBytes(dir.File("song.mp3")), kSample.substr(0, truncatedSize));
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
}

// A device error under one byte: the walk meets it only where it reads, in a frame header, a
// tag's size or the bytes of a kept frame; a frame it passes over is sought past, never read.
// On the error nothing takes the output's name: a device error is no short input.
TEST(FaultInput, UnreadableByteFailsTheCutOnlyWhereItIsRead)
{
    const auto frameAt = [](int k) { return kTag + 72 * k; };
    struct {
        const char* name;
        TCutMode mode;
        int32_t startMs, endMs;
        int64_t badByte;
        std::string error;
        std::string output;
    } const cases[] = {
        {"InAKeptFrame",            cmCutBoth, 0, 1000, frameAt(3) + 40, "Stream read error", "(none)"},
        {"InAHeaderWhileTotalling", cmCutTail, 0, 144,  frameAt(9) + 1,  "Stream read error", "(none)"},
        {"InAFramePassedOver",      cmCutHead, 0, 288,  frameAt(1) + 40, "",                  NumberedFrames(4, 6)},
        {"InTheTagSize",            cmCutHead, 0, 0,    7,               "Stream read error", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        TBadByteStream input(kSample, c.badByte);
        EXPECT_EQ(ErrorOf([&] { CutMp3Stream(c.mode, c.startMs, c.endMs, input, dir.File("out.mp3")); }), c.error);
        EXPECT_EQ(OutputAt(dir.File("out.mp3")), c.output);
    }
}

// cmCutTail totals the input, rewinds and walks it again. A file that another program shortens
// or lengthens in between is walked as it is then: the walk bound follows the new size, and
// the tail limit stays the one of the first pass.
TEST(FaultInput, InputResizedBetweenTheTwoPasses)
{
    struct {
        const char* name;
        std::function<void(const std::string&)> change;
        std::string error;
        std::string output;
        int64_t result;
    } const cases[] = {
        {"ShortenedToAFrameEnd", [](const std::string& path) { std::filesystem::resize_file(path, kTag + 6 * 72); },
         "", NumberedFrames(0, 6), kTag + 6 * 72},
        {"ShortenedInsideAFrame", [](const std::string& path) { std::filesystem::resize_file(path, kTag + 6 * 72 + 30); },
         "Stream read error", NumberedFrames(0, 6), -1},
        {"ShortenedToTheTag", [](const std::string& path) { std::filesystem::resize_file(path, kTag); },
         "no audio frame starts inside the kept span; nothing written", "(none)", kTag},
        {"EmptiedAltogether", [](const std::string& path) { std::filesystem::resize_file(path, 0); },
         "no audio frame starts inside the kept span; nothing written", "(none)", 0},
        {"Lengthened", [](const std::string& path) { WriteFileBytes(path, kSample + NumberedFrames(10, 5)); },
         "", NumberedFrames(0, 10), kTag + 10 * 72},   // frame 10 starts at the old total: the walk stops
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        const std::string path = dir.File("song.mp3");
        WriteFileBytes(path, kSample);
        const int descriptors = OpenDescriptorCount();
        int64_t result = -1;
        std::string error;
        {
            TFileStream file(path, fmOpenRead | fmShareExclusive);
            TChangedOnRewind input(file, [&] { c.change(path); });
            error = ErrorOf([&] { result = CutMp3Stream(cmCutTail, 0, 0, input, dir.File("out.mp3")); });
            EXPECT_TRUE(input.Changed());
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(OutputAt(dir.File("out.mp3")), c.output);
        if (c.error.empty()) {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
}

// The same on a file stream that has read the whole file before the cut (the batch run hands
// the cut a fresh stream; this is a stream with all of the file in its buffer): the cut walks
// the file as it is now, not the bytes the buffer still holds.
TEST(FaultInput, InputResizedAfterAWalkIsCutAsItIsNow)
{
    struct {
        const char* name;
        std::function<void(const std::string&)> change;
        std::string error;
        std::string output;
    } const cases[] = {
        {"ShortenedToAFrameEnd", [](const std::string& path) { std::filesystem::resize_file(path, kTag + 6 * 72); },
         "", NumberedFrames(0, 6)},
        {"ShortenedInsideAFrame", [](const std::string& path) { std::filesystem::resize_file(path, kTag + 6 * 72 + 30); },
         "Stream read error", NumberedFrames(0, 6)},
        {"EmptiedAltogether", [](const std::string& path) { std::filesystem::resize_file(path, 0); },
         "no MPEG audio frame found; nothing written", "(none)"},
        {"Lengthened", [](const std::string& path) { WriteFileBytes(path, kSample + NumberedFrames(10, 5)); },
         "", NumberedFrames(0, 15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        const std::string path = dir.File("song.mp3");
        WriteFileBytes(path, kSample);
        const int descriptors = OpenDescriptorCount();
        std::string error;
        {
            TFileStream input(path, fmOpenRead | fmShareExclusive);
            EXPECT_EQ(GetMp3TotalTime(input), 720);
            c.change(path);
            error = ErrorOf([&] { CutMp3Stream(cmCutBoth, 0, 100000, input, dir.File("out.mp3")); });
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(OutputAt(dir.File("out.mp3")), c.output);
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
}

// A file that another program lengthens while a cut with a fresh header frame reads it: the
// header counts the frames that the output holds, however many that turn out to be.
TEST(FaultInput, InputGrowingDuringAFixHeaderCutIsCountedAsWritten)
{
    class TGrowsWhileRead : public TStream {
    public:
        TGrowsWhileRead(TFileStream& inner, std::function<void()> grow) : inner_(inner), grow_(std::move(grow)) {}
        int64_t Read(void* buffer, int64_t count) override
        {
            if (grow_ && inner_.Position() > 20 * 417) {
                grow_();
                grow_ = nullptr;
            }
            return inner_.Read(buffer, count);
        }
        int64_t Write(const void* buffer, int64_t count) override { return inner_.Write(buffer, count); }
        int64_t Seek(int64_t offset) override { return inner_.Seek(offset); }
        int64_t Position() const override { return inner_.Position(); }
        int64_t Size() override { return inner_.Size(); }
        bool Grown() const { return !grow_; }

    private:
        TFileStream& inner_;
        std::function<void()> grow_;
    };

    const THeader cbr{0xFF, 0xFB, 0x90, 0x00};   // MPEG-1 Layer III, 417 bytes, 26.12 ms
    TTempDir dir;
    const std::string path = dir.File("song.mp3");
    WriteFileBytes(path, Frames(cbr, 417, 40));
    TCutResult result;
    {
        TFileStream file(path, fmOpenRead | fmShareExclusive);
        TGrowsWhileRead input(file, [&] { WriteFileBytes(path, Frames(cbr, 417, 100)); });
        TFileStream output(dir.File("out.mp3"), fmCreate);
        result = CutMp3FramesWithExtras(cmCutBoth, 1, 1000000, input, output, {true, false});
        EXPECT_TRUE(input.Grown());
        output.Commit();
    }
    const std::string output = ReadFileBytes(dir.File("out.mp3"));
    ASSERT_EQ(output.substr(36, 4), "Info");
    const auto field = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(output[at])) << 24 | static_cast<uint8_t>(output[at + 1]) << 16
             | static_cast<uint8_t>(output[at + 2]) << 8 | static_cast<uint8_t>(output[at + 3]);
    };
    const int64_t frames = (static_cast<int64_t>(output.size()) - 156) / 417;
    EXPECT_EQ(frames, 99);   // all but the first, which starts at 0 ms
    EXPECT_EQ(result.Frames, frames);
    EXPECT_EQ(field(36 + 8), static_cast<uint32_t>(frames));
    EXPECT_EQ(field(36 + 12), output.size());
}

// A file with nothing to keep, or one that cannot be read whole, fails in every program and mode
// and leaves the earlier output of its name byte for byte, and nothing beside it: never an empty
// or partial file under the name, whatever the program reported before.
TEST(FaultFile, NothingToKeepOrUnreadableLeavesTheEarlierOutput)
{
    // Free format (bitrate index 0) says no frame length; a valid header inside its data would
    // pass for a frame with the frame step.
    std::string freeFormat;
    for (int k = 0; k < 20; ++k)
        freeFormat += std::string("\xFF\xE3\x08\xC0", 4) + std::string(12, 'f') + std::string("\xFF\xE3\x18\x00", 4)
                    + std::string(80, 'f');
    const std::string cutShortFirst = NumberedFrames(0, 2) + AudioFrame(kHeader72ms, 72).substr(0, 40);
    struct {
        const char* name;
        std::string input;
        TCutMode mode;
        int32_t endMs;
        int64_t badByte;   // -1: none
        std::string error;
    } const cases[] = {
        {"TextRenamedMp3",          std::string(3000, 't'), cmCutHead, 1000,      -1, "no MPEG audio frame found; nothing written"},
        {"ShorterThanTheHeadCut",   kSample,                cmCutHead, 5000,      -1, "no audio frame starts inside the kept span; nothing written"},
        {"TimeTypedPastTheEnd",     kSample,                cmCutTail, 180000000, -1, "no audio frame starts inside the kept span; nothing written"},
        {"EndsInFirstKeptFrame",    cutShortFirst,          cmCutHead, 144,       -1, "ends inside a frame at byte 144 (72 bytes long, 40 there); nothing written"},
        {"UnreadableInAKeptFrame",  kSample,                cmCutHead, 72,        kTag + 72 * 5 + 10, "Stream read error"},
        {"FreeFormat",              freeFormat,             cmCutHead, 0,         -1, "the frame at byte 0 is free-format (bitrate index 0), whose frames do not say their length; nothing written"},
    };
    const struct {
        const char* name;
        TCutOptions options;
        TCutPolicy policy;
    } programs[] = {
        {"window frame copy", {}, kWindowFrameCopy},
        {"window with boxes", {{true, true}, false}, kWindowWithBoxes},
        {"snipwell-cut", {}, kCommandLine},
    };
    for (const auto& c : cases) {
        for (const auto& program : programs) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << program.name);
            TTempDir dir;
            const std::string output = dir.File("out.mp3");
            WriteFileBytes(output, "earlier output");
            std::unique_ptr<TStream> input;
            if (c.badByte >= 0)
                input = std::make_unique<TBadByteStream>(c.input, c.badByte);
            else
                input = std::make_unique<TMemoryStream>(c.input);
            const std::string error = ErrorOf([&] {
                CutMp3File(c.mode, 0, c.endMs, *input, output, program.options, program.policy,
                           [](TFileStream& o) { o.Commit(); });
            });
            const bool readError = program.policy.ShortEndAsReadError && std::string(c.name) == "EndsInFirstKeptFrame";
            EXPECT_EQ(error, readError ? "Stream read error" : c.error);
            EXPECT_EQ(ReadFileBytes(output), "earlier output");
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
        }
    }
}
