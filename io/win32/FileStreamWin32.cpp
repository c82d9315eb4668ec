// SPDX-License-Identifier: GPL-3.0-or-later
// The file stream on Windows: wide names, share modes for the exclusive lock, offsets on every
// read and write, and created files that stay delete-pending until they are committed.
#include "io/FileStream.h"

#include "core/Text.h"
#include "io/Files.h"
#include "io/FileStreamParts.h"
#include "io/win32/WinText.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {

HANDLE AsHandle(TFileHandle handle) { return static_cast<HANDLE>(handle); }

// "An operation is not supported on a directory."; the headers of mingw-w64 10 lack the name.
constexpr DWORD kErrorDirectoryNotSupported = 336;

// ReadFile and WriteFile take 32-bit counts.
constexpr int64_t kMaxTransfer = 1 << 30;

// Up to count bytes at the offset, fewer at the end; -1 on an error.
int64_t ReadAt(HANDLE handle, void* buffer, int64_t count, int64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    if (!::ReadFile(handle, buffer, static_cast<DWORD>(std::min(count, kMaxTransfer)), &done, &at))
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return done;
}

int64_t WriteAt(HANDLE handle, const void* buffer, int64_t count, int64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    if (!::WriteFile(handle, buffer, static_cast<DWORD>(std::min(count, kMaxTransfer)), &done, &at))
        return -1;
    return done;
}

int64_t FileSizeOf(HANDLE handle)
{
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(handle, &size) ? size.QuadPart : -1;
}

bool SetDeletePending(HANDLE handle, bool pending)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = pending ? TRUE : FALSE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool IsFolderAttributes(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
        && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Why a new file may not take the name, or 0: the name stands for a folder, or for a file that
// another stream (of ours or of another program) holds without sharing it.
DWORD TargetRefusal(const std::wstring& name)
{
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
    }
    if (IsFolderAttributes(attributes))
        return kErrorDirectoryNotSupported;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return 0;   // a link: replaced, never written through
    const HANDLE probe = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : 0;
    ::CloseHandle(probe);
    return 0;
}

// FileRenameInfoEx and its flags (Windows 10 version 1809 and later), which the headers of
// mingw-w64 10 give only to programs built for that version.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenameIgnoreReadOnlyAttribute = 0x4;

// Puts the open file under the name in one step, replacing a file (or the link itself) there. A
// read-only file there refuses the plain rename ("Access is denied."): the rename is asked again
// with the flag that ignores the attribute.
DWORD RenameOpenFile(HANDLE handle, const std::string& fileName, bool overReadOnly)
{
    const std::wstring target = VerbatimPathOf(fileName);
    std::vector<uint8_t> storage(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.data(), target.size() * sizeof(wchar_t));
    rename->ReplaceIfExists = TRUE;
    if (::SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(storage.size())))
        return 0;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED || !overReadOnly)
        return error;
    const DWORD flags = kRenameReplaceIfExists | kRenameIgnoreReadOnlyAttribute;
    std::memcpy(storage.data(), &flags, sizeof flags);   // Flags shares its place with ReplaceIfExists
    if (::SetFileInformationByHandle(handle, kFileRenameInfoEx, rename, static_cast<DWORD>(storage.size())))
        return 0;
    return error;
}

// Sets and clears attributes of the handle's file.
void ChangeAttributes(HANDLE handle, DWORD set, DWORD clear)
{
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return;
    basic.FileAttributes = ((basic.FileAttributes & ~clear) | set) & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;   // only alone
    ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

// Whether a regular file at the name has the read-only attribute (a link there is replaced, not
// followed).
bool IsReadOnlyFileAt(const std::wstring& name)
{
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
               == FILE_ATTRIBUTE_READONLY;
}

// A link or junction at the name goes itself, so that the rename replaces it rather than
// failing on a folder or writing through.
void RemoveLinkAt(const std::wstring& name)
{
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        ::RemoveDirectoryW(name.c_str());
    else
        ::DeleteFileW(name.c_str());
}

// Created files not yet under their names, for the console handler to mark for deletion when
// Ctrl-C or a closed console ends the process. Commits hold the lock, so the handler never
// marks a file that is being put under its name.
SRWLOCK gCommitLock = SRWLOCK_INIT;
std::atomic<HANDLE> gPending[32] = {};
std::atomic<int64_t> gFileSizeLimit{-1};

void AddPending(HANDLE handle)
{
    for (auto& slot : gPending) {
        HANDLE empty = nullptr;
        if (slot.compare_exchange_strong(empty, handle))
            return;
    }
}

void RemovePending(HANDLE handle)
{
    for (auto& slot : gPending) {
        HANDLE held = handle;
        if (slot.compare_exchange_strong(held, nullptr))
            return;
    }
}

BOOL WINAPI DeletePendingOnConsoleEnd(DWORD /*event*/)
{
    ::AcquireSRWLockExclusive(&gCommitLock);   // held until the process ends
    for (auto& slot : gPending)
        if (const HANDLE held = slot.load())
            SetDeletePending(held, true);
    return FALSE;   // the default handler ends the process; the files go with its handles
}

} // namespace

// A replaced file is freed in the rename here.
void WaitForReplacedFiles() {}
void PauseFreeingReplacedFilesForTests(bool /*paused*/) {}

void LimitFileSizeForTests(int64_t bytes)
{
    gFileSizeLimit = bytes;
}

void RemoveTemporaryFilesOnSignals()
{
    ::SetConsoleCtrlHandler(DeletePendingOnConsoleEnd, TRUE);
}

// ---------------------------------------------------------------- TOutputFolder

// Held without delete sharing for the run: nobody can rename or remove the folder meanwhile, so
// its name keeps leading to it and each create by that name lands in it.
TOutputFolder::TOutputFolder(const std::string& path)
    : path_(path),
      handle_(::CreateFileW(Utf8ToWide(path.empty() ? "." : path).c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr))
{
    if (handle_ == INVALID_HANDLE_VALUE) {
        error_ = static_cast<int>(::GetLastError());
        handle_ = kNoFileHandle;
    }
}

TOutputFolder::~TOutputFolder()
{
    if (handle_ != kNoFileHandle)
        ::CloseHandle(AsHandle(handle_));
}

// ---------------------------------------------------------------- TFileStream

void TFileStream::Create(const TOutputFolder* folder)
{
    if (folder != nullptr && folder->handle_ == kNoFileHandle)
        FailCreate(folder->error_);
    // The folder is held open from here to the commit without delete sharing, so that it
    // cannot be renamed or removed meanwhile: the name keeps leading into this folder.
    const std::string path = ExtractFilePath(fileName_);
    name_ = ExtractFileName(fileName_);
    const HANDLE folderHandle = ::CreateFileW(Utf8ToWide(path.empty() ? "." : path).c_str(), FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folderHandle == INVALID_HANDLE_VALUE)
        FailCreate(static_cast<int>(::GetLastError()));
    folderFd_ = folderHandle;
    if (const DWORD refusal = TargetRefusal(Utf8ToWide(fileName_)))
        FailCreate(static_cast<int>(refusal));
    OpenTemporary();
    uncommitted_ = true;
    regular_ = true;
}

void TFileStream::Open(uint16_t mode)
{
    const std::wstring name = Utf8ToWide(fileName_);
    DWORD access = GENERIC_READ;
    if ((mode & 0x3) == fmOpenWrite)
        access = GENERIC_WRITE;
    else if ((mode & 0x3) == fmOpenReadWrite)
        access = GENERIC_READ | GENERIC_WRITE;
    // Exclusive: nobody else may open the file meanwhile, to read, write, rename or delete it.
    const DWORD share = (mode & 0xF0) == fmShareExclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE handle = ::CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED && IsFolderAttributes(::GetFileAttributesW(name.c_str())))
            error = kErrorDirectoryNotSupported;
        const std::string reason = WindowsErrorText(error);
        throw EFOpenError(CannotText("open", fileName_, reason), fileName_, reason);
    }
    fd_ = handle;
    regular_ = IsRegularFileHandle(fd_);
}

void TFileStream::FailCreate(int error)
{
    const std::string reason = WindowsErrorText(static_cast<DWORD>(error));
    std::string text = CannotText("create", fileName_, reason);
    Discard();
    throw EFCreateError(text, fileName_, reason);
}

// Hidden under a fresh name in the folder of the name, and delete-pending until the commit: the
// system removes it when the process ends in any way before then.
void TFileStream::OpenTemporary()
{
    for (int attempt = 0;; ++attempt) {
        tempName_ = ExtractFilePath(fileName_)
                    + HiddenTemporaryName(ExtractFileName(fileName_), ::GetCurrentProcessId());
        const HANDLE handle = ::CreateFileW(Utf8ToWide(tempName_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                            FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            fd_ = handle;
            break;
        }
        const DWORD error = ::GetLastError();
        tempName_.clear();
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100)
            FailCreate(static_cast<int>(error));
    }
    if (!NamedTemporaryFiles())
        SetDeletePending(AsHandle(fd_), true);
    AddPending(AsHandle(fd_));
}

void TFileStream::PutUnderName()
{
    const std::wstring name = Utf8ToWide(fileName_);
    // The name is looked at again: it may have come to stand for a held file since the create.
    if (const DWORD refusal = TargetRefusal(name))
        FailCreate(static_cast<int>(refusal));
    // A read-only file there is replaced and its read-only mark goes to the new file, as on
    // Linux, where a 0444 file gives way to the rename and the new file takes its mode.
    const bool overReadOnly = IsReadOnlyFileAt(name);
    ::AcquireSRWLockExclusive(&gCommitLock);
    DWORD error = SetDeletePending(AsHandle(fd_), false) ? 0 : ::GetLastError();
    if (error == 0) {
        // The hidden mark belongs to the temporary name only.
        ChangeAttributes(AsHandle(fd_), overReadOnly ? FILE_ATTRIBUTE_READONLY : 0, FILE_ATTRIBUTE_HIDDEN);
        RemoveLinkAt(name);
        error = RenameOpenFile(AsHandle(fd_), fileName_, overReadOnly);
    }
    if (error == 0) {
        RemovePending(AsHandle(fd_));
        tempName_.clear();
    } else {
        ChangeAttributes(AsHandle(fd_), FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_READONLY);   // else it could not go
        if (!NamedTemporaryFiles())
            SetDeletePending(AsHandle(fd_), true);
    }
    ::ReleaseSRWLockExclusive(&gCommitLock);
    if (error != 0)
        FailCreate(static_cast<int>(error));
    ::CloseHandle(AsHandle(folderFd_));   // the folder may move again
    folderFd_ = kNoFileHandle;
}

void TFileStream::Discard() noexcept
{
    uncommitted_ = false;
    if (fd_ != kNoFileHandle) {
        if (!tempName_.empty()) {
            RemovePending(AsHandle(fd_));
            SetDeletePending(AsHandle(fd_), true);
        }
        ::CloseHandle(AsHandle(fd_));
        fd_ = kNoFileHandle;
    }
    if (!tempName_.empty())
        ::DeleteFileW(Utf8ToWide(tempName_).c_str());   // where the mark did not take
    tempName_.clear();
    CloseHandles();
}

void TFileStream::CloseHandles() noexcept
{
    if (fd_ != kNoFileHandle)
        ::CloseHandle(AsHandle(fd_));   // also ends the share lock
    fd_ = kNoFileHandle;
    if (folderFd_ != kNoFileHandle)
        ::CloseHandle(AsHandle(folderFd_));
    folderFd_ = kNoFileHandle;
}

// By the name, a link or junction there not followed; nothing when nothing stands there.
std::optional<TFileIdentity> TFileStream::StandingAtName() const
{
    if (name_.empty())
        return std::nullopt;
    const HANDLE handle = ::CreateFileW(Utf8ToWide(fileName_).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    TFileIdentity identity;
    const bool known = GetHandleIdentity(handle, identity);
    ::CloseHandle(handle);
    return known ? std::optional<TFileIdentity>(identity) : std::nullopt;
}

TFileIdentity TFileStream::Identity() const
{
    TFileIdentity identity;
    return GetHandleIdentity(fd_, identity) ? identity : TFileIdentity{};
}

void TFileStream::ForgetFailedWrite()
{
    if (writeError_ != 0) {
        const int64_t size = FileSizeOf(AsHandle(fd_));
        if (size >= 0 && size <= failedAt_)
            writeError_ = 0;
    }
}

// "There is not enough space on the disk." ...
std::string TFileStream::WriteFailureReason() const
{
    return WindowsErrorText(writeError_ != 0 ? static_cast<DWORD>(writeError_) : ERROR_WRITE_FAULT);
}

int64_t TFileStream::ReadFileAt(void* buffer, int64_t count, int64_t offset) const
{
    return ReadAt(AsHandle(fd_), buffer, count, offset);
}

int64_t TFileStream::FileSizeNow() const
{
    return FileSizeOf(AsHandle(fd_));
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    DropBuffer();
    size_ = -1;
    int64_t allowed = count;
    if (const int64_t limit = gFileSizeLimit; limit >= 0)
        allowed = std::clamp<int64_t>(limit - position_, 0, count);
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < allowed) {
        const int64_t n = WriteAt(AsHandle(fd_), in + done, allowed - done, position_);
        if (n <= 0) {
            // Full disk, quota, I/O error: the caller sees fewer bytes.
            NoteWriteFailure(n < 0 ? static_cast<int>(::GetLastError()) : ERROR_DISK_FULL, position_ - done);
            return done;
        }
        position_ += n;
        done += n;
    }
    if (done < count)
        NoteWriteFailure(ERROR_DISK_FULL, position_ - done);   // the test limit, as a full disk
    return done;
}

// Nothing to start ahead on Windows: the rename by handle does not flush the file.
void TFileStream::WriteBackSome()
{
}

void TFileStream::SetSize(int64_t size)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    if (!::SetFileInformationByHandle(AsHandle(fd_), FileEndOfFileInfo, &end, sizeof end)) {
        NoteWriteFailure(static_cast<int>(::GetLastError()), size);   // what lies beyond is not what the caller wants
        FailWrite();
    }
    DropBuffer();
    size_ = -1;
    position_ = std::min(position_, size);
}

// No copy inside the kernel between two handles: the bytes go through a chunk.
int64_t TFileStream::CopyFromFile(TFileStream& file, int64_t count)
{
    CopyInChunks(file, *this, count);
    return count;
}
