// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run behind the start button.
#include "app/MainWindow.h"

#include "core/Text.h"
#include "io/Desktop.h"
#include "io/Files.h"
#include "io/FileStream.h"
#include "mp3/CutFile.h"
#include "mp3/UnitMp3DataUtil.h"
#include "ui/Application.h"
#include "ui/RadioGroup.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTreeWidget>

#include <algorithm>
#include <string>

namespace {

// A row's name (column 0) or folder (column 2) as the system gave it; rows that carry no bytes
// of their own are taken by their text.
std::string RowBytes(const QTreeWidgetItem* row, int column)
{
    const QVariant bytes = row->data(column, Qt::UserRole);
    if (bytes.isValid())
        return bytes.toByteArray().toStdString();
    return QFile::encodeName(row->text(column)).toStdString();
}

bool AddsNothing(const TCutOptions& options)
{
    return !options.Exact && !options.Extras.FixHeader && !options.Extras.KeepTags;
}

// "Cannot cut file "%s". %s": the input in full, then why, as the window's file errors read.
std::string CannotCut(const TFileStream& input, std::string reason)
{
    if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z')
        reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
    return CannotText("cut", input.FileName(), reason);
}

// The cut with what the boxes add, as snipwell-cut makes it with the same options: an output
// that holds no kept audio takes no name.
int64_t CutFileWithOptions(TCutMode mode, int32_t startMs, int32_t endMs, TFileStream& input,
                           const std::string& outputPath, const TCutOptions& options, const TOutputFolder& folder)
{
    try {
        return CutMp3File(mode, startMs, endMs, input, outputPath, options, [](TFileStream& output) { output.Commit(); },
                          &folder);
    } catch (const EStreamError& error) {
        if (!error.FileName().empty())
            throw;   // names its file already
        throw Exception(CannotCut(input, error.what()));
    } catch (const Exception& error) {
        throw Exception(CannotCut(input, error.what()));
    }
}

} // namespace

TCutOptions TForm1::GetCutOptions() const
{
    TCutOptions options;
    options.Extras.KeepTags = chkKeepTags->isChecked();
    options.Extras.FixHeader = chkFixHeader->isChecked();
    options.Exact = chkExact->isChecked();
    return options;
}

// The output would take the place of the input of a row still to come, which would then be
// lost unread: the row fails as an output that cannot be created, before anything is written.
void TForm1::RefuseToReplaceLaterInput(const std::string& outputPath, int firstLater, int rowCount)
{
    for (int j = firstLater; j < std::min(rowCount, ListView1->topLevelItemCount()); ++j) {
        const QTreeWidgetItem* later = ListView1->topLevelItem(j);
        if (NameIsFile(outputPath, RowBytes(later, 2) + RowBytes(later, 0))) {
            throw EFCreateError(CannotText("create", outputPath,
                                           "It is the file of a later row, which would be replaced before it is cut"));
        }
    }
}

void TForm1::btnBeginClick(QObject* /*Sender*/)
{
    if (CheckSettings())
        return;

    // Between files other handlers run; the buttons refuse while this flag is up.
    runInProgress_ = true;
    const auto runEnded = qScopeGuard([this] { runInProgress_ = false; });

    // The path stays bytes: a desktop named in GBK is written to as it is, and only shown decoded.
    std::string desktop = GetDesktopFolder();
    desktop.resize(std::min(desktop.find('\0'), desktop.size()));   // as a text field reads it back
    Edit1->setText(DisplayName(desktop));
    if (desktop.empty())
        throw Exception("Cannot find the desktop folder to put the folder CutMp3 in");

    const std::string outputFolder = CutMp3Folder(desktop);
    MakeOutputFolder(outputFolder);
    const TOutputFolder folder(outputFolder);   // opened once: the run's outputs all land in it

    ProgressBar1->setValue(0);
    const int rowCount = ListView1->topLevelItemCount();
    for (int i = 0; i < rowCount; ++i) {
        ProgressBar1->setValue(i * 100 / ListView1->topLevelItemCount());
        Application->ProcessMessages();

        const QTreeWidgetItem* row = ListView1->topLevelItem(i);
        const std::string caption = RowBytes(row, 0);
        const std::string inputPath = RowBytes(row, 2) + caption;
        TFileStream input(inputPath, fmOpenRead | fmShareExclusive);   // released at the end of the row

        int32_t startMs = 0;
        int32_t endMs = 0;
        GetCutTimes(startMs, endMs);
        const auto mode = static_cast<TCutMode>(RadioGroup1->ItemIndex());
        const std::string outputPath = FileNameInFolder(outputFolder, caption);
        RefuseToReplaceLaterInput(outputPath, i + 1, rowCount);
        const int32_t fromMs = mode == cmCutBoth ? startMs : 0;
        const TCutOptions options = GetCutOptions();
        const int64_t cutResult = AddsNothing(options)
                                    ? CutMp3Stream(mode, fromMs, endMs, input, outputPath, &folder)
                                    : CutFileWithOptions(mode, fromMs, endMs, input, outputPath, options, folder);
        Edit1->setText(QString::number(cutResult));
    }
    ProgressBar1->setValue(100);
    Application->ProcessMessages();

    InfoBox(QStringLiteral("成功处理所有数据,文件保存在“") + DisplayName(outputFolder) + QStringLiteral("”"));
}
