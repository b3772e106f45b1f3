/*
 * Replaces a file as a whole: the data goes to a temporary file beside the target, which is
 * renamed over it only after it has been flushed and closed. The order is Open, any number of
 * Write calls, then Commit; without a Commit the destructor removes the temporary file. Failures
 * go through Fail, which keeps the first error and discards the work. Most system calls run
 * through a replaceable table.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace kelvaro::platform {
namespace {

// open is variadic, so its address does not fit the table's three-argument pointer; this wrapper
// does.
int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const TFileSysCalls kReal{&RealOpen, &::write, &::fsync, &::close, &::rename, &::unlink};
// Read when a TAtomicFile is constructed, so a later swap does not redirect objects that already
// exist.
const TFileSysCalls* gCalls = &kReal;

// "/a/list" gives "/a", "/list" gives "/", and a bare "list" gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Stays in the target's folder because rename cannot cross file systems: "/a/list" gives
// "/a/.list.", 16 hex digits and ".tmp". The process id in the seed helps keep two processes
// apart.
std::string TempNameFor(const std::string& target) {
    static std::mt19937_64 random{std::random_device{}() ^ (std::uint64_t(::getpid()) << 32)};
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx",
                  static_cast<unsigned long long>(random()));
    return folder + "." + base + "." + suffix + ".tmp";
}

}  // namespace

const TFileSysCalls& RealFileSysCalls() { return kReal; }

void SetFileSysCallsForTest(const TFileSysCalls* calls) { gCalls = calls ? calls : &kReal; }

TAtomicFile::TAtomicFile(std::string target) : FCalls(*gCalls), FTarget(std::move(target)) {}

TAtomicFile::~TAtomicFile() { Discard(); }

// A later error does not overwrite the first, and 0 becomes EIO so that a failure has a reason.
// The error arrives by value, so Discard cannot change it through errno.
bool TAtomicFile::Fail(int error) {
    if (!FFailed) FError = error ? error : EIO;
    FFailed = true;
    Discard();
    return false;
}

bool TAtomicFile::Open() {
    if (FFd >= 0 || FFailed || FCommitted) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TempNameFor(FTarget);
        // O_EXCL refuses a name that exists, so no other file is overwritten; only that case is
        // retried, with a fresh name.
        const int fd = FCalls.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FFd = fd;
            FTempPath = std::move(temp);
            // The new file keeps the permissions of the one it replaces.
            struct stat old {};
            if (::stat(FTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode))
                (void)::fchmod(FFd, old.st_mode & 07777);
            return true;
        }
        if (errno != EEXIST) return Fail(errno);
    }
    return Fail(EEXIST);
}

bool TAtomicFile::Write(const void* data, std::size_t size) {
    if (FFd < 0 || FFailed) return false;
    if (size == 0) return true;
    ssize_t written;
    do {
        written = FCalls.Write(FFd, data, size);
    } while (written < 0 && errno == EINTR);
    if (written < 0) return Fail(errno);
    // A short write means the medium is full or a limit was hit: the file is incomplete.
    if (static_cast<std::size_t>(written) != size) return Fail(ENOSPC);
    return true;
}

bool TAtomicFile::Commit() {
    if (FFd < 0 || FFailed) return Fail(FError);
    if (FCalls.Fsync(FFd) != 0) return Fail(errno);
    // Forgotten before the close, so that Discard, reached through Fail, does not close the same
    // number twice.
    const int fd = FFd;
    FFd = -1;
    if (FCalls.Close(fd) != 0) return Fail(errno);
    if (FCalls.Rename(FTempPath.c_str(), FTarget.c_str()) != 0) return Fail(errno);
    // From here the target is the new file and Discard has nothing to unlink; a failure below
    // still returns false, with the new content in place.
    FCommitted = true;
    FTempPath.clear();
    // The rename is durable only once the folder is on disk as well.
    const int dir = FCalls.Open(FolderOf(FTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir < 0) return Fail(errno);
    const bool synced = FCalls.Fsync(dir) == 0;
    // Saved first, since Close may change errno.
    const int error = errno;
    FCalls.Close(dir);
    if (!synced) return Fail(error);
    return true;
}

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
