// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Console.h"

// Writes the text's bytes unchanged, embedded zeros included, adding no newline.
void Print(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}
