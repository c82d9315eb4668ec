// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/win32/WinText.h"

#include <windows.h>

// Converts text between UTF-8 and the wide calls' UTF-16, and builds full paths, verbatim paths
// and error messages on that. A file name passes through Utf8ToWide and FullPathOf before it gets
// its verbatim prefix; the calls share no state.
std::wstring Utf8ToWide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string WideToUtf8(const std::wstring& text)
{
    // WideCharToMultiByte fails on a zero length, so empty text is answered here.
    if (text.empty())
        return std::string();
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                          nullptr);
    return narrow;
}

namespace {

bool IsVerbatim(const std::wstring& path)
{
    return path.rfind(L"\\\\?\\", 0) == 0;
}

} // namespace

// Wine's GetFullPathNameW drops a trailing dot from a verbatim path too.
std::wstring FullPathOf(const std::wstring& path)
{
    if (IsVerbatim(path))
        return path;
    const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return path;
    std::wstring full(length, L'\0');
    // The sizing call counts the terminating null, the filling call does not: for C:\a they return
    // 5 and 4, and the resize drops the spare place.
    full.resize(::GetFullPathNameW(path.c_str(), length, full.data(), nullptr));
    return full;
}

std::wstring VerbatimPathOf(const std::string& fileName)
{
    const std::wstring full = FullPathOf(Utf8ToWide(fileName));
    if (IsVerbatim(full))
        return full;
    // Tested after the verbatim form, which also starts with two backslashes. \\server\share
    // becomes \\?\UNC\server\share.
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string WindowsErrorText(unsigned long error)
{
    wchar_t* buffer = nullptr;
    // The system allocates the text and stores its address in buffer, hence the cast; LocalFree
    // releases it and accepts the null left by a failure.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        return "System error " + std::to_string(error);
    return WideToUtf8(text);
}
