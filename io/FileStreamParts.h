// What the file streams of every system share: the read buffer kept for the next stream, the
// copy in chunks, and the members of TFileStream that touch no system call or only through
// ReadFileAt and FileSizeNow, each system's own (StreamsBase.cpp).
#pragma once

#include "core/Streams.h"

#include <cstdint>
#include <memory>

constexpr int64_t kCopyChunk = 1024 * 1024;

std::unique_ptr<uint8_t[]> TakeReadBuffer();
void GiveBackReadBuffer(std::unique_ptr<uint8_t[]> buffer);
// Up to one chunk at a time, each read whole before it is written.
void CopyInChunks(TStream& source, TStream& destination, int64_t count);
