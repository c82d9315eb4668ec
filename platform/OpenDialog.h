// The open-file dialog: filter entries, memory of the last confirmed file name, and a test hook.
#pragma once

#include <QObject>
#include <QWidget>
#include <QString>

#include <functional>


class TOpenDialog : public QObject {
    Q_OBJECT

public:
    explicit TOpenDialog(QWidget* owner);

    // Runs the dialog modally. True on confirmation, with FileName() the full path.
    bool Execute();
    QString FileName() const { return fileName_; }
    void SetFileName(const QString& fileName) { fileName_ = fileName; }
    // "Description|pattern|Description|pattern"
    void SetFilter(const QString& filter) { filter_ = filter; }
    int FilterIndex() const { return filterIndex_; }   // from 1

private:
    QWidget* owner_;
    QString fileName_;
    QString filter_;
    int filterIndex_ = 1;
};
