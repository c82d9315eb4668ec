// SPDX-License-Identifier: GPL-3.0-or-later
// The file list: add one file, add a folder, empty the list.
#include "app/MainWindow.h"

#include "core/Text.h"
#include "io/Files.h"
#include "io/FindFile.h"
#include "io/FormatFloat.h"
#include "mp3/UnitMp3DataUtil.h"
#include "ui/Application.h"
#include "ui/OpenDialog.h"

#include <QFile>
#include <QStringDecoder>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <string>

// Names are bytes: UTF-8 as a rule, but archives made on Chinese Windows give GBK names, which
// are shown as such; anything else as the locale renders it.
QString TForm1::DisplayName(const std::string& name)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
    if (!utf8.hasError())
        return text;
    QStringDecoder gb18030("GB18030", QStringDecoder::Flag::Stateless);
    if (gb18030.isValid()) {
        text = gb18030.decode(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
        if (!gb18030.hasError())
            return text;
    }
    return QFile::decodeName(QByteArray::fromStdString(name));
}

void TForm1::AddFileToList(const QString& FileName)
{
    AddFileToList(QFile::encodeName(FileName).toStdString());
}

// Caption, size text, folder. The folder is that of the dialog's file name, which for both
// ways of adding is the added file's own. Each row keeps its name and folder as bytes beside
// the texts it shows, so that the run opens the file the system listed.
void TForm1::AddFileToList(const std::string& fileName)
{
    auto* item = new QTreeWidgetItem(ListView1);   // appended and shown at once
    const std::string name = ExtractFileName(fileName);
    const std::string folder = ExtractFilePath(fileName);
    item->setText(0, DisplayName(name));
    item->setData(0, Qt::UserRole, QByteArray::fromStdString(name));
    const long double sizeKb = static_cast<long double>(GetMp3FileSize(fileName)) / 1024;
    item->setText(1, QString::fromStdString(FormatFloat("0,000.00", sizeKb)));
    item->setText(2, DisplayName(folder));
    item->setData(2, Qt::UserRole, QByteArray::fromStdString(folder));
}

void TForm1::btnSingleFileClick(QObject* /*Sender*/)
{
    if (!OpenDialog1->Execute())
        return;   // cancelled: nothing changes
    AddFileToList(OpenDialog1->FileName());
}

// The dialog names the folder through any file in it, typed or chosen.
void TForm1::btnFolderClick(QObject* /*Sender*/)
{
    if (!OpenDialog1->Execute())
        return;   // cancelled: the list stays as it was
    if (ListView1->topLevelItemCount() > 0)
        ListView1->clear();
    const std::string folder = ExtractFilePath(QFile::encodeName(OpenDialog1->FileName()).toStdString());
    Application->ProcessMessages();   // once; nothing is dispatched during the search
    AddFolderToList(folder);
}

void TForm1::AddFolderToList(const std::string& folder)
{
    TSearchRec searchRec;
    try {
        if (FindFirst(folder + "*.mp3", faAnyFile, searchRec) == 0) {
            do
                AddFileToList(folder + searchRec.Name);
            while (FindNext(searchRec) == 0);
        }
    } catch (...) {
        // Swallowed without a message: the rows added so far stay.
    }
    FindClose(searchRec);
}

// A folder's entries as "添加文件夹" finds them, but after the rows already there; a file as
// "添加单个文件" adds it. Relative names count from the working folder.
void TForm1::AddPathsToList(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        const std::string fullPath = ExpandFileName(path);
        if (DirectoryExists(fullPath)) {
            const bool delimited = !fullPath.empty() && (fullPath.back() == PathDelim || fullPath.back() == '/');
            AddFolderToList(delimited ? fullPath : fullPath + PathDelim);
        } else {
            AddFileToList(fullPath);
        }
    }
}

void TForm1::ListView1DeleteKey(QObject* /*Sender*/)
{
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();   // one row at a time
    if (!selected.isEmpty())
        delete selected.front();
}

void TForm1::btnClearClick(QObject* /*Sender*/)
{
    if (ListView1->topLevelItemCount() > 0)
        ListView1->clear();   // one update; the dialog keeps its file name and filter entry
}
