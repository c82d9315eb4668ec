// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/OpenDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace {

std::function<void(QFileDialog&)> nextExecution;

QString QtPattern(QString pattern)
{
    pattern = pattern.trimmed();
    return pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern;   // "*.*" also means names without a dot
}

}   // namespace

TOpenDialog::TOpenDialog(QWidget* owner) : QObject(owner), owner_(owner) {}

QStringList TOpenDialog::NameFilters(const QString& filter)
{
    QStringList nameFilters;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'))) {
            if (!pattern.trimmed().isEmpty())   // "*.mp3;" is "*.mp3" and an empty pattern
                patterns << QtPattern(pattern);
        }
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        // Qt takes the patterns from the last parentheses and, with HideNameFilterDetails,
        // shows only what comes before them: the description itself.
        nameFilters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return nameFilters;
}

void TOpenDialog::SetNextExecution(std::function<void(QFileDialog& dialog)> execution)
{
    nextExecution = std::move(execution);
}

bool TOpenDialog::Execute()
{
    QFileDialog dialog(owner_);
    // Qt's own dialog: the system ones refuse a typed name that names no file.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
    const QStringList nameFilters = NameFilters(filter_);
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        dialog.selectNameFilter(nameFilters[qBound(1, filterIndex_, static_cast<int>(nameFilters.size())) - 1]);
    }
    if (!fileName_.isEmpty()) {
        const QFileInfo last(fileName_);
        if (last.absoluteDir().exists()) {
            dialog.selectFile(last.absoluteFilePath());
        } else {
            // A typed name in a folder that does not exist: its nearest existing parent.
            QString folder = last.absolutePath();
            while (!QFileInfo(folder).isDir() && QFileInfo(folder).path() != folder)
                folder = QFileInfo(folder).path();
            dialog.setDirectory(folder);
            dialog.selectFile(last.fileName());
        }
    }

    if (auto execution = std::exchange(nextExecution, nullptr))
        execution(dialog);
    else
        dialog.exec();
    if (dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;

    fileName_ = dialog.selectedFiles().constFirst();
    // With hidden details Qt 6.4 answers with the shown text, later versions with the filter.
    const QString selected = dialog.selectedNameFilter();
    const QStringList parts = filter_.split(QLatin1Char('|'));
    for (qsizetype i = 0; i < nameFilters.size(); ++i) {
        if (selected == nameFilters[i] || selected == parts[2 * i]) {
            filterIndex_ = static_cast<int>(i) + 1;
            break;
        }
    }
    return true;
}
