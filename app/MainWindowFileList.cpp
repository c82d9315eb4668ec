// The file list: add one file, add a folder, empty the list.
#include "MainWindow.h"

void TForm1::AddFileToList(const QString& /*FileName*/) {}
void TForm1::btnSingleFileClick(QObject* /*Sender*/) {}
void TForm1::btnFolderClick(QObject* /*Sender*/) {}
void TForm1::btnClearClick(QObject* /*Sender*/) {}
