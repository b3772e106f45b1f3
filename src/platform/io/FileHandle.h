// One open file, read at absolute 64-bit offsets: the platform side of the CRC-32 file reader
// (CreateFileW / GetFileSizeEx / ReadFile at an OVERLAPPED position / CloseHandle on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace kelvaro::platform {

// Owns one descriptor; move-only; closing twice is harmless. Nothing here throws: every
// failure is answered by false (or, for Size(), 0).
class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(int fd) noexcept : FFd(fd) {}
    TFileHandle(TFileHandle&& other) noexcept
        : FFd(std::exchange(other.FFd, -1)), FSize(std::exchange(other.FSize, 0)),
          FUnbuffered(std::exchange(other.FUnbuffered, false)) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    ~TFileHandle() { Close(); }

    bool IsOpen() const noexcept { return FFd >= 0; }
    int Fd() const noexcept { return FFd; }
    void Close() noexcept;

    // Closes any open file, then opens `path` (raw bytes, passed on unchanged) for reading:
    // open(O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), then fstat. Only a regular file (or a
    // link to one) counts as opened; a folder, FIFO, socket or device node is closed again
    // and gives false. Never blocks: a FIFO without a writer returns at once.
    // Example: OpenRead("/etc/hostname") -> true, Size() = its length; OpenRead("/tmp") -> false.
    // A path too long for one system call is opened piece by piece (LongPath_posix.h).
    bool OpenRead(const std::string& path) noexcept;
    // The same for `name` inside the open folder `dirFd` (openat): no path is resolved, so
    // the folder's own path may be of any length.
    bool OpenReadAt(int dirFd, const char* name) noexcept;

    // Opens a file that a folder listing reported, for reading: `name` inside the open folder
    // `dirFd`, or `path` (which ends with `name`) when dirFd is -1. The name is held to what the
    // listing saw, since anyone who may write to the folder can swap it in the meantime:
    // listed as a plain file, no link is followed (O_NOFOLLOW; Windows: the reparse point
    // itself); listed as a link to a file, the target is looked at without being opened
    // (O_PATH) and opened only when it is a regular file. So a FIFO, a device or a folder put
    // in a file's place is never opened.
    // kOpened: open, Size() set. kGone: the name is gone or no longer leads to a regular file
    // as listed. kRefused: it is there but cannot be opened (no permission, locked, no
    // descriptor left; errno tells why).
    enum class TListedOpen { kOpened, kGone, kRefused };
    TListedOpen OpenListed(int dirFd, const std::string& path, const char* name, bool listedAsLink) noexcept;

    // st_size as fstat reported it when the file was opened; 0 when no file is open.
    std::int64_t Size() const noexcept { return FSize; }

    // posix_fadvise(POSIX_FADV_RANDOM) over the whole file (FILE_FLAG_RANDOM_ACCESS).
    void AdviseRandom() noexcept;

    // Positioned read of exactly `count` bytes at `offset` (the descriptor's own position is
    // neither used nor moved). Short reads are continued and EINTR is retried until `count`
    // bytes, end of file or an error. True only when exactly `count` bytes arrived. One read
    // call is made even for count 0 (as ReadFile does), so that a broken descriptor shows.
    // `delivered`, when given, receives the number of bytes that did arrive.
    // Example: a 10-byte file: ReadAt(buf, 4, 6) -> true; ReadAt(buf, 5, 6) -> false, 4 delivered.
    bool ReadAt(void* buffer, std::size_t count, std::int64_t offset,
                std::size_t* delivered = nullptr) const noexcept;

    // Writes back the file's pending pages (sync_file_range, errors ignored), then drops the
    // file's cached pages (posix_fadvise(POSIX_FADV_DONTNEED) over the whole file), so that the reads
    // that follow come from the device. Does nothing when no file is open.
    void DropCache() noexcept;

    // Reads of this descriptor from now on go past the system cache to the device: O_DIRECT
    // (fcntl), after which each read must start at a multiple of 4096 bytes, into a buffer
    // aligned as much, for a count that is a multiple of 4096 (a read past the end delivers
    // what is there). False when the file system refuses (tmpfs, some FUSE file systems): the
    // reads stay buffered. Windows: as DropCache, which reopens the file without the system
    // cache (ReadAt aligns by itself there).
    bool BypassCache() noexcept;

    // The same for queued sample reads, by one fcntl on a file opened here: from now on each
    // read must start at a multiple of kDirectAlign bytes, into a buffer aligned as much, for
    // a multiple of it, and delivers what is there up to the end of the file. The file's
    // cached pages need no dropping then, and nothing is read ahead. False where the file
    // system refuses (errno EINVAL): the reads stay buffered. Windows: always false (the
    // system's cache is left by DropCache there).
    bool UseDirectReads() noexcept;

private:
    // Windows: the sector-aligned read of a file opened without the system cache.
    std::size_t ReadUnbuffered(unsigned char* out, std::size_t count, std::int64_t offset) const noexcept;
    // Takes `fd` (may be -1) if it is a regular file; closes it otherwise.
    bool Adopt(int fd) noexcept;

    int FFd = -1;
    std::int64_t FSize = 0;
    bool FUnbuffered = false;  // Windows: opened anew without the system cache (DropCache)
};

// Right after an OpenRead, OpenReadAt or OpenListed of this thread that gave false: whether it failed for
// want of the system's resources (EMFILE, ENFILE, ENOMEM), so that the same file may well open
// later, when fewer are in use. False after an open that succeeded, or that found no regular
// file. Windows: always false (nothing there opens ahead).
bool LastOpenLackedResources() noexcept;
// What LastOpenLackedResources answers, carried from the thread that made an open to the one
// it was made for (a worker that made it as a call on the medium, MediumCall.h).
int LastOpenState() noexcept;
void SetLastOpenState(int state) noexcept;

// The alignment of reads past the system cache: a multiple of every sector size in use
// (512, 2048 on optical media, 4096).
inline constexpr std::size_t kDirectAlign = 4096;

// ---- Test seam for read errors (Seam.h) ------------------------------------------------------
// Every positioned read of a TFileHandle, and of the queued reads that a test steers
// (ReadQueue.h), goes through PositionedRead. A seam with the signature of pread(2) set here
// answers in place of SystemPread: chosen reads fail (return -1 with errno set), come up short,
// are interrupted (EINTR) or simply counted. The replacement may call SystemPread itself.
// Example:
//     static ssize_t FailingPread(int, void*, size_t, off_t) { errno = EIO; return -1; }
//     TScopedSeam failing(&SetPreadSeam, &FailingPread);   // every BlockCRC now answers 0
// The types are pread's own (ssize_t, a 64-bit off_t) on both systems.
using TPreadSeam = std::function<std::ptrdiff_t(int fd, void* buffer, std::size_t count, std::int64_t offset)>;
// The system's positioned read: pread(2); on Windows ReadFile of a C run-time descriptor's
// file at an OVERLAPPED position, with pread's results and errno values.
std::ptrdiff_t SystemPread(int fd, void* buffer, std::size_t count, std::int64_t offset) noexcept;
TPreadSeam SetPreadSeam(TPreadSeam replacement);
bool PreadSeamSet() noexcept;
std::ptrdiff_t PositionedRead(int fd, void* buffer, std::size_t count, std::int64_t offset) noexcept;
// Direct reads: while set, UseDirectReads asks the seam first; an errno it answers (EINVAL, as
// a file system without direct reads answers) refuses them, 0 asks the system.
using TDirectReadSeam = std::function<int(int fd)>;
TDirectReadSeam SetDirectReadSeam(TDirectReadSeam replacement);
int DirectReadRefusal(int fd) noexcept;

}  // namespace kelvaro::platform
