// TAtomicFile on Windows: C run-time descriptors (so the test seam has one form on both
// systems) over files opened by their wide names; the rename is MoveFileEx with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, which also makes the folder entry
// durable, so there is no separate folder flush.
#include "platform/store/AtomicFile.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "platform/store/AtomicFileSystem.h"
#include "platform/text/WinError_win.h"
#include "platform/text/WinText_win.h"

namespace kelvaro::platform {
namespace {

int RealOpen(const char* path, int flags, unsigned) {
    const std::wstring wide = win::FilePath(path);
    if (wide.empty()) {
        errno = ENOENT;
        return -1;
    }
    return ::_wopen(wide.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

std::ptrdiff_t RealWrite(int fd, const void* data, std::size_t count) {
    const unsigned chunk = count > (1u << 30) ? (1u << 30) : static_cast<unsigned>(count);
    return ::_write(fd, data, chunk);
}

int RealFsync(int fd) { return ::_commit(fd); }

int RealClose(int fd) { return ::_close(fd); }

int RealRename(const char* from, const char* to) {
    if (::MoveFileExW(win::FilePath(from).c_str(), win::FilePath(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    const DWORD error = ::GetLastError();
    // A folder in the target's place is refused with "access denied"; the reason is the folder.
    const DWORD target = ::GetFileAttributesW(win::FilePath(to).c_str());
    errno = error == ERROR_ACCESS_DENIED && target != INVALID_FILE_ATTRIBUTES &&
                    (target & FILE_ATTRIBUTE_DIRECTORY)
                ? EISDIR
                : win::ErrnoOf(error);
    return -1;
}

int RealUnlink(const char* path) {
    if (::DeleteFileW(win::FilePath(path).c_str())) return 0;
    errno = win::ErrnoOf(::GetLastError());
    return -1;
}

const TFileSysCalls kReal{&RealOpen, &RealWrite, &RealFsync, &RealClose, &RealRename, &RealUnlink};

}  // namespace

namespace atomicfile {
const TFileSysCalls& SystemCalls() { return kReal; }
std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::_getpid()); }
const char* const kFolderEnds = "\\/:";
const int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL;
}  // namespace atomicfile

// No lock is needed: a file open for writing cannot be removed by another save.
bool TAtomicFile::Claim(int, const std::string&) { return true; }

// Windows keeps no permission bits of this kind: the file is readable and writable.
void TAtomicFile::SetFinalMode() {}

// MoveFileEx with MOVEFILE_WRITE_THROUGH has made the folder entry durable.
bool TAtomicFile::SyncFolder() { return true; }

void TAtomicFile::ReleaseLock() noexcept {}

}  // namespace kelvaro::platform
