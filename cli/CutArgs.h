// SPDX-License-Identifier: GPL-3.0-or-later
// snipwell-cut's command line: options, times and the window's settings rules, all checked
// before any file is looked at.
#pragma once

#include "mp3/extras/CutExtras.h"
#include "mp3/service/ClipSearch.h"
#include "mp3/service/SplitPieces.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern const char* const kCutVersion;
extern const char* const kCutUsage;   // the "Usage:" lines
extern const char* const kCutHelp;    // what --help adds below it

struct TCutArgs {
    bool Help = false;       // --help or --version: print it and stop
    bool Version = false;
    std::optional<TCutMode> Mode;
    std::optional<int32_t> FromMs;
    std::optional<int32_t> ToMs;
    std::optional<std::string> OutDir;
    bool KeepGoing = false;
    TCutExtras Extras;
    bool Exact = false;      // --exact: sample-exact, with a fresh header frame
    int32_t FadeMs = 0;      // --fade: with --exact, fade in and out over this many ms
    TSplit Split;            // --split-at, --split-every, --split: pieces instead of one cut
    bool TrimMode = false;   // --mode trim: the whole file less the silence at its start and end (Mode is cmCutBoth)
    bool TrimSilence = false;   // --trim-silence: the kept span's silence at its start and end trimmed
    int32_t SnapMs = 0;      // --snap: each time moved to a pause within ± this
    std::optional<double> SilenceDb;   // --silence
    std::optional<int32_t> PadMs;      // --pad
    std::optional<std::string> AfterClip;       // --after-clip FILE
    std::optional<std::string> BeforeClip;      // --before-clip FILE
    std::optional<int32_t> SearchMinutes;       // --search
    TClipSearch Clips;                          // the clips decoded, by LoadCutClips
    std::vector<std::string> Files;
};

// A wrong call; what() says what is wrong, naming the option and quoting the text.
class ECutUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program name. Throws ECutUsage.
TCutArgs ParseCutArgs(const std::vector<std::string>& args);

// Decodes the clips named by --after-clip and --before-clip into options.Clips, once for the
// run. Throws ECutUsage for a clip file that is missing, not MPEG audio or shorter than a second
// of sound, before any input is touched.
void LoadCutClips(TCutArgs& options);
