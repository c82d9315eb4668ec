// SPDX-License-Identifier: GPL-3.0-or-later
// The masked time field on its own: the template, typing, keys and characters, the key hook.
#include "ui/MaskEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <vector>

// Drives a masked time field the way a program or a user would, then compares its value, on-screen
// text, cursor, beep count and modified flag with what the template allows. Qt Test calls init and
// cleanup around each data row, so no row sees the state left by another. Rows come from the slot
// of the same name with "_data" added, and the test slot fetches their columns by name. Text()
// gives the value with blanks for empty positions, while text() gives what is displayed. The usual
// order is to set the text, place the cursor or selection, send input, then compare.
class TMaskEditTests : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void programTextIsLaidOntoTheTemplate_data();
    void programTextIsLaidOntoTheTemplate();
    void typing_data();
    void typing();
    void keyHookSeesEachTypedCharacterFirst_data();
    void keyHookSeesEachTypedCharacterFirst();
    void keyHookCanSwallowOrReplace();
    void clipboardGoesThroughTheTemplate();
    void inputMethodCommitIsTyped();
    void contextMenuKeepsTheTemplate_data();
    void contextMenuKeepsTheTemplate();
    void middleClickKeepsTheTemplate();

private:
    // Owns the field as its child widget, so resetting this pointer destroys both.
    std::unique_ptr<QWidget> window_;
    // Not owning: it dangles from cleanup() until the next init() and must not be touched in
    // between.
    TMaskEdit* field_ = nullptr;
    // Raised by the beep hook that init() installs; one refused key adds one.
    int beeps_ = 0;
};

// A failed check in here makes Qt Test skip the test function, so tests may rely on a shown,
// active window.
void TMaskEditTests::init()
{
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    field_ = new TMaskEdit(window_.get());
    field_->SetEditMask(QStringLiteral("00:00:00.000;1;_"));
    layout->addWidget(field_);
    window_->show();
    // Keyboard focus takes effect only in an active window, and the input method test sends its
    // events to whatever object has the focus.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    field_->setFocus();
    beeps_ = 0;
    // The hook is set on the class rather than on field_, and it captures this, so cleanup() has
    // to remove it again.
    TMaskEdit::SetBeepHook([this] { ++beeps_; });
}

void TMaskEditTests::cleanup()
{
    // An empty hook drops the captured this, which would otherwise stay in the class after the
    // test object is gone.
    TMaskEdit::SetBeepHook({});
    // Destroying the field also discards its OnKeyPress, whose lambda may refer to locals of a
    // test function that has already returned.
    window_.reset();
}

// Program text is matched by position, not by meaning: character n of the text goes to position n
// of the template. A digit position keeps only a digit, and a separator position keeps its own
// separator whatever arrives there.
void TMaskEditTests::programTextIsLaidOntoTheTemplate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expectedText");   // Text(): empty positions read as blanks
    QTest::addColumn<QString>("expectedShown");  // on screen: "_"

    QTest::newRow("zero") << "00:00:00.000" << "00:00:00.000" << "00:00:00.000";
    QTest::newRow("allBlank") << "  :  :  .   " << "  :  :  .   " << "__:__:__.___";
    QTest::newRow("blankInside") << "5 :30:00.0 0" << "5 :30:00.0 0" << "5_:30:00.0_0";
    // Four characters fill positions 0 to 3; the other eight come from the template, so the result
    // still has twelve.
    QTest::newRow("short") << "12:3" << "12:3 :  .   " << "12:3_:__.___";
    QTest::newRow("empty") << "" << "  :  :  .   " << "__:__:__.___";
    // '-' at 2 and 5 and ',' at 8 fall on separator positions and give way to ':' and '.'.
    QTest::newRow("foreignSeparators") << "12-34-56,789" << "12:34:56.789" << "12:34:56.789";
    // Only the '1' at position 3 survives: the letters fall on digit positions and leave them
    // empty rather than moving later characters up.
    QTest::newRow("lettersAreEmpty") << "ab:1d:ef.ghi" << "  :1 :  .   " << "__:1_:__.___";
    // '_' is how an empty position is displayed, so displayed text handed back to SetText() reads
    // as empty there.
    QTest::newRow("blankCharacterIsEmpty") << "1_:00:00.000" << "1 :00:00.000" << "1_:00:00.000";
    QTest::newRow("longerIsCut") << "12:34:56.7890" << "12:34:56.789" << "12:34:56.789";
}

void TMaskEditTests::programTextIsLaidOntoTheTemplate()
{
    QFETCH(QString, text);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedShown);

    field_->SetText(text);
    QCOMPARE(field_->Text(), expectedText);
    QCOMPARE(field_->text(), expectedShown);
    // Setting the text from the program does not count as a change by the user.
    QVERIFY(!field_->Modified());
}

// Key sequences: '\b' Backspace, '\x7f' Delete (no character), '\x1b' Escape, '<' the Left key,
// '>' the Right key; every other character is typed.
static void TypeKeys(QWidget* widget, const QString& keys)
{
    // Control characters such as "\b", "\x1b" and "\r" fall through to keyClicks, which turns them
    // into the matching Backspace, Escape and Return keys.
    for (QChar key : keys) {
        if (key == u'<')
            QTest::keyClick(widget, Qt::Key_Left);
        else if (key == u'>')
            QTest::keyClick(widget, Qt::Key_Right);
        else if (key == u'\x7f')
            QTest::keyClick(widget, Qt::Key_Delete);
        else
            QTest::keyClicks(widget, QString(key));
    }
}

// Positions count from 0: digits sit at 0, 1, 3, 4, 6, 7 and 9 to 11, separators at 2, 5 and 8,
// and 12 is the end. Rows that refuse a key expect a beep with text and cursor unchanged; keys
// that merely have nothing to do stay silent.
void TMaskEditTests::typing_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("cursor");          // -1: everything selected
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedCursor");
    QTest::addColumn<int>("expectedBeeps");
    QTest::addColumn<bool>("expectedModified");

    const QString blank = QStringLiteral("  :  :  .   ");
    const QString full = QStringLiteral("12:34:56.789");
    // clang-format off
    QTest::newRow("digitsStepOverSeparators")    << blank << 0 << false << "123456789"    << full           << 12 << 0 << true;
    // A digit at 1 already carries the cursor over the ':' to 3, so the ':' typed next finds
    // itself passed and must be accepted without moving or beeping.
    QTest::newRow("separatorsTypedInFull")       << blank << 0 << false << "00:00:05.000" << "00:00:05.000" << 12 << 0 << true;
    QTest::newRow("colonLeavesSecondHourEmpty")  << blank << 0 << false << "5:"           << "5 :  :  .   " <<  3 << 0 << true;
    // '5' fills 0, ':' jumps from 1 to 3, '3' fills 3, and '0' fills 4 and steps over the ':' at
    // 5, which leaves the cursor at 6.
    QTest::newRow("colonThenMinutes")            << blank << 0 << false << "5:30"         << "5 :30:  .   " <<  6 << 0 << true;
    // From 6 the next separator is the '.' at 8, so the cursor goes to 9, where the '5' lands.
    QTest::newRow("pointSkipsToMilliseconds")    << blank << 6 << false << ".5"           << "  :  :  .5  " << 10 << 0 << true;
    // A separator is taken only if it is the next one ahead; from 0 that is ':', so '.' is
    // refused.
    QTest::newRow("pointWhereColonIsNext")       << blank << 0 << false << "."            << blank          <<  0 << 1 << false;
    // The separator just behind the cursor is accepted as already typed, and since nothing changes
    // the field stays unmodified.
    QTest::newRow("colonRightAfterColon")        << blank << 6 << false << ":"            << blank          <<  6 << 0 << false;
    QTest::newRow("colonAfterSeconds")           << blank << 7 << false << ":"            << blank          <<  7 << 1 << false;
    QTest::newRow("letterRefused")               << full  << 0 << false << "a"            << full           <<  0 << 1 << false;
    QTest::newRow("blankRefused")                << full  << 0 << false << " "            << full           <<  0 << 1 << false;
    QTest::newRow("minusAndSlashRefused")        << full  << 4 << false << "-/"           << full           <<  4 << 2 << false;
    QTest::newRow("digitPastTheEnd")             << full  << 12 << false << "1"           << full           << 12 << 1 << false;
    QTest::newRow("digitOverwrites")             << full  << 0 << false << "9"            << "92:34:56.789" <<  1 << 0 << true;
    QTest::newRow("digitOnSeparatorStepsOver")   << full  << 2 << false << "0"            << "12:04:56.789" <<  4 << 0 << true;
    // Typing over a selection first blanks its digits, then fills from the start of the selection.
    QTest::newRow("selectionClearedThenFilled")  << full  << -1 << false << "5"           << "5 :  :  .   " <<  1 << 0 << true;
    // The cursor at 3 has a ':' behind it, so Backspace passes over that and blanks the digit at
    // 1. Later digits never move up, as each position has a fixed meaning.
    QTest::newRow("backspaceClearsPrevious")     << full  << 3 << false << "\b"           << "1 :34:56.789" <<  1 << 0 << true;
    QTest::newRow("backspaceTwice")              << full  << 3 << false << "\b\b"         << "  :34:56.789" <<  0 << 0 << true;
    QTest::newRow("backspaceAtStart")            << full  << 0 << false << "\b"           << full           <<  0 << 0 << false;
    QTest::newRow("backspaceClearsSelection")    << full  << -1 << false << "\b"          << blank          <<  0 << 0 << true;
    QTest::newRow("deleteClearsUnderCursor")     << full  << 4 << false << "\x7f"         << "12:3 :56.789" <<  4 << 0 << true;
    // Arrow keys stop on separators too: three steps right from 0 reach 3, where '7' lands and
    // moves the cursor to 4. Four steps left return to 0 for the '0'.
    QTest::newRow("cursorKeysMove")              << full  << 0 << false << ">>>7<<<<0"    << "02:74:56.789" <<  1 << 0 << true;
    // Escape restores the text last set by the program and clears the modified flag along with it.
    QTest::newRow("escapeAbandonsChanges")       << full  << 0 << false << "99\x1b"       << full           <<  0 << 0 << false;
    QTest::newRow("enterDoesNothing")            << full  << 0 << false << "\r"           << full           <<  0 << 0 << false;
    QTest::newRow("readOnlyIgnoresDigits")       << full  << 0 << true  << "34\b"         << full           <<  0 << 0 << false;
    // Read-only blocks changes but not movement: Delete does nothing, and Right still moves the
    // cursor to 1.
    QTest::newRow("readOnlyIgnoresDelete")       << full  << 0 << true  << "\x7f>"        << full           <<  1 << 0 << false;
    // clang-format on
}

void TMaskEditTests::typing()
{
    QFETCH(QString, start);
    QFETCH(int, cursor);
    QFETCH(bool, readOnly);
    QFETCH(QString, keys);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedCursor);
    QFETCH(int, expectedBeeps);
    QFETCH(bool, expectedModified);

    field_->SetText(start);
    field_->SetReadOnly(readOnly);
    // The cursor or selection is placed after the text and the read-only state, right before the
    // keys, so the row's starting position is the one that counts.
    if (cursor < 0)
        field_->selectAll();
    else
        field_->setCursorPosition(cursor);

    TypeKeys(field_, keys);

    QCOMPARE(field_->Text(), expectedText);
    QCOMPARE(field_->cursorPosition(), expectedCursor);
    QCOMPARE(beeps_, expectedBeeps);
    QCOMPARE(field_->Modified(), expectedModified);
}

// The hook sees keys that yield a character, control characters included. Navigation keys, Delete,
// function keys and Alt combinations bypass it, even where the keyboard reports text for them.
void TMaskEditTests::keyHookSeesEachTypedCharacterFirst_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");      // what the keyboard reports, as on X11
    QTest::addColumn<int>("expectedChar");  // -1: the hook is not called

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("digit") << int(Qt::Key_7) << none << "7" << int('7');
    QTest::newRow("colon") << int(Qt::Key_Colon) << int(Qt::ShiftModifier) << ":" << int(':');
    QTest::newRow("letter") << int(Qt::Key_A) << none << "a" << int('a');
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << "\b" << 8;
    QTest::newRow("enter") << int(Qt::Key_Return) << none << "\r" << 13;
    QTest::newRow("keypadEnter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r" << 13;
    QTest::newRow("escape") << int(Qt::Key_Escape) << none << "\x1b" << 27;
    QTest::newRow("ctrlC") << int(Qt::Key_C) << ctrl << "\x03" << 3;
    QTest::newRow("ctrlX") << int(Qt::Key_X) << ctrl << "\x18" << 24;
    QTest::newRow("ctrlV") << int(Qt::Key_V) << ctrl << "\x16" << 22;
    // With no text reported, the field has to derive the character from the key itself: 'V' is 86,
    // and 86 - 64 = 22.
    QTest::newRow("ctrlVWithoutText") << int(Qt::Key_V) << ctrl << "" << 22;   // as some platforms report it
    QTest::newRow("left") << int(Qt::Key_Left) << none << "" << -1;
    QTest::newRow("right") << int(Qt::Key_Right) << none << "" << -1;
    QTest::newRow("home") << int(Qt::Key_Home) << none << "" << -1;
    QTest::newRow("end") << int(Qt::Key_End) << none << "" << -1;
    QTest::newRow("delete") << int(Qt::Key_Delete) << none << "\x7f" << -1;
    QTest::newRow("altDigit") << int(Qt::Key_5) << int(Qt::AltModifier) << "5" << -1;
    QTest::newRow("f2") << int(Qt::Key_F2) << none << "" << -1;
}

void TMaskEditTests::keyHookSeesEachTypedCharacterFirst()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(int, expectedChar);

    field_->SetText(QStringLiteral("12:34:56.789"));
    std::vector<int> seen;
    // A failing QCOMPARE leaves only this lambda, before the push_back, so the comparison after
    // the key event then misses the character as well.
    field_->OnKeyPress = [&](QObject* sender, QChar& typed) {
        QCOMPARE(sender, static_cast<QObject*>(field_));
        QCOMPARE(field_->Text(), QStringLiteral("12:34:56.789"));   // not taken yet
        seen.push_back(typed.unicode());
    };
    // The text is passed explicitly because some rows need a key with text that differs from what
    // QTest would supply. A click is a press and a release, yet the hook may run only once.
    QTest::sendKeyEvent(QTest::Click, field_, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));

    if (expectedChar < 0)
        QVERIFY(seen.empty());
    else
        QCOMPARE(seen, std::vector<int>{expectedChar});
}

void TMaskEditTests::keyHookCanSwallowOrReplace()
{
    field_->SetText(QStringLiteral("  :  :  .   "));
    field_->setCursorPosition(0);
    // The hook edits the character through its reference, and a null QChar means the key is
    // dropped. Of "1314", both '1's become '2' and fill 0 and 1, '3' vanishes, and '4' lands at 3.
    field_->OnKeyPress = [](QObject*, QChar& key) {
        if (key == u'1')
            key = QChar(u'2');
        else if (key == u'3')
            key = QChar();
    };
    QTest::keyClicks(field_, QStringLiteral("1314"));
    QCOMPARE(field_->Text(), QStringLiteral("22:4 :  .   "));
    QCOMPARE(beeps_, 0);
}

void TMaskEditTests::clipboardGoesThroughTheTemplate()
{
    field_->SetText(QStringLiteral("12:34:56.789"));
    field_->selectAll();
    QTest::keyClick(field_, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("12:34:56.789"));

    // Selects "12:". The cut copies the separator as well, but only the two digits are blanked in
    // the field.
    field_->setSelection(0, 3);
    QTest::keyClick(field_, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("12:"));
    QCOMPARE(field_->Text(), QStringLiteral("  :34:56.789"));

    // Pasting differs from SetText(): characters are placed from the cursor on. '0' fills 0, ':'
    // moves to 3, '1' fills 3, 'x' is dropped and '5' fills 4.
    QGuiApplication::clipboard()->setText(QStringLiteral("0:1x5"));
    field_->setCursorPosition(0);
    QTest::keyClick(field_, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field_->Text(), QStringLiteral("0 :15:56.789"));   // ':' skipped the second hour; 'x' passed over
    QCOMPARE(field_->text().size(), 12);
}

// What an input method commits is typed a character at a time, through the key hook like keys;
// what it is still composing reaches neither the hook nor the field.
void TMaskEditTests::inputMethodCommitIsTyped()
{
    QVERIFY(field_->inputMethodQuery(Qt::ImEnabled).toBool());   // else no input method sends it anything
    QCOMPARE(QGuiApplication::focusObject(), static_cast<QObject*>(field_));
    field_->SetText(QStringLiteral("  :  :  .   "));
    field_->setCursorPosition(0);
    QString seen;
    // Records the character before swallowing it, so seen holds the 'x' that never reaches the
    // field.
    field_->OnKeyPress = [&](QObject*, QChar& key) {
        seen += key;
        if (key == u'x')
            key = QChar();
    };
    // Builds one event with composing text and committed text, and sends it to the focused object,
    // which the check above has shown to be the field.
    const auto send = [](const QString& preedit, const QString& commit) {
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commit);
        QCoreApplication::sendEvent(QGuiApplication::focusObject(), &event);
    };

    send(QStringLiteral("12"), QString());
    QCOMPARE(seen, QString());
    QCOMPARE(field_->Text(), QStringLiteral("  :  :  .   "));
    // '1' and '2' fill 0 and 1 and move the cursor to 3, the hook drops 'x', ':' is already
    // passed, and '3' fills 3.
    send(QString(), QStringLiteral("1x2:3"));
    QCOMPARE(seen, QStringLiteral("1x2:3"));
    QCOMPARE(field_->Text(), QStringLiteral("12:3 :  .   "));
    QVERIFY(field_->Modified());
    send(QString(), QStringLiteral("a"));   // passed by the hook, refused by the template
    QCOMPARE(field_->Text(), QStringLiteral("12:3 :  .   "));
    // Only the refused 'a' beeped; the 'x' swallowed by the hook earlier did not.
    QCOMPARE(beeps_, 1);

    field_->SetReadOnly(true);
    send(QString(), QStringLiteral("9"));
    QCOMPARE(field_->Text(), QStringLiteral("12:3 :  .   "));
}

// The field's own menu: what it cuts, pastes or deletes goes through the template, so the
// field keeps its twelve characters and its separators.
void TMaskEditTests::contextMenuKeepsTheTemplate_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("selectionStart");   // -1: no selection, the cursor at 0
    QTest::addColumn<int>("selectionLength");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedClipboard");

    const QString full = QStringLiteral("12:34:56.789");
    // clang-format off
    QTest::newRow("paste")               << "Paste"  << false << -1 << 0  << "0:1x5"         << true  << "02:15:56.789" << "0:1x5";   // ":" moves on, "x" passed over
    // The selection "12:34" is blanked first, so the one pasted digit leaves the rest of that
    // range empty.
    QTest::newRow("pasteOverSelection")  << "Paste"  << false <<  0 << 5  << "9"             << true  << "9 :  :56.789" << "9";
    QTest::newRow("pasteNoDigits")       << "Paste"  << false << -1 << 0  << "ab-"           << true  << full           << "ab-";
    // Nine digits fill the field; the remaining "0123" is dropped without a beep.
    QTest::newRow("pastePastTheEnd")     << "Paste"  << false << -1 << 0  << "9876543210123" << true  << "98:76:54.321" << "9876543210123";
    // Five characters from 3 are "34:56". The clipboard gets the ':' too, while the field keeps
    // it.
    QTest::newRow("cut")                 << "Cut"    << false <<  3 << 5  << "x"             << true  << "12:  :  .789" << "34:56";
    QTest::newRow("delete")              << "Delete" << false <<  0 << 12 << "x"             << true  << "  :  :  .   " << "x";
    QTest::newRow("copyReadOnly")        << "Copy"   << true  <<  0 << 2  << "x"             << true  << full           << "12";
    QTest::newRow("pasteReadOnly")       << "Paste"  << true  << -1 << 0  << "99"            << false << full           << "99";
    // The "x" put on the clipboard beforehand shows that a disabled Cut copied nothing either.
    QTest::newRow("cutReadOnly")         << "Cut"    << true  <<  0 << 2  << "x"             << false << full           << "x";
    QTest::newRow("deleteReadOnly")      << "Delete" << true  <<  0 << 2  << "x"             << false << full           << "x";
    // clang-format on
}

void TMaskEditTests::contextMenuKeepsTheTemplate()
{
    QFETCH(QString, item);
    QFETCH(bool, readOnly);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionLength);
    QFETCH(QString, clipboard);
    QFETCH(bool, enabled);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedClipboard);

    field_->SetText(QStringLiteral("12:34:56.789"));
    field_->SetReadOnly(readOnly);
    if (selectionStart < 0)
        field_->setCursorPosition(0);
    else
        field_->setSelection(selectionStart, selectionLength);
    QGuiApplication::clipboard()->setText(clipboard);

    int found = 0;
    bool wasEnabled = false;
    // Queued before the event is sent, because found is checked right after sendEvent() and so
    // this has to run inside that call, while the menu is open. The locals captured by reference
    // are still alive then.
    QTimer::singleShot(0, field_, [&] {   // once the menu is up
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no popup open, found stays 0 and the check after the event fails.
        if (menu == nullptr)
            return;
        for (QAction* action : menu->actions()) {
            // text() returns a copy, so removing the mnemonic marks leaves the menu entry itself
            // untouched.
            if (action->text().remove(u'&') != item)
                continue;
            // The loop goes on after a match, so a duplicate entry would make found 2 and fail the
            // test.
            ++found;
            wasEnabled = action->isEnabled();
            if (wasEnabled)
                action->trigger();
        }
        // Closes the menu whether or not an entry matched, so the test does not wait for a user.
        menu->close();
    });
    const QPoint at(4, field_->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, field_->mapToGlobal(at));
    QCoreApplication::sendEvent(field_, &event);

    QCOMPARE(found, 1);
    QCOMPARE(wasEnabled, enabled);
    QCOMPARE(field_->Text(), expectedText);
    QCOMPARE(field_->text().size(), 12);
    QCOMPARE(QGuiApplication::clipboard()->text(), expectedClipboard);
    // Pasted characters that do not fit are passed over silently, unlike typed ones, which beep.
    QCOMPARE(beeps_, 0);
}

// A middle click pastes the X11 selection into a plain line edit; here it would bypass the
// template, so it does nothing.
void TMaskEditTests::middleClickKeepsTheTemplate()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        QSKIP("this platform has no selection clipboard (offscreen has none): a middle click pastes nothing anyway");
    field_->SetText(QStringLiteral("12:34:56.789"));
    // This text would show up by either route: inserted raw it adds letters, and pasted through
    // the template its '9' could replace a digit. Unchanged text therefore means the click pasted
    // nothing.
    clipboard->setText(QStringLiteral("ab:9"), QClipboard::Selection);
    QTest::mouseClick(field_, Qt::MiddleButton, Qt::NoModifier, QPoint(4, field_->height() / 2));
    QCOMPARE(field_->Text(), QStringLiteral("12:34:56.789"));
    QCOMPARE(field_->text(), QStringLiteral("12:34:56.789"));
}

// Supplies main() with the QApplication that widgets and clipboard need. The moc output is
// included after it because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(TMaskEditTests)
#include "MaskEditTests.moc"
