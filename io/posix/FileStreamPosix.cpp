// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/FileStream.h"

#include "core/Text.h"
#include "io/FileStreamParts.h"
#include "io/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The lock is taken without waiting; a file held by another exclusive stream says so.
std::string SystemErrorText(int error)
{
    if (error == EWOULDBLOCK)
        return "The file is in use by another stream";
    return std::strerror(error);
}

// Why a new file may not take the name in the folder, or 0: the name stands for a folder, or
// for a file that an exclusive stream holds (also through a link, which would otherwise just
// be replaced). standing: what stands under the name, the link itself where it is one; a
// mode of 0 when nothing does.
int TargetRefusal(int folderFd, const std::string& name, struct stat& standing, int* hold = nullptr)
{
    standing = {};
    if (name.empty())
        return EISDIR;   // the name of a folder ("dir/")
    if (::fstatat(folderFd, name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0) {
        standing = {};
        return errno == ENOENT ? 0 : errno;
    }
    if (S_ISDIR(standing.st_mode))
        return EISDIR;
    struct stat st = standing;
    if (S_ISLNK(st.st_mode) && ::fstatat(folderFd, name.c_str(), &st, 0) != 0)
        return 0;
    if (!(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)))
        return 0;
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;   // not ours to read: not ours to hold either
    const int refusal = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? EWOULDBLOCK : 0;
    if (hold != nullptr && refusal == 0 && S_ISREG(standing.st_mode) && standing.st_nlink == 1) {
        ::flock(fd, LOCK_UN);   // the test's lock, not the hold's
        *hold = fd;
        return 0;
    }
    ::close(fd);   // a lock taken for the test goes with it
    return refusal;
}

// A file that replaces another keeps that one's permission bits, as an editor that saves by
// rename does: an output kept private stays so. A link there is replaced, not followed; a new
// file keeps the umask's. Where the file system has no such bits, nothing changes.
void TakePermissionsOf(int fd, const struct stat& standing)
{
    if (S_ISREG(standing.st_mode))
        ::fchmod(fd, standing.st_mode & 0777);   // no set-id bits for a file of ours
}

// Gives an unnamed file a name in the folder; the error, or 0. Linking by the descriptor itself
// needs a privilege that /proc's name for it does not.
int LinkUnnamed(int fd, int folderFd, const std::string& name)
{
    if (::linkat(fd, "", folderFd, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != ENOENT && errno != EPERM)
        return errno;
    const std::string procName = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, procName.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// The hidden temporary files that exist at this moment, each by its folder and name, for a
// signal handler to remove: a fixed set of slots, read without locks or allocation.
class TTemporaryFiles {
public:
    void Add(int folderFd, const std::string& name)
    {
        auto* entry = new TEntry{folderFd, name};
        for (auto& slot : slots_) {
            TEntry* empty = nullptr;
            if (slot.compare_exchange_strong(empty, entry))
                return;
        }
        delete entry;   // more at once than there are slots: that one is not looked after
    }
    void Remove(int folderFd, const std::string& name)
    {
        for (auto& slot : slots_) {
            TEntry* held = slot.load();
            if (held != nullptr && held->folderFd == folderFd && held->name == name
                && slot.compare_exchange_strong(held, nullptr)) {
                delete held;
                return;
            }
        }
    }
    // Async-signal-safe.
    void UnlinkAll()
    {
        for (auto& slot : slots_)
            if (const TEntry* held = slot.load())
                ::unlinkat(held->folderFd, held->name.c_str(), 0);
    }

private:
    struct TEntry {
        int folderFd;
        std::string name;
    };
    std::atomic<TEntry*> slots_[32] = {};
};

// Files that a commit's rename took the last name of. Their blocks are freed when the last
// descriptor goes, and that is slow where the file system discards freed blocks there and then
// (ext4 mounted with discard: 30 ms for an hour of audio on our test machines, most of a
// millisecond for a short file, all of it waiting on the device). The commit keeps the
// descriptor it opened to test the lock and hands it here: a thread of its own closes it while
// the caller goes on with the next file. Nothing on disk differs from a close in the rename:
// the file has no name from the rename on, and one left open at a power loss is freed at the
// next mount, as every file deleted while open. The program waits for the threads before it
// ends. Only a few wait (MaxPending), so that a long batch on a slow device does not run out
// of descriptors: the commit that would be one too many closes its file itself.
// The object is never destroyed: a child forked while the threads lived has copies of their
// handles, its mutex and its condition, and neither joins, destroys nor waits on any of them.
// The threads take no signal: a signal's handler runs on a thread of the program's own.
class TReleasedFiles {
public:

    void Add(int fd)
    {
        if (Ours()) {
            std::lock_guard lock(mutex_);
            if (!stopping_ && pending_.size() < MaxPending() && HasThreadFor()) {
                pending_.push_back(fd);
                wake_.notify_one();
                return;
            }
        }
        ::close(fd);
    }

    void Pause(bool paused)
    {
        if (!Ours())
            return;
        std::lock_guard lock(mutex_);
        paused_ = paused;
        wake_.notify_all();
    }

    // Every file closed (also while paused) and the threads gone until the next file comes: the
    // program is left with no thread of ours, so that a fork right after copies no lock a thread
    // holds.
    void WaitUntilClosed()
    {
        if (!Ours())
            return;
        Stop();
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }

    void Stop()
    {
        if (!Ours())
            return;   // a forked child: the threads and the lock are its parent's
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            wake_.notify_all();
        }
        for (auto& thread : threads_)
            thread.join();
        threads_.clear();
    }

private:
    // Closes overlap on the device; a few at a time are enough to keep it busy.
    static constexpr size_t kMaxThreads = 4;

    // An eighth of the descriptors the process may have now, at most 64: the rest stay for the
    // program's own files.
    static size_t MaxPending()
    {
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return 64;
        return std::min<size_t>(64, static_cast<size_t>(limit.rlim_cur / 8));
    }

    // Whether this process may use the threads: none started yet, or started by this process
    // and not by the parent of a forked child, whose copy of the lock may be held for good.
    bool Ours() const
    {
        const pid_t owner = owner_.load();
        return owner == 0 || owner == ::getpid();
    }

    // Another thread when every thread is busy; under the lock.
    bool HasThreadFor()
    {
        if (idle_ > pending_.size() || threads_.size() >= kMaxThreads)
            return !threads_.empty();
        // Born with every signal blocked: the mask is the creating thread's, for the moment.
        sigset_t all;
        sigset_t previous;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            threads_.emplace_back([this] { Run(); });
            owner_ = ::getpid();
        } catch (const std::system_error&) {
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return !threads_.empty();
    }

    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [&] { return stopping_ || (!pending_.empty() && !paused_); });
            --idle_;
            if (pending_.empty())
                return;
            const int fd = pending_.front();
            pending_.pop_front();
            lock.unlock();
            ::close(fd);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<int> pending_;
    size_t idle_ = 0;      // threads waiting for a file
    bool stopping_ = false;
    bool paused_ = false;  // a test's: the threads take no file
    std::vector<std::thread> threads_;
    std::atomic<pid_t> owner_{0};   // the process that started the threads
};

TReleasedFiles& gReleasedFiles = *new TReleasedFiles;

// The program waits for the replaced files as it ends; a forked child has none of its own.
struct TWaitForReleasedFilesAtExit {
    ~TWaitForReleasedFilesAtExit() { gReleasedFiles.Stop(); }
} gWaitAtExit;

TTemporaryFiles gTemporaryFiles;

} // namespace

void WaitForReplacedFiles()
{
    gReleasedFiles.WaitUntilClosed();
}

void PauseFreeingReplacedFilesForTests(bool paused)
{
    gReleasedFiles.Pause(paused);
}

namespace {

// The signals whose default ends the process, besides the real-time ones; ours remove the hidden
// names first. A crash's own (SEGV, BUS, ILL, FPE, ABRT, TRAP, SYS) are not among them: raised
// inside a naming section, a handler would wait for it for ever. What a crash leaves, the next
// run's TOutputFolder removes.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                                  SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                                  SIGSTKFLT};

// Those and the real-time signals, which end the process too. SIGRTMIN is no constant: the C
// library keeps the first few for itself.
template <typename F>
void ForEachEndingSignal(F&& f)
{
    for (const int signal : kEndingSignals)
        f(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        f(signal);
}

// Threads inside a naming section, and whether a handler is removing the hidden names.
std::atomic<int> gNamingSections{0};
std::atomic<bool> gRemovingTemporaries{false};

extern "C" void RemoveTemporaryFilesAndDie(int signal)
{
    // A section on another thread finishes first: its name and its entry come and go together.
    // One that starts now waits for the end (TNamingSection). Both sides store, then load.
    gRemovingTemporaries.store(true);
    while (gNamingSections.load() > 0) {
    }
    gTemporaryFiles.UnlinkAll();
    ::signal(signal, SIG_DFL);
    ::raise(signal);   // delivered as the handler returns
}

// The write that went past the limit fails with EFBIG.
extern "C" void IgnoreFileSizeLimit(int /*signal*/) {}

// Where a hidden name comes or goes (created, linked, renamed, unlinked) together with its entry
// among the temporary files: the ending signals wait on this thread meanwhile, and a handler
// on another thread waits for the section's end. So no hidden name is ever without its entry,
// and no entry goes while a handler reads it.
class TNamingSection {
public:
    TNamingSection()
    {
        sigset_t ending;
        ::sigemptyset(&ending);
        ForEachEndingSignal([&](int signal) { ::sigaddset(&ending, signal); });
        ::pthread_sigmask(SIG_BLOCK, &ending, &previous_);
        gNamingSections.fetch_add(1);
        if (gRemovingTemporaries.load()) {
            gNamingSections.fetch_sub(1);
            for (;;)
                ::pause();   // a handler on another thread is ending the process
        }
    }
    ~TNamingSection()
    {
        gNamingSections.fetch_sub(1);
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    TNamingSection(const TNamingSection&) = delete;
    TNamingSection& operator=(const TNamingSection&) = delete;

private:
    sigset_t previous_;
};

} // namespace

void RemoveTemporaryFilesOnSignals()
{
    ForEachEndingSignal([](int signal) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
            || current.sa_handler != SIG_DFL)
            return;   // ignored on purpose (nohup) or handled by the program: stays so
        struct sigaction action {};
        // A handler, not SIG_IGN, for SIGXFSZ: a program started from here gets the default back.
        action.sa_handler = signal == SIGXFSZ ? IgnoreFileSizeLimit : RemoveTemporaryFilesAndDie;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    });
}

// ---------------------------------------------------------------- TOutputFolder

namespace {

// File systems where a process id in a name may be another machine's.
bool IsNetworkFolder(int folderFd)
{
    constexpr unsigned long kNfs = 0x6969, kSmb = 0x517B, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42;
    struct statfs fs {};
    if (::fstatfs(folderFd, &fs) != 0)
        return true;
    const auto type = static_cast<unsigned long>(fs.f_type);
    return type == kNfs || type == kSmb || type == kCifs || type == kSmb2;
}

// The hidden files of processes of ours that ended without removing them: kill -9 or a crash
// between the hidden name's link and its rename, or anywhere on a file system without unnamed
// files. Only regular files of this user under a name that HiddenTemporaryName makes, whose
// process is gone; a link is never followed, and a live process keeps its files.
void RemoveLeftTemporaryFiles(int folderFd)
{
    if (IsNetworkFolder(folderFd))
        return;
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* list = ::fdopendir(listFd);
    if (list == nullptr) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(list)) {
        const std::optional<unsigned long> processId = HiddenTemporaryProcess(entry->d_name);
        if (!processId || *processId == 0 || *processId > static_cast<unsigned long>(INT_MAX))
            continue;   // 0 and negative ids would name process groups
        if (::kill(static_cast<pid_t>(*processId), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (::fstatat(listFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid())
            ::unlinkat(listFd, entry->d_name, 0);
    }
    ::closedir(list);
}

} // namespace

TOutputFolder::TOutputFolder(const std::string& path)
    : path_(path), handle_(::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{
    if (handle_ < 0)
        error_ = errno;
    else
        RemoveLeftTemporaryFiles(handle_);
}

TOutputFolder::~TOutputFolder()
{
    if (handle_ >= 0)
        ::close(handle_);
}

// ---------------------------------------------------------------- TFileStream

void TFileStream::Create(const TOutputFolder* folder)
{
    // The folder as the name reaches it now, or as the run opened it; the name inside it is
    // never resolved by path again.
    name_ = ExtractFileName(fileName_);
    if (folder == nullptr) {
        const std::string path = ExtractFilePath(fileName_);
        folderFd_ = ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else if (folder->handle_ < 0) {
        FailCreate(folder->error_);
    } else {
        folderFd_ = ::fcntl(folder->handle_, F_DUPFD_CLOEXEC, 0);
    }
    if (folderFd_ < 0)
        FailCreate(errno);
    struct stat standing {};
    if (const int refusal = TargetRefusal(folderFd_, name_, standing))
        FailCreate(refusal);
    OpenTemporary();
    uncommitted_ = true;
    regular_ = true;
    TakePermissionsOf(fd_, standing);
    if (standing.st_mode != 0)
        writtenBackTo_ = 0;
}

void TFileStream::Open(uint16_t mode)
{
    const std::string& fileName = fileName_;
    const auto fail = [&](int error) {
        const std::string text = CannotText("open", fileName, SystemErrorText(error));
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        throw EFOpenError(text, fileName, SystemErrorText(error));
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
    regular_ = S_ISREG(st.st_mode);
    // O_NONBLOCK changes nothing for a regular file's reads and writes: it stays.
    const int statusFlags = regular_ ? 0 : ::fcntl(fd_, F_GETFL);
    if (!regular_ && (statusFlags < 0 || ::fcntl(fd_, F_SETFL, statusFlags & ~O_NONBLOCK) != 0))
        fail(errno);
    if ((mode & 0xF0) == fmShareExclusive && ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        fail(errno);
}

void TFileStream::FailCreate(int error)
{
    // A folder removed while it is held open fails what is made in it with EPERM (O_TMPFILE on
    // ext4) or ENOENT: the removal is the cause to tell. It has no links left then.
    struct stat folder {};
    const bool folderDeleted = folderFd_ >= 0 && ::fstat(folderFd_, &folder) == 0 && folder.st_nlink == 0;
    const std::string reason = folderDeleted ? "The folder was deleted" : SystemErrorText(error);
    const std::string text = CannotText("create", fileName_, reason);
    Discard();
    throw EFCreateError(text, fileName_, reason);
}

// Fresh hidden names tried before giving up: each holds the process id and a counter, so a
// clash means another program is taking such names too.
constexpr int kNameAttempts = 100;

// In the folder of the name: unnamed where the file system allows it, so that nothing is left
// behind whatever ends the process; else hidden under a fresh name.
void TFileStream::OpenTemporary()
{
    if (!NamedTemporaryFiles()) {
        fd_ = ::openat(folderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            FailCreate(errno);
    }
    for (int attempt = 1;; ++attempt) {
        int error = 0;
        {
            const TNamingSection section;
            tempName_ = HiddenTemporaryName(name_, static_cast<unsigned long>(::getpid()));
            fd_ = ::openat(folderFd_, tempName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                gTemporaryFiles.Add(folderFd_, tempName_);
                return;
            }
            error = errno;
            tempName_.clear();
        }
        if (error != EEXIST || attempt == kNameAttempts)
            FailCreate(error);
    }
}

void TFileStream::PutUnderName()
{
    // The name is looked at again: it may have come to stand for a held file since the create.
    struct stat standing {};
    int replaced = -1;   // the file the rename takes the last name of, held open to be freed later
    if (const int refusal = TargetRefusal(folderFd_, name_, standing, &replaced))
        FailCreate(refusal);
    const auto release = [&](bool renamed) {
        if (replaced >= 0 && renamed)
            gReleasedFiles.Add(replaced);
        else if (replaced >= 0)
            ::close(replaced);
        replaced = -1;
    };
    TakePermissionsOf(fd_, standing);
    if (tempName_.empty()) {
        // A new name is linked straight in; an existing one is replaced in one step by a rename.
        int error = standing.st_mode == 0 ? LinkUnnamed(fd_, folderFd_, name_) : EEXIST;
        if (error == EEXIST) {
            const TNamingSection section;
            std::string linked;
            for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
                linked = HiddenTemporaryName(name_, static_cast<unsigned long>(::getpid()));
                if ((error = LinkUnnamed(fd_, folderFd_, linked)) != EEXIST)
                    break;
            }
            if (error == 0) {
                gTemporaryFiles.Add(folderFd_, linked);
                if (::renameat(folderFd_, linked.c_str(), folderFd_, name_.c_str()) != 0) {
                    error = errno;
                    ::unlinkat(folderFd_, linked.c_str(), 0);
                }
                gTemporaryFiles.Remove(folderFd_, linked);
            }
        }
        release(error == 0);
        if (error != 0)
            FailCreate(error);
    } else {
        int error = 0;
        {
            const TNamingSection section;
            error = ::renameat(folderFd_, tempName_.c_str(), folderFd_, name_.c_str()) != 0 ? errno : 0;
            if (error == 0) {
                gTemporaryFiles.Remove(folderFd_, tempName_);
                tempName_.clear();
            }
        }
        release(error == 0);
        if (error != 0)
            FailCreate(error);
    }
}

void TFileStream::Discard() noexcept
{
    uncommitted_ = false;
    if (!tempName_.empty()) {
        const TNamingSection section;
        ::unlinkat(folderFd_, tempName_.c_str(), 0);
        gTemporaryFiles.Remove(folderFd_, tempName_);
        tempName_.clear();
    }
    CloseHandles();
}

void TFileStream::CloseHandles() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);   // also releases the lock
    fd_ = -1;
    if (folderFd_ >= 0)
        ::close(folderFd_);
    folderFd_ = -1;
}

std::optional<TFileIdentity> TFileStream::StandingAtName() const
{
    struct stat st {};
    if (folderFd_ < 0 || name_.empty() || ::fstatat(folderFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return TFileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

TFileIdentity TFileStream::Identity() const
{
    TFileIdentity identity;
    return GetHandleIdentity(fd_, identity) ? identity : TFileIdentity{};
}

void TFileStream::ForgetFailedWrite()
{
    struct stat st {};
    if (writeError_ != 0 && ::fstat(fd_, &st) == 0 && st.st_size <= failedAt_)
        writeError_ = 0;
}

std::string TFileStream::WriteFailureReason() const
{
    return std::strerror(writeError_ != 0 ? writeError_ : EIO);
}

int64_t TFileStream::ReadFileAt(void* buffer, int64_t count, int64_t offset) const
{
    ssize_t n;
    do {
        n = ::pread(fd_, buffer, static_cast<size_t>(count), offset);
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t TFileStream::FileSizeNow() const
{
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? st.st_size : -1;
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
        if (n <= 0) {
            // Full disk, quota, size limit, I/O error: the caller sees fewer bytes.
            NoteWriteFailure(n < 0 ? errno : ENOSPC, position_ - done);
            break;
        }
        position_ += n;
        done += n;
    }
    WriteBackSome();
    return done;
}

// ext4 (auto_da_alloc) allocates the blocks of a file and starts writing them out when a rename
// puts it over another file: all of it at once, inside the rename, which then waits on a device
// queue full of the file's pages. Started here a few megabytes at a time while the file is
// written, the same writes overlap with the cut and the rename finds little left. Nothing is
// weaker after a power loss: at the rename every block is allocated and under writeback, as
// before; most of them only got there earlier. A new name gets no flush, here or in the link.
void TFileStream::WriteBackSome()
{
    constexpr int64_t kChunk = 4 * 1024 * 1024;
    if (writtenBackTo_ < 0 || writeError_ != 0 || position_ - writtenBackTo_ < kChunk)
        return;
    const int64_t end = position_ & ~int64_t{4095};   // whole pages: the last one is still being filled
    if (::sync_file_range(fd_, writtenBackTo_, end - writtenBackTo_, SYNC_FILE_RANGE_WRITE) == 0)
        writtenBackTo_ = end;
    else
        writtenBackTo_ = -1;   // not on this file system: the rename does it all
}

void TFileStream::SetSize(int64_t size)
{
    int result;
    do {
        result = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        NoteWriteFailure(errno, size);   // what lies beyond is not what the caller wants
        FailWrite();
    }
    DropBuffer();
    size_ = -1;
    position_ = std::min(position_, size);
    if (writtenBackTo_ > size)
        writtenBackTo_ = size & ~int64_t{4095};
}

int64_t TFileStream::CopyFromFile(TFileStream& file, int64_t count)
{
    loff_t in = file.position_;
    loff_t out = position_;
    int64_t left = count;
    bool inKernel = true;
    while (left > 0) {
        ssize_t n = -1;
        if (inKernel) {
            n = ::copy_file_range(file.fd_, &in, fd_, &out, static_cast<size_t>(left), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
                inKernel = false;   // not between these files: plain reads and writes
                continue;
            }
            if (n < 0) {
                const int error = errno;
                if (error == ENOSPC || error == EFBIG || error == EDQUOT) {
                    // Only the destination fails so.
                    file.position_ = in;
                    position_ = out;
                    NoteWriteFailure(error, position_);
                    FailWrite();
                }
                inKernel = false;   // which side failed (EIO) shows in plain reads and writes
                continue;
            }
            if (n == 0) {
                file.position_ = in;
                position_ = out;
                throw EReadError();   // the source shrank under us
            }
        } else {
            file.position_ = in;
            position_ = out;
            CopyInChunks(file, *this, left);
            return count;
        }
        left -= n;
    }
    file.position_ = in;
    position_ = out;
    WriteBackSome();
    return count;
}
