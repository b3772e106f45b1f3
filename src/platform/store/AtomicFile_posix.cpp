// TAtomicFile on Linux: creation with O_EXCL | O_NOFOLLOW, private, a flock taken without
// waiting and held for the whole save, removal of unlocked leftovers, the final permissions
// once written, and the folder flushed after the rename.
#include "platform/store/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/store/AtomicFileSystem.h"
#include "platform/fs/DirEnum.h"
#include "platform/fs/FileIdentity_posix.h"

namespace kelvaro::platform {
namespace {

int RealOpen(const char* path, int flags, unsigned mode) {
    return ::open(path, flags, static_cast<mode_t>(mode));
}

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

// Never waits: a lock that another user can hold must not hold up a save.
int LockExclusive(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// The process's umask, read without changing it where the system tells it (/proc), as other
// threads may create files meanwhile; else by setting it and back.
mode_t CurrentUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Removes the temporary files of earlier saves of `target` that nobody is writing any more (a
// save that was killed leaves its file behind). A save holds a lock on its temporary file from
// its creation to its end, so a file that can be locked here has no writer; it is removed
// while the lock is held, and only if the name still leads to the file that was locked. Only
// files of this user count: another user's file of that name is not a save of this one.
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
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            LockExclusive(fd) == 0 &&
            ::fstatat(reader.Fd(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, held))
            (void)::unlinkat(reader.Fd(), name.c_str(), 0);
        ::close(fd);  // also ends the lock
    }
}

}  // namespace

namespace atomicfile {
const TFileSysCalls& SystemCalls() { return kReal; }
std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::getpid()); }
const char* const kFolderEnds = "/";
const int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
}  // namespace atomicfile

bool TAtomicFile::Claim(int fd, const std::string& temp) {
    // Locked for the whole save, through a second descriptor of its own, so that the data
    // descriptor can be closed (and its errors seen) before the rename while the lock lasts
    // until the end. Never waited for: a lock that someone holds on the file just created
    // (another save's leftover removal, or anyone else) gives the name up for another. A file
    // system without locks gets none, and then no leftover is removed either (one could not be
    // told from a save under way).
    bool locked = LockExclusive(fd) == 0;
    if (!locked && errno == EWOULDBLOCK) {
        struct stat mine {}, now {};
        if (::fstat(fd, &mine) == 0 && ::lstat(temp.c_str(), &now) == 0 && SameFile(mine, now))
            (void)FCalls.Unlink(temp.c_str());
        FCalls.Close(fd);
        return false;
    }
    struct stat st {};
    if (locked && ::fstat(fd, &st) == 0 && st.st_nlink == 0) {
        // Another save took it for a leftover between its creation and the lock.
        FCalls.Close(fd);
        return false;
    }
    FLockFd = locked ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    locked = FLockFd >= 0;
    if (locked) RemoveLeftoverTemps(FTarget, temp);
    return true;
}

void TAtomicFile::SetFinalMode() {
    // The old list lends its permissions only when it is a regular file of this user: not
    // what a link leads to, nor a file someone else planted (looked at through a descriptor of
    // the name itself, opened without following a link or touching a device).
    mode_t mode = 0666 & ~CurrentUmask();
#ifdef O_PATH
    const int old = ::open(FTarget.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
#else
    const int old = ::open(FTarget.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
    struct stat st {};
    if (old >= 0 && ::fstat(old, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        mode = st.st_mode & 0777;  // without set-user-id, set-group-id and sticky bits
    if (old >= 0) ::close(old);
    // A file system without permission bits refuses or ignores this; the list then stays
    // private, which loses nothing.
    (void)::fchmod(FFd, mode);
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
