// SPDX-License-Identifier: GPL-3.0-or-later
// snipwell-cut's words on its standard streams. Texts are UTF-8: a pipe or a file gets them as
// they are; a Windows console gets them as UTF-16, which it shows whole whatever its code page
// (the C library's byte output garbles them there).
#pragma once

#include <cstdio>
#include <string>

void Print(std::FILE* stream, const std::string& text);
