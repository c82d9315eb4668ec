// SPDX-License-Identifier: GPL-3.0-or-later
// Where one run of snipwell-cut writes: each input's output path, the check for clashes before
// anything is touched, the output folder and the outputs written.
#pragma once

#include "io/FileStream.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The output of inputPath in the folder outDir: the input's name there.
std::string OutputPathOf(const std::string& outDir, const std::string& inputPath);

// Before anything is touched: no two inputs cut to one name, no cut over another input (by
// file identity; a link at the output name is replaced, not written through, so its target
// is no clash). The input that is its own output fails on its own, before its output is created.
// What is wrong, or nothing.
std::optional<std::string> FindClash(const std::string& outDir, const std::vector<std::string>& files);

// The run's output folder, made and opened when the first file that can be read is to be cut:
// a run whose every input fails leaves no folder behind. From then on every output lands in it,
// whatever becomes of its name.
class TRunFolder {
public:
    explicit TRunFolder(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }
    const TOutputFolder& Opened();

private:
    std::string path_;
    std::optional<TOutputFolder> folder_;
};

// Each output by the file it became. A folder may take two names for one file (a FAT or exFAT
// stick folds case, some file systems normalise Unicode): a later output whose name stands for
// an output of this run fails rather than replace it, whatever the bytes of the names.
class TRunOutputs {
public:
    // Commits output, the cut of inputPath; when its name stands for an earlier output of this
    // run, discards it and throws instead, and the earlier output stays.
    void Commit(TFileStream& output, const std::string& inputPath);

private:
    struct TWritten {
        std::string OutputPath;
        std::string InputPath;
    };
    std::map<TFileIdentity, TWritten> written_;
};
