// SPDX-License-Identifier: GPL-3.0-or-later
// File names and messages made safe for a terminal, as coreutils prints them.
#pragma once

#include <string>

// The name as it is when every byte is harmless (printable ASCII other than blanks, quotes and
// backslashes, or well-formed UTF-8 above U+009F other than the bidirectional marks, embeddings,
// overrides and isolates); else in single quotes, a quote as '\'' and
// each run of control or malformed bytes as $'\ooo' between quoted parts: 'a'$'\033''[2Jb'.
std::string QuoteName(const std::string& name);

// A message with a name inside (a file stream's "Cannot open file "..."."): control and
// malformed bytes as \ooo, everything else unchanged.
std::string EscapeControls(const std::string& text);
