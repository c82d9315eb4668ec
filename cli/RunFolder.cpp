// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/RunFolder.h"

#include "cli/QuoteName.h"
#include "core/Text.h"
#include "io/Desktop.h"
#include "io/Files.h"

#include <map>

// Keeps a run from overwriting its own inputs or earlier outputs, in two stages. FindClash
// compares the planned paths up front and returns a message on the first conflict;
// TRunOutputs::Commit then checks again, against the files really written. TRunFolder puts off
// creating the folder until it is first asked for.
std::string OutputPathOf(const std::string& outDir, const std::string& inputPath)
{
    return FileNameInFolder(outDir, ExtractFileName(inputPath));
}

std::optional<std::string> FindClash(const std::string& outDir, const std::vector<std::string>& files)
{
    // One identity can hold several indexes, as the same file may be listed twice or reached by
    // different paths. Inputs without an identity are left out.
    std::map<TFileIdentity, std::vector<size_t>> byIdentity;
    for (size_t i = 0; i < files.size(); ++i) {
        TFileIdentity identity;
        if (GetFileIdentity(files[i], true, identity))
            byIdentity[identity].push_back(i);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string outputPath = OutputPathOf(outDir, files[i]);
        TFileIdentity identity;
        if (ExtractFileName(files[i]).empty() || !GetFileIdentity(outputPath, false, identity))
            continue;   // a missing output clashes with nothing
        const auto found = byIdentity.find(identity);
        if (found == byIdentity.end())
            continue;
        for (const size_t j : found->second) {
            if (j == i)
                continue;
            // For a/x.mp3 and out/x.mp3 cut into out, the first output is the second input. The
            // output path is added only when it is spelled differently from that input.
            const std::string as = outputPath == files[j] ? "" : " (as " + QuoteName(outputPath) + ")";
            return "will not overwrite input " + QuoteName(files[j]) + as + " with the cut of " + QuoteName(files[i]);
        }
    }
    // Names are compared byte for byte, so A.mp3 and a.mp3 pass here even if the folder folds
    // case; Commit catches that pair.
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = ExtractFileName(files[i]);
        if (name.empty())
            continue;   // a folder: fails on its own
        const auto [at, fresh] = byName.emplace(name, i);
        if (!fresh)
            return "will not write the cuts of " + QuoteName(files[at->second]) + " and " + QuoteName(files[i])
                 + " both to " + QuoteName(OutputPathOf(outDir, files[i]));
    }
    return std::nullopt;
}

const TOutputFolder& TRunFolder::Opened()
{
    // If either step throws, folder_ stays empty and the next call tries again.
    if (!folder_) {
        MakeOutputFolder(path_);
        folder_.emplace(path_);
    }
    return *folder_;
}

void TRunOutputs::Commit(TFileStream& output, const std::string& inputPath)
{
    // This must come before output.Commit(), which would replace the earlier file. A standing file
    // that is not in written_ does not stop the commit.
    if (const auto standing = output.StandingAtName()) {
        if (const auto earlier = written_.find(*standing); earlier != written_.end()) {
            output.Discard();
            throw Exception("the output folder takes " + QuoteName(output.FileName()) + " for "
                            + QuoteName(earlier->second.OutputPath) + ", the cut of "
                            + QuoteName(earlier->second.InputPath) + " in this run; will not replace it");
        }
    }
    output.Commit();
    // Recorded only once the commit has succeeded, so a failed output never blocks a later one.
    written_[output.Identity()] = {output.FileName(), inputPath};
}
