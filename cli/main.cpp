// SPDX-License-Identifier: GPL-3.0-or-later
// snipwell-cut: the window's cut for scripts and batches.
//   snipwell-cut --mode head|tail|both [--from TIME] --to TIME [--out DIR] [OPTION]... FILE...
//   snipwell-cut --split-at TIME,TIME...|--split-every TIME|--split N [--out DIR] [OPTION]... FILE...
#include "cli/Console.h"
#include "cli/CutArgs.h"
#include "core/QuoteName.h"
#include "core/Text.h"
#include "io/Desktop.h"
#include "io/Files.h"
#include "mp3/service/CutService.h"
#include "mp3/service/RunOutputs.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

int UsageError(const std::string& why)
{
    Print(stderr, "snipwell-cut: " + why + "\n" + kCutUsage);
    return 2;
}

// What was printed must have reached its place (a full disk, a closed pipe): else exit 1.
int FlushStandardOutput()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    const int error = errno;
    Print(stderr, std::string("snipwell-cut: write error: ") + std::strerror(error != 0 ? error : EIO) + "\n");
    return 1;
}

// The spans a file is cut to: one, or a split's pieces.
std::vector<TPiece> PiecesOf(const TCutArgs& options, TStream& input)
{
    if (options.Split.Kind != skNone)
        return SplitPieces(options.Split, input, options.Exact);
    if (options.TrimMode)
        return {TPiece{cmCutBoth, 0, INT32_MAX}};   // the whole file; its silent edges found
    if (options.Clips.Any())
        return {TPiece{*options.Mode, 0, 0}};       // the clips give the times
    const TCutMode mode = *options.Mode;
    return {TPiece{mode, mode == cmCutBoth ? *options.FromMs : 0, *options.ToMs}};
}

// The output paths of a file's spans: its own name, or its pieces'.
std::vector<std::string> OutputPathsOf(const TCutArgs& options, const std::string& outDir,
                                       const std::string& inputPath, size_t pieces)
{
    if (options.Split.Kind == skNone)
        return {OutputPathOf(outDir, inputPath)};
    std::vector<std::string> paths;
    for (size_t k = 1; k <= pieces; ++k)
        paths.push_back(FileNameInFolder(outDir, PieceFileName(ExtractFileName(inputPath), k, pieces)));
    return paths;
}

// A split's pieces of each file, for the clash check before the run: a file that cannot be
// measured now has none (it fails in its turn).
std::vector<std::vector<TPiece>> MeasurePieces(const TCutArgs& options)
{
    std::vector<std::vector<TPiece>> pieces(options.Files.size());
    if (options.Split.Kind == skNone)
        return pieces;
    for (size_t i = 0; i < options.Files.size(); ++i) {
        try {
            if (GetFileKind(options.Files[i]) == fkOther)
                continue;   // a FIFO or device is never opened
            TFileStream input(options.Files[i], fmOpenRead | fmShareExclusive);
            if (input.IsRegularFile())
                pieces[i] = PiecesOf(options, input);
        } catch (const std::exception&) {
        }
    }
    return pieces;
}

// One file: opened by the path as given and cut in one walk a span (a split: measured first,
// unless measured is given). A file without audio, or without audio in a kept span, fails and
// leaves whatever stood under its output's name.
void CutOneFile(const TCutArgs& options, const std::string& inputPath, TRunFolder& outDir,
                std::vector<TPiece> pieces)
{
    if (GetFileKind(inputPath) == fkOther)
        throw Exception("not a regular file");   // checked first: a FIFO or device is never opened
    TFileStream input(inputPath, fmOpenRead | fmShareExclusive);
    if (!input.IsRegularFile())
        throw Exception("not a regular file");   // replaced in between
    if (pieces.empty())
        pieces = PiecesOf(options, input);

    // Said plainly here; the create would refuse it anyway, as a file in use.
    const std::vector<std::string> outputPaths = OutputPathsOf(options, outDir.Path(), inputPath, pieces.size());
    TFileIdentity in;
    for (const std::string& outputPath : outputPaths) {
        TFileIdentity out;
        if (GetFileIdentity(inputPath, true, in) && GetFileIdentity(outputPath, true, out) && in == out) {
            const std::string as = outputPath == inputPath ? "" : " (as " + QuoteName(outputPath) + ")";
            throw Exception("will not overwrite input " + QuoteName(inputPath) + as + " with its own cut");
        }
    }

    TCutOptions cutOptions{options.Extras, options.Exact, options.FadeMs, [&](const std::string& note) {
                               Print(stderr, "snipwell-cut: " + QuoteName(inputPath) + ": note: " + note + "\n");
                           }};
    if (options.Split.Kind != skNone)
        cutOptions.End = TEndRule::Exclusive;   // the next piece starts with the frame at the end
    cutOptions.TrimStart = cutOptions.TrimEnd = options.TrimMode || options.TrimSilence;
    cutOptions.SnapMs = options.SnapMs;
    cutOptions.Clips = options.Clips;
    cutOptions.SilenceDb = options.SilenceDb.value_or(cutOptions.SilenceDb);
    cutOptions.PadMs = options.PadMs.value_or(cutOptions.PadMs);
    cutOptions.Landed = [&](const std::string& line) {
        if (::isatty(STDERR_FILENO) == 1)
            Print(stderr, "\r\033[K");   // the progress line, drawn again with the next file
        Print(stdout, QuoteName(inputPath) + ": " + line + "\n");
    };
    for (size_t k = 0; k < pieces.size(); ++k) {
        if (options.Split.Kind != skNone)
            cutOptions.Extras.Track = std::to_string(k + 1) + "/" + std::to_string(pieces.size());
        input.SetPosition(0);
        CutMp3File(pieces[k].Mode, pieces[k].StartMs, pieces[k].EndMs, input, outputPaths[k], cutOptions,
                   kCommandLine, [&](TFileStream& output) { outDir.Commit(output, inputPath); }, &outDir.Opened());
    }
}

// A file's error as this tool says it: the input is named once, in front; another file (the
// output) once, in the text. The window's texts name the full path, which would say it twice.
std::string WhatWentWrong(const std::exception& error, const std::string& inputPath)
{
    const auto* fileError = dynamic_cast<const EStreamError*>(&error);
    if (fileError == nullptr || fileError->FileName().empty())
        return error.what();
    const char* what = dynamic_cast<const EFOpenError*>(&error)     ? "cannot open"
                     : dynamic_cast<const EFCreateError*>(&error)   ? "cannot create"
                     : dynamic_cast<const EWriteError*>(&error)     ? "cannot write"
                                                                    : nullptr;
    if (what == nullptr)
        return error.what();
    const std::string which = fileError->FileName() == inputPath ? "" : " " + QuoteName(fileError->FileName());
    return what + which + ": " + fileError->Reason();
}

std::string ClashText(const TOutputClash& clash, const std::vector<std::string>& files)
{
    const std::string& input = files[clash.Input];
    const std::string& other = files[clash.Other];
    if (clash.Kind == TOutputClash::ckOverwritesInput) {
        const std::string as = clash.OutputPath == other ? "" : " (as " + QuoteName(clash.OutputPath) + ")";
        return "will not overwrite input " + QuoteName(other) + as + " with the cut of " + QuoteName(input);
    }
    return "will not write the cuts of " + QuoteName(other) + " and " + QuoteName(input) + " both to "
         + QuoteName(clash.OutputPath);
}

// Every listed file, in order, with a progress line on a terminal; the exit status.
int CutFiles(const TCutArgs& options)
{
    const bool progress = ::isatty(STDERR_FILENO) == 1;
    const auto clearProgress = [&]() {
        if (progress)
            Print(stderr, "\r\033[K");
    };
    size_t cut = 0;
    size_t failed = 0;
    try {
        std::string outDir = options.OutDir.value_or("");
        if (outDir.empty()) {
            const std::string desktop = GetDesktopFolder();
            if (desktop.empty())
                throw Exception("No desktop folder found; name an output folder with --out");
            outDir = CutMp3Folder(desktop);
        }
        const std::vector<std::vector<TPiece>> pieces = MeasurePieces(options);
        const TOutputsOf outputsOf = [&](const std::string& folder, size_t input) {
            return OutputPathsOf(options, folder, options.Files[input], pieces[input].size());
        };
        if (const std::optional<TOutputClash> clash = FindClash(outDir, options.Files, outputsOf)) {
            Print(stderr, "snipwell-cut: " + ClashText(*clash, options.Files) + "\n");
            return 2;
        }
        TRunFolder folder(outDir, true);   // a run that cuts nothing leaves no folder

        const size_t count = options.Files.size();
        for (size_t i = 0; i < count; ++i) {
            const std::string& inputPath = options.Files[i];
            if (progress)
                Print(stderr, "\r[" + std::to_string(i + 1) + "/" + std::to_string(count) + "] " + QuoteName(inputPath)
                                  + "\033[K");
            try {
                CutOneFile(options, inputPath, folder, pieces[i]);
                ++cut;
            } catch (const std::exception& error) {
                clearProgress();
                Print(stderr, "snipwell-cut: " + QuoteName(inputPath) + ": "
                                  + EscapeControls(WhatWentWrong(error, inputPath)) + "\n");
                ++failed;
                if (!options.KeepGoing)
                    return 1;
            }
        }
        clearProgress();
    } catch (const std::exception& error) {
        clearProgress();
        Print(stderr, "snipwell-cut: " + EscapeControls(error.what()) + "\n");
        return 1;
    }
    if (options.KeepGoing)
        Print(stderr, "snipwell-cut: " + std::to_string(cut) + " cut, " + std::to_string(failed) + " failed\n");
    return failed > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    TCutArgs options;
    try {
        options = ParseCutArgs(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ECutUsage& error) {
        return UsageError(error.what());
    }
    if (options.Help) {
        Print(stdout, std::string(kCutUsage) + kCutHelp);
        return FlushStandardOutput();
    }
    if (options.Version) {
        Print(stdout, std::string("snipwell-cut ") + kCutVersion + "\n");
        return FlushStandardOutput();
    }
    try {
        LoadCutClips(options);   // once for the run, before any file is touched
    } catch (const ECutUsage& error) {
        return UsageError(EscapeControls(error.what()));
    }

    MarkProgramRunning();
    RemoveTemporaryFilesOnSignals();   // where outputs cannot be written unnamed
    return CutFiles(options);
}
