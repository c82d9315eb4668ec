// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QtStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

void LoadQtTranslations()
{
    // The catalog of the one module whose texts the program shows. Not "qt_<locale>": that one
    // only names module catalogs (qtbase, qtmultimedia, ...) and fails as a whole when one of
    // them is missing, as it is beside a program that ships qtbase's alone.
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    translator.release()->setParent(QCoreApplication::instance());   // lives as long as the application
}

std::unique_ptr<QTemporaryDir> KeepQtSettingsForThisRun()
{
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/snipwell-XXXXXX"));
    // Without a scratch folder a path that cannot be created: the dialog then forgets at once
    // rather than writing to the user's folder.
    const QString path = folder->isValid() ? folder->path() : QStringLiteral("/dev/null/snipwell");
    // QSettings(UserScope, "QtProject") takes the default format, native, which is the INI
    // format on Unix; both are pointed there.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, path);
    return folder;
}
