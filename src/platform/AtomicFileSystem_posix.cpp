// TAtomicFile on Linux: creation with O_EXCL, a flock held for the whole save, removal of
// unlocked leftovers, and the folder flushed after the rename.
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/AtomicFileSystem.h"
#include "platform/DirEnum.h"

namespace kelvaro::platform {
namespace {

int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const TFileSysCalls kReal{&RealOpen, &::write, &::fsync, &::close, &::rename, &::unlink};

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::size_t kSuffixDigits = 16;

// "." + base + "." + 16 lowercase hex digits + ".tmp": the names TempNameFor makes.
bool IsTempNameOf(std::string_view name, const std::string& base) {
    const std::size_t want = 1 + base.size() + 1 + kSuffixDigits + 4;
    if (name.size() != want || name[0] != '.' || name.compare(1, base.size(), base) != 0) return false;
    std::string_view rest = name.substr(1 + base.size());
    if (rest[0] != '.' || rest.substr(1 + kSuffixDigits) != ".tmp") return false;
    for (const char c : rest.substr(1, kSuffixDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

int LockExclusive(int fd, bool wait) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Removes the temporary files of earlier saves of `target` that nobody is writing any more (a
// save that was killed leaves its file behind). A save holds a lock on its temporary file from
// its creation to its end, so a file that can be locked here has no writer; it is removed
// while the lock is held, and only if the name still leads to the file that was locked.
void RemoveLeftoverTemps(const std::string& target, const std::string& ownTemp) {
    const std::string folder = FolderOf(target) + "/";
    const std::string base = BaseNameOf(target);
    const std::string own = BaseNameOf(ownTemp);
    TDirReader reader;
    if (!reader.Open(folder)) return;
    TDirEntry entry;
    while (reader.Next(entry)) {
        if (entry.Kind != TEntryKind::kFile || entry.Name == own || !IsTempNameOf(entry.Name, base)) continue;
        const std::string name(entry.Name);
        const int fd = ::openat(reader.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, now {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && LockExclusive(fd, false) == 0 &&
            ::fstatat(reader.Fd(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_ino == held.st_ino && now.st_dev == held.st_dev)
            (void)::unlinkat(reader.Fd(), name.c_str(), 0);
        ::close(fd);  // also ends the lock
    }
}

}  // namespace

namespace atomicfile {
const TFileSysCalls& SystemCalls() { return kReal; }
std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::getpid()); }
const char* const kFolderEnds = "/";
const int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
}  // namespace atomicfile

bool TAtomicFile::Claim(int fd, const std::string& temp) {
    // Locked for the whole save, through a second descriptor of its own, so that the data
    // descriptor can be closed (and its errors seen) before the rename while the lock lasts
    // until the end. A file system without locks gets none, and then no leftover is removed
    // either (one could not be told from a save under way).
    bool locked = LockExclusive(fd, true) == 0;
    struct stat st {};
    if (locked && ::fstat(fd, &st) == 0 && st.st_nlink == 0) {
        // Another save took it for a leftover between its creation and the lock.
        FCalls.Close(fd);
        return false;
    }
    FLockFd = locked ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    locked = FLockFd >= 0;
    if (locked) RemoveLeftoverTemps(FTarget, temp);
    // The new file keeps the permissions of the one it replaces.
    struct stat old {};
    if (::stat(FTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);
    return true;
}

bool TAtomicFile::SyncFolder() {
    // The rename is durable only once the folder is on disk as well.
    const int dir = FCalls.Open(FolderOf(FTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir < 0) return Fail(errno);
    const bool synced = FCalls.Fsync(dir) == 0;
    const int error = errno;
    FCalls.Close(dir);
    // A file system that cannot flush a folder (some network file systems) says EINVAL
    // or ENOTSUP: there is nothing more to do, and the new list is in place.
    if (!synced && error != EINVAL && error != ENOTSUP && error != EOPNOTSUPP) return Fail(error);
    return true;
}

void TAtomicFile::ReleaseLock() noexcept {
    if (FLockFd >= 0) ::close(FLockFd);
    FLockFd = -1;
}

}  // namespace kelvaro::platform
