// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MaskEdit.h"

#include "core/Errors.h"
#include "ui/Application.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QWindow>

namespace {

constexpr char16_t kCopy = 3;        // Ctrl+C
constexpr char16_t kBackspace = 8;
constexpr char16_t kPaste = 22;      // Ctrl+V
constexpr char16_t kCut = 24;        // Ctrl+X
constexpr char16_t kEscape = 27;

const char* const kInvalidInput = "Invalid input value.  Use escape key to abandon changes";

std::function<void()>& BeepHook()
{
    static std::function<void()> hook;
    return hook;
}

void Beep()
{
    if (BeepHook())
        BeepHook()();
    else
        QApplication::beep();
}

bool IsAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The character a key types, as a keyboard driver hands it to a field: Ctrl with a letter gives
// its control code (Ctrl+C is 3), Backspace 8, Enter 13, Escape 27. Null when the key types
// nothing: cursor keys, Delete, Home, End, function keys, Alt and Meta combinations.
QChar TypedChar(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Backspace: return QChar(kBackspace);
    case Qt::Key_Return:
    case Qt::Key_Enter:     return QChar(char16_t(13));
    case Qt::Key_Escape:    return QChar(kEscape);
    default:                break;
    }
    const Qt::KeyboardModifiers chord = event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (chord == Qt::ControlModifier && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
        return QChar(char16_t(event.key() - Qt::Key_A + 1));
    if (chord != Qt::NoModifier)
        return QChar();
    const QString text = event.text();
    if (text.isEmpty() || text.at(0).unicode() < 32 || text.at(0).unicode() == 127)
        return QChar();
    return text.at(0);
}

} // namespace

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent)
{
    setAcceptDrops(false);            // a drop would bypass the template
    qApp->installEventFilter(this);   // the leave-check watches clicks anywhere in the window
}

TMaskEdit::~TMaskEdit()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeEventFilter(this);
}

void TMaskEdit::SetBeepHook(std::function<void()> hook) { BeepHook() = std::move(hook); }

void TMaskEdit::SetEditMask(const QString& mask)
{
    const QString previous = Text();
    template_.clear();
    digit_.clear();
    required_.clear();
    blank_ = QLatin1Char('_');
    const QStringList parts = mask.split(QLatin1Char(';'));
    const QString picture = parts.value(0);
    if (parts.size() >= 3 && !parts.at(2).isEmpty())
        blank_ = parts.at(2).at(0);
    for (qsizetype i = 0; i < picture.size(); ++i) {
        QChar c = picture.at(i);
        const bool isDigit = c == QLatin1Char('0') || c == QLatin1Char('9');
        if (c == QLatin1Char('\\') && i + 1 < picture.size())
            c = picture.at(++i);
        template_ += isDigit ? QChar(u' ') : c;
        digit_.append(isDigit);
        required_.append(c == QLatin1Char('0') && isDigit);
    }
    setMaxLength(template_.isEmpty() ? 32767 : static_cast<int>(template_.size()));
    SetText(previous);
}

QString TMaskEdit::Text() const { return template_.isEmpty() ? text() : chars_; }

void TMaskEdit::SetText(const QString& text)
{
    modified_ = false;
    if (template_.isEmpty()) {
        setText(text);
        saved_ = text;
        return;
    }
    chars_ = template_;
    for (qsizetype i = 0; i < template_.size(); ++i)
        if (digit_[i] && i < text.size() && IsAsciiDigit(text.at(i)))
            chars_[i] = text.at(i);
    saved_ = chars_;
    Render(0);
}

bool TMaskEdit::IsDigitPosition(int index) const
{
    return index >= 0 && index < template_.size() && digit_[index];
}

int TMaskEdit::FirstEmptyPosition() const
{
    for (qsizetype i = 0; i < chars_.size(); ++i)
        if (required_[i] && chars_.at(i) == QLatin1Char(' '))
            return static_cast<int>(i);
    return -1;
}

void TMaskEdit::Render(int cursor)
{
    QString shown = chars_;
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (digit_[i] && shown.at(i) == QLatin1Char(' '))
            shown[i] = blank_;
    setText(shown);
    setCursorPosition(cursor);
}

void TMaskEdit::keyPressEvent(QKeyEvent* event)
{
    const QChar typed = TypedChar(*event);
    if (typed.isNull()) {
        const bool mark = event->modifiers() & Qt::ShiftModifier;
        switch (event->key()) {
        case Qt::Key_Left:  cursorBackward(mark, 1); break;
        case Qt::Key_Right: cursorForward(mark, 1); break;
        case Qt::Key_Home:  home(mark); break;
        case Qt::Key_End:   end(mark); break;
        case Qt::Key_Insert:
            if (event->modifiers() & Qt::ControlModifier)
                CopyToClipboard();
            else if (mark && !isReadOnly())
                PasteFromClipboard();
            break;
        case Qt::Key_Delete:
            if (isReadOnly())
                break;
            if (mark)
                CutToClipboard();
            else
                DeleteAtCursor();
            break;
        default:
            event->ignore();
            return;
        }
        event->accept();
        return;
    }
    event->accept();
    QChar key = typed;
    if (OnKeyPress)
        OnKeyPress(this, key);
    if (key.isNull())
        return;
    if (template_.isEmpty()) {   // no mask: an ordinary edit
        if (key == typed)
            QLineEdit::keyPressEvent(event);
        else if (!isReadOnly() && key.unicode() >= 32)
            insert(QString(key));
        return;
    }
    KeyPress(key);
}

void TMaskEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // Committed text counts as typed, a character at a time; composing shows nothing.
    for (QChar typed : event->commitString()) {
        QChar key = typed;
        if (OnKeyPress)
            OnKeyPress(this, key);
        if (key.isNull())
            continue;
        if (template_.isEmpty()) {
            if (!isReadOnly())
                insert(QString(key));
        } else {
            KeyPress(key);
        }
    }
    event->accept();
}

void TMaskEdit::KeyPress(QChar key)
{
    const char16_t code = key.unicode();
    if (code == kCopy) {
        CopyToClipboard();
        return;
    }
    if (isReadOnly())
        return;
    if (code == kBackspace)
        Backspace();
    else if (code == kEscape)
        AbandonChanges();
    else if (code == kPaste)
        PasteFromClipboard();
    else if (code == kCut)
        CutToClipboard();
    else if (code < 32)
        return;   // Enter and the other control characters do nothing here
    else if (IsAsciiDigit(key) ? !TypeDigit(key) : !TypeSeparator(key))
        Beep();
}

// Fills the digit position under the cursor (the next one when the cursor is on a separator)
// and steps the cursor over the separators that follow.
bool TMaskEdit::TypeDigit(QChar digit)
{
    ClearSelection();
    const int length = static_cast<int>(template_.size());
    int p = cursorPosition();
    while (p < length && !digit_[p])
        ++p;
    if (p >= length)
        return false;
    chars_[p] = digit;
    modified_ = true;
    ++p;
    while (p < length && !digit_[p])
        ++p;
    Render(p);
    return true;
}

// A separator typed where the next separator is that very one moves the cursor just past it.
// Right after a digit has stepped over it, typing it changes nothing: "00:00" typed in full
// lands where "0000" does.
bool TMaskEdit::TypeSeparator(QChar separator)
{
    if (hasSelectedText())
        setCursorPosition(selectionStart());
    const int length = static_cast<int>(template_.size());
    const int p = cursorPosition();
    if (p > 0 && !digit_[p - 1] && template_.at(p - 1) == separator)
        return true;
    int q = p;
    while (q < length && digit_[q])
        ++q;
    if (q >= length || template_.at(q) != separator)
        return false;
    setCursorPosition(q + 1);
    return true;
}

void TMaskEdit::Backspace()
{
    if (ClearSelection())
        return;
    int p = cursorPosition() - 1;
    while (p >= 0 && !digit_[p])
        --p;
    if (p < 0)
        return;
    chars_[p] = QLatin1Char(' ');
    modified_ = true;
    Render(p);
}

void TMaskEdit::DeleteAtCursor()
{
    if (ClearSelection())
        return;
    const int p = cursorPosition();
    if (!IsDigitPosition(p))
        return;
    chars_[p] = QLatin1Char(' ');
    modified_ = true;
    Render(p);
}

bool TMaskEdit::ClearSelection()
{
    if (!hasSelectedText() || template_.isEmpty())
        return false;
    const int start = selectionStart();
    const int end = start + selectionLength();
    for (int i = start; i < end && i < template_.size(); ++i)
        if (digit_[i])
            chars_[i] = QLatin1Char(' ');
    modified_ = true;
    Render(start);
    return true;
}

void TMaskEdit::CopyToClipboard() const
{
    if (hasSelectedText())
        QGuiApplication::clipboard()->setText(Text().mid(selectionStart(), selectionLength()));
}

void TMaskEdit::CutToClipboard()
{
    CopyToClipboard();
    ClearSelection();
}

// The clipboard's text goes in as if typed: digits fill, separators move, the rest is passed over.
void TMaskEdit::PasteFromClipboard()
{
    const QString pasted = QGuiApplication::clipboard()->text();
    if (pasted.isEmpty())
        return;
    ClearSelection();
    for (QChar c : pasted) {
        if (IsAsciiDigit(c)) {
            if (!TypeDigit(c))
                break;
        } else {
            TypeSeparator(c);
        }
    }
}

void TMaskEdit::AbandonChanges()
{
    if (!modified_)
        return;
    chars_ = saved_;
    modified_ = false;
    Render(0);
}

void TMaskEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // Our own menu: the standard one edits the line directly, past the template.
    const bool editable = !isReadOnly() && !template_.isEmpty();
    const bool selected = hasSelectedText();
    QMenu menu(this);
    menu.addAction(QStringLiteral("Cu&t"), this, &TMaskEdit::CutToClipboard)->setEnabled(editable && selected);
    menu.addAction(QStringLiteral("&Copy"), this, &TMaskEdit::CopyToClipboard)->setEnabled(selected);
    menu.addAction(QStringLiteral("&Paste"), this, &TMaskEdit::PasteFromClipboard)
        ->setEnabled(editable && !QGuiApplication::clipboard()->text().isEmpty());
    menu.addAction(QStringLiteral("Delete"), this, [this] { ClearSelection(); })->setEnabled(editable && selected);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Select All"), this, &QLineEdit::selectAll)->setEnabled(!text().isEmpty());
    menu.exec(event->globalPos());
}

void TMaskEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton && !template_.isEmpty()) {
        event->accept();   // no paste of the selection: it would bypass the template
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TMaskEdit::focusInEvent(QFocusEvent* event)
{
    // Escape goes back to the text the field had when the user entered it.
    const Qt::FocusReason reason = event->reason();
    if (!refocusing_ && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        saved_ = Text();
        modified_ = false;
    }
    QLineEdit::focusInEvent(event);
}

void TMaskEdit::focusOutEvent(QFocusEvent* event)
{
    if (RefuseLeave(event->reason()))
        return;   // the field has the focus again
    QLineEdit::focusOutEvent(event);
}

// The focus is moving from this field to another control of its window. A field the user has
// typed into may not be left with an empty required position: the focus comes back here, the
// error box says why, and mouse clicks in the window do nothing until it has been shown, so the
// click that took the focus away does not act either.
bool TMaskEdit::RefuseLeave(Qt::FocusReason reason)
{
    if (refocusing_ || !modified_ || FirstEmptyPosition() < 0)
        return false;
    switch (reason) {
    case Qt::ActiveWindowFocusReason:   // another window; the focus comes back here with it
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
    case Qt::NoFocusReason:
        return false;
    default:
        break;
    }
    const QWidget* next = QApplication::focusWidget();
    if (next == nullptr || next->window() != window())
        return false;

    {
        const QScopedValueRollback<bool> guard(refocusing_, true);
        setFocus(Qt::OtherFocusReason);
    }
    InvalidInput();
    return true;
}

// Qt moves the focus of an inactive window without telling the focused control. A click into
// the window while it is inactive would take the focus from this field unnoticed, so it is
// refused here before Qt routes it: as if the click had first activated the window.
bool TMaskEdit::RefuseClickIntoInactiveWindow(QObject* watched, const QMouseEvent& click)
{
    QWidget* top = window();
    if (watched != top->windowHandle() || top->isActiveWindow() || top->focusWidget() != this)
        return false;
    if (!modified_ || FirstEmptyPosition() < 0)
        return false;
    QWidget* target = top->childAt(click.position().toPoint());
    while (target != nullptr && !(target->isEnabled() && (target->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus))
        target = target->isWindow() ? nullptr : target->parentWidget();
    if (target == nullptr || target == this)
        return false;

    top->activateWindow();
    InvalidInput();
    return true;
}

void TMaskEdit::InvalidInput()
{
    setCursorPosition(FirstEmptyPosition());
    if (invalidInputPending_)
        return;
    Beep();
    invalidInputPending_ = true;
    QMetaObject::invokeMethod(this, &TMaskEdit::ShowInvalidInput, Qt::QueuedConnection);
}

void TMaskEdit::ShowInvalidInput()
{
    Application->Dispatch([] { throw Exception(kInvalidInput); });
    invalidInputPending_ = false;
    // Some window systems leave no window active once the box has gone; typing goes on here.
    if (window()->isVisible() && !window()->isActiveWindow())
        window()->activateWindow();
}

bool TMaskEdit::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (!invalidInputPending_ && watched->isWindowType()
            && RefuseClickIntoInactiveWindow(watched, *static_cast<QMouseEvent*>(event)))
            return true;
        [[fallthrough]];
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::ContextMenu:
        if (invalidInputPending_) {
            if (const auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr && widget->window() == window())
                return true;
        }
        break;
    default:
        break;
    }
    return QLineEdit::eventFilter(watched, event);
}
