// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts in the system's language, and Qt's file dialog remembering within one run only.
// Run once in zh_CN.UTF-8 and once in C.UTF-8; the user's configuration folder is a scratch one.
#include "app/QtStart.h"
#include "ui/OpenDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace {

// What a previous run of any Qt program left: the dialog in list view (Qt's default is detail).
const QByteArray kUserConf = "[FileDialog]\nlastVisited=file:///\nviewMode=List\n";

bool Chinese()
{
    return QLocale::system().language() == QLocale::Chinese;
}

}   // namespace

class QtStartTests : public QObject {
    Q_OBJECT

public:
    explicit QtStartTests(QString userConf) : userConf_(std::move(userConf)) {}

private slots:
    void initTestCase()
    {
        dialogMemory_ = KeepQtSettingsForThisRun();
        QVERIFY(dialogMemory_->isValid());
        LoadQtTranslations();
    }

    // The program's own open dialog, built as a click on "添加单个文件" builds it.
    void openDialogSpeaksTheSystemLanguage()
    {
        QString title;
        QStringList buttons;
        TOpenDialog::SetNextExecution([&](QFileDialog& dialog) {
            title = dialog.windowTitle();
            const auto* box = dialog.findChild<QDialogButtonBox*>();
            buttons = {box->button(QDialogButtonBox::Open)->text(), box->button(QDialogButtonBox::Cancel)->text()};
        });
        TOpenDialog dialog(nullptr);
        dialog.SetFilter(QStringLiteral("MP3 files (*.mp3)|*.mp3"));
        QVERIFY(!dialog.Execute());
        if (Chinese()) {
            QCOMPARE(title, QStringLiteral("打开"));
            QCOMPARE(buttons, QStringList({QStringLiteral("打开(&O)"), QStringLiteral("取消")}));
        } else {
            QCOMPARE(title, QStringLiteral("Open"));
            QCOMPARE(buttons, QStringList({QStringLiteral("&Open"), QStringLiteral("Cancel")}));
        }
    }

    void messageBoxButtonSpeaksTheSystemLanguage()
    {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), Chinese() ? QStringLiteral("确定") : QStringLiteral("OK"));
    }

    // The user's QtProject.conf is neither read nor written; a later dialog of the same run sees
    // what an earlier one left; the run's folder goes with the run.
    void fileDialogRemembersWithinTheRunOnly()
    {
        {
            QFileDialog first;
            QCOMPARE(first.viewMode(), QFileDialog::Detail);   // not the user's List
            first.setViewMode(QFileDialog::List);
        }
        {
            QFileDialog second;
            QCOMPARE(second.viewMode(), QFileDialog::List);
            second.setViewMode(QFileDialog::Detail);
        }
        QFile user(userConf_);
        QVERIFY(user.open(QIODevice::ReadOnly));
        QCOMPARE(user.readAll(), kUserConf);

        const QString runFolder = dialogMemory_->path();
        QVERIFY(QFile::exists(runFolder + QStringLiteral("/QtProject.conf")));
        dialogMemory_.reset();
        QVERIFY(!QFile::exists(runFolder));
    }

private:
    QString userConf_;
    std::unique_ptr<QTemporaryDir> dialogMemory_;
};

int main(int argc, char* argv[])
{
    // Qt reads XDG_CONFIG_HOME once, at the first use of its settings.
    QTemporaryDir configHome;
    if (!configHome.isValid())
        return 1;
    const QString userConf = configHome.filePath(QStringLiteral("QtProject.conf"));
    QFile conf(userConf);
    if (!conf.open(QIODevice::WriteOnly) || conf.write(kUserConf) != kUserConf.size())
        return 1;
    conf.close();
    ::setenv("XDG_CONFIG_HOME", qPrintable(configHome.path()), 1);

    QApplication app(argc, argv);
    QtStartTests tests(userConf);
    return QTest::qExec(&tests, argc, argv);
}

#include "QtStartTests.moc"
