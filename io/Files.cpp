// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/Files.h"

std::string CannotText(const char* what, const std::string& fileName, const std::string& reason)
{
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on "literal" + string.
    std::string text = "Cannot ";
    text.append(what).append(" file \"").append(ExpandFileName(fileName)).append("\". ").append(reason);
    return text;
}
