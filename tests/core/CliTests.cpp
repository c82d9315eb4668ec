// SPDX-License-Identifier: GPL-3.0-or-later
// snipwell-cut, run as a user would run it.
#include "mp3/service/RunOutputs.h"
#include "Fixtures.h"
#include "io/FileStream.h"
#include "mp3/extras/Decode.h"
#include "mp3/UnitMp3DataUtil.h"
#include "SnipwellVersion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

using ::testing::MatchesRegex;

namespace {

// What one run left behind, copied out of its files, so a result stays valid when a later run in
// the same folder overwrites them.
struct TRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the tool with HOME in the given folder (its desktop is HOME/Desktop) from that folder.
TRun RunCut(const TTempDir& home, const std::string& arguments)
{
    // The arguments go to the shell unquoted, so a test can pass quotes and $(...) of its own. The
    // folder's path stands in single quotes and must not contain one. HOME and XDG_CONFIG_HOME
    // point into the folder to keep the user's own desktop and settings out of the run.
    const std::string command = "cd '" + home.Path() + "' && HOME='" + home.Path() + "' XDG_CONFIG_HOME='"
                              + home.File(".config") + "' '" SNIPWELL_CUT_EXE "' " + arguments + " >'"
                              + home.File(".out") + "' 2>'" + home.File(".err") + "' </dev/null";
    const int status = std::system(command.c_str());
    TRun run;
    // No test expects -1, so a run that did not exit normally fails its comparison.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFileBytes(home.File(".out"));
    run.err = ReadFileBytes(home.File(".err"));
    return run;
}

// A tag, a VBR header frame and ten frames of 72 ms with fillers 'a'..'j'.
std::string Sample()
{
    // In bytes: 20 for the tag (10 of header, 10 of body), 72 for the VBR header frame and 72 for
    // each audio frame, 812 together. Offsets in the expected error messages follow from this
    // layout.
    return Id3Tag(10) + XingFrame(kHeader72ms, 72) + NumberedFrames(0, 10);
}

} // namespace

TEST(CutTool, HelpAndVersion)
{
    TTempDir home;
    const TRun help = RunCut(home, "--help");
    EXPECT_EQ(help.exitCode, 0);
    // rfind with position 0 can match at the start of the text alone, so this asks for a prefix
    // and leaves the rest of the help free to change. Other tests here use the same form.
    EXPECT_EQ(help.out.rfind("Usage: snipwell-cut --mode head|tail|both", 0), 0u);
    const TRun version = RunCut(home, "--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "snipwell-cut " SNIPWELL_VERSION "\n");   // the build's own version

    // Text that cannot be written is a failure, said on the error output.
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        // Writes to /dev/full fail with ENOSPC, which gives the message expected below. RunCut
        // sends the output to a file, so the command is put together here.
        const std::string command = std::string("'" SNIPWELL_CUT_EXE "' ") + option + " >/dev/full 2>'" + home.File(".err") + "'";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        EXPECT_EQ(ReadFileBytes(home.File(".err")), "snipwell-cut: write error: No space left on device\n");
    }
}

TEST(CutTool, WrongCallsExitWithUsage)
{
    TTempDir home;
    // In order: no arguments, no --to, no --mode, an unknown mode, both without --from, no input
    // file, an unknown option, an option without its value. a.mp3 does not exist, so a tool that
    // opened files first would report that instead.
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
        // Exit code 2 stands for a wrong call, 1 for a file or an output that failed.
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
    // Three zero bytes after the last frame are no audio and must not reach the output, so both
    // files give the same cut.
    WriteFileBytes(home.File("music/two.mp3"), Sample() + Zeros(3));
    // 0.144 s is two frames of 72 ms, so frames 0 and 1 go and the eight from frame 2 on stay. The
    // VBR header frame takes no part in the timing.
    const TRun run = RunCut(home, "--mode head --to 00:00:00.144 music/one.mp3 music/two.mp3");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");   // quiet when not on a terminal
    // The expected bytes are audio frames alone: a plain cut carries over neither the tag nor the
    // old VBR header frame.
    EXPECT_EQ(ReadFileBytes(home.File("Desktop/CutMp3/one.mp3")), NumberedFrames(2, 8));
    EXPECT_EQ(ReadFileBytes(home.File("Desktop/CutMp3/two.mp3")), NumberedFrames(2, 8));
}

TEST(CutTool, ModesAndTimesAsTheWindowTakesThem)
{
    // With frames starting at 0, 72, 144 ms and so on, head drops frames 0 and 1 and tail drops 8
    // and 9. Mode both keeps a frame that starts exactly at --to: from 0.072 to 0.144 gives frames
    // 1 and 2, up to 0.216 frame 3 as well.
    struct {
        const char* arguments;
        std::string kept;
    } const cases[] = {
        {"--mode head --to 00:00:00.144", NumberedFrames(2, 8)},
        {"--mode tail --to 00:00:00.144", NumberedFrames(0, 8)},
        {"--mode both --from 00:00:00.072 --to 00:00:00.144", NumberedFrames(1, 2)},
        {"--mode both --from ' 0:00:00.072' --to '00:00:00.216'", NumberedFrames(1, 3)},   // blanks in front
        {"--mode both --from 0.072 --to 0.216", NumberedFrames(1, 3)},
        {"--mode tail --to .144", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        TTempDir home;
        WriteFileBytes(home.File("in.mp3"), Sample());
        // The shell removes the single quotes inside a case's arguments, which is how the leading
        // blank in ' 0:00:00.072' reaches the tool as part of the time.
        const TRun run = RunCut(home, std::string(c.arguments) + " --out out in.mp3");
        // A case that lists nothing to keep expects a refused call: '.144' is no time, although
        // 0.072 is one.
        if (c.kept.empty()) {
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.err.rfind("snipwell-cut: --to: '.144' is no time;", 0), 0u);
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
    // b.mp3 is not created, so the run fails between two good files. Without --keep-going the
    // first output stays and c.mp3 is not reached.
    const TRun run = RunCut(home, "--mode head --to 00:00:00.072 --out out a.mp3 b.mp3 c.mp3");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "snipwell-cut: b.mp3: cannot open: No such file or directory\n");   // the file named once
    EXPECT_EQ(ReadFileBytes(home.File("out/a.mp3")), NumberedFrames(1, 9));
    EXPECT_FALSE(FileExists(home.File("out/c.mp3")));
}

TEST(CutTool, InputInTheOutputFolderIsNeverTruncated)
{
    TTempDir home;
    WriteFileBytes(home.File("song.mp3"), Sample());
    // With the current folder as output, the cut's name leads back to the input itself. The
    // refusal counts as a failure of that file, exit code 1, whereas a clash with another input is
    // a wrong call with exit code 2.
    const TRun run = RunCut(home, "--mode head --to 00:00:00.072 --out . song.mp3");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "snipwell-cut: song.mp3: will not overwrite input song.mp3 (as ./song.mp3) with its own cut\n");
    // Comparing the whole content also catches an input that was emptied first and refused
    // afterwards.
    EXPECT_EQ(ReadFileBytes(home.File("song.mp3")), Sample());
}

TEST(CutTool, WrongTimesAndSettingsTouchNothing)
{
    // These calls are well formed as far as their options go, but a value or a combination is
    // wrong: a time with a stray letter, a cut at zero, an end before the start, --from where tail
    // has no use for it, and --to given twice.
    const char* calls[] = {
        "--mode head --to 5x a.mp3",
        "--mode head --to 0 a.mp3",
        "--mode both --from 2 --to 1 a.mp3",
        "--mode tail --from 1 --to 2 a.mp3",
        "--mode head --to 1 --to 2 a.mp3",
        "--mode head --to 1 missing.mp3 --fast",   // the last argument is read before the first file
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        // A fresh folder for each call, so that a Desktop made by one call cannot be blamed on the
        // next.
        TTempDir home;
        WriteFileBytes(home.File("a.mp3"), Sample());
        const TRun run = RunCut(home, call);
        // For the call with missing.mp3, code 2 rather than 1 proves that the unknown option was
        // found before the file was looked for.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("Usage: "), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(home.File("Desktop")));   // no output folder made
    }
}

TEST(CutTool, KeepGoingReportsEachFileAndCounts)
{
    TTempDir home;
    // Dropping one byte leaves frame 9 with 71 of its 72 bytes, while the nine frames before it
    // stay whole.
    WriteFileBytes(home.File("short.mp3"), Sample().substr(0, Sample().size() - 1));   // last frame cut short
    WriteFileBytes(home.File("good.mp3"), Sample());
    const TRun run = RunCut(home, "--mode head --to 0.072 --keep-going --out out missing.mp3 short.mp3 good.mp3");
    EXPECT_EQ(run.exitCode, 1);
    // Frame 9 starts at 20 (tag) + 72 (VBR header) + 9 * 72 (frames 0 to 8) = 740. The messages
    // come in the order of the arguments, and the counts come last.
    EXPECT_EQ(run.err, "snipwell-cut: missing.mp3: cannot open: No such file or directory\n"
                             "snipwell-cut: short.mp3: ends inside a frame at byte 740 (72 bytes long, 71 there); "
                             "the frames before it were written\n"
                             "snipwell-cut: 1 cut, 2 failed\n");
    // The cut file counts as failed although it has an output. Frame 0 falls to the cut and frame
    // 9 is incomplete, which leaves frames 1 to 8.
    EXPECT_EQ(ReadFileBytes(home.File("out/short.mp3")), NumberedFrames(1, 8));   // the frames before the error
    EXPECT_EQ(ReadFileBytes(home.File("out/good.mp3")), NumberedFrames(1, 9));

    // The count is printed with --keep-going even when nothing failed, and then the exit code is
    // 0.
    const TRun clean = RunCut(home, "--mode head --to 0.072 --keep-going --out out2 good.mp3");
    EXPECT_EQ(clean.exitCode, 0);
    EXPECT_EQ(clean.err, "snipwell-cut: 1 cut, 0 failed\n");
}

TEST(CutTool, OnlyRegularFilesAreCut)
{
    TTempDir home;
    std::filesystem::create_directories(home.File("folder.mp3"));
    // Opening a pipe for reading waits until somebody writes to it, so a tool that opened it
    // before looking at its type would hang this test.
    ASSERT_EQ(::mkfifo(home.File("pipe.mp3").c_str(), 0600), 0);
    // The link has the name of an mp3 but leads to a folder: what counts is the kind of file it
    // leads to.
    std::filesystem::create_symlink(home.File("folder.mp3"), home.File("link.mp3"));
    WriteFileBytes(home.File("good.mp3"), Sample());
    // /dev/zero has no end, so reading it in search of a frame would not finish by itself. The
    // good file comes last to show that the four refusals do not stop the run.
    const TRun run = RunCut(home, "--mode head --to 0.072 --keep-going --out out folder.mp3 pipe.mp3 /dev/zero "
                                  "link.mp3 good.mp3");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "snipwell-cut: folder.mp3: not a regular file\n"
                       "snipwell-cut: pipe.mp3: not a regular file\n"
                       "snipwell-cut: /dev/zero: not a regular file\n"
                       "snipwell-cut: link.mp3: not a regular file\n"
                       "snipwell-cut: 1 cut, 4 failed\n");
    // The output would take the last part of the input's name, hence "zero" for /dev/zero.
    for (const char* name : {"folder.mp3", "pipe.mp3", "zero", "link.mp3"})
        EXPECT_FALSE(std::filesystem::exists(home.File(std::string("out/") + name))) << name;
    EXPECT_EQ(ReadFileBytes(home.File("out/good.mp3")), NumberedFrames(1, 9));
}

// A run whose every input fails before anything is cut makes no output folder.
TEST(CutTool, NoOutputFolderWhenNoFileCanBeRead)
{
    TTempDir home;
    std::filesystem::create_directories(home.File("folder.mp3"));
    // The output folder is nested, so the check on "out" also catches a run that made just the
    // parent.
    const TRun run = RunCut(home, "--mode head --to 1 --keep-going --out out/nested missing.mp3 folder.mp3");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(home.File("out")));
    // The same for the default folder, without --keep-going. The check names Desktop/CutMp3 and so
    // says nothing about Desktop itself.
    const TRun desktop = RunCut(home, "--mode head --to 1 missing.mp3");
    EXPECT_EQ(desktop.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(home.File("Desktop/CutMp3")));
}

// No audio, no output: a file without an audio frame, or a span that keeps none of a file's,
// fails and leaves what stood under the output's name, with or without the extras.
TEST(CutTool, InputsWithoutAudioInTheSpanFailAndWriteNothing)
{
    for (const char* extras : {"", "--fix-header --keep-tags "}) {
        SCOPED_TRACE(extras);
        TTempDir home;
        // Three ways to have nothing to write: bytes without a frame, a tag with nothing behind
        // it, and a sample of 0.72 s whose cut at 5 s lies past its end.
        WriteFileBytes(home.File("noise.mp3"), Zeros(400));
        WriteFileBytes(home.File("tagonly.mp3"), Id3Tag(100));
        WriteFileBytes(home.File("song.mp3"), Sample());
        std::filesystem::create_directories(home.File("out"));
        // Stands where the output of noise.mp3 would go, to show that a failing file does not
        // replace it.
        WriteFileBytes(home.File("out/noise.mp3"), "earlier output");
        const TRun run = RunCut(home, std::string("--mode head --to 5 --keep-going ") + extras
                                          + "--out out noise.mp3 tagonly.mp3 song.mp3");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "snipwell-cut: noise.mp3: no MPEG audio frame found; nothing written\n"
                           "snipwell-cut: tagonly.mp3: no MPEG audio frame found; nothing written\n"
                           "snipwell-cut: song.mp3: no audio frame starts inside the kept span; nothing written\n"
                           "snipwell-cut: 0 cut, 3 failed\n");
        EXPECT_EQ(ReadFileBytes(home.File("out/noise.mp3")), "earlier output");
        // The one entry is the earlier output: neither a new file nor a half-written one may stay
        // in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.File("out")), {}), 1);
    }
}

TEST(CutTool, RefusesOutputsThatClashWithOtherInputs)
{
    // Each error is the whole message after the program's name. The sample's 0.72 s split every
    // 0.3 s gives pieces from 0, 0.3 and 0.6 s, so the two inputs already collide at song-01.mp3.
    struct {
        const char* name;
        const char* cut;
        const char* files;
        const char* error;
    } const cases[] = {
        {"SameName", "--mode head --to 0.072", "a/song.mp3 b/song.mp3",
         "will not write the cuts of a/song.mp3 and b/song.mp3 both to out/song.mp3"},
        {"OverALaterInput", "--mode head --to 0.072", "a/song.mp3 out/song.mp3",
         "will not overwrite input out/song.mp3 with the cut of a/song.mp3"},
        {"OverAHardLinkedInput", "--mode head --to 0.072", "a/song2.mp3 b/other.mp3",
         "will not overwrite input b/other.mp3 (as out/song2.mp3) with the cut of a/song2.mp3"},
        // A split's pieces by their names: the second of three, the first of each.
        {"PieceOverALaterInput", "--split 3", "a/song.mp3 out/song-02.mp3",
         "will not overwrite input out/song-02.mp3 with the cut of a/song.mp3"},
        {"PiecesOfTheSameName", "--split-every 0.3", "a/song.mp3 b/song.mp3",
         "will not write the cuts of a/song.mp3 and b/song.mp3 both to out/song-01.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir home;
        for (const char* folder : {"a", "b", "out"})
            std::filesystem::create_directories(home.File(folder));
        // The name added after the audio makes the contents differ from file to file, so an output
        // that landed on the wrong one would show in the comparison at the end.
        for (const char* name : {"a/song.mp3", "a/song2.mp3", "b/song.mp3", "out/song.mp3", "out/song2.mp3", "out/song-02.mp3"})
            WriteFileBytes(home.File(name), Sample() + name);
        // One file under two names: out/song2.mp3 would be the cut of a/song2.mp3 and is at the
        // same time the input b/other.mp3. Comparing path texts would miss it.
        std::filesystem::create_hard_link(home.File("out/song2.mp3"), home.File("b/other.mp3"));
        const TRun run = RunCut(home, std::string(c.cut) + " --out out " + c.files);
        // The clash is found before the first cut, so even an input earlier on the command line
        // gets no output.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, std::string("snipwell-cut: ") + c.error + "\n");
        for (const char* name : {"out/song.mp3", "out/song2.mp3", "out/song-02.mp3"})   // nothing touched
            EXPECT_EQ(ReadFileBytes(home.File(name)), Sample() + name);
    }
}

TEST(CutTool, NamesAreEscapedInMessages)
{
    TTempDir home;
    // The inner printf turns \033 into a real escape byte in the file's name. Printed as it is,
    // that byte would make a terminal act on the [2J after it.
    const TRun run = RunCut(home, "--mode head --to 1 --out out \"$(printf 'evil\\033[2J.mp3')\"");
    EXPECT_EQ(run.exitCode, 1);
    // The name appears in shell quoting, with the escape byte spelled out as $'\033', so it can be
    // read and also pasted back into a shell.
    EXPECT_EQ(run.err, "snipwell-cut: 'evil'$'\\033''[2J.mp3': cannot open: No such file or directory\n");
}

TEST(CutTool, FixHeaderAndKeepTags)
{
    TTempDir home;
    const std::string input = ReadFileBytes(TestDataFile("mpeg2-l3-vbr-mono-tags.mp3"));
    WriteFileBytes(home.File("in.mp3"), input);
    // The plain cut supplies the bare audio frames with which the tagged output is compared.
    const TRun plain = RunCut(home, "--mode head --to 0.5 --out plain in.mp3");
    const TRun fixed = RunCut(home, "--mode head --to 0.5 --fix-header --keep-tags --out fixed in.mp3");
    ASSERT_EQ(plain.exitCode, 0);
    ASSERT_EQ(fixed.exitCode, 0) << fixed.err;
    const std::string frames = ReadFileBytes(home.File("plain/in.mp3"));
    const std::string output = ReadFileBytes(home.File("fixed/in.mp3"));
    // 150 bytes of ID3v2 tag in front and 128 of ID3v1 at the end. The size must exceed the sum,
    // because the new header frame lies between the tag and the audio. The assertion also keeps
    // the subtraction below from running under zero.
    ASSERT_GT(output.size(), frames.size() + 150 + 128);
    EXPECT_EQ(output.substr(0, 150), TaggedSampleTag(input, "1130"));   // the ID3v2 tag: TLEN less the LAME padding
    // 13 is the 4-byte frame header plus 9 bytes of side information.
    EXPECT_EQ(output.substr(150 + 13, 4), "Xing");              // MPEG-2 mono: the word at 13
    // Counted from the end, since the length of the header frame is not fixed here: first the last
    // 128 bytes, taken over from the input, then the same frames as in the plain cut.
    EXPECT_EQ(output.substr(output.size() - 128 - frames.size()), frames + input.substr(input.size() - 128));
}

// Two outputs of one run that the folder takes for one file, as a case-folding folder takes
// Song.mp3 and song.mp3 (here made so by a hard link after the first commit): the later one
// fails, the earlier one stays, no file is left behind. Names that stood for one file before
// the run are no clash: each name gets its own new file.
TEST(CutToolRun, OutputsThatTheFolderTakesForOneFile)
{
    TTempDir dir;
    // Returns the stream still open, because Commit needs it. Creating the stream and filling it
    // does not yet settle what stands under the name.
    const auto write = [](const std::string& path, const std::string& bytes) {
        auto stream = std::make_unique<TFileStream>(path, fmCreate);
        stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return stream;
    };
    WriteFileBytes(dir.File("a.mp3"), "from an earlier run");
    // Written in place, both names would end up with the text of the last one, "cut of x/b.mp3".
    // The separate contents expected below show that the commits put new files under the names.
    std::filesystem::create_hard_link(dir.File("a.mp3"), dir.File("b.mp3"));

    TRunFolder outputs(dir.Path());
    outputs.Opened();
    for (const char* name : {"Song.mp3", "a.mp3", "b.mp3"}) {
        auto output = write(dir.File(name), std::string("cut of x/") + name);
        outputs.Commit(*output, std::string("x/") + name);
    }
    // After this, song.mp3 leads to the file just committed as Song.mp3. The test itself needs a
    // folder that keeps the two names apart, otherwise the link cannot be made.
    std::filesystem::create_hard_link(dir.File("Song.mp3"), dir.File("song.mp3"));
    auto later = write(dir.File("song.mp3"), "cut of y/song.mp3");
    EXPECT_EQ(ErrorOf([&] { outputs.Commit(*later, "y/song.mp3"); }),
              "the output folder takes " + dir.File("song.mp3") + " for " + dir.File("Song.mp3")
                  + ", the cut of x/Song.mp3 in this run; will not replace it");
    // The refused stream is let go before the folder is counted, so that whatever it held on disk
    // has to be gone by then.
    later.reset();

    EXPECT_EQ(ReadFileBytes(dir.File("Song.mp3")), "cut of x/Song.mp3");
    EXPECT_EQ(ReadFileBytes(dir.File("song.mp3")), "cut of x/Song.mp3");
    EXPECT_EQ(ReadFileBytes(dir.File("a.mp3")), "cut of x/a.mp3");
    EXPECT_EQ(ReadFileBytes(dir.File("b.mp3")), "cut of x/b.mp3");
    // Song.mp3, its link song.mp3, a.mp3 and b.mp3 make four; a fifth entry would be a leftover of
    // the refused output.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 4);
}

TEST(CutTool, ExactCutsLayerThreeAndRefusesOtherLayersPerFile)
{
    TTempDir home;
    WriteFileBytes(home.File("song.mp3"), ReadFileBytes(TestDataFile("exact-vbr.mp3")));
    WriteFileBytes(home.File("layer2.mp3"), ReadFileBytes(TestDataFile("mpeg1-l2.mp3")));
    WriteFileBytes(home.File("short.mp3"), ReadFileBytes(TestDataFile("exact-cbr.mp3")));
    // The Layer II file comes first to show that its refusal leaves the others to be cut.
    // --fix-header after the file names is still taken as an option.
    const TRun run = RunCut(home, "--mode both --from 0.5 --to 1.5 --exact --keep-going --out out layer2.mp3 song.mp3"
                                  " short.mp3 --fix-header");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "snipwell-cut: layer2.mp3: Layer II has no bit reservoir and no gapless tag: a sample-exact "
                       "cut takes Layer III only\n"
                       "snipwell-cut: 2 cut, 1 failed\n");
    EXPECT_FALSE(FileExists(home.File("out/layer2.mp3")));
    const std::string output = ReadFileBytes(home.File("out/song.mp3"));
    // 36 is the 4-byte frame header plus 32 bytes of side information, the size for MPEG-1 with
    // two channels.
    EXPECT_EQ(output.substr(36, 4), "Xing");
    // 120 bytes on from "Xing": the word, flags, frame count, byte count and quality take 4 bytes
    // each, the seek table 100.
    EXPECT_EQ(output.substr(156, 4), "LAME");
    // No sample in the span: the file fails, and the output from before stays.
    const TRun empty = RunCut(home, "--mode head --to 9 --exact --out out song.mp3");
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err, "snipwell-cut: song.mp3: no audio sample inside the kept span; nothing written\n");
    // Compared with the bytes read after the first run, as this run aims at the same output name.
    EXPECT_EQ(ReadFileBytes(home.File("out/song.mp3")), output);
    // A span inside one frame is cut, with a note of what ffmpeg plays of it.
    const TRun inside = RunCut(home, "--mode both --from 1.001 --to 1.002 --exact --out inside song.mp3");
    EXPECT_EQ(inside.exitCode, 0);
    // The counts of samples depend on where the span falls in its frame, so the pattern leaves
    // them open while the rest of the line must match as a whole.
    EXPECT_THAT(inside.err, MatchesRegex("snipwell-cut: song\\.mp3: note: the span lies inside one frame: ffmpeg and "
                                         "ffplay play [0-9]+ samples of that frame before it too, GStreamer [0-9]+ "
                                         "after it; mpg123 and mpv play it exactly\n"));
    EXPECT_TRUE(FileExists(home.File("inside/song.mp3")));
}

// A split's pieces joined are the input: with --exact as mpg123, ffmpeg and mpv play them, bit for bit,
// without it frame for frame. The input: 23 s of the music fixture encoded again at 48 kHz, where
// frames last 24 ms, so that split points fall on frame starts too (7.2 s, 15 s).
TEST(CutTool, SplitPiecesJoinBackIntoTheInput)
{
    if (!HaveProgram("ffmpeg") || !HaveProgram("mpg123") || !HaveProgram("mpv"))
        GTEST_SKIP() << "ffmpeg, mpg123 or mpv is not installed (scripts/setup.sh test installs them)";
    TTempDir home;
    // The fixture is played eight times over (once and seven repeats) and cut at 23.2 s. A frame
    // at 48 kHz holds 1152 samples, 24 ms: 7.2 s is then the start of frame 300, while 5 s falls
    // inside frame 208.
    const std::string make = "ffmpeg -v error -nostdin -y -stream_loop 7 -i '" + TestDataFile("exact-cbr.mp3")
                           + "' -t 23.2 -ar 48000 -b:a 64k '" + home.File("song.mp3") + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // An end beyond the input keeps the audio to its last frame. This gives the reference for the
    // joined pieces without --exact, free of tags and header frame.
    ASSERT_EQ(RunCut(home, "--mode both --from 0 --to 1:00 --out whole song.mp3").exitCode, 0);
    const std::string frames = ReadFileBytes(home.File("whole/song.mp3"));   // every audio frame
    std::map<std::string, std::vector<int16_t>> played;
    for (const char* player : {"mpg123", "ffmpeg", "mpv"})
        played[player] = PlayedBy(player, home.File("song.mp3"), home);
    // 23 s of 16-bit samples in two channels at 48 kHz, 2208000 in number. Without this floor, a
    // player that gave nothing for the input and for the pieces would pass the comparison.
    ASSERT_GT(played["mpg123"].size(), 23u * 48000 * 2);

    // Five-second steps through a little over 23 s make four full pieces and a shorter fifth; four
    // split points also make five pieces.
    struct {
        const char* name;
        const char* split;
        std::vector<std::string> pieces;
    } const cases[] = {
        {"Every5s", "--split-every 5", {"song-01.mp3", "song-02.mp3", "song-03.mp3", "song-04.mp3", "song-05.mp3"}},
        {"At", "--split-at 0.5,7.2,9,20", {"song-01.mp3", "song-02.mp3", "song-03.mp3", "song-04.mp3", "song-05.mp3"}},
        {"Count", "--split 3", {"song-01.mp3", "song-02.mp3", "song-03.mp3"}},
    };
    for (const auto& c : cases) {
        for (const bool exact : {false, true}) {
            const std::string out = std::string(c.name) + (exact ? "Exact" : "Frames");
            SCOPED_TRACE(out);
            const TRun run = RunCut(home, std::string(c.split) + (exact ? " --exact" : "") + " --out " + out + " song.mp3");
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.err, "");
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(home.File(out)))
                names.push_back(entry.path().filename().string());
            // A directory is listed in no particular order. The numbers have two digits, so
            // sorting by name gives the order of playing, which the joining below relies on.
            std::sort(names.begin(), names.end());
            ASSERT_EQ(names, c.pieces);
            if (!exact) {
                std::string joined;
                for (const std::string& name : names)
                    joined += ReadFileBytes(home.File(out + "/" + name));
                // EXPECT_TRUE on the comparison keeps a failure from printing both files in full.
                EXPECT_TRUE(joined == frames) << "no frame lost or doubled";
                continue;
            }
            for (const char* player : {"mpg123", "ffmpeg", "mpv"}) {
                SCOPED_TRACE(player);
                std::vector<int16_t> joined;
                for (const std::string& name : names) {
                    // The pieces are decoded one by one, so a decoder starts afresh at each of
                    // them. A few samples too many or too few at a start or an end would shift
                    // what follows.
                    const std::vector<int16_t> piece = PlayedBy(player, home.File(out + "/" + name), home);
                    joined.insert(joined.end(), piece.begin(), piece.end());
                }
                // The length comes first: it tells lost or doubled samples from samples with wrong
                // values.
                ASSERT_EQ(joined.size(), played[player].size()) << "samples lost or doubled";
                EXPECT_TRUE(joined == played[player]) << "not bit for bit";
            }
        }
    }

    // A piece that would hold no audio fails the file before any piece is written.
    const TRun beyond = RunCut(home, "--split-at 5,30 --exact --out beyond song.mp3");
    // Split at 5 and 30 s, the third piece would start about 7 s after the input's end. The first
    // two could be written, yet the folder must not even exist.
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_THAT(beyond.err, MatchesRegex("snipwell-cut: song\\.mp3: piece 3 of 3, from 30\\.000 s on, would hold no "
                                         "audio \\(the input lasts 23\\.[0-9]{3} s\\); nothing written\n"));
    EXPECT_FALSE(std::filesystem::exists(home.File("beyond")));
}

// A split with --keep-tags: each piece's tag numbers it among the pieces and holds the chapters
// of its own span, as ffprobe reads them (tags-chap.mp3: one 0-5 s, two 5-12 s, three 12-25 s).
TEST(CutTool, SplitPiecesTagsNumberThemAndHoldTheirChapters)
{
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed (scripts/setup.sh test installs ffmpeg)";
    TTempDir home;
    WriteFileBytes(home.File("talk.mp3"), ReadFileBytes(TestDataFile("tags-chap.mp3")));
    const TRun run = RunCut(home, "--split-at 8,16 --exact --keep-tags --out pieces talk.mp3");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Times are in milliseconds from the piece's own start. The split at 8 s cuts chapter two (5
    // to 12 s) into 5000-8000 of the first piece and 0-4000 of the second; the split at 16 s
    // leaves 9 s of chapter three for the last.
    const struct {
        const char* name;
        const char* track;
        const char* chapters;
    } pieces[] = {
        {"talk-01.mp3", "1/3", "0,5000,one\n5000,8000,two\n"},
        {"talk-02.mp3", "2/3", "0,4000,two\n4000,8000,three\n"},
        {"talk-03.mp3", "3/3", "0,9000,three\n"},
    };
    for (const auto& piece : pieces) {
        SCOPED_TRACE(piece.name);
        const std::string path = home.File(std::string("pieces/") + piece.name);
        // Two calls joined by &&, so a failure of either shows in the exit status. The option p=0
        // drops the section names and leaves bare values to compare.
        const std::string command = "ffprobe -v error -show_entries format_tags=track -of csv=p=0 '" + path + "' >'"
                                  + home.File("track.txt") + "' && ffprobe -v error -show_chapters -show_entries "
                                  "chapter=start,end:chapter_tags=title -of csv=p=0 '" + path + "' >'"
                                  + home.File("chapters.txt") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(ReadFileBytes(home.File("track.txt")), std::string(piece.track) + "\n");
        EXPECT_EQ(ReadFileBytes(home.File("chapters.txt")), piece.chapters);
    }
}

TEST(CutTool, ExactReportsAnInputThatEndsInsideAFrame)
{
    // exact-cbr.mp3: frames 0 (LAME's "Info") and 1 are 417 bytes, frame 97 starts at 40541 and is 418 long.
    TTempDir home;
    const std::string input = ReadFileBytes(TestDataFile("exact-cbr.mp3"));
    // Ends exactly where frame 97 begins, so frames 0 to 96 are complete and the file is no error.
    // It is the one cut in the count.
    WriteFileBytes(home.File("whole.mp3"), input.substr(0, 40541));
    // The same frames followed by 200 of the 418 bytes of frame 97.
    WriteFileBytes(home.File("short.mp3"), input.substr(0, 40541 + 200));
    // The "Info" frame, which is no audio, and 100 bytes of the first audio frame. No whole audio
    // frame precedes the break, which is why this message ends in "nothing written".
    WriteFileBytes(home.File("first.mp3"), input.substr(0, 417 + 100));
    const TRun run = RunCut(home, "--mode head --to 0.5 --exact --keep-going --out out whole.mp3 short.mp3 first.mp3");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "snipwell-cut: short.mp3: ends inside a frame at byte 40541 (418 bytes long, 200 there); "
                       "the frames before it were written\n"
                       "snipwell-cut: first.mp3: ends inside a frame at byte 417 (417 bytes long, 100 there); "
                       "nothing written\n"
                       "snipwell-cut: 1 cut, 2 failed\n");
    const std::string whole = ReadFileBytes(home.File("out/whole.mp3"));
    // Keeps the comparison below from holding between two missing or empty outputs.
    ASSERT_FALSE(whole.empty());
    // The broken frame leaves no trace: the output equals that of the file which ends just before
    // it.
    EXPECT_EQ(ReadFileBytes(home.File("out/short.mp3")), whole);
    EXPECT_FALSE(FileExists(home.File("out/first.mp3")));
}

namespace {

// tests/data/clip (made by clip_episodes.sh): episodes whose 1.5 s jingle ends at the sample
// truth.txt gives (at 44.1 kHz), and two without it.
std::string ClipData(const std::string& name)
{
    return TestDataFile("clip/" + name);
}

// Maps a file name to the sample at which its jingle ends, at 44.1 kHz whatever the episode's own
// rate. Reading stops at the first pair that does not parse.
std::map<std::string, int64_t> JingleEnds()
{
    std::map<std::string, int64_t> ends;
    std::istringstream lines(ReadFileBytes(ClipData("truth.txt")));
    std::string name;
    int64_t end = 0;
    while (lines >> name >> end)
        ends[name + ".mp3"] = end;
    return ends;
}

struct TPlayed {
    int32_t Rate = 0;
    int64_t Samples = 0;
};
// The length as played, read from the file itself, in the same count as the sample positions the
// tool prints.
TPlayed PlayedOf(const std::string& path)
{
    TFileStream input(path, fmOpenRead | fmShareDenyNone);
    TPlayedAudio audio(input);
    return {audio.SampleRate(), audio.Samples()};
}

} // namespace

// Each episode is cut where the jingle ends (--after-clip) or starts (--before-clip), the clip
// being another encode of it at another rate, 6 dB louder or softer; with --exact within 5 ms,
// and the output plays from (up to) there; without, at the edge of the frame that holds it.
TEST(CutTool, CutsWhereTheClipEndsOrStarts)
{
    const std::map<std::string, int64_t> ends = JingleEnds();
    const int64_t jingle = 66150;   // 1.5 s at 44.1 kHz
    // Groups used below: 1 the file, 2 whether the output's start or end is told, 3 the sample
    // where the cut landed, 7 the sample where the clip was found, 8 the score. Adding a group in
    // front of these shifts their numbers.
    const std::regex line(R"(([^:]+): (start|end) at \S+ \(sample (\d+)\): the (first|last) occurrence of the clip to cut )"
                          R"((after|before) (ends|starts) at \S+ \(sample (\d+)\), score ([0-9.]+).*)");
    for (const char* clip : {"clip-22k.mp3", "clip-48k.mp3"}) {
        for (const bool head : {true, false}) {
            for (const bool exact : {true, false}) {
                SCOPED_TRACE(std::string(clip) + (head ? " head" : " tail") + (exact ? " exact" : " frames"));
                TTempDir home;
                std::string files;
                for (const auto& [name, end] : ends) {
                    std::filesystem::copy_file(ClipData(name), home.File(name));
                    files += " " + name;
                }
                const TRun run = RunCut(home, std::string(head ? "--mode head --after-clip '" : "--mode tail --before-clip '")
                                                  + ClipData(clip) + "'" + (exact ? " --exact" : "") + " --out out" + files);
                ASSERT_EQ(run.exitCode, 0) << run.err;
                std::istringstream out(run.out);
                // Counts the lines, so that an episode without its line fails at the end of the
                // loop instead of passing unseen.
                size_t told = 0;
                for (std::string text; std::getline(out, text); ++told) {
                    SCOPED_TRACE(text);
                    std::smatch m;
                    // The match refers into text, which therefore must stay unchanged until the
                    // groups have been read.
                    ASSERT_TRUE(std::regex_match(text, m, line));
                    const std::string name = m[1];
                    const TPlayed in = PlayedOf(home.File(name));
                    const int64_t landed = std::stoll(m[3]);
                    const int64_t found = std::stoll(m[7]);
                    EXPECT_EQ(m[2], head ? "start" : "end");
                    EXPECT_GE(std::stod(m[8]), 0.40);
                    // The truth at the episode's own rate (one is 32 kHz).
                    const int64_t truth = ((head ? ends.at(name) : ends.at(name) - jingle) * in.Rate + 22050) / 44100;
                    // 5 ms is 220 samples at 44.1 kHz and 160 at 32 kHz. The 22050 in the truth is
                    // half the divisor and rounds to the nearest sample: 100000 at 44.1 kHz
                    // becomes 72562 at 32 kHz. The product, here 3200000000, needs the 64 bits.
                    EXPECT_LE(std::abs(found - truth), in.Rate * 5 / 1000);
                    if (exact) {
                        EXPECT_EQ(landed, found);
                        // Head drops the samples before the landing point, tail keeps just those,
                        // so the output's length follows exactly from the printed position.
                        EXPECT_EQ(PlayedOf(home.File("out/" + name)).Samples, head ? in.Samples - landed : landed);
                    } else {
                        // A Layer III frame holds 1152 samples at the MPEG-1 rates, 32 kHz and up,
                        // and 576 at 24 kHz and below.
                        const int64_t frame = in.Rate > 24000 ? 1152 : 576;
                        // A head cut may start early and a tail cut may end late, not the reverse.
                        // With the clip's end found at 3000 and the cut at 2304, the difference of
                        // 696 lies within 0 to 1151.
                        EXPECT_GE(head ? found - landed : landed - found, 0);   // nothing wanted lost
                        EXPECT_LT(head ? found - landed : landed - found, frame);
                        EXPECT_TRUE(std::filesystem::exists(home.File("out/" + name)));
                    }
                }
                EXPECT_EQ(told, ends.size());
            }
        }
    }
}

// Without the jingle a file fails, names its best score and gets no output; the others are cut.
TEST(CutTool, FilesWithoutTheClipFailWithTheirScore)
{
    TTempDir home;
    for (const char* name : {"no-01.mp3", "no-02.mp3", "ep-01.mp3"})
        std::filesystem::copy_file(ClipData(name), home.File(name));
    // The episode with the jingle stands between the two without, so the run has to go on after a
    // failure and fail again after a success. --search takes minutes, as the message shows.
    const TRun run = RunCut(home, "--mode head --after-clip '" + ClipData("clip-48k.mp3")
                                      + "' --search 1 --exact --keep-going --out out no-01.mp3 ep-01.mp3 no-02.mp3");
    EXPECT_EQ(run.exitCode, 1);
    // The digits allowed for the score end at 0.39, just below the 0.40 that counts as a match.
    EXPECT_THAT(run.err, MatchesRegex("snipwell-cut: no-01.mp3: the clip to cut after is not in the first 1 minute: "
                                      "best score 0\\.[0-3][0-9], a match scores 0\\.40 or more; nothing written\n"
                                      "snipwell-cut: no-02.mp3: the clip to cut after is not in the first 1 minute: "
                                      "best score 0\\.[0-3][0-9], a match scores 0\\.40 or more; nothing written\n"
                                      "snipwell-cut: 1 cut, 2 failed\n"));
    EXPECT_TRUE(std::filesystem::exists(home.File("out/ep-01.mp3")));
    EXPECT_FALSE(std::filesystem::exists(home.File("out/no-01.mp3")));
    EXPECT_FALSE(std::filesystem::exists(home.File("out/no-02.mp3")));
}

// A clip that cannot serve is a wrong call: nothing is cut, no folder made.
TEST(CutTool, UnusableClipsTouchNothing)
{
    TTempDir home;
    std::filesystem::copy_file(ClipData("ep-01.mp3"), home.File("ep.mp3"));
    WriteFileBytes(home.File("notes.mp3"), "not audio at all");
    // 0.9 s of the jingle, cut from the clip with --exact.
    ASSERT_EQ(RunCut(home, "--mode both --from 0.2 --to 1.1 --exact --out short '" + ClipData("clip-48k.mp3") + "'").exitCode, 0);
    struct {
        const char* clip;
        const char* error;
    } const cases[] = {
        {"missing.mp3", "snipwell-cut: --after-clip: missing.mp3: No such file or directory\n"},
        {"notes.mp3", "snipwell-cut: --after-clip: notes.mp3 has no MPEG audio to match: no MPEG audio frame found\n"},
        {"short/clip-48k.mp3", "snipwell-cut: --after-clip: short/clip-48k.mp3 has less than a second of sound"},
        {".", "snipwell-cut: --after-clip: . is not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        // ep.mp3 is a good episode, so a refusal can come from the clip alone.
        const TRun run = RunCut(home, std::string("--mode head --after-clip ") + c.clip + " --out out ep.mp3");
        EXPECT_EQ(run.exitCode, 2);
        // Compared as a prefix, because the usage text follows the error.
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Usage: "), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(home.File("out")));
    }
}
