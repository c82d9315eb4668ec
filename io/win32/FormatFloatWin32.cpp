// SPDX-License-Identifier: GPL-3.0-or-later
// The user's numeric settings on Windows, from the regional settings.
#include "io/FormatFloat.h"

#include "io/win32/WinText.h"

#include <windows.h>

namespace {

std::string LocaleText(LCTYPE type)
{
    wchar_t text[16] = {};
    const int length = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, text, 16);
    return length > 1 ? WideToUtf8(std::wstring(text, static_cast<size_t>(length - 1))) : std::string();
}

} // namespace

TFormatSettings GetLocaleFormatSettings()
{
    const std::string decimal = LocaleText(LOCALE_SDECIMAL);
    return {LocaleText(LOCALE_STHOUSAND), decimal.empty() ? std::string(".") : decimal};
}
