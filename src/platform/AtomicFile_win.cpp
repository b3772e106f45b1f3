// TAtomicFile on Windows: C run-time descriptors (so the test seam has one form on both
// systems) over files opened by their wide names; the rename is MoveFileEx with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, which also makes the folder entry
// durable, so there is no separate folder flush.
#include "platform/AtomicFile.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>

#include "platform/WinText.h"

namespace kelvaro::platform {
namespace {

int RealOpen(const char* path, int flags, mode_t) {
    // An empty conversion result is reported as ENOENT. Binary mode is needed because text mode
    // would write each "\n" as "\r\n" and alter the data.
    const std::wstring wide = win::FilePath(path);
    if (wide.empty()) {
        errno = ENOENT;
        return -1;
    }
    return ::_wopen(wide.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

ssize_t RealWrite(int fd, const void* data, std::size_t count) {
    // _write takes an unsigned count but returns an int, so a call is capped at 1 GiB, which fits
    // both. Write relies on this same cap.
    const unsigned chunk = count > (1u << 30) ? (1u << 30) : static_cast<unsigned>(count);
    return ::_write(fd, data, chunk);
}

int RealFsync(int fd) { return ::_commit(fd); }

int RealClose(int fd) { return ::_close(fd); }

// Win32 calls report through GetLastError, while TAtomicFile reads errno; codes without a
// counterpart here become EIO.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    default: return EIO;
    }
}

int RealRename(const char* from, const char* to) {
    if (::MoveFileExW(win::FilePath(from).c_str(), win::FilePath(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    // Fetched before GetFileAttributesW, which may replace the last error.
    const DWORD error = ::GetLastError();
    // A folder in the target's place is refused with "access denied"; the reason is the folder.
    const DWORD target = ::GetFileAttributesW(win::FilePath(to).c_str());
    // "Access denied" on a target that is a folder gives EISDIR; on an ordinary file it gives
    // EACCES.
    errno = error == ERROR_ACCESS_DENIED && target != INVALID_FILE_ATTRIBUTES &&
                    (target & FILE_ATTRIBUTE_DIRECTORY)
                ? EISDIR
                : ErrnoOf(error);
    return -1;
}

int RealUnlink(const char* path) {
    if (::DeleteFileW(win::FilePath(path).c_str())) return 0;
    errno = ErrnoOf(::GetLastError());
    return -1;
}

const TFileSysCalls kReal{&RealOpen, &RealWrite, &RealFsync, &RealClose, &RealRename, &RealUnlink};
const TFileSysCalls* gCalls = &kReal;

// Splits at a drive colon too: "C:list" has folder "C:" and base "list", giving "C:.list.", 16 hex
// digits and ".tmp". Staying in the target's folder matters because MoveFileEx, without
// MOVEFILE_COPY_ALLOWED, does not move a file to another volume.
std::string TempNameFor(const std::string& target) {
    static std::mt19937_64 random{std::random_device{}() ^ (std::uint64_t(::_getpid()) << 32)};
    const auto slash = target.find_last_of("\\/:");
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return folder + "." + base + "." + suffix + ".tmp";
}

}  // namespace

const TFileSysCalls& RealFileSysCalls() { return kReal; }

// Null puts the real calls back. Only the pointer is kept, so a table must stay alive while it is
// installed.
void SetFileSysCallsForTest(const TFileSysCalls* calls) { gCalls = calls ? calls : &kReal; }

TAtomicFile::TAtomicFile(std::string target) : FCalls(*gCalls), FTarget(std::move(target)) {}

TAtomicFile::~TAtomicFile() { Discard(); }

// Keeps the first error, with 0 turned into EIO, then removes the temporary file. It returns false
// so that callers can end with it directly.
bool TAtomicFile::Fail(int error) {
    if (!FFailed) FError = error ? error : EIO;
    FFailed = true;
    Discard();
    return false;
}

bool TAtomicFile::Open() {
    // One object serves one save: it cannot be opened again while open, after a failure or after a
    // commit.
    if (FFd >= 0 || FFailed || FCommitted) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TempNameFor(FTarget);
        const int fd = FCalls.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            FFd = fd;
            FTempPath = std::move(temp);
            return true;
        }
        // Only a name that is already taken is worth another try; a different error would come
        // back with every name.
        if (errno != EEXIST) return Fail(errno);
    }
    return Fail(EEXIST);
}

bool TAtomicFile::Write(const void* data, std::size_t size) {
    if (FFd < 0 || FFailed) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // With the real calls, 2.5 GiB goes out as 1, 1 and 0.5 GiB. An interrupted call repeats the
    // same piece, and a size of 0 succeeds without a call.
    while (size > 0) {
        const ssize_t written = FCalls.Write(FFd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        if (written == 0) return Fail(ENOSPC);
        // One call writes at most 1 GiB here; anything shorter than that is a full medium.
        const std::size_t asked = size > (std::size_t{1} << 30) ? (std::size_t{1} << 30) : size;
        // The piece expected here must match RealWrite's cap: with a smaller cap there, a large
        // write would be taken for a full disk.
        if (static_cast<std::size_t>(written) != asked) return Fail(ENOSPC);
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool TAtomicFile::Commit() {
    if (FFd < 0 || FFailed) return Fail(FError);
    // Flushed before the rename, so that the target's name does not lead to data that is not yet
    // on disk.
    if (FCalls.Fsync(FFd) != 0) return Fail(errno);
    const int fd = FFd;
    // Cleared before the close so that Discard, reached through Fail, does not close the
    // descriptor a second time. The close itself must precede the rename, because Windows does not
    // rename a file that the C run time holds open.
    FFd = -1;
    if (FCalls.Close(fd) != 0) return Fail(errno);
    if (FCalls.Rename(FTempPath.c_str(), FTarget.c_str()) != 0) return Fail(errno);
    // The temporary name no longer exists after the rename; this keeps Discard from trying to
    // delete it.
    FCommitted = true;
    FTempPath.clear();
    return true;
}

// Closes before deleting, since Windows refuses to delete a file still open through the C run
// time. Both fields are reset, so a repeated call, such as the destructor's after Fail, does
// nothing.
void TAtomicFile::Discard() noexcept {
    if (FFd >= 0) {
        FCalls.Close(FFd);
        FFd = -1;
    }
    if (!FCommitted && !FTempPath.empty()) {
        FCalls.Unlink(FTempPath.c_str());
        FTempPath.clear();
    }
}

}  // namespace kelvaro::platform
