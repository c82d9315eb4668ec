// SPDX-License-Identifier: GPL-3.0-or-later
// The cut settings on the real window: the mode selector, the key filter on both time fields,
// the settings check, the time conversion and the time fields' leave-check.
#include "app/MainWindow.h"
#include "core/Streams.h"
#include "ui/Application.h"
#include "ui/MaskEdit.h"
#include "ui/RadioGroup.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

// Drives a real TForm1 through its cut settings and checks labels, field texts, focus, beeps and
// message boxes after each step. Before every test function or data row, init() builds a fresh,
// active window, then a message box recorder and a beep hook; cleanup() takes them down in
// reverse. Most tests act through simulated clicks, keys or input method commits, so they also
// cover how the widgets are wired. This struct forwards to CheckSettings and GetCutTimes of the
// form, letting the table-driven tests call them directly with prepared field texts. The tables
// hold exact strings, because several rules under test work on the text of a field and not on a
// time value.
struct TForm1Access {
    static bool CheckSettings(TForm1& form) { return form.CheckSettings(); }
    static void GetCutTimes(TForm1& form, int32_t& startMs, int32_t& endMs) { form.GetCutTimes(startMs, endMs); }
};

namespace {

// Both texts are twelve characters long and keep the separators. In kBlank the nine digit
// positions are spaces, which is how Text() reports empty positions of the mask.
const QString kZero = QStringLiteral("00:00:00.000");
const QString kBlank = QStringLiteral("  :  :  .   ");
const QString kInvalidInputBox = QStringLiteral("Invalid input value.  Use escape key to abandon changes.");
const QString kTitle = QStringLiteral("snipwell.test");

} // namespace

// Qt Test finds the private slots through the meta-object system. A slot named x_data fills the
// table for x, which then runs once per row, so the two names must stay in step. init() and
// cleanup() run around each row, so no row sees the fields or the mode of the one before.
class TCutSettingsTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clickRule_data();
    void clickRule();
    void keyFilter_data();
    void keyFilter();
    void filterOnTheRealFields();
    void inputMethodMeetsTheFilter();
    void checkSettings_data();
    void checkSettings();
    void conversion_data();
    void conversion();
    void leaveCheckStopsTheClick_data();
    void leaveCheckStopsTheClick();
    void leaveCheckOnTabAndEscape();
    void leaveCheckOnClickIntoInactiveWindow();
    void programTextIsNotChecked();

private:
    void SelectMode(int index);
    void AddListRow();
    void HalfFillEdtTo();

    std::unique_ptr<TForm1> form_;
    // Collects the message boxes raised during a test so that their text, caption and flags can be
    // compared afterwards.
    std::unique_ptr<TMessageBoxRecorder> boxes_;
    // Counts calls of the beep hook. A test sets it back to 0 after its preparation when it wants
    // to count just the step that follows.
    int beeps_ = 0;
};

// Runs once, before the first window exists. The title set here is what leaveCheckStopsTheClick
// expects as the caption of the error box.
void TCutSettingsTests::initTestCase() { Application->SetTitle(kTitle); }

void TCutSettingsTests::init()
{
    form_ = std::make_unique<TForm1>();
    form_->show();
    // hasFocus() is true only in the active window, so the focus checks would fail at random if a
    // test started before activation.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    boxes_ = std::make_unique<TMessageBoxRecorder>();
    beeps_ = 0;
    // The hook is set on the class, not on one field, so a beep from either time field is counted.
    TMaskEdit::SetBeepHook([this] { ++beeps_; });
}

void TCutSettingsTests::cleanup()
{
    // The hook captures this test object and is not tied to the form's lifetime, so it is removed
    // before the form goes.
    TMaskEdit::SetBeepHook({});
    boxes_.reset();
    form_.reset();
}

// A click on the item's button, as the user selects a mode.
void TCutSettingsTests::SelectMode(int index)
{
    QRadioButton* item = form_->RadioGroup1->Button(index);
    // A radio button reacts to clicks on its indicator and label, not on its whole width. A point
    // 8 pixels from the left edge hits it however wide the item is laid out.
    QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, QPoint(8, item->height() / 2));
}

void TCutSettingsTests::AddListRow()
{
    // The item is appended to ListView1 by its constructor and owned by it, so nothing here
    // deletes it.
    new QTreeWidgetItem(form_->ListView1, {QStringLiteral("a.mp3"), QStringLiteral("1.00"), QStringLiteral("/nowhere/")});
}

// The user clicks into edtTo, selects it all and types one digit: "5_:__:__.___".
void TCutSettingsTests::HalfFillEdtTo()
{
    QTest::mouseClick(form_->edtTo, Qt::LeftButton, Qt::NoModifier, QPoint(4, form_->edtTo->height() / 2));
    // A failing check returns from this helper, not from the test that called it; the test is
    // still recorded as failed.
    QVERIFY(form_->edtTo->hasFocus());
    QTest::keyClick(form_->edtTo, Qt::Key_Home);
    // Home followed by Shift+End selects the whole text, so the digit replaces everything and
    // leaves the other eight positions empty. The edit has to come from the keyboard, because text
    // set by the program does not trigger the leave-check.
    QTest::keyClick(form_->edtTo, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClicks(form_->edtTo, QStringLiteral("5"));
    QCOMPARE(form_->edtTo->Text(), QStringLiteral("5 :  :  .   "));
}

void TCutSettingsTests::clickRule_data()
{
    // Modes to click one after the other, starting from a new window in mode 0. An empty list
    // checks the window as it first appears.
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QString>("fromBeforeLastClick");   // program text put into edtFrom first; empty: none
    QTest::addColumn<QString>("message1");
    QTest::addColumn<QString>("message2");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("fromReadOnly");

    const QString endOnly = QStringLiteral("1、请填写结束时间");
    const QString both = QStringLiteral("1、请同时填写起始时间和结束时间");
    const QString head = QStringLiteral("2、删除头部时长=结束时间 - 起始时间");
    const QString tail = QStringLiteral("2、截取掉尾部时长=结束时间 - 起始时间");
    const QString middle = QStringLiteral("2、保留中间音频时长=结束时间 - 起始时间");
    const QString atStart = QStringLiteral("2、删除头部时长=结束时间-起始时间");   // the window's own, without blanks
    const QString ten = QStringLiteral("00:00:10.000");

    QTest::newRow("atStart") << QList<int>{} << QString() << endOnly << atStart << kZero << true;
    // Clicking the item that is already selected leaves the initial label, recognisable by its
    // missing blanks around the minus sign. headAfterTail, which really changes the mode, expects
    // the spelling with blanks.
    QTest::newRow("sameItemAgain") << QList<int>{0} << QString() << endOnly << atStart << kZero << true;
    QTest::newRow("tail") << QList<int>{1} << QString() << endOnly << tail << kZero << true;
    QTest::newRow("both") << QList<int>{2} << QString() << both << middle << kZero << false;
    QTest::newRow("headAfterTail") << QList<int>{1, 0} << QString() << endOnly << head << kZero << true;
    // Mode 2 is selected, ten seconds are put into edtFrom, then mode 0 is clicked: the field must
    // fall back to zeros and become read-only.
    QTest::newRow("headResetsFrom") << QList<int>{2, 0} << ten << endOnly << head << kZero << true;
    QTest::newRow("tailResetsFrom") << QList<int>{2, 1} << ten << endOnly << tail << kZero << true;
    QTest::newRow("bothKeepsFrom") << QList<int>{1, 2} << kBlank << both << middle << kBlank << false;
    // The text is set while mode 0 holds edtFrom read-only. The program can still write it, and
    // the change to mode 2 must leave it as it is.
    QTest::newRow("bothKeepsTypedFrom") << QList<int>{2, 0, 2} << ten << both << middle << ten << false;
}

void TCutSettingsTests::clickRule()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QString, fromBeforeLastClick);
    QFETCH(QString, message1);
    QFETCH(QString, message2);
    QFETCH(QString, from);
    QFETCH(bool, fromReadOnly);

    form_->edtTo->SetText(QStringLiteral("00:00:05.000"));
    for (qsizetype i = 0; i < clicks.size(); ++i) {
        // The text goes in just before the final click, so that click alone decides whether it
        // survives. For the clicks {2, 0} it is written at i = 1, after mode 2 was selected and
        // before mode 0 is.
        if (i == clicks.size() - 1 && !fromBeforeLastClick.isEmpty())
            form_->edtFrom->SetText(fromBeforeLastClick);
        SelectMode(clicks[i]);
        QCOMPARE(form_->RadioGroup1->ItemIndex(), clicks[i]);
    }

    QCOMPARE(form_->labMessage1->text(), message1);
    QCOMPARE(form_->labMessage2->text(), message2);
    QCOMPARE(form_->edtFrom->Text(), from);
    QCOMPARE(form_->edtFrom->ReadOnly(), fromReadOnly);
    QCOMPARE(form_->edtTo->Text(), QStringLiteral("00:00:05.000"));   // never touched by the selector
    QVERIFY(!form_->edtTo->ReadOnly());
    QVERIFY(boxes_->Empty());
}

void TCutSettingsTests::keyFilter_data()
{
    // The characters are handed straight to the handler. The rows cover both ends of the accepted
    // range from '0' to ':', the separate '.' and backspace, and the neighbours that must be
    // turned away.
    QTest::addColumn<QChar>("key");
    QTest::addColumn<bool>("passes");

    QTest::newRow("point") << QChar(u'.') << true;
    QTest::newRow("zero") << QChar(u'0') << true;
    QTest::newRow("five") << QChar(u'5') << true;
    QTest::newRow("nine") << QChar(u'9') << true;
    QTest::newRow("colon") << QChar(u':') << true;        // next after '9'
    QTest::newRow("backspace") << QChar(char16_t(8)) << true;
    QTest::newRow("slash") << QChar(u'/') << false;       // just below '0'
    QTest::newRow("semicolon") << QChar(u';') << false;   // just above ':'
    QTest::newRow("comma") << QChar(u',') << false;       // just below '.'
    QTest::newRow("minus") << QChar(u'-') << false;
    QTest::newRow("blank") << QChar(u' ') << false;
    QTest::newRow("letter") << QChar(u'a') << false;
    QTest::newRow("capital") << QChar(u'A') << false;
    QTest::newRow("underscore") << QChar(u'_') << false;  // the blank character of the mask
    QTest::newRow("escape") << QChar(char16_t(27)) << false;
    QTest::newRow("enter") << QChar(char16_t(13)) << false;
    QTest::newRow("tab") << QChar(char16_t(9)) << false;
    // Ctrl with a letter arrives as a control character, so copy, cut, paste and undo from the
    // keyboard are swallowed like any other unwanted character.
    QTest::newRow("ctrlC") << QChar(char16_t(3)) << false;
    QTest::newRow("ctrlX") << QChar(char16_t(24)) << false;
    QTest::newRow("ctrlV") << QChar(char16_t(22)) << false;
    QTest::newRow("ctrlZ") << QChar(char16_t(26)) << false;
    QTest::newRow("delete") << QChar(char16_t(127)) << false;
    // Unicode counts the full-width five as a digit, so a filter built on QChar::isDigit would let
    // it pass. This row holds the filter to the plain digits.
    QTest::newRow("fullWidthDigit") << QChar(u'\uFF15') << false;
    QTest::newRow("fullWidthColon") << QChar(u'\uFF1A') << false;
}

void TCutSettingsTests::keyFilter()
{
    QFETCH(QChar, key);
    QFETCH(bool, passes);

    for (TMaskEdit* field : {form_->edtFrom, form_->edtTo}) {
        // The handler reports through its reference argument: an accepted character stays as it
        // is, a swallowed one becomes the null character. Each field therefore needs its own copy,
        // or the second would be handed the result of the first.
        QChar typed = key;
        form_->edtToKeyPress(field, typed);
        QCOMPARE(typed, passes ? key : QChar());
    }
}

// The filter is bound to both fields, and a key without a character never meets it.
void TCutSettingsTests::filterOnTheRealFields()
{
    TMaskEdit* edtTo = form_->edtTo;
    form_->edtFrom->setFocus();
    // Tab moves the focus on although the filter swallows character 9, so leaving a field by
    // keyboard does not depend on the filter.
    QTest::keyClick(form_->edtFrom, Qt::Key_Tab);
    QVERIFY(edtTo->hasFocus());

    QTest::keyClicks(edtTo, QStringLiteral("00:00:05.000"));   // replaces the selection Tab made
    QCOMPARE(edtTo->Text(), QStringLiteral("00:00:05.000"));

    // From here to the comparison every key must be without effect. With the cursor at the start,
    // any character that slipped through would change the first position.
    edtTo->setCursorPosition(0);
    QTest::keyClicks(edtTo, QStringLiteral("a -/_"));
    QTest::keyClick(edtTo, Qt::Key_Escape);                    // no undo: it never reaches the field
    QTest::keyClick(edtTo, Qt::Key_Return);
    // The clipboard holds a complete, valid time, so a paste that got through would show up in the
    // text. The same goes for the cut, which is tried with everything selected.
    QGuiApplication::clipboard()->setText(QStringLiteral("11:11:11.111"));
    QTest::keyClick(edtTo, Qt::Key_V, Qt::ControlModifier);
    edtTo->selectAll();
    QTest::keyClick(edtTo, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(edtTo->Text(), QStringLiteral("00:00:05.000"));
    QCOMPARE(beeps_, 0);                                       // swallowed, not refused

    QTest::keyClick(edtTo, Qt::Key_End);
    // End and Left put the cursor before the last digit, and typing overwrites in place: the final
    // 0 becomes 7. Home and Delete then empty the first position without moving the digits behind
    // it.
    QTest::keyClick(edtTo, Qt::Key_Left);
    QTest::keyClicks(edtTo, QStringLiteral("7"));
    QTest::keyClick(edtTo, Qt::Key_Home);
    QTest::keyClick(edtTo, Qt::Key_Delete);
    QCOMPARE(edtTo->Text(), QStringLiteral(" 0:00:05.007"));
    QTest::keyClicks(edtTo, QStringLiteral("1"));
    QCOMPARE(edtTo->Text(), QStringLiteral("10:00:05.007"));
    // Backspace comes as character 8, which the filter lets through. It empties the position
    // before the cursor and steps back onto it, so the 2 typed next lands where the 1 was.
    QTest::keyClicks(edtTo, QStringLiteral("\b"));
    QCOMPARE(edtTo->Text(), QStringLiteral(" 0:00:05.007"));
    QTest::keyClicks(edtTo, QStringLiteral("2"));
    QCOMPARE(edtTo->Text(), QStringLiteral("20:00:05.007"));

    // edtFrom: read-only in mode 0, filtered like edtTo in mode 2.
    form_->edtFrom->setFocus();
    form_->edtFrom->setCursorPosition(0);
    // These digits pass the filter; it is the read-only state that keeps them out, and the later
    // beep count shows that this happens silently.
    QTest::keyClicks(form_->edtFrom, QStringLiteral("12"));
    QCOMPARE(form_->edtFrom->Text(), kZero);
    SelectMode(2);
    form_->edtFrom->setFocus();
    form_->edtFrom->setCursorPosition(0);
    // The swallowed letter must not advance the cursor, otherwise the 2 would miss the second
    // position.
    QTest::keyClicks(form_->edtFrom, QStringLiteral("1a2"));
    QCOMPARE(form_->edtFrom->Text(), QStringLiteral("12:00:00.000"));
    QCOMPARE(beeps_, 0);
    QVERIFY(boxes_->Empty());
}

// Digits typed through an input method (pinyin, wubi) are committed as text, not as keys: they
// meet the same filter, so letters and full-width digits a Chinese input method commits are
// swallowed, and a read-only field takes nothing.
void TCutSettingsTests::inputMethodMeetsTheFilter()
{
    const auto focusAtStart = [](TMaskEdit* field) {
        field->setFocus();
        field->setCursorPosition(0);
        // Committed text is sent to the focus object, so a wrong one would make the following
        // checks test some other widget.
        QCOMPARE(QGuiApplication::focusObject(), static_cast<QObject*>(field));
    };
    const auto commit = [](const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        // sendEvent delivers the event before it returns, so the field can be compared right after
        // the commit.
        QCoreApplication::sendEvent(QGuiApplication::focusObject(), &event);
    };
    TMaskEdit* edtTo = form_->edtTo;
    focusAtStart(edtTo);
    commit(QStringLiteral("a５：-/ _"));
    QCOMPARE(edtTo->Text(), kZero);
    QCOMPARE(beeps_, 0);   // swallowed by the filter, not refused by the field
    // One commit carries several characters: 1 and 2 fill the hours, the colon agrees with the
    // separator, and 3 overwrites the tens of the minutes, which gives 12:30.
    commit(QStringLiteral("12:3"));
    QCOMPARE(edtTo->Text(), QStringLiteral("12:30:00.000"));

    focusAtStart(form_->edtFrom);
    commit(QStringLiteral("9"));
    QCOMPARE(form_->edtFrom->Text(), kZero);   // read-only in mode 0
    SelectMode(2);
    focusAtStart(form_->edtFrom);
    commit(QStringLiteral("1a2"));
    QCOMPARE(form_->edtFrom->Text(), QStringLiteral("12:00:00.000"));
    QCOMPARE(beeps_, 0);
    QVERIFY(boxes_->Empty());
}

void TCutSettingsTests::checkSettings_data()
{
    QTest::addColumn<bool>("listRow");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // The expected return value of CheckSettings, where true means that the run must not start.
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("message");   // empty: no box
    QTest::addColumn<QString>("focus");     // where the focus is afterwards
    QTest::addColumn<QString>("fromAfter");

    const QString fill = QStringLiteral("请填写结束时间！");
    const QString fillFrom = QStringLiteral("请填写起始时间！");
    const QString order = QStringLiteral("结束时间不能够小于起始时间！");
    const QString five = QStringLiteral("00:00:05.000");
    const QString ten = QStringLiteral("00:00:10.000");
    const QString none;
    // clang-format off
    QTest::newRow("emptyListSaysNothing")     << false << 2 << kZero  << kZero << true  << none     << "btnBegin" << kZero;
    // The empty list is tested before edtFrom is touched: the otherwise valid mode 1 settings do
    // not get the blank rewrite seen in tailFilledBlanksFrom.
    QTest::newRow("emptyListTailNoRewrite")   << false << 1 << kZero  << five  << true  << none     << "btnBegin" << kZero;
    QTest::newRow("headEndZero")              << true  << 0 << kZero  << kZero << true  << fill     << "edtTo"    << kZero;
    QTest::newRow("headEndBlank")             << true  << 0 << kZero  << kBlank << true << fill     << "edtTo"    << kZero;
    QTest::newRow("headEndFilled")            << true  << 0 << kZero  << five  << false << none     << "btnBegin" << kZero;
    // Mode 0 leaves edtFrom out of the check. Its text sorts after the end time here, and still
    // there is no order message.
    QTest::newRow("headIgnoresFrom")          << true  << 0 << QStringLiteral("99:99:99.999") << five << false << none << "btnBegin" << "99:99:99.999";
    QTest::newRow("headEndAlmostZero")        << true  << 0 << kZero  << QStringLiteral("00:00:00.001") << false << none << "btnBegin" << kZero;
    QTest::newRow("tailEndZero")              << true  << 1 << kZero  << kZero << true  << fill     << "edtTo"    << kZero;
    // On success mode 1 replaces the zeros in edtFrom with blanks, so the check has a side effect
    // on the field.
    QTest::newRow("tailFilledBlanksFrom")     << true  << 1 << kZero  << five  << false << none     << "btnBegin" << kBlank;
    QTest::newRow("tailBlankFromStays")       << true  << 1 << kBlank << five  << false << none     << "btnBegin" << kBlank;
    // Mode 1 also compares the two times. When that stops the run, edtFrom keeps its text.
    QTest::newRow("tailStillTestsOrder")      << true  << 1 << ten    << five  << true  << order    << "edtTo"    << ten;
    // With both fields empty the end time is asked for first, and one box is shown, not two.
    QTest::newRow("bothBothEmpty")            << true  << 2 << kZero  << kZero << true  << fill     << "edtTo"    << kZero;
    QTest::newRow("bothFromZero")             << true  << 2 << kZero  << five  << true  << fillFrom << "edtFrom"  << kZero;
    QTest::newRow("bothFromBlank")            << true  << 2 << kBlank << five  << true  << fillFrom << "edtFrom"  << kBlank;
    QTest::newRow("bothEndBeforeStart")       << true  << 2 << ten    << QStringLiteral("00:00:09.999") << true << order << "edtTo" << ten;
    QTest::newRow("bothEqual")                << true  << 2 << ten    << ten   << false << none     << "btnBegin" << ten;
    // The order is that of the strings. 99 seconds is longer than one minute, but the first
    // difference is the minutes digit, '0' against '1', so the start sorts first and passes.
    QTest::newRow("bothTextOrderNotTime")     << true  << 2 << QStringLiteral("00:00:99.000") << QStringLiteral("00:01:00.000") << false << none << "btnBegin" << "00:00:99.000";
    // A blank sorts before '0', so an end of " 1:00:00.000" counts as smaller than ten seconds.
    // The next row has the blank in the start time, where the same rule lets it pass.
    QTest::newRow("bothBlankSortsFirst")      << true  << 2 << ten    << QStringLiteral(" 1:00:00.000") << true << order << "edtTo" << ten;
    QTest::newRow("bothFromWithBlankPasses")  << true  << 2 << QStringLiteral(" 1:00:00.000") << ten << false << none << "btnBegin" << " 1:00:00.000";
    // clang-format on
}

void TCutSettingsTests::checkSettings()
{
    QFETCH(bool, listRow);
    QFETCH(int, mode);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, stop);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    QFETCH(QString, fromAfter);

    if (listRow)
        AddListRow();
    // The mode is set before the texts, since a change to mode 0 or 1 can reset edtFrom and would
    // wipe the row's value.
    form_->RadioGroup1->SetItemIndex(mode);
    form_->edtFrom->SetText(from);
    form_->edtTo->SetText(to);
    // This gives a known starting point: a row that expects btnBegin afterwards states that the
    // check left the focus alone.
    form_->btnBegin->setFocus();   // as after a click on it

    QCOMPARE(TForm1Access::CheckSettings(*form_), stop);

    if (message.isEmpty()) {
        QVERIFY(boxes_->Empty());
    } else {
        QCOMPARE(boxes_->Calls().size(), size_t(1));
        const TMessageBoxCall& box = boxes_->Last();
        QCOMPARE(box.Text, message);
        QCOMPARE(box.Caption, QStringLiteral("信息提示"));
        QCOMPARE(box.Flags, unsigned(MB_OK));   // one OK button, no icon
        QVERIFY(!box.IsErrorBox);
    }
    // The next line dereferences the focus widget, so a lost focus has to end the test here.
    QVERIFY(QApplication::focusWidget() != nullptr);
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(form_->edtFrom->Text(), fromAfter);
    QCOMPARE(form_->edtTo->Text(), to);
}

// Which mode reads which field, and a field's error passing through; the time texts themselves
// are converted in the CutTime tests.
void TCutSettingsTests::conversion_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // In rows that expect an error, the times are placeholders except for a start that is not 0.
    QTest::addColumn<int>("startMs");
    QTest::addColumn<int>("endMs");
    QTest::addColumn<QString>("error");   // empty: none

    const QString none;
    // clang-format off
    QTest::newRow("headStartIsZero")         << 0 << "00:00:10.000" << "00:00:20.000" << 0 << 20000 << none;
    // The hours "5 " would raise an error if they were read, so getting 0 proves that mode 0 does
    // not look at edtFrom.
    QTest::newRow("headNeverReadsFrom")      << 0 << "5 :00:00.000" << "00:00:01.000" << 0 << 1000 << none;
    QTest::newRow("tailAfterBlankRewrite")   << 1 << kBlank << "00:00:05.000" << 0      << 5000      << none;
    // One minute and 500 milliseconds make 60000 + 500 = 60500.
    QTest::newRow("bothReadsFrom")           << 2 << "00:00:10.000" << "00:01:00.500" << 10000 << 60500 << none;
    QTest::newRow("bothBlankFrom")           << 2 << kBlank << "00:00:05.000" << 0 << 0 << "'  ' is not a valid integer value";
    QTest::newRow("bothBadEnd")              << 2 << "00:00:01.000" << "0 :00:00.000" << 1000 << 0 << "'0 ' is not a valid integer value";
    // clang-format on
}

void TCutSettingsTests::conversion()
{
    QFETCH(int, mode);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, startMs);
    QFETCH(int, endMs);
    QFETCH(QString, error);

    form_->RadioGroup1->SetItemIndex(mode);
    form_->edtFrom->SetText(from);
    form_->edtTo->SetText(to);
    // No row expects -1, so an output that was left unwritten cannot pass for a converted 0.
    int32_t start = -1;
    int32_t end = -1;
    QString raised;
    try {
        TForm1Access::GetCutTimes(*form_, start, end);
    } catch (const Exception& e) {
        raised = QString::fromUtf8(e.what());
    }
    QCOMPARE(raised, error);
    // After an error the end value is not compared. The start is compared just for bothBadEnd,
    // where 1000 was stored before the end field failed; in bothBlankFrom the start itself failed,
    // so its value is left open.
    if (error.isEmpty()) {
        QCOMPARE(start, startMs);
        QCOMPARE(end, endMs);
    } else if (mode == 2 && startMs != 0) {
        QCOMPARE(start, startMs);   // the start was read before the end failed
    }
}

void TCutSettingsTests::leaveCheckStopsTheClick_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("startButton") << "btnBegin";
    QTest::newRow("listButton") << "btnClear";
    QTest::newRow("addFileButton") << "btnSingleFile";
    // This is a keyword of the test, not an object name; it is resolved to the second radio button
    // below.
    QTest::newRow("modeItem") << "modeItem";
    QTest::newRow("list") << "ListView1";
}

void TCutSettingsTests::leaveCheckStopsTheClick()
{
    QFETCH(QString, target);

    // The row gives the click on the list something to select, and lets the test see that the list
    // was not emptied.
    AddListRow();
    QWidget* widget = target == u"modeItem" ? form_->RadioGroup1->Button(1) : form_->findChild<QWidget*>(target);
    QVERIFY(widget != nullptr);
    auto* button = qobject_cast<QAbstractButton*>(widget);
    std::unique_ptr<QSignalSpy> clicks;
    if (button != nullptr) {
        clicks = std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked);
        // The spy is a separate receiver and survives the disconnect, which removes just the
        // connections to the form. Clicks are still counted while the window's own action stays
        // out of the test. The mode item keeps its connections, as its effect on mode and label is
        // checked.
        if (button != form_->RadioGroup1->Button(1))
            QObject::disconnect(button, &QAbstractButton::clicked, form_.get(), nullptr);   // the spy is enough
    }
    // An item view receives mouse events on its viewport, so the click must be aimed there.
    if (auto* list = qobject_cast<QTreeWidget*>(widget))
        widget = list->viewport();
    const QPoint at = button == form_->RadioGroup1->Button(1) ? QPoint(8, widget->height() / 2) : QPoint(8, 8);
    HalfFillEdtTo();
    // Recorder and counter start from zero here, so the counts below belong to the refused click
    // alone.
    boxes_->Clear();
    beeps_ = 0;

    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    // Runs what the click left in the event queue, so that the focus has settled before it is
    // checked.
    QCoreApplication::processEvents();

    QVERIFY(form_->edtTo->hasFocus());
    QCOMPARE(form_->edtTo->cursorPosition(), 1);   // the first empty position
    QCOMPARE(beeps_, 1);
    QCOMPARE(boxes_->Calls().size(), size_t(1));
    QCOMPARE(boxes_->Last().Text, kInvalidInputBox);
    QCOMPARE(boxes_->Last().Caption, kTitle);
    QCOMPARE(boxes_->Last().Icon(), unsigned(MB_ICONSTOP));
    QVERIFY(boxes_->Last().IsErrorBox);
    if (clicks)
        QCOMPARE(clicks->size(), 0);
    // The mode, label, list and selection are still those from before the click: the refusal must
    // stop the action and not merely bring the focus back.
    QCOMPARE(form_->RadioGroup1->ItemIndex(), 0);
    QCOMPARE(form_->labMessage2->text(), QStringLiteral("2、删除头部时长=结束时间-起始时间"));
    QCOMPARE(form_->ListView1->topLevelItemCount(), 1);
    QCOMPARE(form_->ListView1->currentItem(), nullptr);
    QCOMPARE(form_->edtTo->Text(), QStringLiteral("5 :  :  .   "));

    // Once every position is filled the same click goes through.
    QTest::keyClicks(form_->edtTo, QStringLiteral("00000000"));
    // The mask has nine digit positions. The 5 holds the first and the eight zeros fill the rest,
    // without the separators being typed, from the position where the refusal left the cursor.
    QCOMPARE(form_->edtTo->Text(), QStringLiteral("50:00:00.000"));
    boxes_->Clear();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
    QVERIFY(!form_->edtTo->hasFocus());
    QVERIFY(boxes_->Empty());
    // For a button the spy must now hold one click. The list has no spy, so its selected row is
    // the proof.
    if (clicks)
        QCOMPARE(clicks->size(), 1);
    else
        QVERIFY(form_->ListView1->currentItem() != nullptr);
}

void TCutSettingsTests::leaveCheckOnTabAndEscape()
{
    HalfFillEdtTo();
    boxes_->Clear();
    beeps_ = 0;

    QTest::keyClick(form_->edtTo, Qt::Key_Escape);   // swallowed by the filter: no way back
    QTest::keyClick(form_->edtTo, Qt::Key_Tab);
    QCoreApplication::processEvents();
    QVERIFY(form_->edtTo->hasFocus());
    QCOMPARE(form_->edtTo->Text(), QStringLiteral("5 :  :  .   "));
    QCOMPARE(beeps_, 1);
    QCOMPARE(boxes_->Calls().size(), size_t(1));
    QCOMPARE(boxes_->Last().Text, kInvalidInputBox);

    // Moving backwards is checked too, and each refused attempt raises a box of its own, hence two
    // in total.
    QTest::keyClick(form_->edtTo, Qt::Key_Backtab, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    QVERIFY(form_->edtTo->hasFocus());
    QCOMPARE(boxes_->Calls().size(), size_t(2));

    form_->edtTo->setCursorPosition(1);
    QTest::keyClicks(form_->edtTo, QStringLiteral("0:00:00.000"));
    QCOMPARE(form_->edtTo->Text(), QStringLiteral("50:00:00.000"));
    QTest::keyClick(form_->edtTo, Qt::Key_Tab);
    // Edit1 follows edtTo in the tab order. The unchanged box count shows that a complete field is
    // left without a message.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form_->Edit1));
    QCOMPARE(boxes_->Calls().size(), size_t(2));
}

// A click that lands on a button of the window while another window is active: through the
// window system, as a real click comes.
void TCutSettingsTests::leaveCheckOnClickIntoInactiveWindow()
{
    QSignalSpy clicks(form_->btnBegin, &QAbstractButton::clicked);
    QObject::disconnect(form_->btnBegin, &QAbstractButton::clicked, form_.get(), nullptr);
    // The click is sent to the window and not to the button, so the button's centre has to be
    // given in window coordinates.
    const QPoint onBegin = form_->btnBegin->mapTo(form_.get(), form_->btnBegin->rect().center());
    HalfFillEdtTo();
    boxes_->Clear();
    beeps_ = 0;
    QWidget other;
    other.show();
    other.activateWindow();
    // The test needs this window to be really active; otherwise the click would not be one that
    // also activates the form.
    QVERIFY(QTest::qWaitForWindowActive(&other));

    QTest::mouseClick(form_->windowHandle(), Qt::LeftButton, Qt::NoModifier, onBegin);
    QCoreApplication::processEvents();

    // The press that activates the form also lands on the button, and the half-filled field must
    // still keep it from counting as a click.
    QCOMPARE(clicks.size(), 0);
    QCOMPARE(beeps_, 1);
    QCOMPARE(boxes_->Calls().size(), size_t(1));
    QCOMPARE(boxes_->Last().Text, kInvalidInputBox);
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QVERIFY(form_->edtTo->hasFocus());

    // Filled, the same click acts.
    form_->edtTo->setCursorPosition(1);
    QTest::keyClicks(form_->edtTo, QStringLiteral("00000000"));
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTest::mouseClick(form_->windowHandle(), Qt::LeftButton, Qt::NoModifier, onBegin);
    QCoreApplication::processEvents();
    QCOMPARE(clicks.size(), 1);
    // The recorder was not cleared in between, so a size of 1 means that the second click raised
    // no further box.
    QCOMPARE(boxes_->Calls().size(), size_t(1));
}

// Blanks that CheckSettings put into edtFrom do not hold the focus; a digit typed there does.
void TCutSettingsTests::programTextIsNotChecked()
{
    AddListRow();
    SelectMode(1);
    form_->edtTo->SetText(QStringLiteral("00:00:05.000"));
    QVERIFY(!TForm1Access::CheckSettings(*form_));
    QCOMPARE(form_->edtFrom->Text(), kBlank);
    // Mode 2 keeps the blanks and makes edtFrom editable, which leaves an incomplete field that
    // the user has not typed in.
    SelectMode(2);
    QCOMPARE(form_->edtFrom->Text(), kBlank);

    TMaskEdit* edtFrom = form_->edtFrom;
    QTest::mouseClick(edtFrom, Qt::LeftButton, Qt::NoModifier, QPoint(4, edtFrom->height() / 2));
    QVERIFY(edtFrom->hasFocus());
    // Leaving is allowed although every position is empty, because the user changed nothing.
    QTest::mouseClick(form_->edtTo, Qt::LeftButton, Qt::NoModifier, QPoint(4, form_->edtTo->height() / 2));
    QCoreApplication::processEvents();
    QVERIFY(form_->edtTo->hasFocus());
    QVERIFY(boxes_->Empty());
    QCOMPARE(beeps_, 0);

    QTest::mouseClick(edtFrom, Qt::LeftButton, Qt::NoModifier, QPoint(4, edtFrom->height() / 2));
    // A mouse click sets the cursor by its position, so it is moved to the start to make the digit
    // land in the first place.
    edtFrom->setCursorPosition(0);
    QTest::keyClicks(edtFrom, QStringLiteral("1"));
    QTest::mouseClick(form_->edtTo, Qt::LeftButton, Qt::NoModifier, QPoint(4, form_->edtTo->height() / 2));
    QCoreApplication::processEvents();
    // One typed digit makes the same blanks count as an unfinished entry: the focus returns and
    // the cursor stands behind the 1, at the first empty position.
    QVERIFY(edtFrom->hasFocus());
    QCOMPARE(edtFrom->cursorPosition(), 1);
    QCOMPARE(boxes_->Calls().size(), size_t(1));
    QCOMPARE(boxes_->Last().Text, kInvalidInputBox);
}

// Creates the QApplication that the widgets need and runs the slots. The moc output is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TCutSettingsTests)
#include "CutSettingsTests.moc"
