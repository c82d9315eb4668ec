// What the file streams of every system share (FileStream.cpp): the read buffer kept for the
// next stream.
#pragma once

#include "io/FileStream.h"

#include <cstdint>
#include <memory>

std::unique_ptr<uint8_t[]> TakeReadBuffer();
void GiveBackReadBuffer(std::unique_ptr<uint8_t[]> buffer);
