// The application object: start, title, main form, message loop, pending messages, message box
// and the error box that every event handler is entered through.
#pragma once

#include <QString>

#include <functional>

class QApplication;
class QWidget;

class TApplication {
public:
    void Initialize(int& argc, char** argv);
    QString Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }
    // Lets the window system deliver every pending event, then returns.
    void ProcessMessages();
    int Run();

    // Runs an event handler; an error leaving it is shown in the error box and goes no further.
    void Dispatch(const std::function<void()>& handler);

private:
    QString title_;
};

extern TApplication* Application;
