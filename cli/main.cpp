// snipwell-cut: the window's cut for scripts and batches.
//   snipwell-cut --mode head|tail|both [--from HH:MM:SS.mmm] --to HH:MM:SS.mmm [--out DIR] FILE...
#include "CutTime.h"
#include "Desktop.h"
#include "SysUtils.h"
#include "UnitMp3DataUtil.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kVersion = "1.0.0.0";

constexpr const char* kUsage =
    "Usage: snipwell-cut --mode head|tail|both [--from HH:MM:SS.mmm] --to HH:MM:SS.mmm [--out DIR] FILE...\n";

constexpr const char* kHelp =
    "Cuts MP3 files to a time window by copying whole MPEG audio frames, byte for byte.\n"
    "\n"
    "  --mode head   drop the frames that start before --to, keep the rest\n"
    "  --mode tail   drop the last --to of playing time, keep the frames before it\n"
    "  --mode both   keep the frames that start from --from up to and including --to\n"
    "  --from TIME   start of the kept part (mode both only; otherwise 0)\n"
    "  --to TIME     end time, as HH:MM:SS.mmm (minutes and seconds above 59 count for more)\n"
    "  --out DIR     output folder (default: CutMp3 on the desktop, created when missing)\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "Each FILE is written to DIR under its own name, replacing a file of that name.\n"
    "The run stops at the first error, with the message on stderr and exit code 1.\n";

struct TOptions {
    TCutMode Mode = cmCutHead;
    bool HasMode = false;
    std::string From;
    std::string To;
    bool HasTo = false;
    std::string OutDir;
    std::vector<std::string> Files;
};

int UsageError(const std::string& why)
{
    std::fprintf(stderr, "snipwell-cut: %s\n%s", why.c_str(), kUsage);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    TOptions options;
    bool filesOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        if (filesOnly || arg.empty() || arg[0] != '-' || arg == "-") {
            options.Files.push_back(arg);
        } else if (arg == "--") {
            filesOnly = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("snipwell-cut %s\n", kVersion);
            return 0;
        } else if (arg == "--mode") {
            std::string mode;
            if (!value(mode))
                return UsageError("--mode needs a value");
            if (mode == "head")
                options.Mode = cmCutHead;
            else if (mode == "tail")
                options.Mode = cmCutTail;
            else if (mode == "both")
                options.Mode = cmCutBoth;
            else
                return UsageError("unknown mode '" + mode + "'");
            options.HasMode = true;
        } else if (arg == "--from") {
            if (!value(options.From))
                return UsageError("--from needs a time");
        } else if (arg == "--to") {
            if (!value(options.To))
                return UsageError("--to needs a time");
            options.HasTo = true;
        } else if (arg == "--out") {
            if (!value(options.OutDir) || options.OutDir.empty())
                return UsageError("--out needs a folder");
        } else {
            return UsageError("unknown option '" + arg + "'");
        }
    }
    if (!options.HasMode)
        return UsageError("--mode is required");
    if (!options.HasTo)
        return UsageError("--to is required");
    if (options.Mode == cmCutBoth && options.From.empty())
        return UsageError("--mode both needs --from");
    if (options.Files.empty())
        return UsageError("no input files");

    const bool progress = ::isatty(STDERR_FILENO) == 1;
    try {
        std::string outDir = options.OutDir;
        if (outDir.empty()) {
            const std::string desktop = GetDesktopFolder();
            if (desktop.empty())
                throw Exception("No desktop folder found; name an output folder with --out");
            outDir = desktop + PathDelim + "CutMp3";
        }
        if (!DirectoryExists(outDir))
            ForceDirectories(outDir);   // a failure shows when the first output is created

        const size_t count = options.Files.size();
        for (size_t i = 0; i < count; ++i) {
            const std::string& inputPath = options.Files[i];
            if (progress)
                std::fprintf(stderr, "\r[%zu/%zu] %s\033[K", i + 1, count, inputPath.c_str());
            TFileStream input(ExpandFileName(inputPath), fmOpenRead | fmShareExclusive);
            const int32_t startMs = options.Mode == cmCutBoth ? ConvertCutTime(options.From) : 0;
            const int32_t endMs = ConvertCutTime(options.To);
            const std::string outputPath = outDir + PathDelim + ExtractFileName(inputPath);
            CutMp3Stream(options.Mode, startMs, endMs, input, outputPath);
        }
        if (progress)
            std::fprintf(stderr, "\r\033[K");
    } catch (const std::exception& error) {
        if (progress)
            std::fputc('\n', stderr);
        std::fprintf(stderr, "snipwell-cut: %s\n", error.what());
        return 1;
    }
    return 0;
}
