// SPDX-License-Identifier: GPL-3.0-or-later
// The open-file dialog: filter entries, memory of the last confirmed file name, and a test hook.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QFileDialog;

class TOpenDialog : public QObject {
    Q_OBJECT

public:
    explicit TOpenDialog(QWidget* owner);

    // Runs the dialog modally. True on confirmation, with FileName() the full path; on cancel
    // nothing changes. Opens in the folder of FileName() with its name filled in and with the
    // filter entry FilterIndex() selected.
    bool Execute();
    QString FileName() const { return fileName_; }
    void SetFileName(const QString& fileName) { fileName_ = fileName; }
    // "Description|pattern|Description|pattern"; a pattern may list several, split by ";".
    void SetFilter(const QString& filter) { filter_ = filter; }
    QString Filter() const { return filter_; }
    int FilterIndex() const { return filterIndex_; }   // from 1
    void SetFilterIndex(int filterIndex) { filterIndex_ = filterIndex; }

    // Qt name filters for a filter text: each shows its own description and matches its patterns.
    // Use with QFileDialog::HideNameFilterDetails.
    static QStringList NameFilters(const QString& filter);

    // Test hook: the next Execute() builds its dialog as usual, then calls this in place of
    // running it; the hook plays the user (types a name, picks a filter entry, accepts or
    // rejects). Used once.
    static void SetNextExecution(std::function<void(QFileDialog& dialog)> execution);

private:
    QWidget* owner_;
    QString fileName_;
    QString filter_;
    int filterIndex_ = 1;
};
