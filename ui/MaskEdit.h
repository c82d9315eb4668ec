// SPDX-License-Identifier: GPL-3.0-or-later
// A masked edit on a Qt line edit: a fixed template of digit positions and separators.
#pragma once

#include <QChar>
#include <QLineEdit>
#include <QString>
#include <QVector>

#include <functional>

class TMaskEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TMaskEdit(QWidget* parent = nullptr);
    ~TMaskEdit() override;

    // The edit mask, e.g. "00:00:00.000;1;_": "0" a required digit, "9" an optional one, "\"
    // makes the next character a separator, any other character is a separator; after the
    // first ";" a flag (ignored: separators are always part of the text) and the blank character.
    // The separators are taken as written: ":" is a colon on every system.
    void SetEditMask(const QString& mask);
    // The template's text: an empty digit position reads as a blank.
    QString Text() const;
    // Laid onto the template: a blank at a digit position becomes an empty position.
    // Text set here is not checked when the focus leaves the field.
    void SetText(const QString& text);
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }
    // The user has typed into the field since the program last set its text.
    bool Modified() const { return modified_; }

    // Called with each typed character before the field takes it; a NUL swallows it.
    // Keys without a character (cursor keys, Delete, Home, End) never come here.
    std::function<void(QObject* sender, QChar& key)> OnKeyPress;

    // Test hook: called in place of the system beep while set.
    static void SetBeepHook(std::function<void()> hook);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void KeyPress(QChar key);                  // a typed character, after OnKeyPress
    bool TypeDigit(QChar digit);
    bool TypeSeparator(QChar separator);
    void Backspace();
    void DeleteAtCursor();
    bool ClearSelection();                     // false when nothing was selected
    void CopyToClipboard() const;
    void CutToClipboard();
    void PasteFromClipboard();
    void AbandonChanges();
    void Render(int cursor);
    int FirstEmptyPosition() const;            // -1 when every required digit is there
    bool IsDigitPosition(int index) const;
    bool RefuseLeave(Qt::FocusReason reason);  // the leave-check; true when the focus was kept
    bool RefuseClickIntoInactiveWindow(QObject* watched, const QMouseEvent& click);
    void InvalidInput();                       // beep, then the error box once the event is done
    void ShowInvalidInput();

    QString template_;            // separators as written; digit positions hold a blank
    QVector<bool> digit_;         // per position: a digit goes here
    QVector<bool> required_;      // per position: the digit may not stay empty
    QChar blank_ = QLatin1Char('_');
    QString chars_;               // the field's text: digits or blanks, and the separators
    QString saved_;               // what Escape goes back to
    bool modified_ = false;
    bool refocusing_ = false;
    bool invalidInputPending_ = false;   // until the error box has gone, clicks in the window do nothing
};
