// The outputs that one run of snipwell-cut has written.
#include "io/FileStream.h"
#pragma once


#include <map>
#include <string>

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
