// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"
#include "app/QtStart.h"
#include "io/Files.h"
#include "io/FileStream.h"
#include "SnipwellVersion.h"
#include "ui/Application.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// The version record; the icon comes with the program's resources (":/MAINICON").
static const TVersionInfo VersionInfo = {
    QStringLiteral("Moorvane"),
    QStringLiteral("Snipwell"),
    QStringLiteral("Batch MP3 cutter: keeps whole audio frames of a time window"),
    QStringLiteral(SNIPWELL_VERSION),
    QStringLiteral(SNIPWELL_VERSION),
};

static const char kUsage[] =
    "Usage: snipwell [FILE|FOLDER]...\n"
    "Opens the window that cuts MP3 files in a batch, with the named files listed, and of each named\n"
    "folder its *.mp3 entries. Names after -- are files whatever they look like.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "snipwell-cut does the same cuts from the command line: see snipwell-cut --help.\n";

// --help and --version are answered without a window; the names after "--" are files.
static int AnswerOption(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (arg == "--version") {
            std::fputs("snipwell " SNIPWELL_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    return -1;
}

int main(int argc, char* argv[])
{
    if (const int answered = AnswerOption(argc, argv); answered >= 0)
        return answered;
    MarkProgramRunning();
    RemoveTemporaryFilesOnSignals();   // where outputs cannot be written unnamed
    const auto dialogMemory = KeepQtSettingsForThisRun();   // nothing kept after this run
    Application->Initialize(argc, argv, VersionInfo);
    LoadQtTranslations();
    Application->SetTitle(QStringLiteral("https://snipwell.moorvane.example/"));
    Application->CreateForm(Form1);
    // Files and folders named at the start ("Open with", a file dropped on the program), as
    // the system gave them; Qt has taken its own options out.
    std::vector<std::string> named(argv + 1, argv + argc);
    if (const auto end = std::find(named.begin(), named.end(), "--"); end != named.end())
        named.erase(end);
    Application->Dispatch([&] { Form1->AddPathsToList(named); });
    Application->Run();
    return 0;
}
