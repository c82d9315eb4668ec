// The file list: add one file, add a folder, empty the list.
#include "MainWindow.h"

#include "Application.h"
#include "FindFile.h"
#include "FormatFloat.h"
#include "OpenDialog.h"
#include "SysUtils.h"
#include "UnitMp3DataUtil.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <string>

// Caption, size text, folder. The folder is that of the dialog's file name, which for both
// ways of adding is the added file's own.
void TForm1::AddFileToList(const QString& FileName)
{
    const std::string fileName = FileName.toStdString();
    auto* item = new QTreeWidgetItem(ListView1);   // appended and shown at once
    item->setText(0, QString::fromStdString(ExtractFileName(fileName)));
    const long double sizeKb = static_cast<long double>(GetMp3FileSize(fileName)) / 1024;
    item->setText(1, QString::fromStdString(FormatFloat("0,000.00", sizeKb)));
    item->setText(2, QString::fromStdString(ExtractFilePath(OpenDialog1->FileName().toStdString())));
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
    const std::string folder = ExtractFilePath(OpenDialog1->FileName().toStdString());
    Application->ProcessMessages();   // once; nothing is dispatched during the search

    TSearchRec searchRec;
    try {
        if (FindFirst(folder + "*.mp3", faAnyFile, searchRec) == 0) {
            do
                AddFileToList(QString::fromStdString(folder + searchRec.Name));
            while (FindNext(searchRec) == 0);
        }
    } catch (...) {
        // Swallowed without a message: the rows added so far stay.
    }
    FindClose(searchRec);
}

void TForm1::btnClearClick(QObject* /*Sender*/)
{
    if (ListView1->topLevelItemCount() > 0)
        ListView1->clear();   // one update; the dialog keeps its file name and filter entry
}
