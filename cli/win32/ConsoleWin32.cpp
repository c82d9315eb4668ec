// SPDX-License-Identifier: GPL-3.0-or-later
// snipwell-cut's console on Windows, set up before main and put back after it: UTF-8 output
// (the texts are UTF-8, the console's code page is the OEM one), and escape sequences on the
// error stream for the progress line.
#include "cli/Console.h"

#include <io.h>
#include <windows.h>

#include <string>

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

void Print(std::FILE* stream, const std::string& text)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
        std::fwrite(text.data(), 1, text.size(), stream);   // a pipe or a file: UTF-8 as it is
        return;
    }
    std::fflush(stream);
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    DWORD written = 0;
    ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}
