// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/service/RunOutputs.h"

#include "core/QuoteName.h"
#include "core/Text.h"
#include "io/Desktop.h"
#include "io/Files.h"

#include <map>

// Works out where a run's outputs go and stops one from replacing an input or another input's
// output. The two searches compare the planned paths with the inputs by file identity and with
// each other by name. TRunFolder applies the same care while outputs are committed: Opened settles
// the folder's case rule, which the name keys in Commit depend on, so it has to run first. Commit
// then remembers what it wrote, by identity and by name, for the next output to be checked
// against.
std::string OutputPathOf(const std::string& outDir, const std::string& inputPath)
{
    return FileNameInFolder(outDir, ExtractFileName(inputPath));
}

namespace {

std::vector<std::string> OutputsOf(const std::string& outDir, const std::vector<std::string>& files, size_t input,
                                   const TOutputsOf& outputsOf)
{
    if (ExtractFileName(files[input]).empty())
        return {};   // a folder: fails on its own
    return outputsOf ? outputsOf(outDir, input) : std::vector<std::string>{OutputPathOf(outDir, files[input])};
}

} // namespace

std::optional<TOutputClash> FindInputOverwrite(const std::string& outDir, const std::vector<std::string>& files,
                                               const TOutputsOf& outputsOf)
{
    // One identity can stand for several inputs, such as a file listed twice, so all their indices
    // are kept for the test against i.
    std::map<TFileIdentity, std::vector<size_t>> byIdentity;
    for (size_t i = 0; i < files.size(); ++i) {
        TFileIdentity identity;
        // Asked with true here and false for outputs: an input is read through a link, while a
        // link at an output name is itself replaced.
        if (GetFileIdentity(files[i], true, identity))
            byIdentity[identity].push_back(i);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        for (const std::string& outputPath : OutputsOf(outDir, files, i, outputsOf)) {
            TFileIdentity identity;
            if (!GetFileIdentity(outputPath, false, identity))
                continue;   // a missing output clashes with nothing
            const auto found = byIdentity.find(identity);
            if (found == byIdentity.end())
                continue;
            for (const size_t j : found->second) {
                if (j != i)
                    return TOutputClash{TOutputClash::ckOverwritesInput, i, j, outputPath};
            }
        }
    }
    return std::nullopt;
}

std::optional<TOutputClash> FindSameOutput(const std::string& outDir, const std::vector<std::string>& files,
                                           const TOutputsOf& outputsOf)
{
    std::vector<std::vector<std::string>> outputs;
    size_t count = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        outputs.push_back(OutputsOf(outDir, files, i, outputsOf));
        count += outputs.back().size();
    }
    // A single output cannot share its name, so the folder is asked only from two outputs on.
    const bool ignoresCase = count > 1 && FolderIgnoresCase(outDir);
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < files.size(); ++i) {
        for (const std::string& outputPath : outputs[i]) {
            const std::string name = ExtractFileName(outputPath);
            // emplace leaves a standing entry alone, so at holds the first input with this key.
            // Where case is ignored, Song.mp3 of input 0 and song.mp3 of input 1 meet here; one
            // input repeating its own name passes.
            const auto [at, fresh] = byName.emplace(ignoresCase ? FoldCase(name) : name, i);
            if (!fresh && at->second != i)
                return TOutputClash{TOutputClash::ckSameOutput, i, at->second, outputPath};
        }
    }
    return std::nullopt;
}

std::optional<TOutputClash> FindClash(const std::string& outDir, const std::vector<std::string>& files,
                                      const TOutputsOf& outputsOf)
{
    if (auto clash = FindInputOverwrite(outDir, files, outputsOf))
        return clash;
    return FindSameOutput(outDir, files, outputsOf);
}

TRunFolder::~TRunFolder()
{
    if (!removeIfUnused_ || !made_ || !byName_.empty())
        return;
    folder_.reset();   // held open until now
    RemoveEmptyFolder(path_);
}

const TOutputFolder& TRunFolder::Opened()
{
    if (!folder_) {
        // Has to be read before the folder is made, since afterwards it exists either way.
        made_ = !DirectoryExists(path_);
        MakeOutputFolder(path_);
        folder_.emplace(path_);
        ignoresCase_ = FolderIgnoresCase(path_);
    }
    return *folder_;
}

std::string TRunFolder::NameKey(const std::string& outputPath) const
{
    const std::string name = ExtractFileName(outputPath);
    return ignoresCase_ ? FoldCase(name) : name;
}

void TRunFolder::Commit(TFileStream& output, const std::string& inputPath)
{
    const TWritten* earlier = nullptr;
    if (const auto standing = output.StandingAtName()) {
        if (const auto found = byIdentity_.find(*standing); found != byIdentity_.end())
            earlier = &found->second;
    }
    // Tried only when identity found nothing: the earlier output may have been moved away or
    // replaced on disk since.
    if (const auto found = byName_.find(NameKey(output.FileName())); earlier == nullptr && found != byName_.end())
        earlier = &found->second;
    if (earlier != nullptr && earlier->InputPath != inputPath) {   // the same file cut again: the same bytes
        output.Discard();
        throw Exception("the output folder takes " + QuoteName(output.FileName()) + " for "
                        + QuoteName(earlier->OutputPath) + ", the cut of " + QuoteName(earlier->InputPath)
                        + " in this run; will not replace it");
    }
    output.Commit();
    const TWritten written{output.FileName(), inputPath};
    // Recorded only after Commit has returned, so an output that failed neither blocks a later one
    // nor keeps an unused folder from being removed.
    byIdentity_[output.Identity()] = written;
    byName_[NameKey(output.FileName())] = written;
}
