// snipwell-cut: the window's cut for scripts and batches.
//   snipwell-cut --mode head|tail|both [--from TIME] --to TIME [--out DIR] [OPTION]... FILE...
#include "CutExtras.h"
#include "CutTimeArg.h"
#include "Desktop.h"
#include "QuoteName.h"
#include "SysUtils.h"
#include "UnitMp3DataUtil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kVersion = "1.0.0.0";

constexpr const char* kUsage =
    "Usage: snipwell-cut --mode head|tail|both [--from TIME] --to TIME [--out DIR] [OPTION]... FILE...\n";

constexpr const char* kHelp =
    "Cuts MP3 files to a time window by copying whole MPEG audio frames, byte for byte.\n"
    "\n"
    "Options:\n"
    "  --mode head        drop the frames that start before --to, keep the rest\n"
    "  --mode tail        drop the last --to of playing time, keep the frames before it\n"
    "  --mode both        keep the frames that start from --from up to and including --to\n"
    "  --from TIME        start of the kept part; --mode both only, and above zero\n"
    "  --to TIME          end time, above zero; in --mode both not before --from\n"
    "  --out DIR          output folder (default: CutMp3 on the desktop, created when missing)\n"
    "  --keep-going       on an error in one file, report it and go on with the next; end with\n"
    "                     a line \"N cut, M failed\"\n"
    "  --fix-header       start each Layer III output with a fresh VBR header frame (\"Info\" or\n"
    "                     \"Xing\": frame count, byte count, seek table) and leave out the\n"
    "                     input's; players then show the output's true length\n"
    "  --keep-tags        keep the input's leading ID3v2 tag and trailing ID3v1 tag\n"
    "  --help             this text\n"
    "  --version          the version\n"
    "Each option may be given once. Without --fix-header and --keep-tags the outputs are those\n"
    "of the window: the audio frames only.\n"
    "\n"
    "Time:\n"
    "  [[H:]M:]S[.FRACTION]  hours, minutes, seconds in digits; the fraction is a decimal\n"
    "                     fraction of a second of up to three digits: 5.5 is 5500 ms, 1:30 is\n"
    "                     90 s, 1:00:00.25 is one hour and 250 ms\n"
    "  HH:MM:SS.mmm       the window's form; minutes and seconds above 59 count for more\n"
    "\n"
    "Each FILE must be a regular file; it is written to DIR under its own name, replacing a\n"
    "file of that name. Nothing is written when two FILEs would be cut to the same name or a\n"
    "cut would replace another FILE. A file that yields no audio frame gets a warning.\n"
    "\n"
    "Exit status:\n"
    "  0  every file was cut\n"
    "  1  a file could not be cut (the run stops there unless --keep-going)\n"
    "  2  a wrong call or output names that clash; nothing was touched\n"
    "\n"
    "Examples:\n"
    "  snipwell-cut --mode head --to 12.5 --out trimmed *.mp3\n"
    "  snipwell-cut --mode both --from 1:00 --to 2:30 --fix-header --keep-tags talk.mp3\n";

struct TOptions {
    std::optional<TCutMode> Mode;
    std::optional<int32_t> FromMs;
    std::optional<int32_t> ToMs;
    std::optional<std::string> OutDir;
    bool KeepGoing = false;
    TCutExtras Extras;
    std::vector<std::string> Files;
};

struct TUsageError {
    std::string Why;
};

int UsageError(const std::string& why)
{
    std::fprintf(stderr, "snipwell-cut: %s\n%s", why.c_str(), kUsage);
    return 2;
}

std::string Quoted(const std::string& text)
{
    return "'" + EscapeControls(text) + "'";
}

// Every option read and checked before any file is looked at. Throws TUsageError.
TOptions ParseArguments(int argc, char* argv[], bool& done)
{
    TOptions options;
    std::map<std::string, bool> seen;
    bool filesOnly = false;
    done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (filesOnly || arg.empty() || arg[0] != '-' || arg == "-") {
            options.Files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            filesOnly = true;
            continue;
        }
        std::optional<std::string> attached;   // --to=5
        if (const size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            attached = arg.substr(equals + 1);
            arg.erase(equals);
        }
        const auto value = [&]() -> std::string {
            if (attached)
                return *attached;
            if (i + 1 >= argc)
                throw TUsageError{arg + " needs a value"};
            return argv[++i];
        };
        const auto once = [&](const std::string& name) {
            if (seen[name])
                throw TUsageError{name + " given more than once"};
            seen[name] = true;
        };
        const auto time = [&]() {
            const std::string text = value();
            const std::optional<int32_t> ms = ParseCutTimeArg(text);
            if (!ms)
                throw TUsageError{arg + ": " + Quoted(text) + " is no time; write [[H:]M:]S[.fff] or HH:MM:SS.mmm"};
            return *ms;
        };
        const auto flag = [&](bool& into) {
            if (attached)
                throw TUsageError{arg + " takes no value"};
            once(arg);
            into = true;
        };

        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            done = true;
            return options;
        }
        if (arg == "--version") {
            std::printf("snipwell-cut %s\n", kVersion);
            done = true;
            return options;
        }
        if (arg == "--mode") {
            once(arg);
            const std::string mode = value();
            if (mode == "head")
                options.Mode = cmCutHead;
            else if (mode == "tail")
                options.Mode = cmCutTail;
            else if (mode == "both")
                options.Mode = cmCutBoth;
            else
                throw TUsageError{"--mode: unknown mode " + Quoted(mode) + "; use head, tail or both"};
        } else if (arg == "--from") {
            once(arg);
            options.FromMs = time();
        } else if (arg == "--to") {
            once(arg);
            options.ToMs = time();
        } else if (arg == "--out") {
            once(arg);
            options.OutDir = value();
            if (options.OutDir->empty())
                throw TUsageError{"--out needs a folder"};
        } else if (arg == "--keep-going") {
            flag(options.KeepGoing);
        } else if (arg == "--fix-header") {
            flag(options.Extras.FixHeader);
        } else if (arg == "--keep-tags") {
            flag(options.Extras.KeepTags);
        } else {
            throw TUsageError{"unknown option " + Quoted(argv[i])};
        }
    }

    if (!options.Mode)
        throw TUsageError{"--mode is required"};
    if (!options.ToMs)
        throw TUsageError{"--to is required"};
    // The window's settings rules, in its order: end, start, their order.
    if (*options.Mode != cmCutBoth && options.FromMs)
        throw TUsageError{"--from: only --mode both takes a start time"};
    if (*options.Mode == cmCutBoth && !options.FromMs)
        throw TUsageError{"--mode both needs --from"};
    if (*options.ToMs == 0)
        throw TUsageError{"--to: fill in an end time above zero"};
    if (*options.Mode == cmCutBoth && *options.FromMs == 0)
        throw TUsageError{"--from: fill in a start time above zero"};
    if (*options.Mode == cmCutBoth && *options.ToMs < *options.FromMs)
        throw TUsageError{"--to: the end time must not be before the start time"};
    if (options.Files.empty())
        throw TUsageError{"no input files"};
    return options;
}

std::string OutputPathOf(const std::string& outDir, const std::string& inputPath)
{
    return outDir + PathDelim + ExtractFileName(inputPath);
}

// Before anything is touched: no two inputs cut to one name, no cut over another input (by
// device and inode; a link at the output name is replaced, not written through, so its target
// is no clash). The input that is its own output fails on its own when its output is created.
std::optional<std::string> FindClash(const std::string& outDir, const std::vector<std::string>& files)
{
    std::map<std::string, size_t> byName;
    std::map<std::pair<dev_t, ino_t>, std::vector<size_t>> byIdentity;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = ExtractFileName(files[i]);
        if (!name.empty()) {
            const auto [at, fresh] = byName.emplace(name, i);
            if (!fresh)
                return "will not write the cuts of " + QuoteName(files[at->second]) + " and " + QuoteName(files[i])
                     + " both to " + QuoteName(OutputPathOf(outDir, files[i]));
        }
        struct stat st {};
        if (::stat(files[i].c_str(), &st) == 0)
            byIdentity[{st.st_dev, st.st_ino}].push_back(i);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string outputPath = OutputPathOf(outDir, files[i]);
        struct stat st {};
        if (ExtractFileName(files[i]).empty() || ::lstat(outputPath.c_str(), &st) != 0)
            continue;
        const auto found = byIdentity.find({st.st_dev, st.st_ino});
        if (found == byIdentity.end())
            continue;
        for (const size_t j : found->second)
            if (j != i)
                return "will not overwrite input " + QuoteName(files[j]) + " (as " + QuoteName(outputPath)
                     + ") with the cut of " + QuoteName(files[i]);
    }
    return std::nullopt;
}

bool IsRegularFile(const struct stat& st) { return S_ISREG(st.st_mode); }

// One file: opened by the path as given, cut, and a warning when no audio frame was written.
void CutOneFile(const TOptions& options, const std::string& inputPath, const std::string& outDir)
{
    struct stat st {};
    if (::stat(inputPath.c_str(), &st) == 0 && !IsRegularFile(st))
        throw Exception("not a regular file");   // checked first: a FIFO or device is never opened
    TFileStream input(inputPath, fmOpenRead | fmShareExclusive);
    if (::fstat(input.Handle(), &st) != 0 || !IsRegularFile(st))
        throw Exception("not a regular file");   // replaced in between

    const TCutMode mode = *options.Mode;
    const int32_t startMs = mode == cmCutBoth ? *options.FromMs : 0;
    const std::string outputPath = OutputPathOf(outDir, inputPath);
    bool wroteAudio = true;
    if (options.Extras.FixHeader || options.Extras.KeepTags) {
        wroteAudio = CutMp3StreamWithExtras(mode, startMs, *options.ToMs, input, outputPath, options.Extras) > 0;
    } else {
        CutMp3Stream(mode, startMs, *options.ToMs, input, outputPath);
        struct stat out {};
        wroteAudio = !(::stat(outputPath.c_str(), &out) == 0 && out.st_size == 0);
    }
    if (!wroteAudio)
        std::fprintf(stderr, "snipwell-cut: %s: warning: %s\n", QuoteName(inputPath).c_str(),
                     HasMp3AudioFrame(input) ? "no audio frame inside the kept span, no audio written"
                                             : "no MPEG audio frame found, no audio written");
}

} // namespace

int main(int argc, char* argv[])
{
    TOptions options;
    try {
        bool done = false;
        options = ParseArguments(argc, argv, done);
        if (done)
            return 0;
    } catch (const TUsageError& error) {
        return UsageError(error.Why);
    }

    const bool progress = ::isatty(STDERR_FILENO) == 1;
    const auto clearProgress = [&]() {
        if (progress)
            std::fputs("\r\033[K", stderr);
    };
    size_t cut = 0;
    size_t failed = 0;
    try {
        std::string outDir = options.OutDir.value_or("");
        if (outDir.empty()) {
            const std::string desktop = GetDesktopFolder();
            if (desktop.empty())
                throw Exception("No desktop folder found; name an output folder with --out");
            outDir = desktop + PathDelim + "CutMp3";
        }
        if (const std::optional<std::string> clash = FindClash(outDir, options.Files)) {
            std::fprintf(stderr, "snipwell-cut: %s\n", clash->c_str());
            return 2;
        }
        if (!DirectoryExists(outDir))
            ForceDirectories(outDir);   // a failure shows when the first output is created

        const size_t count = options.Files.size();
        for (size_t i = 0; i < count; ++i) {
            const std::string& inputPath = options.Files[i];
            if (progress)
                std::fprintf(stderr, "\r[%zu/%zu] %s\033[K", i + 1, count, QuoteName(inputPath).c_str());
            try {
                CutOneFile(options, inputPath, outDir);
                ++cut;
            } catch (const std::exception& error) {
                clearProgress();
                std::fprintf(stderr, "snipwell-cut: %s: %s\n", QuoteName(inputPath).c_str(),
                             EscapeControls(error.what()).c_str());
                ++failed;
                if (!options.KeepGoing)
                    return 1;
            }
        }
        clearProgress();
    } catch (const std::exception& error) {
        clearProgress();
        std::fprintf(stderr, "snipwell-cut: %s\n", EscapeControls(error.what()).c_str());
        return 1;
    }
    if (options.KeepGoing)
        std::fprintf(stderr, "snipwell-cut: %zu cut, %zu failed\n", cut, failed);
    return failed > 0 ? 1 : 0;
}
