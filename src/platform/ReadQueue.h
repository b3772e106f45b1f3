// Reads queued ahead of their use: many positioned reads in flight at once from one thread, so
// that a flash device works on several while the caller computes CRCs of earlier ones. On
// Linux through io_uring; where that is not available (old kernel, seccomp filter, a container
// that forbids it) Ready() is false and the caller reads one block at a time as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kelvaro::platform {

// One finished read. Exactly `Count` bytes arrived when Complete is true; otherwise the read
// came up short (end of file) or failed, and the buffer holds what did arrive.
struct TReadDone {
    std::uint64_t Tag = 0;
    bool Complete = false;
};

// Up to `depth` reads in flight. Each read is continued until its count, end of file or an
// error, as TFileHandle::ReadAt does; a read that is interrupted or refused for now (EAGAIN)
// is finished with a plain positioned read. Nothing throws; the destructor cancels what is
// still in flight and waits until the kernel has let go of every buffer, so buffers may be
// released once the queue is gone.
// Example:
//     TReadQueue q(8);
//     if (q.Ready() && q.Submit(1, fd, buf, 4096, 0)) { q.Flush(); TReadDone d; q.Reap(d, true); }
class TReadQueue {
public:
    explicit TReadQueue(unsigned depth);
    ~TReadQueue();
    TReadQueue(const TReadQueue&) = delete;
    TReadQueue& operator=(const TReadQueue&) = delete;

    // False when the system offers no queued reads: use the one-at-a-time path.
    bool Ready() const noexcept;
    unsigned Depth() const noexcept { return FDepth; }
    unsigned InFlight() const noexcept { return FInFlight; }
    // Reads queued by Submit and not yet handed to the system.
    unsigned Unsubmitted() const noexcept;

    // Queues a read of `count` (> 0) bytes at `offset` of `fd` into `buffer`; the descriptor
    // and the buffer must stay valid until the read is reaped. False when `depth` reads are
    // already in flight. The read starts at the next Flush or Reap.
    bool Submit(std::uint64_t tag, int fd, void* buffer, std::size_t count, std::int64_t offset) noexcept;
    // Hands the queued reads to the system.
    void Flush() noexcept;
    // One finished read into `done`. With `wait`, hands the queued reads over and blocks until
    // one finishes (false only when nothing is in flight); without, false when none has
    // finished yet.
    bool Reap(TReadDone& done, bool wait) noexcept;
    // Cancels every read in flight and waits until the kernel gave their buffers back; their
    // results are discarded.
    void CancelAll() noexcept;

private:
    struct TState;
    std::unique_ptr<TState> FState;
    unsigned FDepth = 0;
    unsigned FInFlight = 0;
};

// How many reads a medium should have in flight: the medium that holds `path` is
// - a rotational disk or an optical drive (sr*): 1, as the head would seek back and forth;
// - a non-rotational block device (SSD, NVMe, most USB sticks): kDeepQueue;
// - no block device at all (tmpfs, FUSE, network file systems): kModerateQueue;
// - a paravirtual disk (virtio): kModerateQueue as well. Its driver never reports the nature
//   of the storage behind it, so its rotational flag is the kernel's default (1) and tells
//   nothing; most such disks are flash, and a moderate depth costs a spinning one little.
// Note: `rotational` and `sr*` are read even so for the others (a disk that answers 0 is
// taken at its word).
// Found through the file system's device in sysfs (a partition asks its disk); a file system
// on an anonymous device (btrfs, device mapper stacks) through its source in mountinfo.
inline constexpr int kDeepQueue = 32;
inline constexpr int kModerateQueue = 8;
int QueueDepthForMedium(const std::string& path);
// Test seam: while `depth` > 0, QueueDepthForMedium answers it for every medium (so that a
// whole test suite can run with reads queued ahead); 0 goes back to asking the medium.
void SetMediumQueueDepthForTesting(int depth) noexcept;

enum class TMediumKind : std::uint8_t { Rotational, NonRotational, NoBlockDevice, Unreported };
// The classification behind QueueDepthForMedium, with the places it reads as arguments so
// that tests can give a tree of their own: `sysDevBlock` stands for /sys/dev/block, and
// `mountInfo` for /proc/self/mountinfo.
TMediumKind MediumKindOf(const std::string& path, const std::string& sysDevBlock,
                         const std::string& mountInfo);

}  // namespace kelvaro::platform
