// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Application.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <utility>

// Carries a Qt program from start to exit through one shared object that owns the forms, runs the
// message loop and shows message and error boxes. Initialize comes first, because widgets need a
// Qt application; forms are then registered through AddForm, and Run shows the first and releases
// them all once the loop ends. Dispatch counts nested handlers in dispatchDepth_ and turns their
// exceptions into error boxes. A close during a handler only sets terminated_, and the outermost
// Dispatch then quits the loop.
static TApplication theApplication;
TApplication* Application = &theApplication;

// Notes the main form's close: the message loop ends, but never under a running handler.
class TApplicationEvents : public QObject {
public:
    explicit TApplicationEvents(TApplication& application) : application_(application) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != application_.mainForm_)
            return false;
        if (event->type() == QEvent::Close) {
            application_.Terminate();
            // Terminate has only set the flag in this case. Returning true also keeps the event
            // from the form's own close handling.
            if (application_.dispatchDepth_ > 0) {
                // The window stays until the handler has returned; the loop ends then.
                event->ignore();
                return true;
            }
        }
        if (event->type() == QEvent::Move && centrePending_)
            CentreOnceFrameKnown();
        return false;
    }

    // First placed by its inner size; an X11 window manager tells the frame's size only once the
    // window is mapped, and the first move after that centres the whole frame.
    void PlaceOnDesktop()
    {
        QWidget* form = application_.mainForm_;
        form->move(DesktopCentre(form->frameGeometry().size()));
        centrePending_ = true;
    }

private:
    static QPoint DesktopCentre(const QSize& outer)
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen != nullptr ? DesktopCenterPosition(screen->virtualGeometry(), outer) : QPoint(0, 0);
    }

    void CentreOnceFrameKnown()
    {
        QWidget* form = application_.mainForm_;
        const QRect frame = form->frameGeometry();
        // Equal sizes mean the frame is not known yet, so the request stays pending for a later
        // move.
        if (frame.size() == form->size())
            return;
        // Cleared before the move below, which can send another Move event back into this filter.
        centrePending_ = false;
        const QPoint place = DesktopCentre(frame.size());
        if (place != frame.topLeft())
            form->move(place);
    }

    TApplication& application_;
    bool centrePending_ = false;
};

TApplication::TApplication() = default;

TApplication::~TApplication()
{
    // Run empties this list when it ends, so this acts only on forms left over without it. ownApp_
    // is a member and outlives this body, so the widgets go before their Qt application.
    for (auto release = releaseForms_.rbegin(); release != releaseForms_.rend(); ++release)
        (*release)();
}

void TApplication::Initialize(int& argc, char** argv, const TVersionInfo& version)
{
    // An application that already exists is used but not owned: ownApp_ stays null and Run leaves
    // that instance alive.
    if (QCoreApplication::instance() == nullptr)
        ownApp_ = std::make_unique<QApplication>(argc, argv);

    if (!version.CompanyName.isEmpty())
        QCoreApplication::setOrganizationName(version.CompanyName);
    if (!version.ProductName.isEmpty())
        QCoreApplication::setApplicationName(version.ProductName);
    if (!version.ProductVersion.isEmpty())
        QCoreApplication::setApplicationVersion(version.ProductVersion);
    qApp->setProperty("FileDescription", version.FileDescription);
    qApp->setProperty("FileVersion", version.FileVersion);

    const QString mainIcon = QStringLiteral(":/MAINICON");
    if (QFile::exists(mainIcon))
        QApplication::setWindowIcon(QIcon(mainIcon));
}

void TApplication::AddForm(QWidget* form, std::function<void()> release)
{
    // Stored before the early return, so that later forms are released too and not just the main
    // one.
    releaseForms_.push_back(std::move(release));
    if (mainForm_ != nullptr)
        return;
    mainForm_ = form;
    events_ = std::make_unique<TApplicationEvents>(*this);
    form->installEventFilter(events_.get());
}

QPoint DesktopCenterPosition(const QRect& desktop, const QSize& outer)
{
    // A desktop 1920 wide and a window 801 wide give 1119 / 2 = 559; a window 2000 wide would give
    // -40, which becomes 0 and keeps the left edge on screen.
    const int left = std::max(0, (desktop.width() - outer.width()) / 2);
    const int top = std::max(0, (desktop.height() - outer.height()) / 2);
    return {left, top};
}

int TApplication::Run()
{
    int code = 0;
    if (mainForm_ != nullptr) {
        QApplication::setQuitOnLastWindowClosed(false);   // the main form's close ends the loop
        events_->PlaceOnDesktop();
        mainForm_->show();
        // A quit requested before the loop starts has no effect on it, so a close that arrived
        // during show must be caught here or exec would keep running.
        if (!terminated_)
            code = QApplication::exec();
    }

    // Last created goes first, so a form may still use older ones while it is destroyed. The forms
    // must be gone before ownApp_ is reset below.
    for (auto release = releaseForms_.rbegin(); release != releaseForms_.rend(); ++release)
        (*release)();
    releaseForms_.clear();
    mainForm_ = nullptr;
    events_.reset();
    // Without this a later Run would skip its message loop.
    terminated_ = false;
    ownApp_.reset();
    return code;
}

void TApplication::Terminate()
{
    terminated_ = true;
    if (dispatchDepth_ == 0)
        QCoreApplication::quit();
}

void TApplication::ProcessMessages()
{
    // Called from within a handler, this can deliver the main form's close; the form then stays
    // and Terminated() turns true, which a long-running handler can poll.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (processMessagesHook_)
        processMessagesHook_();
}

int TApplication::ShowBox(const TMessageBoxCall& call)
{
    if (messageBoxHook_)
        return messageBoxHook_(call);

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The masked value is compared as a whole, not bit by bit: 0x10 and 0x20 together make 0x30
    // and show the warning icon.
    switch (call.Icon()) {
    case MB_ICONSTOP:        icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION:    icon = QMessageBox::Question; break;
    case MB_ICONWARNING:     icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
    }
    // No window is active while another program has the focus; the main form then serves as owner,
    // but only if visible.
    QWidget* owner = QApplication::activeWindow();
    if (owner == nullptr && mainForm_ != nullptr && mainForm_->isVisible())
        owner = mainForm_;
    QMessageBox box(icon, call.Caption, call.Text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);   // names and error texts are never markup
    if (!call.Details.isEmpty()) {
        auto* details = new QPlainTextEdit(call.Details, &box);
        details->setObjectName(QStringLiteral("details"));
        details->setReadOnly(true);
        details->setLineWrapMode(QPlainTextEdit::NoWrap);
        details->setMinimumSize(480, 160);
        auto* grid = qobject_cast<QGridLayout*>(box.layout());
        auto* buttons = box.findChild<QDialogButtonBox*>();
        if (grid != nullptr && buttons != nullptr && grid->indexOf(buttons) >= 0) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;   // the buttons go below the list
            grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
            grid->removeWidget(buttons);
            // The details take over the buttons' old row across all columns and the buttons move
            // one down: from row 2 to row 3, say.
            grid->addWidget(details, row, 0, 1, grid->columnCount());
            grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
        }
    }
    box.exec();
    return IDOK;
}

int TApplication::MessageBox(const QString& text, const QString& caption, unsigned flags, const QString& details)
{
    return ShowBox({text, caption, flags, false, details});
}

QString TApplication::ErrorBoxText(const QString& message)
{
    // Compares character codes: "Failed" becomes "Failed." and "Really?" becomes "Really?.", while
    // "Stop!" stays, since "!" is 33 and "." is 46.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void TApplication::ShowErrorBox(const QString& message)
{
    ShowBox({ErrorBoxText(message), title_, MB_OK | MB_ICONSTOP, true, QString()});
}

void TApplication::ShowException(const std::exception& error)
{
    ShowErrorBox(QString::fromUtf8(error.what()));
}

void TApplication::Dispatch(const std::function<void()>& handler)
{
    {
        // The count covers the catch blocks as well, so closing the main form while the error box
        // is up is also deferred. It is restored on every way out of the block.
        const QScopedValueRollback depth(dispatchDepth_, dispatchDepth_ + 1);
        try {
            handler();
        } catch (const std::exception& error) {
            ShowException(error);
        } catch (...) {
            ShowErrorBox(QStringLiteral("Unknown error"));
        }
    }
    // Checked after the count has dropped: a nested call going from 2 to 1 leaves the quitting to
    // the outer one.
    if (dispatchDepth_ == 0 && terminated_)
        QCoreApplication::quit();
}

TMessageBoxHook TApplication::SetMessageBoxHook(TMessageBoxHook hook)
{
    return std::exchange(messageBoxHook_, std::move(hook));
}

std::function<void()> TApplication::SetProcessMessagesHook(std::function<void()> hook)
{
    return std::exchange(processMessagesHook_, std::move(hook));
}

TMessageBoxRecorder::TMessageBoxRecorder()
{
    // The hook holds this object's address, so the recorder must stay in place until its
    // destructor removes the hook.
    previous_ = Application->SetMessageBoxHook([this](const TMessageBoxCall& call) {
        calls_.push_back(call);
        return IDOK;
    });
}

TMessageBoxRecorder::~TMessageBoxRecorder()
{
    // Puts back the hook found at construction, so nested recorders must end in reverse order of
    // creation.
    Application->SetMessageBoxHook(std::move(previous_));
}
