// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run behind the start button.
#include "app/MainWindow.h"

#include "core/Text.h"
#include "io/Desktop.h"
#include "io/Files.h"
#include "io/FileStream.h"
#include "mp3/service/CutService.h"
#include "mp3/service/RunOutputs.h"
#include "mp3/UnitMp3DataUtil.h"
#include "ui/Application.h"
#include "ui/RadioGroup.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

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

std::string RowPath(const QTreeWidgetItem* row)
{
    return RowBytes(row, 2) + RowBytes(row, 0);
}

bool AddsNothing(const TCutOptions& options)
{
    return !options.Exact && !options.Extras.FixHeader && !options.Extras.KeepTags && !options.FindsPoints();
}

// "Cannot cut file "%s". %s": the input in full, then why, as the window's file errors read.
std::string CannotCut(const TFileStream& input, std::string reason)
{
    if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z')
        reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
    return CannotText("cut", input.FileName(), reason);
}

// One row's cut. The stream errors ("Stream read error", a file that cannot be opened or
// created) read as they always have; why a file has nothing to keep names the file.
int64_t CutRow(TCutMode mode, int32_t startMs, int32_t endMs, TFileStream& input, const std::string& outputPath,
               const TCutOptions& options, TRunFolder& folder)
{
    const TCutPolicy& policy = AddsNothing(options) ? kWindowFrameCopy : kWindowWithBoxes;
    try {
        return CutMp3File(mode, startMs, endMs, input, outputPath, options, policy,
                          [&](TFileStream& output) { folder.Commit(output, input.FileName()); }, &folder.Opened());
    } catch (const EStreamError& error) {
        if (!error.FileName().empty() || AddsNothing(options))
            throw;   // names its file already, or the frame copy's own text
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
    options.TrimStart = options.TrimEnd = chkTrimSilence->isChecked();
    options.SnapMs = audioCuts_.SnapSeconds * 1000;
    options.Clips = runClips_;
    return options;
}

bool TForm1::ClipsGiveTimes(TCutMode mode) const
{
    return mode == cmCutHead ? !audioCuts_.IntroClip.empty()
         : mode == cmCutTail ? !audioCuts_.OutroClip.empty()
                             : !audioCuts_.IntroClip.empty() || !audioCuts_.OutroClip.empty();
}

bool TForm1::LoadRunClips(TCutMode mode)
{
    runClips_ = TClipSearch();
    if (!ClipsGiveTimes(mode))
        return true;
    if (mode == cmCutBoth && (audioCuts_.IntroClip.empty() || audioCuts_.OutroClip.empty())) {
        InfoBox(QStringLiteral("“去头去尾”按样本截取时需要同时选择片头样本和片尾样本。"));
        return false;
    }
    const auto load = [this](const std::string& path, const QString& which) -> std::shared_ptr<const TClipMatcher> {
        try {
            TFileStream clip(path, fmOpenRead | fmShareDenyNone);
            return LoadClip(clip);
        } catch (const std::exception& error) {
            InfoBox(which + QStringLiteral("“") + DisplayName(path) + QStringLiteral("”不能用作样本："),
                    QString::fromUtf8(error.what()));
            return nullptr;
        }
    };
    runClips_.SearchMinutes = audioCuts_.SearchMinutes;
    if (mode != cmCutTail && !(runClips_.After = load(audioCuts_.IntroClip, QStringLiteral("片头样本"))))
        return false;
    if (mode != cmCutHead && !(runClips_.Before = load(audioCuts_.OutroClip, QStringLiteral("片尾样本"))))
        return false;
    return true;
}

void TForm1::btnAudioCutsClick(QObject* /*Sender*/)
{
    TAudioCutsDialog dialog(audioCuts_, this);
    if (dialog.exec() == QDialog::Accepted)
        audioCuts_ = dialog.Cuts();
    btnAudioCuts->setText(audioCuts_.Any() ? QStringLiteral("片头片尾✓") : QStringLiteral("片头片尾…"));
}

// The output would take the place of the input of a row still to come, which would then be
// lost unread: the row fails as an output that cannot be created, before anything is written.
void TForm1::RefuseToReplaceLaterInput(const std::string& outputPath, int firstLater, int rowCount)
{
    for (int j = firstLater; j < std::min(rowCount, ListView1->topLevelItemCount()); ++j) {
        if (NameIsFile(outputPath, RowPath(ListView1->topLevelItem(j)))) {
            throw EFCreateError(CannotText("create", outputPath,
                                           "It is the file of a later row, which would be replaced before it is cut"));
        }
    }
}

// Two rows whose outputs would take one name in the output folder, the later replacing the
// earlier: said with both rows before anything is written. A file listed twice is cut twice
// to the same bytes, which loses nothing.
bool TForm1::RefuseClashingRows(const std::string& outputFolder)
{
    std::vector<std::string> paths;
    std::vector<int> rowOf;
    std::map<std::string, int> seen;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const std::string path = RowPath(ListView1->topLevelItem(i));
        if (seen.emplace(path, i).second) {
            paths.push_back(path);
            rowOf.push_back(i);
        }
    }
    const std::optional<TOutputClash> clash = FindSameOutput(outputFolder, paths);
    if (!clash)
        return false;
    const auto row = [&](size_t index) {
        return QStringLiteral("第 %1 行“%2”").arg(rowOf[index] + 1).arg(DisplayName(paths[index]));
    };
    InfoBox(row(clash->Other) + QStringLiteral("与") + row(clash->Input) + QStringLiteral("将保存为同一个文件“")
            + DisplayName(clash->OutputPath) + QStringLiteral("”，后者会覆盖前者。请移除其中一行后再开始截取。"));
    ListView1->setCurrentItem(ListView1->topLevelItem(rowOf[clash->Input]));
    return true;
}

void TForm1::MarkRow(int row, TRowResult result, const QString& reason)
{
    QTreeWidgetItem* item = ListView1->topLevelItem(row);
    if (item == nullptr)
        return;
    QIcon icon;
    QString tip;
    switch (result) {
    case rrNone:
        break;
    case rrCut:
        icon = style()->standardIcon(QStyle::SP_DialogApplyButton);
        tip = reason.isEmpty() ? QStringLiteral("已截取") : QStringLiteral("已截取：") + reason;
        break;
    case rrFailed:
        icon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
        tip = QStringLiteral("失败：") + reason;
        break;
    case rrNotReached:
        icon = style()->standardIcon(QStyle::SP_MediaPause);
        tip = QStringLiteral("未截取：截取已在此前结束");
        break;
    }
    item->setIcon(0, icon);
    item->setData(0, kRowResultRole, result == rrNone ? QVariant() : QVariant(static_cast<int>(result)));
    for (int column = 0; column < ListView1->columnCount(); ++column)
        item->setToolTip(column, tip);
}

TRowResult TForm1::RowResult(int row) const
{
    const QTreeWidgetItem* item = ListView1->topLevelItem(row);
    const QVariant result = item != nullptr ? item->data(0, kRowResultRole) : QVariant();
    return result.isValid() ? static_cast<TRowResult>(result.toInt()) : rrNone;
}

void TForm1::btnStopClick(QObject* /*Sender*/)
{
    stopRequested_ = true;   // taken between files: the file in hand is cut whole
}

void TForm1::btnBeginClick(QObject* /*Sender*/)
{
    if (CheckSettings())
        return;
    if (!LoadRunClips(static_cast<TCutMode>(RadioGroup1->ItemIndex())))
        return;
    const auto clipsDone = qScopeGuard([this] { runClips_ = TClipSearch(); });

    // The path stays bytes: a desktop named in GBK is written to as it is, and only shown decoded.
    std::string desktop = GetDesktopFolder();
    desktop.resize(std::min(desktop.find('\0'), desktop.size()));   // as a text field reads it back
    Edit1->setText(DisplayName(desktop));
    if (desktop.empty())
        throw Exception("Cannot find the desktop folder to put the folder CutMp3 in");
    const std::string outputFolder = CutMp3Folder(desktop);
    if (RefuseClashingRows(outputFolder))
        return;

    // Between files other handlers run; the list and start buttons refuse while this flag is up,
    // and the stop button shows.
    runInProgress_ = true;
    stopRequested_ = false;
    btnAudioCuts->hide();
    btnStop->show();
    const auto runEnded = qScopeGuard([this] {
        runInProgress_ = false;
        btnStop->hide();
        btnAudioCuts->show();
    });
    const int rowCount = ListView1->topLevelItemCount();
    for (int i = 0; i < rowCount; ++i)
        MarkRow(i, rrNone);

    TRunFolder folder(outputFolder);
    folder.Opened();   // opened once: the run's outputs all land in it

    ProgressBar1->setValue(0);
    int cut = 0;
    QStringList failures;
    int i = 0;
    for (; i < rowCount; ++i) {
        ProgressBar1->setValue(i * 100 / ListView1->topLevelItemCount());
        Application->ProcessMessages();
        if (Application->Terminated())
            return;   // the window was closed: no closing message, the program ends
        if (stopRequested_)
            break;

        const QTreeWidgetItem* row = ListView1->topLevelItem(i);
        try {
            TFileStream input(RowPath(row), fmOpenRead | fmShareExclusive);   // released at the end of the row

            int32_t startMs = 0;
            int32_t endMs = 0;
            const auto mode = static_cast<TCutMode>(RadioGroup1->ItemIndex());
            if (!ClipsGiveTimes(mode))   // else the clips give the cut's place
                GetCutTimes(startMs, endMs);
            const std::string outputPath = FileNameInFolder(outputFolder, RowBytes(row, 0));
            RefuseToReplaceLaterInput(outputPath, i + 1, rowCount);
            const int32_t fromMs = mode == cmCutBoth ? startMs : 0;
            TCutOptions options = GetCutOptions();
            if (mode == cmCutTail)
                options.Clips.After = nullptr;    // each mode takes its own clip only
            if (mode == cmCutHead)
                options.Clips.Before = nullptr;
            QStringList landed;   // where the audio put the cut, shown on the row
            options.Landed = [&landed](const std::string& line) { landed << QString::fromStdString(line); };
            const bool clipsLoaded = mode == cmCutHead   ? options.Clips.After != nullptr
                                   : mode == cmCutTail ? options.Clips.Before != nullptr
                                                       : options.Clips.After && options.Clips.Before;
            if (ClipsGiveTimes(mode) && !clipsLoaded)   // the mode changed during the run
                throw Exception("The clips picked for the run do not serve this mode; start the run again");
            const int64_t cutResult = CutRow(mode, fromMs, endMs, input, outputPath, options, folder);
            Edit1->setText(QString::number(cutResult));
            MarkRow(i, rrCut, landed.join(u'\n'));
            ++cut;
        } catch (const std::exception& error) {
            const QString reason = TApplication::ErrorBoxText(QString::fromUtf8(error.what()));
            MarkRow(i, rrFailed, reason);
            if (!chkGoOn->isChecked()) {
                for (int later = i + 1; later < rowCount; ++later)
                    MarkRow(later, rrNotReached);
                throw;   // the run ends here, in the error box
            }
            failures << QStringLiteral("%1. %2").arg(i + 1).arg(reason);
        }
    }
    for (int later = i; later < rowCount; ++later)
        MarkRow(later, rrNotReached);
    if (i == rowCount) {
        ProgressBar1->setValue(100);
        Application->ProcessMessages();
        if (Application->Terminated())
            return;
    }

    const QString where = QStringLiteral("文件保存在“") + DisplayName(outputFolder) + QStringLiteral("”");
    if (i < rowCount) {
        InfoBox(QStringLiteral("截取已停止：已截取 %1 个文件，失败 %2 个，未截取 %3 个，").arg(cut).arg(failures.size()).arg(rowCount - i)
                    + where,
                failures.join(u'\n'));
    } else if (!failures.isEmpty()) {
        InfoBox(QStringLiteral("已截取 %1 个文件，失败 %2 个，").arg(cut).arg(failures.size()) + where
                    + QStringLiteral("。失败的文件："),
                failures.join(u'\n'));
    } else {
        InfoBox(QStringLiteral("成功处理所有数据,文件保存在“") + DisplayName(outputFolder) + QStringLiteral("”"));
    }
}
