// UTF-8 inside, UTF-16 at the system's wide calls.
#pragma once

#include <string>

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
// The system's text for a GetLastError() value, without its trailing line end.
std::string WindowsErrorText(unsigned long error);
