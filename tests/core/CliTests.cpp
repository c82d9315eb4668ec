// snipwell-cut, run as a user would run it.
#include "Fixtures.h"
#include "UnitMp3DataUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace {

struct TRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the tool with HOME in the given folder (its desktop is HOME/Desktop) from that folder.
TRun RunCut(const TTempDir& home, const std::string& arguments)
{
    const std::string command = "cd '" + home.Path() + "' && HOME='" + home.Path() + "' XDG_CONFIG_HOME='"
                              + home.File(".config") + "' '" SNIPWELL_CUT_EXE "' " + arguments + " >'"
                              + home.File(".out") + "' 2>'" + home.File(".err") + "' </dev/null";
    const int status = std::system(command.c_str());
    TRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFileBytes(home.File(".out"));
    run.err = ReadFileBytes(home.File(".err"));
    return run;
}

const THeader k72ms{0xFF, 0xE3, 0x18, 0x00};

// A tag, a VBR header frame and ten frames of 72 ms with fillers 'a'..'j'.
std::string Sample()
{
    std::string bytes = Id3Tag(10) + XingFrame(k72ms, 72);
    for (int k = 0; k < 10; ++k)
        bytes += AudioFrame(k72ms, 72, static_cast<char>('a' + k));
    return bytes;
}

std::string FramesFrom(int first, int last)
{
    std::string bytes;
    for (int k = first; k <= last; ++k)
        bytes += AudioFrame(k72ms, 72, static_cast<char>('a' + k));
    return bytes;
}

} // namespace

TEST(CutTool, HelpAndVersion)
{
    TTempDir home;
    const TRun help = RunCut(home, "--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: snipwell-cut --mode head|tail|both", 0), 0u);
    const TRun version = RunCut(home, "--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "snipwell-cut 1.0.0.0\n");
}

TEST(CutTool, WrongCallsExitWithUsage)
{
    TTempDir home;
    const char* calls[] = {
        "",
        "--mode head a.mp3",
        "--to 00:00:01.000 a.mp3",
        "--mode middle --to 00:00:01.000 a.mp3",
        "--mode both --to 00:00:01.000 a.mp3",
        "--mode head --to 00:00:01.000",
        "--mode head --to 00:00:01.000 --fast a.mp3",
        "--mode head --to",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        const TRun run = RunCut(home, call);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind("snipwell-cut: ", 0), 0u);
        EXPECT_NE(run.err.find("Usage: "), std::string::npos);
    }
}

TEST(CutTool, CutsEveryFileIntoCutMp3OnTheDesktop)
{
    TTempDir home;
    std::filesystem::create_directories(home.File("music"));
    WriteFileBytes(home.File("music/one.mp3"), Sample());
    WriteFileBytes(home.File("music/two.mp3"), Sample() + Zeros(3));
    const TRun run = RunCut(home, "--mode head --to 00:00:00.144 music/one.mp3 music/two.mp3");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");   // quiet when not on a terminal
    EXPECT_EQ(ReadFileBytes(home.File("Desktop/CutMp3/one.mp3")), FramesFrom(2, 9));
    EXPECT_EQ(ReadFileBytes(home.File("Desktop/CutMp3/two.mp3")), FramesFrom(2, 9));
}

TEST(CutTool, ModesAndTimesAsTheWindowTakesThem)
{
    struct {
        const char* arguments;
        std::string kept;
    } const cases[] = {
        {"--mode head --to 00:00:00.000", FramesFrom(0, 9)},             // no settings check here
        {"--mode tail --to 00:00:00.144", FramesFrom(0, 7)},
        {"--mode tail --from 00:00:00.500 --to 00:00:00.144", FramesFrom(0, 7)},   // start ignored
        {"--mode both --from 00:00:00.072 --to 00:00:00.144", FramesFrom(1, 2)},
        {"--mode both --from ' 0:00:00.072' --to '00:00:00.216'", FramesFrom(1, 3)},   // blanks in front
        {"--mode head --to 00:00:01.-00", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        TTempDir home;
        WriteFileBytes(home.File("in.mp3"), Sample());
        const TRun run = RunCut(home, std::string(c.arguments) + " --out out in.mp3");
        if (c.kept.empty()) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "snipwell-cut: '-00' is not a valid integer value\n");
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(ReadFileBytes(home.File("out/in.mp3")), c.kept);
        }
    }
}

TEST(CutTool, StopsAtTheFirstErrorAndKeepsWhatWasWritten)
{
    TTempDir home;
    WriteFileBytes(home.File("a.mp3"), Sample());
    WriteFileBytes(home.File("c.mp3"), Sample());
    const TRun run = RunCut(home, "--mode head --to 00:00:00.072 --out out a.mp3 b.mp3 c.mp3");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "snipwell-cut: Cannot open file \"" + home.File("b.mp3") + "\". No such file or directory\n");
    EXPECT_EQ(ReadFileBytes(home.File("out/a.mp3")), FramesFrom(1, 9));
    EXPECT_FALSE(FileExists(home.File("out/c.mp3")));
}

TEST(CutTool, InputInTheOutputFolderIsNeverTruncated)
{
    TTempDir home;
    WriteFileBytes(home.File("song.mp3"), Sample());
    const TRun run = RunCut(home, "--mode head --to 00:00:00.072 --out . song.mp3");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "snipwell-cut: Cannot create file \"" + home.File("song.mp3")
                           + "\". The file is in use by another stream\n");
    EXPECT_EQ(ReadFileBytes(home.File("song.mp3")), Sample());
}
