// Replaces a file as a whole or not at all: the new contents go to a temporary file in the
// same folder (".<name>.<16 hex digits>.tmp"), which is flushed to disk and then renamed over
// the target. Until the rename the old file stays exactly as it was; a failure removes the
// temporary file. The temporary file is private to its owner (0600) until it is written; then
// it takes the old file's permissions when that is a regular file of the same owner (without
// the set-id and sticky bits), else 0666 minus the umask. It is locked (flock, never waited
// for: a name whose lock is held is given up for another) while it exists, and Open removes
// the unlocked temporary files of the same target, of the same owner, that saves killed
// earlier left behind; those of saves still under way, in this or another process, stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kelvaro::platform {

// The system calls behind TAtomicFile, so that tests can make any of them fail.
struct TFileSysCalls {
    // open(2) and write(2), the mode as unsigned and the result of write as std::ptrdiff_t
    // (ssize_t), so that no system header is needed here.
    int (*Open)(const char* path, int flags, unsigned mode);
    std::ptrdiff_t (*Write)(int fd, const void* data, std::size_t count);
    int (*Fsync)(int fd);
    int (*Close)(int fd);
    int (*Rename)(const char* from, const char* to);
    int (*Unlink)(const char* path);
};
// The real calls.
const TFileSysCalls& RealFileSysCalls();
// Test seam (platform/Seam.h): while set, every TAtomicFile made afterwards takes the calls it
// answers, given the real ones (so that a test replaces only those it fails). Empty: the real ones.
using TFileSysCallsSeam = std::function<TFileSysCalls(const TFileSysCalls& real)>;
TFileSysCallsSeam SetFileSysCallsSeam(TFileSysCallsSeam replacement);
// Test seam (platform/Seam.h): while set, it gives the random part of temporary names, so that
// tests know the names a save will try. Empty: random.
using TTempSuffixSeam = std::function<std::uint64_t()>;
TTempSuffixSeam SetTempSuffixSeam(TTempSuffixSeam replacement);

class TAtomicFile {
public:
    // target: the file to replace; its folder must exist.
    explicit TAtomicFile(std::string target);
    ~TAtomicFile();  // discards what was not committed
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Creates the temporary file exclusively (never an existing one) beside the target, locks
    // it and removes unlocked leftovers of earlier saves of the same target.
    bool Open();
    // Appends bytes; any error or short write fails this and every later call.
    bool Write(const void* data, std::size_t size);
    // Flushes the data to disk, closes, renames over the target and flushes the folder (a
    // file system that cannot flush folders, EINVAL or ENOTSUP, counts as flushed).
    // False when any step fails; the temporary file is then gone and, unless the rename
    // itself went through, the target is untouched.
    bool Commit();
    // Closes and removes the temporary file.
    void Discard() noexcept;

    const std::string& TempPath() const { return FTempPath; }
    // errno of the first failure, 0 if none.
    int Error() const { return FError; }

private:
    static std::string TempNameFor(const std::string& target);
    bool Fail(int error);
    // Makes the temporary file `temp`, just created as `fd`, this save's (the system's part of
    // Open). False when another save took it meanwhile or someone holds a lock on it; `fd` is
    // closed then.
    bool Claim(int fd, const std::string& temp);
    // Before the flush: gives the written file its final permissions (the system's part).
    void SetFinalMode();
    // After the rename: makes the folder entry durable where the system needs a step for it.
    bool SyncFolder();
    void ReleaseLock() noexcept;

    const TFileSysCalls FCalls;  // copied when made: a seam set later does not change a save under way
    std::string FTarget;
    std::string FTempPath;
    int FFd = -1;
    int FLockFd = -1;  // holds the lock on the temporary file until the save ends
    bool FFailed = false;
    bool FCommitted = false;
    int FError = 0;
};

}  // namespace kelvaro::platform
