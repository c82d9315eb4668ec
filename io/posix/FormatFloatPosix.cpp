// SPDX-License-Identifier: GPL-3.0-or-later
// The user's numeric settings on POSIX systems.
#include "io/FormatFloat.h"

#include <langinfo.h>
#include <locale.h>

TFormatSettings GetLocaleFormatSettings()
{
    TFormatSettings settings{"", "."};
    // Not localeconv(): QApplication puts LC_NUMERIC back to "C" on Unix.
    const locale_t numeric = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (numeric == static_cast<locale_t>(nullptr))
        return settings;
    settings.ThousandSeparator = ::nl_langinfo_l(THOUSANDS_SEP, numeric);
    settings.DecimalSeparator = ::nl_langinfo_l(RADIXCHAR, numeric);
    ::freelocale(numeric);
    if (settings.DecimalSeparator.empty())
        settings.DecimalSeparator = ".";
    return settings;
}
