// SPDX-License-Identifier: GPL-3.0-or-later
// A buffered stream on a file, its open modes, and a run's output folder.
#pragma once

#include "core/Streams.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

// Open modes, combined with "|": an access mode and a share mode, or fmCreate.
enum : uint16_t {
    fmOpenRead       = 0x0000,
    fmOpenWrite      = 0x0001,
    fmOpenReadWrite  = 0x0002,
    fmShareExclusive = 0x0010,   // no other stream of ours may hold the file meanwhile
    fmShareDenyNone  = 0x0040,
    fmCreate         = 0xFF00,   // new, empty file (an existing one is replaced), read/write, exclusive
};

// Named temporary files of creating streams are removed when a signal whose default is to end
// the process ends it (INT, TERM, HUP, QUIT, ALRM, USR1, USR2, PIPE, XCPU, VTALRM, PROF, IO, PWR,
// STKFLT and the real-time ones; a crash's are left out); the signal then ends it as it would
// have. SIGXFSZ no longer ends it: a write past the file-size limit fails instead, as a write
// error. Signals that are ignored or handled already stay so.
void RemoveTemporaryFilesOnSignals();
// Test aid: created files take hidden names even where the file system has unnamed files.
void UseNamedTemporaryFiles(bool named);
// A file that a commit replaced is freed (its blocks given back, which may wait on the device)
// on a thread of the program's own while the caller goes on; this waits until every such file
// is, and those threads have ended (a fork after it copies none of their locks). The program
// also waits at its end. Nothing to wait for on Windows.
void WaitForReplacedFiles();
// Test aid: while paused, replaced files wait (but never more than the bound on waiting files)
// until WaitForReplacedFiles or the end of the pause.
void PauseFreeingReplacedFilesForTests(bool paused);

#ifdef _WIN32
// Test aid, as a file-size limit (setrlimit) is on POSIX systems: file streams write nothing at
// or beyond this offset, so a write across it takes fewer bytes. Negative: no limit.
void LimitFileSizeForTests(int64_t bytes);

using TFileHandle = void*;   // a HANDLE
constexpr TFileHandle kNoFileHandle = nullptr;
#else
using TFileHandle = int;     // a descriptor
constexpr TFileHandle kNoFileHandle = -1;
#endif

// Called by Commit before a created file takes its name: what it throws discards the file and
// leaves Commit. For a program's own check of what stands under the name, and for tests that
// change the folder between create and commit. Empty: none.
void SetCommitCheck(std::function<void(TFileStream& stream)> check);

// A file as the file system knows it, whatever its names: device and inode, or on Windows the
// volume serial and file index.
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    auto operator<=>(const TFileIdentity&) const = default;
};

// A run's output folder, opened once at the run's start: every file created through it lands in
// this folder, whatever becomes of the folder's name meanwhile (renamed, a link put in its
// place). On Windows it is held open without delete sharing, so that it cannot be renamed or
// removed while the run lasts. A folder that cannot be opened is no error here: each create
// through it fails with the system's reason, as a create by path would. On POSIX systems the
// open removes the hidden temporary files that processes of ours, gone since (kill -9, a crash),
// left in the folder; not in a network folder, where a process id may be another machine's.
class TOutputFolder {
public:
    explicit TOutputFolder(const std::string& path);
    ~TOutputFolder();
    TOutputFolder(const TOutputFolder&) = delete;
    TOutputFolder& operator=(const TOutputFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    friend class TFileStream;

    std::string path_;
    TFileHandle handle_;
    int error_ = 0;   // why it could not be opened
};

// A file stream. Exclusive streams hold an advisory lock (flock) on the file for their whole
// life, so a create on a file that an exclusive stream holds fails instead of replacing it.
// A created file is written under no name (or a hidden temporary one where the file system
// has no unnamed files) in the folder of its name, and replaces whatever stands under that name
// only when Commit is called: an earlier file of that name stays whole until then, a link there
// is replaced rather than written through, and a killed process leaves no half-written file
// under the name. A stream that goes uncommitted (its writer failed, or threw anything at all)
// discards what it wrote, as Qt's QSaveFile does. The folder is opened once, at the
// create, and everything after is done in it: a rename of the folder or a link put in its
// place meanwhile cannot send the file elsewhere. A file that replaces another takes its
// permission bits. After a failed write a created file never takes the name: Commit discards it
// and throws that write's error, and the earlier file stays as it was. A file that will replace
// another has its writeback started while it is written, so that the replacing rename has
// little left to flush.
// On Windows an exclusive stream shares its file with nobody, and a created file is written
// under a hidden name, delete-pending until it is renamed over its name by its handle; the
// folder is held open, without delete sharing, from the create to the commit. Permission bits
// are not carried over there: a replacing file gets the folder's inherited security, as a
// save by rename does.
// Reads are served from a block buffer; the size is read from the file once for each time the
// stream goes to the file for data. Final, so that a walk that knows it has a file stream makes its
// small reads, seeks and size checks without a virtual call.
class TFileStream final : public TStream {
public:
    // "Cannot open file "%s". %s" or, with fmCreate, "Cannot create file "%s". %s".
    // The file is opened by the name as given: the system resolves links and "..". A file
    // created in a run's output folder is created in the folder opened for the run, fileName's
    // own folder part standing for it.
    TFileStream(const std::string& fileName, uint16_t mode, const TOutputFolder* folder = nullptr);
    ~TFileStream() override;

    // A created file goes under its name now; later writes still reach it. "Cannot create
    // file "%s". %s" when the name has since come to stand for a file that an exclusive stream
    // holds, or for a folder, or the name cannot be given; after a failed write, that write's
    // error. On an error the file is discarded.
    void Commit();
    // A created file not yet committed goes without taking the name; the stream is closed and
    // may only go.
    void Discard() noexcept;
    // What stands under a created file's name now, a link not followed, looked up in the folder
    // opened at the create; nothing when nothing does.
    std::optional<TFileIdentity> StandingAtName() const;
    TFileIdentity Identity() const;

    int64_t Read(void* buffer, int64_t count) override
    {
        if (count > 0 && Buffered(count)) {
            std::memcpy(buffer, Next(), static_cast<size_t>(count));
            position_ += count;
            return count;
        }
        return ReadFromFile(buffer, count);
    }
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset) override
    {
        if (position_ + offset < 0)
            throw EStreamError("Stream seek error");
        position_ += offset;
        return position_;
    }
    int64_t Position() const override { return position_; }
    // The base's, without a virtual call: a walk over a file stream moves with it.
    void SetPosition(int64_t position) { Seek(position - position_); }
    int64_t Size() override
    {
        // The size read with the buffer stands while the walk goes forward inside it and away
        // from its end. A walk that has gone back (a second pass) reads it again: the file may
        // have changed in between.
        if (size_ >= 0 && InBuffer(position_) && position_ + 4 < size_ && position_ >= sizeReadAt_) {
            sizeReadAt_ = position_;
            return std::min(size_, readEnd_);
        }
        return SizeFromFile();
    }
    // The stream as if the file ended at end (its trailing tags left out for a walk): Size
    // answers at most end, and reads and the buffer stop there. A negative end lifts it.
    void EndReadsAt(int64_t end);
    // Between two file streams the bytes go out from the source's buffer when it holds them
    // all, else they move inside the kernel (copy_file_range).
    int64_t CopyFrom(TStream& source, int64_t count) override;
    TFileStream* AsFileStream() override { return this; }
    // For a walk that copies what it has looked at, so that the copies come from the buffer:
    // whether the buffer holds the next count bytes (or all up to the end as it was read),
    // and a new buffer filled from the current position.
    bool Holds(int64_t count) const
    {
        return Buffered(count) || (InBuffer(position_) && bufferLength_ < kBufferSize);   // a short read: the end is in
    }
    void FillBuffer();
    // The next count bytes where the buffer holds them all, else nullptr; the position stays.
    const uint8_t* Peek(int64_t count) const
    {
        return Buffered(count) ? Next() : nullptr;
    }
    // What the buffer holds from the position on: available bytes at the result (none: nullptr).
    const uint8_t* Window(int64_t& available) const
    {
        available = InBuffer(position_) ? bufferStart_ + bufferLength_ - position_ : 0;
        return available > 0 ? Next() : nullptr;
    }

    // Cuts the file to size bytes, or lengthens it with zeros; the position stays, at most at the
    // new end. A write error when the file cannot be resized.
    void SetSize(int64_t size);
    // For a writer that wrote ahead what it may not need, met a write error there and goes on
    // without those bytes: once the file is cut back to where the failed write began, it holds
    // whole writes only, and the failure no longer keeps it from its name.
    void ForgetFailedWrite();

    const std::string& FileName() const { return fileName_; }
    TFileHandle Handle() const { return fd_; }
    // Whether an opened file was a regular file when it was opened.
    bool IsRegularFile() const { return regular_; }

    static constexpr int64_t kBufferSize = 512 * 1024;

private:
    bool InBuffer(int64_t position) const { return position >= bufferStart_ && position < bufferStart_ + bufferLength_; }
    // Whether the buffer holds the count bytes from the position on, and where they are.
    bool Buffered(int64_t count) const { return position_ >= bufferStart_ && count <= bufferStart_ + bufferLength_ - position_; }
    const uint8_t* Next() const { return buffer_.get() + (position_ - bufferStart_); }
    int64_t ReadFromFile(void* buffer, int64_t count);
    int64_t SizeFromFile();
    // What each system answers for itself: up to count bytes read at offset (fewer at the end,
    // -1 on an error), and the file's size now (-1 on an error).
    int64_t ReadFileAt(void* buffer, int64_t count, int64_t offset) const;
    int64_t FileSizeNow() const;
    void DropBuffer();
    void WriteBackSome();
    int64_t CopyFromSource(TStream& source, int64_t count);
    // The copy between two files where the source's buffer does not hold the bytes: each
    // system's own.
    int64_t CopyFromFile(TFileStream& file, int64_t count);
    // Each system's part of the constructor: a new file in the folder of its name (or the run's
    // folder), or an existing one.
    void Create(const TOutputFolder* folder);
    void Open(uint16_t mode);
    void OpenTemporary();
    // Each system's part of Commit: the created file takes its name.
    void PutUnderName();
    // Closes the file and a created file's folder, where open.
    void CloseHandles() noexcept;
    // The system's reason for the failed write: "No space left on device" ...
    std::string WriteFailureReason() const;
    void NoteWriteFailure(int error, int64_t at);
    std::string WriteErrorText() const;
    [[noreturn]] void FailWrite() override;
    [[noreturn]] void FailCreate(int error);

    std::string fileName_;
    TFileHandle folderFd_ = kNoFileHandle;   // a created file's folder, opened at the create
    std::string name_;          // a created file's name in that folder
    std::string tempName_;      // its hidden name there until it is committed; empty when unnamed
    bool uncommitted_ = false;  // a created file not yet under its name
    int64_t writtenBackTo_ = -1;   // an uncommitted file that will replace another: writeback started before here
    int writeError_ = 0;        // errno of the first failed write not cut back since, or 0
    int64_t failedAt_ = 0;      // where that write began
    TFileHandle fd_ = kNoFileHandle;
    bool regular_ = false;
    int64_t position_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;   // kBufferSize bytes once the stream first reads
    int64_t bufferStart_ = 0;
    int64_t bufferLength_ = 0;
    int64_t size_ = -1;          // as last read from the file; -1 when not known
    int64_t sizeReadAt_ = 0;     // the position at which the size was last read or confirmed
    int64_t sizeAskedAt_ = -1;   // where the size was read outside the buffer, for the fill there; else -1
    int64_t readEnd_ = std::numeric_limits<int64_t>::max();   // EndReadsAt's
};
