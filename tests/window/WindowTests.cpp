// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as it opens: controls, fonts, stacking, focus and tab order, resizing; the
// radio group's click rule; the application object's error box and message loop.
#include "app/MainWindow.h"
#include "core/Streams.h"
#include "ui/Application.h"
#include "ui/MaskEdit.h"
#include "ui/OpenDialog.h"
#include "ui/RadioGroup.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <stdexcept>

namespace {

// Tests the main window, the application object and the radio group with Qt Test, in three classes
// that main runs one after another. WindowTests gets a new TForm1 for each test and each data row,
// so a test may change the form freely. Tests that depend on focus, keys or the window's real size
// call ShowActive; the rest work on a form that is not shown. ApplicationTests shares the one
// Application object, so the title set at its start holds for all its tests, and message boxes are
// read back from a TMessageBoxRecorder.
QString TextOf(QWidget* widget)
{
    // A time field is asked through its own Text(), so this check has to come before the one for
    // QLineEdit in case it matches both.
    if (auto* field = qobject_cast<TMaskEdit*>(widget))
        return field->Text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->title();
    // A widget of another kind gives an empty text, which is what the ListView1 row of
    // controls_data expects.
    return {};
}

// The control's name; a mode item by its text.
QString NameOf(QWidget* widget)
{
    // focusWidget() is null when nothing has the focus; this name lets the comparison report that
    // instead of following a null pointer.
    if (widget == nullptr)
        return QStringLiteral("(none)");
    if (auto* item = qobject_cast<QRadioButton*>(widget))
        return item->text();
    return widget->objectName();
}

// A click on the item's label as drawn, as the user aims: its middle lies inside the button's
// click area, which the widget's own middle does not when the label is narrower than the item.
void ClickLabel(QRadioButton* item)
{
    QStyleOptionButton option;
    // Copies the widget's size, state and font into the option; the text is added by hand because
    // the style measures it to find the label's rectangle.
    option.initFrom(item);
    option.text = item->text();
    const QRect label = item->style()->subElementRect(QStyle::SE_RadioButtonFocusRect, &option, item);
    // A failed QVERIFY records the failure but returns from this helper only; the calling test
    // runs on.
    QVERIFY(!label.isEmpty());
    QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, label.center());
}

QWidget* Child(QWidget* form, const QString& name)
{
    // findChild looks at descendants at any depth but never at the form itself, so the form needs
    // a name of its own here. An unknown name gives null.
    return name == QLatin1String("Form1") ? form : form->findChild<QWidget*>(name);
}

}   // namespace

// Qt Test runs the private slots as tests, except init, cleanup and the slots ending in _data,
// which fill the rows for the test they are named after. ShowActive is no slot, so it runs only
// when called.
class WindowTests : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form;

    void ShowActive()
    {
        form->show();
        // Key events and the focus need an active window, and the window system activates it some
        // time after show().
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

private slots:
    void init() { form = std::make_unique<TForm1>(); }
    void cleanup() { form.reset(); }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tabStop");

        QTest::newRow("btnClear")      << "btnClear" << "Panel1" << "清空列表" << true;
        QTest::newRow("btnFolder")     << "btnFolder" << "Panel1" << "添加文件夹" << true;
        QTest::newRow("btnSingleFile") << "btnSingleFile" << "Panel1" << "添加单个文件" << true;
        QTest::newRow("ListView1")     << "ListView1" << "Panel2" << "" << true;
        QTest::newRow("btnBegin")      << "btnBegin" << "Panel4" << "开始截取" << true;
        QTest::newRow("Edit1")         << "Edit1" << "Panel4" << "Edit1" << true;
        QTest::newRow("GroupBox1")     << "GroupBox1" << "Panel4" << "批量裁剪设置" << false;
        QTest::newRow("Label5")        << "Label5" << "GroupBox1" << "起始时间" << false;
        QTest::newRow("Label6")        << "Label6" << "GroupBox1" << "结束时间" << false;
        QTest::newRow("labMessage1")   << "labMessage1" << "GroupBox1" << "1、请填写结束时间" << false;
        QTest::newRow("labMessage2")   << "labMessage2" << "GroupBox1" << "2、删除头部时长=结束时间-起始时间" << false;
        QTest::newRow("Label3")        << "Label3" << "GroupBox1" << "时间格式：时、分、秒、毫秒" << false;
        QTest::newRow("edtFrom")       << "edtFrom" << "GroupBox1" << "00:00:00.000" << true;
        QTest::newRow("edtTo")         << "edtTo" << "GroupBox1" << "00:00:00.000" << true;
        QTest::newRow("chkKeepTags")   << "chkKeepTags" << "GroupBox1" << "保留标签" << true;
        QTest::newRow("chkFixHeader")  << "chkFixHeader" << "GroupBox1" << "修正时长" << true;
        QTest::newRow("chkExact")      << "chkExact" << "GroupBox1" << "精确截取" << true;
        QTest::newRow("chkTrimSilence") << "chkTrimSilence" << "Panel4" << "去除首尾静音" << true;
        QTest::newRow("chkGoOn")       << "chkGoOn" << "Panel4" << "出错继续" << true;
        QTest::newRow("btnAudioCuts")  << "btnAudioCuts" << "Panel1" << "片头片尾…" << true;
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QString, text);
        QFETCH(bool, tabStop);

        QWidget* control = Child(form.get(), name);
        QVERIFY(control != nullptr);
        QCOMPARE(control->parentWidget(), Child(form.get(), parent));
        QCOMPARE(TextOf(control), text);
        // TabFocus is one bit of the policy and part of StrongFocus and WheelFocus, so both of
        // these count as tab stops; ClickFocus does not contain it.
        QCOMPARE(bool(control->focusPolicy() & Qt::TabFocus), tabStop);
        QVERIFY(control->isEnabled());
        // isHidden() tells whether the control itself was hidden. isVisible() would be false for
        // all of them, as the form is not shown in this test.
        QVERIFY(!control->isHidden());
    }

    // Every control lies wholly inside its parent, none is cut off, and no two overlap but Edit1,
    // which lies beneath GroupBox1 on purpose.
    void controlsNeitherCutOffNorOverlapping()
    {
        ShowActive();
        const QList<QWidget*> parents = {form.get(), form->Panel1, form->Panel2, form->Panel4, form->GroupBox1};
        for (QWidget* parent : parents) {
            // Only direct children: geometry() is relative to the parent, so rectangles can be
            // compared only between siblings.
            const QList<QWidget*> children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (qsizetype i = 0; i < children.size(); ++i) {
                QWidget* a = children[i];
                if (a->isWindow() || a->isHidden())
                    continue;
                QVERIFY2(parent->rect().contains(a->geometry()), qPrintable(a->objectName()));
                if (qobject_cast<QCheckBox*>(a) != nullptr)   // its whole text shows
                    QVERIFY2(a->sizeHint().width() <= a->width() && a->sizeHint().height() <= a->height() + 2,
                             qPrintable(a->objectName()));
                if (a == form->btnAudioCuts)   // its text, with a little room either side
                    QVERIFY(a->fontMetrics().horizontalAdvance(form->btnAudioCuts->text()) + 8 <= a->width());
                for (qsizetype j = i + 1; j < children.size(); ++j) {
                    QWidget* b = children[j];
                    // The exception holds in this order only. Children are listed from the bottom
                    // of the stack up, so Edit1 raised above GroupBox1 would come as b and be
                    // reported as an overlap.
                    if (b->isWindow() || b->isHidden() || (a == form->Edit1 && b == form->GroupBox1))
                        continue;
                    QVERIFY2(!a->geometry().intersects(b->geometry()),
                             qPrintable(a->objectName() + QStringLiteral(" / ") + b->objectName()));
                }
            }
        }
    }

    void fonts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QColor>("color");   // invalid: the window's own text colour

        QTest::newRow("button")      << "btnBegin" << 11 << false << QColor();
        QTest::newRow("Label5")      << "Label5" << 11 << false << QColor();
        QTest::newRow("labMessage1") << "labMessage1" << 11 << false << QColor(Qt::red);
        QTest::newRow("labMessage2") << "labMessage2" << 11 << false << QColor(Qt::red);
        QTest::newRow("Label3")      << "Label3" << 11 << true << QColor(Qt::red);
        QTest::newRow("edtFrom")     << "edtFrom" << 16 << true << QApplication::palette().color(QPalette::Highlight);
        QTest::newRow("edtTo")       << "edtTo" << 16 << true << QApplication::palette().color(QPalette::Highlight);
        QTest::newRow("chkExact")    << "chkExact" << 11 << false << QColor();
    }

    void fonts()
    {
        QFETCH(QString, name);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(QColor, color);

        QWidget* control = Child(form.get(), name);
        QCOMPARE(control->font().pixelSize(), pixelSize);
        QCOMPARE(control->font().bold(), bold);
        QCOMPARE(control->font().italic(), false);
        // Checks the family that was asked for; it need not be installed on the machine that runs
        // the test.
        QVERIFY(control->font().families().contains(QStringLiteral("MS Sans Serif")));
        // Line edits draw their text in the palette's Text role, labels and check boxes in
        // WindowText.
        const QPalette::ColorRole role = qobject_cast<QLineEdit*>(control) ? QPalette::Text : QPalette::WindowText;
        QCOMPARE(control->palette().color(role),
                 color.isValid() ? color : form->palette().color(QPalette::WindowText));
    }

    void startState()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Snipwell By Moorvane V1.0"));
        QCOMPARE(form->size(), QSize(646, 438));
        const Qt::WindowFlags flags = form->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form->minimumSize(), QSize(0, 0));

        QTreeWidget* list = form->ListView1;
        QCOMPARE(list->topLevelItemCount(), 0);
        QCOMPARE(list->columnCount(), 3);
        const QStringList headers = {"文件名", "大小(Mb)", "路径"};
        const int widths[] = {200, 50, 50};
        const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignHCenter};
        for (int column = 0; column < 3; ++column) {
            QCOMPARE(list->headerItem()->text(column), headers[column]);
            QCOMPARE(list->columnWidth(column), widths[column]);
            QCOMPARE(Qt::Alignment(list->headerItem()->textAlignment(column)) & Qt::AlignHorizontal_Mask,
                     alignments[column]);
        }
        QVERIFY(!list->isHeaderHidden());
        QVERIFY(!list->rootIsDecorated());
        QVERIFY(!list->isSortingEnabled());
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);

        QCOMPARE(form->ProgressBar1->minimum(), 0);
        QCOMPARE(form->ProgressBar1->maximum(), 100);
        QCOMPARE(form->ProgressBar1->value(), 0);

        QCOMPARE(form->RadioGroup1->ItemIndex(), 0);
        QCOMPARE(form->RadioGroup1->title(), QString());
        for (int item = 0; item < 3; ++item)
            QCOMPARE(form->RadioGroup1->Button(item)->text(), (QStringList{"去头", "去尾", "去头去尾"}[item]));
        // one row of three columns
        QCOMPARE(form->RadioGroup1->Button(1)->y(), form->RadioGroup1->Button(0)->y());
        QVERIFY(form->RadioGroup1->Button(1)->x() > form->RadioGroup1->Button(0)->x());
        QVERIFY(form->RadioGroup1->Button(2)->x() > form->RadioGroup1->Button(1)->x());

        // Item 0 is selected and its hint asks for the end time alone, so the start field is
        // locked.
        QVERIFY(form->edtFrom->ReadOnly());
        QVERIFY(!form->edtTo->ReadOnly());
        QVERIFY(!form->edtFrom->hasFrame());
        QVERIFY(!form->edtTo->hasFrame());
        QVERIFY(form->Edit1->maxLength() >= 32768);   // no limit of its own

        // The option boxes add nothing until the user ticks them; each says what it does.
        for (QCheckBox* box : {form->chkKeepTags, form->chkFixHeader, form->chkExact, form->chkTrimSilence, form->chkGoOn}) {
            QVERIFY(!box->isChecked());
            QVERIFY(box->toolTip().endsWith(QStringLiteral("。")));
        }
        // one row, below the hint lines
        QCOMPARE(form->chkFixHeader->y(), form->chkKeepTags->y());
        QCOMPARE(form->chkExact->y(), form->chkKeepTags->y());
        QVERIFY(form->chkKeepTags->y() >= form->labMessage2->geometry().bottom());

        QVERIFY(form->OpenDialog1 != nullptr);
        QCOMPARE(form->OpenDialog1->Filter(), QStringLiteral("All (*.mp3;)|*.mp3;|MP3 (*.mp3)|*.mp3"));
        QCOMPARE(form->OpenDialog1->FilterIndex(), 1);
    }

    // GroupBox1 comes later than Edit1 among Panel4's children, so it lies above and hides it.
    void edit1BeneathGroupBox()
    {
        const QPoint middle = form->Edit1->geometry().center();
        QWidget* top = form->Panel4->childAt(middle);
        // childAt() returns the innermost widget at the point, which may be a control inside
        // GroupBox1, hence the second half. When nothing lies there it gives null and both halves
        // are false.
        QVERIFY(top == form->GroupBox1 || form->GroupBox1->isAncestorOf(top));

        const QRect area = form->Edit1->geometry();
        const QImage before = form->Panel4->grab(area).toImage();
        form->Edit1->setText(QStringLiteral("WWWWWWWWWWWWWWWWWW"));
        // Text and background both change, so any part of Edit1 showing through should make the
        // two pictures differ.
        form->Edit1->setStyleSheet(QStringLiteral("background: black"));
        const QImage after = form->Panel4->grab(area).toImage();
        QCOMPARE(after, before);
    }

    void focusAndTabOrder_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("item 0 selected") << 0;
        QTest::newRow("item 2 selected") << 2;
    }

    void focusAndTabOrder()
    {
        QFETCH(int, mode);
        // Set before the window opens; Qt lets Tab stop only at the selected button of a radio
        // group, which is why the list below holds Button(mode) alone.
        form->RadioGroup1->SetItemIndex(mode);
        ShowActive();
        QCOMPARE(QApplication::focusWidget(), form->btnSingleFile);

        // One full round that starts after btnSingleFile and ends on it. edtFrom belongs to it
        // although mode 0 makes it read-only, and so does Edit1 although GroupBox1 covers it.
        const QList<QWidget*> order = {form->btnFolder, form->btnClear, form->ListView1, form->RadioGroup1->Button(mode),
                                       form->edtFrom, form->edtTo, form->Edit1, form->btnBegin, form->chkKeepTags,
                                       form->chkFixHeader, form->chkExact, form->chkTrimSilence, form->btnAudioCuts,
                                       form->chkGoOn, form->btnSingleFile};
        for (QWidget* expected : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(NameOf(QApplication::focusWidget()), NameOf(expected));
        }
        // The way back starts from btnSingleFile, the last entry, so it begins one before it: with
        // 15 entries i runs from 13 down to -1, where -1 is btnSingleFile once more. qsizetype is
        // signed, which this end condition needs.
        for (qsizetype i = order.size() - 2; i >= -1; --i) {
            QWidget* expected = i >= 0 ? order[i] : form->btnSingleFile;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(NameOf(QApplication::focusWidget()), NameOf(expected));
        }
        QCOMPARE(form->RadioGroup1->ItemIndex(), mode);   // passing through selects nothing
        QVERIFY(!form->chkKeepTags->isChecked() && !form->chkFixHeader->isChecked() && !form->chkExact->isChecked());
    }

    void enterAndSpacePressFocusedButton()
    {
        ShowActive();
        // Cuts the connections from the button to the form, so no click opens the file dialog and
        // stops the test; the spy connects afterwards and is not affected.
        form->btnSingleFile->disconnect(form.get());   // the click's effect is not the point here
        QSignalSpy clicks(form->btnSingleFile, &QPushButton::clicked);
        QTest::keyClick(form->btnSingleFile, Qt::Key_Return);
        QTest::keyClick(form->btnSingleFile, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(form->btnSingleFile, Qt::Key_Space);
        QCOMPARE(clicks.count(), 3);
    }

    // The second hint line has no blanks around "-" until mode 0 is selected anew.
    void hintLineAfterModeRoundTrip()
    {
        ShowActive();
        QCOMPARE(form->labMessage2->text(), QStringLiteral("2、删除头部时长=结束时间-起始时间"));
        ClickLabel(form->RadioGroup1->Button(0));   // already selected
        QCOMPARE(form->labMessage2->text(), QStringLiteral("2、删除头部时长=结束时间-起始时间"));
        ClickLabel(form->RadioGroup1->Button(1));
        QCOMPARE(form->RadioGroup1->ItemIndex(), 1);
        // Coming back from item 1 is a real change, and from here on the hint has the form with
        // blanks.
        ClickLabel(form->RadioGroup1->Button(0));
        QCOMPARE(form->RadioGroup1->ItemIndex(), 0);
        QCOMPARE(form->labMessage2->text(), QStringLiteral("2、删除头部时长=结束时间 - 起始时间"));
    }

    // The key filter sits between the keyboard and both time fields.
    void timeFieldsTypeThroughKeyFilter()
    {
        ShowActive();
        form->edtTo->setFocus();
        // The refused keys must not move the cursor either: the 12 typed next has to land on the
        // two hour digits, and it replaces them instead of pushing them on.
        form->edtTo->setCursorPosition(0);
        QTest::keyClicks(form->edtTo, QStringLiteral("a-/ "));
        QCOMPARE(form->edtTo->Text(), QStringLiteral("00:00:00.000"));
        QTest::keyClicks(form->edtTo, QStringLiteral("12"));
        QCOMPARE(form->edtTo->Text(), QStringLiteral("12:00:00.000"));
    }

    void panelsFollowResizing_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("larger") << QSize(1000, 700);
        QTest::newRow("smaller") << QSize(400, 200);
    }

    void panelsFollowResizing()
    {
        QFETCH(QSize, size);
        ShowActive();
        const QList<QWidget*> inside = {form->btnSingleFile, form->ProgressBar1, form->btnBegin, form->GroupBox1,
                                        form->edtTo};
        std::map<QWidget*, QRect> before;
        for (QWidget* control : inside)
            before[control] = control->geometry();
        form->resize(size);
        // The window system may apply the new size later, so this waits and compares again until
        // it fits or time runs out.
        QTRY_COMPARE(form->size(), size);

        const int w = size.width();
        const int h = size.height();
        // Panel1 keeps its height of 41 and Panel2 its width of 345; the rest goes to Panel4. At
        // 1000 by 700 Panel4 is 655 by 659, at 400 by 200 it is 55 by 159.
        QCOMPARE(form->Panel1->geometry(), QRect(0, 0, w, 41));
        QCOMPARE(form->Panel2->geometry(), QRect(0, 41, 345, h - 41));
        QCOMPARE(form->Panel4->geometry(), QRect(345, 41, w - 345, h - 41));
        QCOMPARE(form->ListView1->geometry(), QRect(0, 0, 345, h - 41));
        // what lies inside a panel keeps its place from the panel's top-left corner
        for (QWidget* control : inside)
            QCOMPARE(control->geometry(), before.at(control));
    }

    void desktopCentre_data()
    {
        QTest::addColumn<QRect>("desktop");
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<QPoint>("place");
        // Half the room left on each axis, rounded down: (1024 - 654) / 2 is 185 and (768 - 469) /
        // 2 is 149.5, which gives 149.
        QTest::newRow("1024x768")       << QRect(0, 0, 1024, 768) << QSize(654, 469) << QPoint(185, 149);
        QTest::newRow("odd room")       << QRect(0, 0, 1025, 770) << QSize(654, 469) << QPoint(185, 150);
        // Both monitors count as one desktop 2944 wide, so the window is centred over the two
        // together: (2944 - 654) / 2 is 1145.
        QTest::newRow("two monitors")   << QRect(0, 0, 2944, 1080) << QSize(654, 469) << QPoint(1145, 305);
        // Each axis stops at 0 on its own: 640 - 654 is negative and gives 0, while 480 - 469
        // leaves 11 and gives 5.
        QTest::newRow("too small")      << QRect(0, 0, 640, 480) << QSize(654, 469) << QPoint(0, 5);
        QTest::newRow("far too small")  << QRect(0, 0, 320, 200) << QSize(654, 469) << QPoint(0, 0);
    }

    void desktopCentre()
    {
        QFETCH(QRect, desktop);
        QFETCH(QSize, outer);
        QFETCH(QPoint, place);
        QCOMPARE(DesktopCenterPosition(desktop, outer), place);
    }
};

// The application object on its own: error box text and dispatch, message loop and close.
class ApplicationTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Application->SetTitle(QStringLiteral("https://snipwell.moorvane.example/")); }

    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // The last character decides by its code: one above '.' (46) gets a point added, '.'
        // itself or a lower one does not. 'r' is 114, while '!' is 33 and the quotation mark 34.
        QTest::newRow("letter")       << "Stream read error" << "Stream read error.";
        QTest::newRow("point")        << "Stream read error." << "Stream read error.";
        QTest::newRow("slash")        << "/a/b/" << "/a/b/.";              // '/' is just above '.'
        QTest::newRow("minus")        << "range -" << "range -";            // '-' is just below '.'
        QTest::newRow("exclamation")  << "Stop!" << "Stop!";
        QTest::newRow("blank")        << "trailing " << "trailing ";
        QTest::newRow("quote")        << "Cannot open file \"x\"" << "Cannot open file \"x\"";
        QTest::newRow("chinese")      << "文件" << "文件.";
        QTest::newRow("chinese mark") << "请填写结束时间！" << "请填写结束时间！.";   // full-width, above '.'
        QTest::newRow("empty")        << "" << "";
    }

    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(TApplication::ErrorBoxText(message), shown);
    }

    void errorLeavingHandlerGoesToErrorBox()
    {
        TMessageBoxRecorder boxes;
        bool after = false;
        // The message ends in 'y', which is above '.', so the box shows it with a point added.
        Application->Dispatch([] { throw EFOpenError("Cannot open file \"/tmp/x.mp3\". No such file or directory"); });
        // An int is no std::exception and has no message; Dispatch has to catch it all the same
        // and show some text, whose wording is left open below.
        Application->Dispatch([] { throw 42; });
        Application->Dispatch([&] { after = true; });

        QVERIFY(after);   // the program goes on
        QCOMPARE(boxes.Calls().size(), size_t(2));
        const TMessageBoxCall& first = boxes.Calls()[0];
        QCOMPARE(first.Text, QStringLiteral("Cannot open file \"/tmp/x.mp3\". No such file or directory."));
        QCOMPARE(first.Caption, QStringLiteral("https://snipwell.moorvane.example/"));
        QCOMPARE(first.Icon(), unsigned(MB_ICONSTOP));
        QCOMPARE(first.Flags & ~MB_ICONMASK, unsigned(MB_OK));
        QVERIFY(first.IsErrorBox);
        QVERIFY(boxes.Calls()[1].IsErrorBox);
        QVERIFY(!boxes.Calls()[1].Text.isEmpty());
    }

    void messageBoxShowsWhatItIsGiven()
    {
        TMessageBoxRecorder boxes;
        QCOMPARE(Application->MessageBox(QStringLiteral("请填写结束时间！"), QStringLiteral("信息提示"), MB_OK), IDOK);
        // The text stays as given: the error box's rule would add a point after this full-width
        // mark.
        QCOMPARE(boxes.Last().Text, QStringLiteral("请填写结束时间！"));
        QCOMPARE(boxes.Last().Caption, QStringLiteral("信息提示"));
        QCOMPARE(boxes.Last().Icon(), 0u);
        QVERIFY(!boxes.Last().IsErrorBox);
    }

    void closingTheMainFormEndsRun()
    {
        Application->CreateForm(Form1);
        QCOMPARE(Application->MainForm(), static_cast<QWidget*>(Form1));
        bool shown = false;
        // Waits in the queue until Run() starts its loop, so the form is seen as Run() has left
        // it, and closing it must end that loop.
        QTimer::singleShot(0, [&] {
            shown = Form1->isVisible();
            Form1->close();
        });
        QCOMPARE(Application->Run(), 0);
        QVERIFY(shown);
        // Closing has to clear the global pointer too; the next test creates the form again
        // through it.
        QVERIFY(Form1 == nullptr);
    }

    // A close that arrives inside a handler lets the handler finish, its message box included.
    void closeDuringHandlerWaitsForIt()
    {
        TMessageBoxRecorder boxes;
        Application->CreateForm(Form1);
        bool terminatedInside = false;
        QTimer::singleShot(0, [&] {
            Application->Dispatch([&] {
                // Only queued here. ProcessMessages() below delivers it while the handler is still
                // on the stack.
                QTimer::singleShot(0, [] { Form1->close(); });
                Application->ProcessMessages();
                // True already inside the handler, yet the message box after it still has to
                // appear and Run() to return only afterwards.
                terminatedInside = Application->Terminated();
                Application->MessageBox(QStringLiteral("done"), QStringLiteral("信息提示"));
            });
        });
        QCOMPARE(Application->Run(), 0);
        QVERIFY(terminatedInside);
        QCOMPARE(boxes.Calls().size(), size_t(1));
        QCOMPARE(boxes.Last().Text, QStringLiteral("done"));
    }
};

// The radio group's click: only on a change of selection by the user.
class RadioGroupTests : public QObject {
    Q_OBJECT

private slots:
    void clickOnlyOnChangeBySelection()
    {
        QWidget window;
        auto* group = new TRadioGroup(&window);
        group->setGeometry(0, 0, 241, 42);
        QList<QObject*> senders;
        // Set before the items and the first selection, so that a click raised by either would be
        // caught.
        group->OnClick = [&](QObject* sender) { senders << sender; };
        group->SetItems({QStringLiteral("去头"), QStringLiteral("去尾"), QStringLiteral("去头去尾")}, 3);
        group->SetItemIndex(0);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(senders.isEmpty());   // building raises nothing

        ClickLabel(group->Button(0));
        QVERIFY(senders.isEmpty());   // already selected

        ClickLabel(group->Button(2));
        QCOMPARE(group->ItemIndex(), 2);
        // The sender is the group, not the button that was clicked.
        QCOMPARE(senders, QList<QObject*>{group});

        group->SetItemIndex(1);       // the program's own change
        QCOMPARE(group->ItemIndex(), 1);
        QCOMPARE(senders.size(), 1);

        // The arrow key moves on from the focused button, so focus goes to the selected one first;
        // Left then leads from item 1 to item 0.
        group->Button(1)->setFocus();
        QTest::keyClick(group->Button(1), Qt::Key_Left);   // the arrow keys select too
        QCOMPARE(group->ItemIndex(), 0);
        QCOMPARE(senders.size(), 2);
    }
};

int main(int argc, char* argv[])
{
    // Has to come before any widget and outlive them all; the blocks below destroy each test
    // object before the next is made.
    QApplication app(argc, argv);
    int failures = 0;
    {
        WindowTests window;
        // qExec returns the number of failed tests.
        failures += QTest::qExec(&window, argc, argv);
    }
    {
        ApplicationTests application;
        failures += QTest::qExec(&application, argc, argv);
    }
    {
        RadioGroupTests radio;
        failures += QTest::qExec(&radio, argc, argv);
    }
    // A raw count is no good exit code: systems that keep only its low 8 bits would take 256
    // failures for success.
    return failures == 0 ? 0 : 1;
}

#include "WindowTests.moc"
