// SPDX-License-Identifier: GPL-3.0-or-later
// Where one run writes, for both programs: each input's output path, the clashes refused before
// anything is touched, the output folder and the outputs committed in it.
#pragma once

#include "io/FileStream.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The output of inputPath in the folder outDir: the input's name there.
std::string OutputPathOf(const std::string& outDir, const std::string& inputPath);

struct TOutputClash {
    enum TKind {
        ckOverwritesInput,   // Input's output is the file Other: cut before it is read
        ckSameOutput,        // Input's output is Other's: the later cut would replace the earlier
    };
    TKind Kind;
    size_t Input;
    size_t Other;
    std::string OutputPath;
};

// The output paths of input `input` in outDir: its own name (OutputPathOf), or a split's pieces.
using TOutputsOf = std::function<std::vector<std::string>(const std::string& outDir, size_t input)>;

// Before anything is touched; outputsOf: none, each input's own name. An output that is another input's file (by file identity; a link at
// the output name is replaced, not written through, so its target is no clash). An input that is
// its own output is no clash here: it fails on its own, before its output is created.
std::optional<TOutputClash> FindInputOverwrite(const std::string& outDir, const std::vector<std::string>& files,
                                               const TOutputsOf& outputsOf = nullptr);
// Two inputs cut to one name. Where the output folder (or, while it does not exist, the folder it
// will be made in) takes names that differ in case for one file, such names are one name.
std::optional<TOutputClash> FindSameOutput(const std::string& outDir, const std::vector<std::string>& files,
                                           const TOutputsOf& outputsOf = nullptr);
// The first of either.
std::optional<TOutputClash> FindClash(const std::string& outDir, const std::vector<std::string>& files,
                                      const TOutputsOf& outputsOf = nullptr);

// The run's output folder, made and opened when the first file is to be cut, and the outputs
// committed in it. From then on every output lands in that folder, whatever becomes of its name.
// removeIfUnused: a folder the run made and committed nothing to goes again when the run ends.
class TRunFolder {
public:
    explicit TRunFolder(std::string path, bool removeIfUnused = false)
        : path_(std::move(path)), removeIfUnused_(removeIfUnused)
    {
    }
    ~TRunFolder();
    TRunFolder(const TRunFolder&) = delete;
    TRunFolder& operator=(const TRunFolder&) = delete;

    const std::string& Path() const { return path_; }
    const TOutputFolder& Opened();

    // Commits output, the cut of inputPath. A folder may take two names for one file (a FAT or
    // exFAT stick folds case, some file systems normalise Unicode): an output whose name stands
    // for an output of this run, by file identity or by the folder's case rule, is discarded
    // instead, and the earlier output stays.
    void Commit(TFileStream& output, const std::string& inputPath);

private:
    struct TWritten {
        std::string OutputPath;
        std::string InputPath;
    };
    std::string NameKey(const std::string& outputPath) const;

    std::string path_;
    const bool removeIfUnused_;
    std::optional<TOutputFolder> folder_;
    bool made_ = false;          // the run made the folder
    bool ignoresCase_ = false;
    std::map<TFileIdentity, TWritten> byIdentity_;
    std::map<std::string, TWritten> byName_;
};
