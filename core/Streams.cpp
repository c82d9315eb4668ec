// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Streams.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int64_t kCopyChunk = 1024 * 1024;

} // namespace

// Up to one chunk at a time, each read whole before it is written.
void CopyInChunks(TStream& source, TStream& destination, int64_t count)
{
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min(count, kCopyChunk)));
    for (int64_t left = count; left > 0;) {
        const int64_t n = std::min(left, kCopyChunk);
        source.ReadBuffer(chunk.data(), n);
        destination.WriteBuffer(chunk.data(), n);
        left -= n;
    }
}

// ---------------------------------------------------------------- TStream

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    if (count > 0 && Read(buffer, count) != count)
        throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count > 0 && Write(buffer, count) != count)
        FailWrite();
}

void TStream::FailWrite()
{
    throw EWriteError();
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    if (count <= 0)
        return 0;
    // Up to one chunk the bytes are read whole before any is written; a longer copy first
    // makes sure the source holds them all, so a short source still writes nothing.
    if (count > kCopyChunk && source.Size() - source.Position() < count)
        throw EReadError();
    CopyInChunks(source, *this, count);
    return count;
}

// ---------------------------------------------------------------- TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    const int64_t size = Size();
    if (count <= 0 || position_ >= size)
        return 0;
    const int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const auto end = static_cast<size_t>(position_ + count);
    if (end > bytes_.size())
        bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset)
{
    if (position_ + offset < 0)
        throw EStreamError("Stream seek error");
    position_ += offset;
    return position_;
}
