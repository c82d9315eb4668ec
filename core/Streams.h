// SPDX-License-Identifier: GPL-3.0-or-later
// Byte streams: a seekable stream with Read, relative Seek, Position, Size and CopyFrom, and a
// stream in memory. The stream on a file is io/FileStream.h.
#pragma once

#include "core/Errors.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TFileStream;

class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream() = default;

    // Up to count bytes; fewer (or none) at the end of the stream, which is no error.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Bytes taken; fewer when the destination is full.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Relative to the current position; may go past the end. Returns the new position.
    virtual int64_t Seek(int64_t offset) = 0;
    virtual int64_t Position() const = 0;
    virtual int64_t Size() = 0;

    void SetPosition(int64_t position) { Seek(position - Position()); }
    // Whole or "Stream read error" / "Stream write error".
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from the source's current position to this stream's. The source must
    // hold them all, else "Stream read error" and nothing is written; a destination that takes
    // fewer gives "Stream write error". Returns count.
    virtual int64_t CopyFrom(TStream& source, int64_t count);
    // The stream as a file stream, for a walk that reads a file's buffer directly or cuts a
    // file back; nullptr for any other kind. The one place a stream's kind is asked.
    virtual TFileStream* AsFileStream() { return nullptr; }

protected:
    // What WriteBuffer raises when Write took fewer bytes; a file says which and why.
    [[noreturn]] virtual void FailWrite();
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    explicit TMemoryStream(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset) override;
    int64_t Position() const override { return position_; }
    int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
};

// The first end bytes of another stream, as a stream of their own: its size is at most end,
// reads stop there, and the position is the other stream's. Read-only.
class TStreamHead : public TStream {
public:
    TStreamHead(TStream& whole, int64_t end) : whole_(whole), end_(end) {}

    int64_t Read(void* buffer, int64_t count) override
    {
        const int64_t allowed = std::min(count, end_ - whole_.Position());
        return allowed > 0 ? whole_.Read(buffer, allowed) : 0;   // at or past the end: nothing read
    }
    int64_t Write(const void* /*buffer*/, int64_t /*count*/) override { return 0; }
    int64_t Seek(int64_t offset) override { return whole_.Seek(offset); }
    int64_t Position() const override { return whole_.Position(); }
    int64_t Size() override { return std::min(whole_.Size(), end_); }

private:
    TStream& whole_;
    int64_t end_;
};

// Copies count bytes from source to destination in chunks, each read whole before it is written.
void CopyInChunks(TStream& source, TStream& destination, int64_t count);
