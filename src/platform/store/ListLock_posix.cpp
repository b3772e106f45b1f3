// TListLock on Linux: flock on the lock file, taken with LOCK_NB. A run that ends removes the
// file while it still holds the lock, so whoever locks a file must look again that the name
// still leads to it; otherwise it locked a removed file and tries the new one.
#include "platform/store/ListLock.h"

#include "platform/fs/FileIdentity_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvaro::platform {
namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

TListLock::TResult TListLock::Acquire(const std::string& target) {
    Release();
    const std::string path = LockPathFor(target);
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Readable by all, so that other users' runs on a shared list can lock it too (flock
        // needs no write access); a lock file of another user is opened for reading only.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0644);
        if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
        if (fd < 0) {
            FError = errno;
            return TResult::Unavailable;
        }
        struct stat held {}, now {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {  // a FIFO or device planted there
            FError = EINVAL;
            ::close(fd);
            return TResult::Unavailable;
        }
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            FError = errno;
            ::close(fd);
            return FError == EWOULDBLOCK ? TResult::InUse : TResult::Unavailable;
        }
        if (::lstat(path.c_str(), &now) == 0 && SameFile(now, held)) {
            FHandle = fd;
            FPath = path;
            FError = 0;
            return TResult::Locked;
        }
        ::close(fd);  // removed by the run that held it meanwhile
    }
    FError = EWOULDBLOCK;
    return TResult::InUse;
}

void TListLock::Release() noexcept {
    if (FHandle == -1) return;
    const int fd = static_cast<int>(FHandle);
    struct stat held {}, now {};
    // Removed while still locked, and only when the name still leads to this file.
    if (::fstat(fd, &held) == 0 && ::lstat(FPath.c_str(), &now) == 0 && SameFile(now, held))
        (void)::unlink(FPath.c_str());
    ::close(fd);
    FHandle = -1;
    FPath.clear();
}

}  // namespace kelvaro::platform
