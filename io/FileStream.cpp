// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/FileStream.h"

#include "io/FileStreamParts.h"
#include "io/Files.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

namespace {

// One read buffer is kept back when a file stream goes, for the next one: a batch opens file
// after file, and fresh pages for every buffer would cost more than reading the file.
std::atomic<uint8_t*> gSpareBuffer{nullptr};

bool gNamedTemporaryFiles = false;
std::function<void(TFileStream&)> gCommitCheck;

} // namespace

void UseNamedTemporaryFiles(bool named)
{
    gNamedTemporaryFiles = named;
}

bool NamedTemporaryFiles()
{
    return gNamedTemporaryFiles;
}

void SetCommitCheck(std::function<void(TFileStream& stream)> check)
{
    gCommitCheck = std::move(check);
}

std::string HiddenTemporaryName(const std::string& name, unsigned long processId)
{
    static std::atomic<uint32_t> counter{0};
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%lu.%u.tmp", processId, static_cast<unsigned>(counter++));
    // Short enough to stay a valid name whatever the length of the final one. Appended piece by
    // piece: GCC 12 warns (-Wrestrict) on "literal" + string.
    std::string hidden = ".";
    hidden.append(name, 0, 200).append(suffix);
    return hidden;
}

std::optional<unsigned long> HiddenTemporaryProcess(std::string_view name)
{
    // From the end: the name a file was to take may hold dots of its own.
    const auto takeNumber = [&](unsigned long& number) {
        const size_t dot = name.rfind('.');
        if (dot == std::string_view::npos)
            return false;
        const std::string_view digits = name.substr(dot + 1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        name.remove_suffix(digits.size() + 1);
        return error == std::errc() && end == digits.data() + digits.size()
            && (digits.size() == 1 || digits.front() != '0');   // as printed: no sign, no leading zero
    };
    unsigned long counter = 0;
    unsigned long processId = 0;
    if (!name.starts_with('.') || !name.ends_with(".tmp"))
        return std::nullopt;
    name.remove_suffix(4);
    if (!takeNumber(counter) || counter > UINT32_MAX || !takeNumber(processId) || name.size() < 2 || name.size() > 201)
        return std::nullopt;
    return processId;
}

std::unique_ptr<uint8_t[]> TakeReadBuffer()
{
    if (uint8_t* spare = gSpareBuffer.exchange(nullptr))
        return std::unique_ptr<uint8_t[]>(spare);
    return std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(TFileStream::kBufferSize));
}

void GiveBackReadBuffer(std::unique_ptr<uint8_t[]> buffer)
{
    std::unique_ptr<uint8_t[]> previous(gSpareBuffer.exchange(buffer.release()));
}

// ---------------------------------------------------------------- file streams, every system

void TFileStream::DropBuffer()
{
    bufferStart_ = 0;
    bufferLength_ = 0;
    sizeAskedAt_ = -1;
}

void TFileStream::FillBuffer()
{
    if (buffer_ == nullptr)
        buffer_ = TakeReadBuffer();
    // A walk that has stepped out of the buffer asks the size and then reads right there: that
    // answer serves the new buffer.
    const bool sizeJustRead = size_ >= 0 && sizeAskedAt_ == position_;
    DropBuffer();
    const int64_t want = std::clamp<int64_t>(readEnd_ - position_, 0, kBufferSize);
    const int64_t n = want > 0 ? ReadFileAt(buffer_.get(), want, position_) : 0;
    if (n < 0)
        throw EReadError();
    bufferStart_ = position_;
    bufferLength_ = n;
    if (!sizeJustRead)
        size_ = FileSizeNow();
}

int64_t TFileStream::ReadFromFile(void* buffer, int64_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    count = std::min(count, std::max<int64_t>(0, readEnd_ - position_));
    int64_t done = 0;
    while (done < count) {
        if (!InBuffer(position_)) {
            if (count - done >= kBufferSize) {
                // Large reads bypass the buffer.
                const int64_t n = ReadFileAt(out + done, count - done, position_);
                if (n < 0)
                    throw EReadError();
                if (n == 0)
                    break;
                position_ += n;
                done += n;
                continue;
            }
            FillBuffer();
            if (bufferLength_ == 0)
                break;   // end of file
        }
        const int64_t offset = position_ - bufferStart_;
        const int64_t n = std::min(count - done, bufferLength_ - offset);
        std::memcpy(out + done, buffer_.get() + offset, static_cast<size_t>(n));
        position_ += n;
        done += n;
    }
    return done;
}

int64_t TFileStream::SizeFromFile()
{
    const int64_t size = FileSizeNow();
    if (size < 0)
        throw EStreamError("Stream size error");
    if (size_ >= 0 && size != size_)
        DropBuffer();   // the file changed under the buffer: its bytes are read again
    size_ = size;
    sizeReadAt_ = position_;
    sizeAskedAt_ = InBuffer(position_) ? -1 : position_;
    return std::min(size_, readEnd_);
}

void TFileStream::EndReadsAt(int64_t end)
{
    readEnd_ = end >= 0 ? end : std::numeric_limits<int64_t>::max();
    DropBuffer();   // it may hold bytes past the new end, or stop short of the old
}

void TFileStream::NoteWriteFailure(int error, int64_t at)
{
    if (writeError_ == 0 || at < failedAt_) {
        writeError_ = error;
        failedAt_ = at;
    }
}

int64_t TFileStream::CopyFromSource(TStream& source, int64_t count)
{
    auto* file = source.AsFileStream();
    if (file == nullptr || count <= 0)
        return TStream::CopyFrom(source, count);
    if (file->Buffered(count)) {
        // Bytes the source has just read in go out from its buffer: one copy, not a second read,
        // and no question of the size, which the buffer's bytes answer.
        WriteBuffer(file->Next(), count);
        file->position_ += count;
        return count;
    }
    if (file->Size() - file->Position() < count)
        throw EReadError();   // nothing written
    DropBuffer();
    size_ = -1;
    return CopyFromFile(*file, count);
}

int64_t TFileStream::CopyFrom(TStream& source, int64_t count)
{
    // A copy that fails part way failed as a whole: cutting the file back to a piece of it
    // does not make it whole again.
    const int64_t start = position_;
    try {
        return CopyFromSource(source, count);
    } catch (const EWriteError&) {
        if (writeError_ != 0)
            failedAt_ = std::min(failedAt_, start);
        throw;
    }
}

TFileStream::TFileStream(const std::string& fileName, uint16_t mode, const TOutputFolder* folder)
    : fileName_(fileName)
{
    if ((mode & fmCreate) == fmCreate)
        Create(folder);
    else
        Open(mode);
}

TFileStream::~TFileStream()
{
    // A created file that nobody committed goes without taking the name, whatever ended its
    // writer: an earlier file of that name stays as it was.
    if (uncommitted_)
        Discard();
    CloseHandles();   // also ends the lock
    if (buffer_ != nullptr)
        GiveBackReadBuffer(std::move(buffer_));
}

void TFileStream::Commit()
{
    if (!uncommitted_)
        return;
    writtenBackTo_ = -1;
    if (writeError_ != 0) {
        const EWriteError error(WriteErrorText(), fileName_, WriteFailureReason());
        Discard();
        throw error;
    }
    if (gCommitCheck) {
        try {
            gCommitCheck(*this);
        } catch (...) {
            Discard();
            throw;
        }
    }
    PutUnderName();
    uncommitted_ = false;
}

std::string TFileStream::WriteErrorText() const
{
    return CannotText("write", fileName_, WriteFailureReason());
}

void TFileStream::FailWrite()
{
    throw EWriteError(WriteErrorText(), fileName_, WriteFailureReason());
}
