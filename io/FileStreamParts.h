// SPDX-License-Identifier: GPL-3.0-or-later
// What the file streams of every system share (FileStream.cpp): the read buffer kept for the
// next stream.
#pragma once

#include "io/FileStream.h"

#include <cstdint>
#include <memory>
#include <string>

// Test aid: whether created files take hidden names (UseNamedTemporaryFiles).
bool NamedTemporaryFiles();
// A hidden name for a file that will be called name, that nobody else is likely to take: it
// starts with a dot and ends with the process and a count.
std::string HiddenTemporaryName(const std::string& name, unsigned long processId);

std::unique_ptr<uint8_t[]> TakeReadBuffer();
void GiveBackReadBuffer(std::unique_ptr<uint8_t[]> buffer);
