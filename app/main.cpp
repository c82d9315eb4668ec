// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"
#include "app/QtStart.h"
#include "io/Files.h"
#include "io/FileStream.h"
#include "SnipwellVersion.h"
#include "ui/Application.h"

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

int main(int argc, char* argv[])
{
    MarkProgramRunning();
    RemoveTemporaryFilesOnSignals();   // where outputs cannot be written unnamed
    const auto dialogMemory = KeepQtSettingsForThisRun();   // nothing kept after this run
    Application->Initialize(argc, argv, VersionInfo);
    LoadQtTranslations();
    Application->SetTitle(QStringLiteral("https://snipwell.moorvane.example/"));
    Application->CreateForm(Form1);
    // Files and folders named at the start ("Open with", a file dropped on the program), as
    // the system gave them; Qt has taken its own options out.
    const std::vector<std::string> named(argv + 1, argv + argc);
    Application->Dispatch([&] { Form1->AddPathsToList(named); });
    Application->Run();
    return 0;
}
