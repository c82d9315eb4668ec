// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 inside, UTF-16 at the system's wide calls.
#pragma once

#include <string>

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
// The system's text for a GetLastError() value, without its trailing line end.
std::string WindowsErrorText(unsigned long error);
// The full path as the system's path rules make it (GetFullPathNameW): relative to the working
// folder, "D:" to drive D's current folder; a name's trailing dots and blanks dropped. A verbatim
// path ("\\?\...") stays as it is.
std::wstring FullPathOf(const std::wstring& path);
// The full path in the verbatim form ("\\?\C:\...", "\\?\UNC\server\..."), which the system
// takes as it stands, whatever its length.
std::wstring VerbatimPathOf(const std::string& fileName);
