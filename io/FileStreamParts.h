// SPDX-License-Identifier: GPL-3.0-or-later
// What the file streams of every system share (FileStream.cpp): the read buffer kept for the
// next stream.
#pragma once

#include "io/FileStream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Test aid: whether created files take hidden names (UseNamedTemporaryFiles).
bool NamedTemporaryFiles();
// A hidden name for a file that will be called name, that nobody else is likely to take: it
// starts with a dot and ends with the process and a count.
std::string HiddenTemporaryName(const std::string& name, unsigned long processId);
// The process id in a name that HiddenTemporaryName made; nothing for any other name.
std::optional<unsigned long> HiddenTemporaryProcess(std::string_view name);

std::unique_ptr<uint8_t[]> TakeReadBuffer();
void GiveBackReadBuffer(std::unique_ptr<uint8_t[]> buffer);
