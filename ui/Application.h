// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: start, title, main form, message loop, pending messages, message box
// and the error box that every event handler is entered through.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QApplication;
class QWidget;

// Message box flags: one OK button, and at most one icon.
enum : unsigned {
    MB_OK              = 0x00,
    MB_ICONSTOP        = 0x10,   // the error box's icon
    MB_ICONQUESTION    = 0x20,
    MB_ICONWARNING     = 0x30,
    MB_ICONINFORMATION = 0x40,
};
constexpr unsigned MB_ICONMASK = 0xF0;
constexpr int IDOK = 1;

// The version record's facts, set on the Qt application at start.
struct TVersionInfo {
    QString CompanyName;
    QString ProductName;
    QString FileDescription;
    QString FileVersion;
    QString ProductVersion;
};

// What one message box shows. Handed to the test hook in place of the screen.
struct TMessageBoxCall {
    QString Text;
    QString Caption;
    unsigned Flags = MB_OK;
    bool IsErrorBox = false;   // shown by the dispatch guard for an error that left a handler
    QString Details;           // lines shown below the text in a scrolling field; none: no field

    unsigned Icon() const { return Flags & MB_ICONMASK; }
};
// Answers in place of the modal box (IDOK).
using TMessageBoxHook = std::function<int(const TMessageBoxCall&)>;

class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Creates the Qt application unless one exists, applies the version record and takes the
    // window icon from the program's resource ":/MAINICON" when it has one.
    void Initialize(int& argc, char** argv, const TVersionInfo& version = {});
    // The text of the error box's caption.
    QString Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }

    // Creates a form; the first one created is the main form. The application owns the forms
    // and releases them (and sets the reference to null) when Run ends.
    template <class TForm>
    void CreateForm(TForm*& reference)
    {
        reference = new TForm;
        AddForm(reference, [&reference] { delete reference; reference = nullptr; });
    }
    QWidget* MainForm() const { return mainForm_; }

    // Shows the main form and runs the message loop until the main form is closed. A close that
    // arrives while a handler runs ends the loop once the outermost handler has returned.
    int Run();
    bool Terminated() const { return terminated_; }
    // Lets the window system deliver every pending event, then returns.
    void ProcessMessages();

    // Modal box with a single OK button; returns IDOK. Details, when there are any, stand below
    // the text in a read-only field that scrolls.
    int MessageBox(const QString& text, const QString& caption, unsigned flags = MB_OK,
                   const QString& details = QString());

    // Runs an event handler; an error leaving it is shown in the error box and goes no further.
    void Dispatch(const std::function<void()>& handler);
    // The error box: caption the title, a stop icon, a single OK button.
    void ShowException(const std::exception& error);
    void ShowErrorBox(const QString& message);
    // The message as the error box shows it: "." appended unless the last character is "." or
    // has a lower code.
    static QString ErrorBoxText(const QString& message);

    // Test hooks. A set message box hook answers every message and error box; a set
    // ProcessMessages hook is called after each ProcessMessages. Each setter returns the old one.
    TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);
    std::function<void()> SetProcessMessagesHook(std::function<void()> hook);

private:
    friend class TApplicationEvents;

    void AddForm(QWidget* form, std::function<void()> release);
    void Terminate();
    int ShowBox(const TMessageBoxCall& call);

    std::unique_ptr<QApplication> ownApp_;
    QString title_;
    QWidget* mainForm_ = nullptr;
    std::vector<std::function<void()>> releaseForms_;
    std::unique_ptr<class TApplicationEvents> events_;
    int dispatchDepth_ = 0;
    bool terminated_ = false;
    TMessageBoxHook messageBoxHook_;
    std::function<void()> processMessagesHook_;
};

extern TApplication* Application;

// Where a window of the given outer size stands centred on the desktop: half the room left over
// in each direction (integer division), 0 when there is none. The desktop's width and height count.
QPoint DesktopCenterPosition(const QRect& desktop, const QSize& outer);

// Test aid: while alive, every message and error box is recorded and answered with OK instead
// of being shown.
class TMessageBoxRecorder {
public:
    TMessageBoxRecorder();
    ~TMessageBoxRecorder();
    TMessageBoxRecorder(const TMessageBoxRecorder&) = delete;
    TMessageBoxRecorder& operator=(const TMessageBoxRecorder&) = delete;

    const std::vector<TMessageBoxCall>& Calls() const { return calls_; }
    bool Empty() const { return calls_.empty(); }
    const TMessageBoxCall& Last() const { return calls_.back(); }
    void Clear() { calls_.clear(); }

private:
    std::vector<TMessageBoxCall> calls_;
    TMessageBoxHook previous_;
};
