#include "platform/io/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <type_traits>

#include "platform/io/FileHandleSystem.h"
#include "platform/fs/FileIdentity_posix.h"
#include "platform/fs/LongPath_posix.h"

namespace kelvaro::platform {

static_assert(sizeof(off_t) == 8, "files beyond 4 GiB need a 64-bit off_t");
static_assert(std::is_same_v<ssize_t, std::ptrdiff_t> && std::is_same_v<off_t, std::int64_t>,
              "the read seam has pread's types");

std::ptrdiff_t SystemPread(int fd, void* buffer, std::size_t count, std::int64_t offset) noexcept {
    return ::pread(fd, buffer, count, static_cast<off_t>(offset));
}

namespace {

// errno of the last open that found no descriptor; 0 after a close (every open closes first).
thread_local int GLastOpenErrno = 0;

}  // namespace

int LastOpenState() noexcept { return GLastOpenErrno; }
void SetLastOpenState(int state) noexcept { GLastOpenErrno = state; }

bool LastOpenLackedResources() noexcept {
    return GLastOpenErrno == EMFILE || GLastOpenErrno == ENFILE || GLastOpenErrno == ENOMEM;
}

void TFileHandle::Close() noexcept {
    GLastOpenErrno = 0;
    if (FFd >= 0) {
        // The descriptor is gone after close() even when it reports an error (EINTR included),
        // so it is never closed a second time.
        ::close(FFd);
        FFd = -1;
    }
    FSize = 0;
}

// O_NONBLOCK keeps open() from waiting for a FIFO's writer or a device; O_NOCTTY keeps a
// terminal from becoming ours.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool TFileHandle::OpenRead(const std::string& path) noexcept {
    Close();
    if (path.find('\0') != std::string::npos) return false;  // no such name can exist
    return Adopt(OpenPath(path, kReadFlags));
}

namespace {

int OpenAtRetrying(int dirFd, const char* name, int flags) noexcept {
    int fd;
    do {
        fd = ::openat(dirFd, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int OpenListedName(int dirFd, const std::string& path, const char* name, int flags) noexcept {
    return dirFd < 0 ? OpenPath(path, flags) : OpenAtRetrying(dirFd, name, flags);
}

// What a failed open says of the name: gone (or never a file as listed), or there but refused.
TFileHandle::TListedOpen OpenFailure() noexcept {
    GLastOpenErrno = errno;
    switch (errno) {
    case ENOENT:  // removed (or a link left dangling)
    case ENOTDIR:
    case ELOOP:   // listed as a plain file, now a link
    case ENXIO:   // a socket, or a device without its driver
    case ENODEV:
    case EISDIR: return TFileHandle::TListedOpen::kGone;
    default: return TFileHandle::TListedOpen::kRefused;
    }
}

}  // namespace

bool TFileHandle::OpenReadAt(int dirFd, const char* name) noexcept {
    Close();
    if (dirFd < 0 || name == nullptr) return false;
    return Adopt(OpenAtRetrying(dirFd, name, kReadFlags));
}

TFileHandle::TListedOpen TFileHandle::OpenListed(int dirFd, const std::string& path, const char* name,
                                                 bool listedAsLink) noexcept {
    Close();
    if (name == nullptr || path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return TListedOpen::kRefused;
    }
    int fd = -1;
    if (!listedAsLink) {
        fd = OpenListedName(dirFd, path, name, kReadFlags | O_NOFOLLOW);
        if (fd < 0) return OpenFailure();
    } else {
        // The link is followed by an O_PATH open, which opens nothing: the target is only
        // looked at. Only a regular target is then opened for reading, through that very
        // descriptor, so the name cannot be swapped between the look and the open.
        const int pathFd = OpenListedName(dirFd, path, name, O_PATH | O_CLOEXEC);
        if (pathFd < 0) return OpenFailure();
        struct TPinned {
            int Fd;
            ~TPinned() { ::close(Fd); }
        } pinned{pathFd};
        struct stat target {};
        if (::fstat(pathFd, &target) != 0) return TListedOpen::kRefused;
        if (!S_ISREG(target.st_mode)) return TListedOpen::kGone;
        char self[40];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", pathFd);
        do {
            fd = ::open(self, kReadFlags);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == ENOENT) {
            // No /proc: the name is opened again and must lead to the same file. A swap in
            // this instant could still reach a device; no other means is left.
            fd = OpenListedName(dirFd, path, name, kReadFlags);
            if (fd < 0) return OpenFailure();
            struct stat opened {};
            if (::fstat(fd, &opened) != 0 || !SameFile(opened, target)) {
                ::close(fd);
                return TListedOpen::kGone;
            }
        }
        if (fd < 0) return OpenFailure();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return TListedOpen::kRefused;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return TListedOpen::kGone;
    }
    TFileHandle opened(fd);
    opened.FSize = static_cast<std::int64_t>(st.st_size);
    *this = std::move(opened);
    return TListedOpen::kOpened;
}

bool TFileHandle::Adopt(int fd) noexcept {
    if (fd < 0) {
        GLastOpenErrno = errno;
        return false;
    }
    TFileHandle opened(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;  // `opened` closes it
    // O_NONBLOCK stays: Linux ignores it for regular files, and two more system calls per
    // file would show in a recording of many small files.
    opened.FSize = static_cast<std::int64_t>(st.st_size);
    *this = std::move(opened);
    return true;
}

void TFileHandle::AdviseRandom() noexcept {
    if (FFd >= 0) ::posix_fadvise(FFd, 0, 0, POSIX_FADV_RANDOM);
}

// POSIX reads through the page cache always: DropCache drops the pages instead.
std::size_t TFileHandle::ReadUnbuffered(unsigned char* out, std::size_t count,
                                        std::int64_t offset) const noexcept {
    return PreadFully(FFd, out, count, offset);
}

bool TFileHandle::BypassCache() noexcept {
    if (FFd < 0) return false;
    const int flags = ::fcntl(FFd, F_GETFL);
    if (flags < 0) return false;
    if (flags & O_DIRECT) return true;
    return ::fcntl(FFd, F_SETFL, flags | O_DIRECT) == 0;
}

// F_SETFL changes only the status flags: O_NONBLOCK (kReadFlags) stays, O_DIRECT comes, so
// that F_GETFL is not needed for a file opened here.
bool TFileHandle::UseDirectReads() noexcept {
    if (FFd < 0) return false;
    if (const int refused = DirectReadRefusal(FFd)) {
        errno = refused;
        return false;
    }
    return ::fcntl(FFd, F_SETFL, O_NONBLOCK | O_DIRECT) == 0;
}

void TFileHandle::DropCache() noexcept {
    if (FFd < 0) return;
    // Pending pages are written to the device first, or they could not be dropped. This
    // writes data only: unlike fdatasync it asks no device to flush its own cache, which costs
    // milliseconds per file on many devices, and a clean file costs next to nothing. Errors
    // are ignored: a read-only medium has nothing pending.
    ::sync_file_range(FFd, 0, 0,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::posix_fadvise(FFd, 0, 0, POSIX_FADV_DONTNEED);
}

}  // namespace kelvaro::platform
