#include "Streams.h"

#include "StreamsBase.h"
#include "SysUtils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lock is taken without waiting; a file held by another exclusive stream says so.
std::string SystemErrorText(int error)
{
    if (error == EWOULDBLOCK)
        return "The file is in use by another stream";
    return std::strerror(error);
}

// Why a new file may not take the name, or 0: the name stands for a folder, or for a file that
// an exclusive stream holds (also through a link, which would otherwise just be replaced).
int TargetRefusal(const std::string& fileName)
{
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (::stat(fileName.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)))
        return 0;
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;   // not ours to read: not ours to hold either
    const int refusal = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? EWOULDBLOCK : 0;
    ::close(fd);   // a lock taken for the test goes with it
    return refusal;
}

// A hidden name beside fileName that nobody else is likely to take.
std::string TemporaryName(const std::string& fileName)
{
    static std::atomic<uint32_t> counter{0};
    // Short enough to stay a valid name whatever the length of the final one.
    const std::string name = ExtractFileName(fileName).substr(0, 200);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%d.%u.tmp", static_cast<int>(::getpid()), counter++);
    return ExtractFilePath(fileName) + "." + name + suffix;
}

// Gives an unnamed file a name; the error, or 0. Linking by the descriptor itself needs a
// privilege that /proc's name for it does not.
int LinkUnnamed(int fd, const std::string& name)
{
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != ENOENT && errno != EPERM)
        return errno;
    const std::string procName = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, procName.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// The hidden temporary files that exist at this moment, for a signal handler to remove: a
// fixed set of slots, read without locks or allocation.
class TTemporaryFiles {
public:
    void Add(const std::string& name)
    {
        char* copy = ::strdup(name.c_str());
        for (auto& slot : slots_) {
            char* empty = nullptr;
            if (slot.compare_exchange_strong(empty, copy))
                return;
        }
        std::free(copy);   // more at once than there are slots: that one is not looked after
    }
    void Remove(const std::string& name)
    {
        for (auto& slot : slots_) {
            char* held = slot.load();
            if (held != nullptr && name == held && slot.compare_exchange_strong(held, nullptr)) {
                std::free(held);
                return;
            }
        }
    }
    // Async-signal-safe.
    void UnlinkAll()
    {
        for (auto& slot : slots_)
            if (const char* held = slot.load())
                ::unlink(held);
    }

private:
    std::atomic<char*> slots_[32] = {};
};

TTemporaryFiles gTemporaryFiles;
bool gNamedTemporaryFiles = false;

extern "C" void RemoveTemporaryFilesAndDie(int signal)
{
    gTemporaryFiles.UnlinkAll();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

void UseNamedTemporaryFiles(bool named)
{
    gNamedTemporaryFiles = named;
}

void RemoveTemporaryFilesOnSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;   // ignored on purpose (nohup): stays so
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryFilesAndDie;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

// ---------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : fileName_(fileName)
{
    if ((mode & fmCreate) == fmCreate) {
        if (const int refusal = TargetRefusal(fileName))
            FailCreate(refusal);
        OpenTemporary();
        uncommitted_ = true;
        return;
    }
    const auto fail = [&](int error) {
        // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on "literal" + string.
        std::string text = "Cannot open file \"";
        text.append(ExpandFileName(fileName)).append("\". ").append(SystemErrorText(error));
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        throw EFOpenError(text);
    };

    // Opened without blocking, so a named pipe or a device cannot hang the open; the stream then
    // works in blocking mode.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if ((mode & 0x3) == fmOpenWrite)
        flags |= O_WRONLY;
    else if ((mode & 0x3) == fmOpenReadWrite)
        flags |= O_RDWR;
    else
        flags |= O_RDONLY;
    fd_ = ::open(fileName.c_str(), flags);
    if (fd_ < 0)
        fail(errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail(errno);
    if (S_ISDIR(st.st_mode))
        fail(EISDIR);
    const int statusFlags = ::fcntl(fd_, F_GETFL);
    if (statusFlags < 0 || ::fcntl(fd_, F_SETFL, statusFlags & ~O_NONBLOCK) != 0)
        fail(errno);
    if ((mode & 0xF0) == fmShareExclusive && ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        fail(errno);
}

void TFileStream::FailCreate(int error)
{
    std::string text = "Cannot create file \"";
    text.append(ExpandFileName(fileName_)).append("\". ").append(SystemErrorText(error));
    Discard();
    throw EFCreateError(text);
}

// In the folder of the name: unnamed where the file system allows it, so that nothing is left
// behind whatever ends the process; else hidden under a fresh name.
void TFileStream::OpenTemporary()
{
    const std::string folder = ExtractFilePath(fileName_);
    if (!gNamedTemporaryFiles) {
        fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            FailCreate(errno);
    }
    for (int attempt = 0;; ++attempt) {
        tempName_ = TemporaryName(fileName_);
        fd_ = ::open(tempName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            break;
        const int error = errno;
        tempName_.clear();
        if (error != EEXIST || attempt == 100)
            FailCreate(error);
    }
    gTemporaryFiles.Add(tempName_);
}

void TFileStream::Commit()
{
    if (!uncommitted_)
        return;
    uncommitted_ = false;
    // The name is looked at again: it may have come to stand for a held file since the create.
    if (const int refusal = TargetRefusal(fileName_))
        FailCreate(refusal);
    if (tempName_.empty()) {
        // A new name is linked straight in; an existing one is replaced in one step by a rename.
        int error = LinkUnnamed(fd_, fileName_);
        if (error == EEXIST) {
            std::string linked;
            do {
                linked = TemporaryName(fileName_);
                error = LinkUnnamed(fd_, linked);
            } while (error == EEXIST);
            if (error == 0) {
                gTemporaryFiles.Add(linked);
                if (::rename(linked.c_str(), fileName_.c_str()) != 0) {
                    error = errno;
                    ::unlink(linked.c_str());
                }
                gTemporaryFiles.Remove(linked);
            }
        }
        if (error != 0)
            FailCreate(error);
        return;
    }
    if (::rename(tempName_.c_str(), fileName_.c_str()) != 0)
        FailCreate(errno);
    gTemporaryFiles.Remove(tempName_);
    tempName_.clear();
}

// A created file that cannot be committed: its temporary name goes, and the stream with it.
void TFileStream::Discard() noexcept
{
    uncommitted_ = false;
    if (!tempName_.empty()) {
        ::unlink(tempName_.c_str());
        gTemporaryFiles.Remove(tempName_);
        tempName_.clear();
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

TFileStream::~TFileStream()
{
    // An error in the middle of writing still leaves what was written under the name.
    if (uncommitted_) {
        try {
            Commit();
        } catch (const std::exception&) {
            // Reported by nobody: the stream goes because of an error already on its way.
        }
    }
    if (fd_ >= 0)
        ::close(fd_);   // also releases the lock
    if (buffer_ != nullptr)
        GiveBackReadBuffer(std::move(buffer_));
}

void TFileStream::DropBuffer()
{
    bufferStart_ = 0;
    bufferLength_ = 0;
}

void TFileStream::FillBuffer()
{
    if (buffer_ == nullptr)
        buffer_ = TakeReadBuffer();
    DropBuffer();
    ssize_t n;
    do {
        n = ::pread(fd_, buffer_.get(), static_cast<size_t>(kBufferSize), position_);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw EReadError();
    bufferStart_ = position_;
    bufferLength_ = n;
    struct stat st {};
    size_ = ::fstat(fd_, &st) == 0 ? st.st_size : -1;
}

int64_t TFileStream::ReadFromFile(void* buffer, int64_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        if (!InBuffer(position_)) {
            if (count - done >= kBufferSize) {
                // Large reads bypass the buffer.
                ssize_t n;
                do {
                    n = ::pread(fd_, out + done, static_cast<size_t>(count - done), position_);
                } while (n < 0 && errno == EINTR);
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

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    DropBuffer();
    size_ = -1;
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, in + done, static_cast<size_t>(count - done), position_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;   // full disk, size limit, I/O error: the caller sees fewer bytes
        position_ += n;
        done += n;
    }
    return done;
}

int64_t TFileStream::SizeFromFile()
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        throw EStreamError("Stream size error");
    if (size_ >= 0 && st.st_size != size_) {
        DropBuffer();   // the file changed under the buffer: its bytes are read again
        size_ = -1;
    }
    sizeReadAt_ = position_;
    return st.st_size;
}

void TFileStream::SetSize(int64_t size)
{
    int result;
    do {
        result = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        throw EWriteError();
    DropBuffer();
    size_ = -1;
    position_ = std::min(position_, size);
}

int64_t TFileStream::CopyFrom(TStream& source, int64_t count)
{
    auto* file = dynamic_cast<TFileStream*>(&source);
    if (file == nullptr || count <= 0)
        return TStream::CopyFrom(source, count);
    if (file->Size() - file->Position() < count)
        throw EReadError();   // nothing written
    if (file->Buffered(count)) {
        // Bytes the source has just read in go out from its buffer: one copy, not a second read.
        WriteBuffer(file->Next(), count);
        file->position_ += count;
        return count;
    }
    DropBuffer();
    size_ = -1;
    loff_t in = file->position_;
    loff_t out = position_;
    int64_t left = count;
    bool inKernel = true;
    while (left > 0) {
        ssize_t n = -1;
        if (inKernel) {
            n = ::copy_file_range(file->fd_, &in, fd_, &out, static_cast<size_t>(left), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
                inKernel = false;   // not between these files: plain reads and writes
                continue;
            }
            if (n < 0) {
                // A full disk or a size limit shows on the destination; anything else is the source's.
                const int error = errno;
                file->position_ = in;
                position_ = out;
                if (error == ENOSPC || error == EFBIG || error == EDQUOT)
                    throw EWriteError();
                throw EReadError();
            }
            if (n == 0) {
                file->position_ = in;
                position_ = out;
                throw EReadError();   // the source shrank under us
            }
        } else {
            file->position_ = in;
            position_ = out;
            CopyInChunks(*file, *this, left);
            return count;
        }
        left -= n;
    }
    file->position_ = in;
    position_ = out;
    return count;
}
