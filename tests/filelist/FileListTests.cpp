// SPDX-License-Identifier: GPL-3.0-or-later
// The file list through the real window: its buttons, the list view, and the open dialog with a
// stand-in user who pastes a name into the name field and presses Open or Cancel.
#include "app/MainWindow.h"

#include "core/Streams.h"
#include "io/FindFile.h"
#include "io/FormatFloat.h"
#include "ui/Application.h"
#include "ui/OpenDialog.h"
#include "ui/RadioGroup.h"

#include "Fixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <unistd.h>
#include <utility>
#include <vector>

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using TRow = std::array<QString, 3>;   // caption, size text, folder

// What the dialog showed when it opened.
struct TDialogView {
    bool opened = false;
    QString folder;
    QString nameField;
    int filterEntry = -1;   // from 0
    QStringList entries;
    QString title;
};

QComboBox* FilterBox(QFileDialog& dialog) { return dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")); }
QLineEdit* NameField(QFileDialog& dialog) { return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }
QPushButton* Button(QFileDialog& dialog, QDialogButtonBox::StandardButton which)
{
    return dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(which);
}

void ChooseFilterEntry(QFileDialog& dialog, int entry)
{
    FilterBox(dialog)->setCurrentIndex(entry);
    emit FilterBox(dialog)->activated(entry);   // as the user's choice does
}

// The names the dialog's file list shows in its current folder.
QSet<QString> ShownNames(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QSet<QString> names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    return names;
}

// Notes what the dialog shows, picks a filter entry (unless -1), pastes the name and presses
// Open; without a name presses Cancel.
void PlayUser(QFileDialog& dialog, TDialogView* view, const std::optional<QString>& name, int filterEntry)
{
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    if (view != nullptr) {
        view->opened = true;
        view->folder = dialog.directory().absolutePath();
        view->nameField = NameField(dialog)->text();
        view->filterEntry = FilterBox(dialog)->currentIndex();
        for (int i = 0; i < FilterBox(dialog)->count(); ++i)
            view->entries << FilterBox(dialog)->itemText(i);
        view->title = dialog.windowTitle();
    }
    if (!name) {
        Button(dialog, QDialogButtonBox::Cancel)->click();
        return;
    }
    if (filterEntry >= 0)
        ChooseFilterEntry(dialog, filterEntry);
    NameField(dialog)->setFocus();
    NameField(dialog)->setText(*name);
    Button(dialog, QDialogButtonBox::Open)->click();
}

void NextDialogConfirms(const QString& name, int filterEntry = -1, TDialogView* view = nullptr)
{
    TOpenDialog::SetNextExecution([=](QFileDialog& dialog) { PlayUser(dialog, view, name, filterEntry); });
}

void NextDialogCancels(TDialogView* view = nullptr)
{
    TOpenDialog::SetNextExecution([=](QFileDialog& dialog) { PlayUser(dialog, view, std::nullopt, -1); });
}

// Descriptors of this process open on the file or folder.
int DescriptorsOn(const std::string& path)
{
    const std::filesystem::path target = std::filesystem::canonical(path);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == target)
            ++count;
    }
    return count;
}

class FileList : public testing::Test {
protected:
    void SetUp() override
    {
        savedSettings_ = std::exchange(FormatSettings, TFormatSettings{",", "."});
        form_ = std::make_unique<TForm1>();
    }

    void TearDown() override
    {
        TOpenDialog::SetNextExecution(nullptr);
        form_.reset();
        FormatSettings = savedSettings_;
        EXPECT_TRUE(boxes_.Empty()) << boxes_.Last().Text.toStdString();   // no handler here shows a message
    }

    std::vector<TRow> Rows() const
    {
        std::vector<TRow> rows;
        for (int i = 0; i < form_->ListView1->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = form_->ListView1->topLevelItem(i);
            rows.push_back({item->text(0), item->text(1), item->text(2)});
        }
        return rows;
    }

    // A folder below the temporary one, as the list shows it: with its trailing "/".
    QString Folder(const std::string& name = "") const
    {
        return QString::fromStdString(name.empty() ? dir_.Path() + "/" : dir_.File(name) + "/");
    }

    // Sparse: a 2 GiB file costs no disk.
    void MakeFile(const std::string& path, int64_t size) const
    {
        WriteFileBytes(dir_.File(path), "");
        ASSERT_EQ(::truncate(dir_.File(path).c_str(), static_cast<off_t>(size)), 0);
    }

    // An album folder with *.mp3 entries of every kind, and other files.
    void MakeAlbum() const
    {
        std::filesystem::create_directory(dir_.File("album"));
        MakeFile("album/a.mp3", 5242880);
        MakeFile("album/B.MP3", 1536);
        MakeFile("album/.hidden.mp3", 6);
        MakeFile("album/歌曲.mp3", 0);
        std::filesystem::create_directory(dir_.File("album/sub.mp3"));
        MakeFile("album/notes.txt", 10);
        MakeFile("album/a.mp3.bak", 10);
        MakeFile("album/cover.jpg", 10);
    }

    // The rows of a folder add over the album: in the order the folder lists its entries.
    std::vector<TRow> AlbumRows() const
    {
        const std::map<QString, QString> sizeTexts{
            {"a.mp3", "5,120.00"}, {"B.MP3", "0,001.50"}, {".hidden.mp3", "0,000.01"},
            {"歌曲.mp3", "0,000.00"}, {"sub.mp3", "0,000.00"},   // a folder has no size
        };
        std::vector<TRow> rows;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.File("album"))) {
            const QString name = QString::fromStdString(entry.path().filename().string());
            if (sizeTexts.count(name) > 0)
                rows.push_back({name, sizeTexts.at(name), Folder("album")});
        }
        return rows;
    }

    TTempDir dir_;
    TMessageBoxRecorder boxes_;
    TFormatSettings savedSettings_;
    std::unique_ptr<TForm1> form_;
};

TEST_F(FileList, SingleAddAppendsOneRowPerConfirmedName)
{
    MakeFile("a.mp3", 5242880);
    MakeFile("tiny.mp3", 500);
    MakeFile("big.mp3", 2147483648LL);

    NextDialogConfirms(Folder() + "a.mp3");
    form_->btnSingleFile->click();
    NextDialogConfirms("tiny.mp3");     // typed in the folder the dialog reopens in
    form_->btnSingleFile->click();
    NextDialogConfirms("a.mp3");        // the same file again
    form_->btnSingleFile->click();
    NextDialogConfirms("nofile.mp3");   // names no file
    form_->btnSingleFile->click();
    NextDialogConfirms("big.mp3");
    form_->btnSingleFile->click();

    const QString folder = Folder();
    EXPECT_THAT(Rows(), ElementsAre(TRow{"a.mp3", "5,120.00", folder},
                                    TRow{"tiny.mp3", "0,000.49", folder},
                                    TRow{"a.mp3", "5,120.00", folder},
                                    TRow{"nofile.mp3", "0,000.00", folder},
                                    TRow{"big.mp3", "2,097,152.00", folder}));
    EXPECT_EQ(form_->OpenDialog1->FileName(), folder + "big.mp3");
}

TEST_F(FileList, NamesWithMultiByteAndWindowsSeparatorCharactersStayWhole)
{
    std::filesystem::create_directory(dir_.File("音乐"));
    MakeFile("音乐/周杰伦 - 稻香.mp3", 1536);
    MakeFile("音乐/AC\\DC: Live.mp3", 6);

    NextDialogConfirms(Folder("音乐") + "周杰伦 - 稻香.mp3");
    form_->btnSingleFile->click();
    NextDialogConfirms(Folder("音乐") + "AC\\DC: Live.mp3");
    form_->btnSingleFile->click();

    EXPECT_THAT(Rows(), ElementsAre(TRow{"周杰伦 - 稻香.mp3", "0,001.50", Folder("音乐")},
                                    TRow{"AC\\DC: Live.mp3", "0,000.01", Folder("音乐")}));
}

TEST_F(FileList, SizeTextUsesTheUserSeparators)
{
    FormatSettings = {".", ","};
    MakeFile("a.mp3", 5242880);
    NextDialogConfirms(Folder() + "a.mp3");
    form_->btnSingleFile->click();
    FormatSettings = {"", "."};
    NextDialogConfirms(Folder() + "a.mp3");
    form_->btnSingleFile->click();
    EXPECT_THAT(Rows(), ElementsAre(TRow{"a.mp3", "5.120,00", Folder()}, TRow{"a.mp3", "5120.00", Folder()}));
}

TEST_F(FileList, CancelledSingleAddChangesNothing)
{
    MakeFile("a.mp3", 1536);
    NextDialogConfirms(Folder() + "a.mp3", 1);
    form_->btnSingleFile->click();
    const std::vector<TRow> before = Rows();

    TDialogView view;
    NextDialogCancels(&view);
    form_->btnSingleFile->click();

    EXPECT_TRUE(view.opened);
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(form_->OpenDialog1->FileName(), Folder() + "a.mp3");
    EXPECT_EQ(form_->OpenDialog1->FilterIndex(), 2);
}

TEST_F(FileList, FolderAddReplacesTheListWithEveryMp3EntryOfTheFolder)
{
    MakeAlbum();
    MakeFile("elsewhere.mp3", 10);
    NextDialogConfirms(Folder() + "elsewhere.mp3");
    form_->btnSingleFile->click();

    NextDialogConfirms(Folder("album") + "a.mp3");
    form_->btnFolder->click();
    EXPECT_THAT(Rows(), ElementsAreArray(AlbumRows()));
    EXPECT_EQ(Rows().size(), 5u);

    // A typed name that names no file still names its folder; the list is cleared, not doubled.
    NextDialogConfirms("nothing-here.mp3");
    form_->btnFolder->click();
    EXPECT_THAT(Rows(), ElementsAreArray(AlbumRows()));
}

TEST_F(FileList, FolderAddWithoutMatchesEmptiesTheList)
{
    std::filesystem::create_directory(dir_.File("empty"));
    MakeFile("empty/notes.txt", 10);
    MakeFile("x.mp3", 10);
    struct Case {
        const char* label;
        QString chosen;
    };
    const Case cases[] = {
        {"noMp3Entry", Folder("empty") + "notes.txt"},
        {"missingFolder", Folder("no/such/folder") + "x.mp3"},   // cannot be searched: no message either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NextDialogConfirms(Folder() + "x.mp3");
        form_->btnSingleFile->click();
        ASSERT_EQ(Rows().size(), 1u);
        NextDialogConfirms(c.chosen);
        form_->btnFolder->click();
        EXPECT_TRUE(Rows().empty());
        EXPECT_EQ(form_->OpenDialog1->FileName(), c.chosen);
    }
}

TEST_F(FileList, CancelledFolderAddLeavesTheList)
{
    MakeAlbum();
    MakeFile("x.mp3", 10);
    NextDialogConfirms(Folder() + "x.mp3");
    form_->btnSingleFile->click();
    TDialogView view;
    NextDialogCancels(&view);
    form_->btnFolder->click();
    EXPECT_TRUE(view.opened);
    EXPECT_THAT(Rows(), ElementsAre(TRow{"x.mp3", "0,000.01", Folder()}));
}

// A click waiting in the queue runs inside the folder add, after the clear and before the search.
TEST_F(FileList, FolderAddDispatchesPendingMessagesOnceBeforeTheSearch)
{
    MakeAlbum();
    MakeFile("x.mp3", 10);
    NextDialogConfirms(Folder() + "x.mp3");
    form_->btnSingleFile->click();

    std::vector<size_t> rowsSeenByWaitingEvent;
    int dispatches = 0;
    TOpenDialog::SetNextExecution([&](QFileDialog& dialog) {
        PlayUser(dialog, nullptr, Folder("album") + "a.mp3", -1);
        QTimer::singleShot(0, form_.get(), [&] { rowsSeenByWaitingEvent.push_back(Rows().size()); });
    });
    const auto previous = Application->SetProcessMessagesHook([&] { ++dispatches; });
    form_->btnFolder->click();
    Application->SetProcessMessagesHook(previous);

    EXPECT_EQ(dispatches, 1);
    EXPECT_THAT(rowsSeenByWaitingEvent, ElementsAre(0u));
    EXPECT_THAT(Rows(), ElementsAreArray(AlbumRows()));
}

// A search that breaks off at its third entry, by a failed read or by an error raised: the two
// rows before stay, nothing is shown (TearDown), the handler ends normally and the search is closed.
TEST_F(FileList, FolderSearchThatFailsMidwayKeepsTheRowsBefore)
{
    struct Case {
        const char* label;
        std::function<int()> fault;
    };
    const Case cases[] = {
        {"readFails", [] { return EIO; }},
        {"errorRaised", []() -> int { throw EReadError(); }},
    };
    MakeAlbum();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int entries = 0;
        SetFindFileHook([&](const std::string&) { return ++entries == 3 ? c.fault() : 0; });
        NextDialogConfirms(Folder("album") + "a.mp3");
        form_->btnFolder->click();
        SetFindFileHook(nullptr);

        EXPECT_EQ(entries, 3);
        const std::vector<TRow> album = AlbumRows();
        EXPECT_THAT(Rows(), ElementsAre(album[0], album[1]));
        EXPECT_EQ(DescriptorsOn(dir_.File("album")), 0);
    }
}

TEST_F(FileList, DialogRemembersTheLastConfirmedNameAndFilterEntry)
{
    MakeAlbum();

    TDialogView first;
    NextDialogConfirms(Folder("album") + "a.mp3", 1, &first);
    form_->btnSingleFile->click();
    EXPECT_THAT(first.entries, ElementsAre("All (*.mp3;)", "MP3 (*.mp3)"));
    EXPECT_EQ(first.filterEntry, 0);
    EXPECT_EQ(first.nameField, "");
    EXPECT_EQ(first.title, "Open");   // Qt's own title: the program sets none

    TDialogView cancelled;
    NextDialogCancels(&cancelled);
    form_->btnFolder->click();   // both buttons share the dialog
    EXPECT_EQ(cancelled.folder, Folder("album").chopped(1));
    EXPECT_EQ(cancelled.nameField, "a.mp3");
    EXPECT_EQ(cancelled.filterEntry, 1);

    TDialogView afterCancel;
    NextDialogConfirms("B.MP3", 0, &afterCancel);
    form_->btnSingleFile->click();
    EXPECT_EQ(afterCancel.folder, Folder("album").chopped(1));
    EXPECT_EQ(afterCancel.nameField, "a.mp3");
    EXPECT_EQ(afterCancel.filterEntry, 1);

    form_->btnClear->click();   // emptying the list does not reset the dialog
    TDialogView afterClear;
    NextDialogCancels(&afterClear);
    form_->btnSingleFile->click();
    EXPECT_EQ(afterClear.folder, Folder("album").chopped(1));
    EXPECT_EQ(afterClear.nameField, "B.MP3");
    EXPECT_EQ(afterClear.filterEntry, 0);
    EXPECT_EQ(form_->OpenDialog1->FileName(), Folder("album") + "B.MP3");
    EXPECT_EQ(form_->OpenDialog1->FilterIndex(), 1);
}

TEST_F(FileList, DialogRemembersATypedNameInAFolderThatDoesNotExist)
{
    MakeAlbum();
    const QString typed = Folder("album") + "gone/deeper/x.mp3";
    NextDialogConfirms(typed);
    form_->btnSingleFile->click();
    EXPECT_EQ(form_->OpenDialog1->FileName(), typed);

    TDialogView view;   // reopens in the nearest folder that exists
    NextDialogCancels(&view);
    form_->btnSingleFile->click();
    EXPECT_EQ(view.folder, Folder("album").chopped(1));
    EXPECT_EQ(view.nameField, "x.mp3");
}

TEST_F(FileList, BothFilterEntriesShowTheMp3Files)
{
    MakeAlbum();
    // Qt's list hides dot files and always shows folders.
    const QSet<QString> expected{"a.mp3", "B.MP3", "歌曲.mp3", "sub.mp3"};
    std::vector<QSet<QString>> shown;
    TOpenDialog::SetNextExecution([&](QFileDialog& dialog) {
        dialog.show();
        dialog.setDirectory(QString::fromStdString(dir_.File("album")));
        for (int entry : {0, 1}) {
            ChooseFilterEntry(dialog, entry);
            static_cast<void>(QTest::qWaitFor([&] { return ShownNames(dialog) == expected; }));   // loads in the background
            shown.push_back(ShownNames(dialog));
        }
        Button(dialog, QDialogButtonBox::Cancel)->click();
    });
    form_->btnSingleFile->click();
    EXPECT_THAT(shown, ElementsAre(expected, expected));
}

TEST_F(FileList, ClearEmptiesTheListAndNothingElse)
{
    form_->btnClear->click();   // on an empty list: nothing happens
    EXPECT_TRUE(Rows().empty());

    MakeFile("a.mp3", 10);
    for (int i = 0; i < 2; ++i) {
        NextDialogConfirms(Folder() + "a.mp3", 1);
        form_->btnSingleFile->click();
    }
    ASSERT_EQ(Rows().size(), 2u);
    form_->ProgressBar1->setValue(40);
    form_->RadioGroup1->SetItemIndex(2);

    form_->btnClear->click();
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(form_->ProgressBar1->value(), 40);
    EXPECT_EQ(form_->RadioGroup1->ItemIndex(), 2);
    EXPECT_EQ(form_->OpenDialog1->FileName(), Folder() + "a.mp3");
    EXPECT_EQ(form_->OpenDialog1->FilterIndex(), 2);
}

// Dragged over the window and dropped, as a file manager does; whether the window took the drag.
bool DragAndDrop(TForm1& form, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    return enter.isAccepted();
}

QUrl LocalUrl(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

// Files and folders dropped in one go are listed in their order after the rows already there:
// a folder's entries as "添加文件夹" finds them, without emptying the list; what is not a local
// file is passed over; the dialog keeps what it remembers.
TEST_F(FileList, DroppedFilesAndFoldersAreAddedAfterTheRows)
{
    MakeAlbum();
    std::filesystem::create_directory(dir_.File("音乐"));
    MakeFile("音乐/周杰伦 - 稻香.mp3", 1536);
    MakeFile("elsewhere.mp3", 10);
    NextDialogConfirms(Folder() + "elsewhere.mp3", 1);
    form_->btnSingleFile->click();

    EXPECT_TRUE(DragAndDrop(*form_, {LocalUrl(dir_.File("音乐/周杰伦 - 稻香.mp3")),
                                     QUrl(QStringLiteral("https://example.com/remote.mp3")),
                                     LocalUrl(dir_.File("album"))}));
    std::vector<TRow> expected = {TRow{"elsewhere.mp3", "0,000.01", Folder()},
                                  TRow{"周杰伦 - 稻香.mp3", "0,001.50", Folder("音乐")}};
    for (const TRow& row : AlbumRows())
        expected.push_back(row);
    EXPECT_THAT(Rows(), ElementsAreArray(expected));
    EXPECT_EQ(form_->OpenDialog1->FileName(), Folder() + "elsewhere.mp3");
    EXPECT_EQ(form_->OpenDialog1->FilterIndex(), 2);
}

TEST_F(FileList, DragWithoutLocalFilesIsRefused)
{
    EXPECT_FALSE(DragAndDrop(*form_, {QUrl(QStringLiteral("https://example.com/a.mp3")),
                                      QUrl(QStringLiteral("ftp://example.com/b.mp3"))}));
    EXPECT_FALSE(DragAndDrop(*form_, {}));
    EXPECT_TRUE(Rows().empty());
}

// Named when the program starts: in order, relative names from the working folder, a folder
// with or without its trailing separator.
TEST_F(FileList, NamesGivenAtStartAreListedInOrder)
{
    MakeAlbum();
    MakeFile("a.mp3", 5242880);
    const std::filesystem::path working = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    form_->AddPathsToList({"a.mp3", "album", dir_.File("album") + "/", "missing.mp3"});
    std::filesystem::current_path(working);

    std::vector<TRow> expected = {TRow{"a.mp3", "5,120.00", Folder()}};
    for (int i = 0; i < 2; ++i)
        for (const TRow& row : AlbumRows())
            expected.push_back(row);
    expected.push_back(TRow{"missing.mp3", "0,000.00", Folder()});   // as the dialog lists a typed name
    EXPECT_THAT(Rows(), ElementsAreArray(expected));
}

}   // namespace
