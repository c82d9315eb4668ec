// snipwell-cut's console on Windows, set up before main and put back after it: UTF-8 output
// (the texts are UTF-8, the console's code page is the OEM one), and escape sequences on the
// error stream for the progress line.
#include <windows.h>

namespace {

class TConsoleSetup {
public:
    TConsoleSetup()
        : outputCodePage_(::GetConsoleOutputCP())
    {
        if (outputCodePage_ != 0)
            ::SetConsoleOutputCP(CP_UTF8);
        const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
        DWORD mode = 0;
        if (::GetConsoleMode(error, &mode))
            ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    ~TConsoleSetup()
    {
        if (outputCodePage_ != 0)
            ::SetConsoleOutputCP(outputCodePage_);   // the console outlives the program
    }
    TConsoleSetup(const TConsoleSetup&) = delete;
    TConsoleSetup& operator=(const TConsoleSetup&) = delete;

private:
    UINT outputCodePage_;   // 0 without a console
};

const TConsoleSetup gConsoleSetup;

} // namespace
