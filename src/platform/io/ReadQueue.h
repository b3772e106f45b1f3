// Reads queued ahead of their use: many positioned reads in flight at once from one thread, so
// that a flash device works on several while the caller computes CRCs of earlier ones. On
// Linux through io_uring; where that is not available (old kernel, seccomp filter, a container
// that forbids it) a few reader threads take the reads, each with plain positioned reads, with
// the same interface and rules; on Windows reader threads with overlapped reads. The backend is
// chosen once, when the queue is made (ReadQueueBackend.h). Ready() is false only when none
// can be had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace kelvaro::platform {

// One finished read. Every byte asked for (Submit's `count`) arrived when Complete is true;
// otherwise the read came up short (end of file) or failed, and the buffer holds the `Bytes`
// that did arrive.
struct TReadDone {
    std::uint64_t Tag = 0;
    bool Complete = false;
    std::size_t Bytes = 0;  // bytes that arrived
    std::int32_t Error = 0;  // when not Complete: the system's reason (errno); 0 at end of file
};

namespace readqueue {
class TBackend;
}

// The backend that takes a queue's reads.
enum class TReadBackend : std::uint8_t { None, IoUring, ReaderThreads, Win32 };

// Up to `depth` reads in flight. Each read is continued until its count, end of file or an
// error, as TFileHandle::ReadAt does; a read that is interrupted or refused for now (EINTR,
// EAGAIN, ENOMEM) is finished with a plain positioned read. Reads the system does not take
// (a refused or partial hand-over) are handed over again after finished ones are reaped, or
// finished with plain positioned reads; a wait is only ever for a read the system took.
// Nothing throws; the destructor cancels what is still in flight and waits until the kernel
// has let go of every buffer, so buffers may be released once the queue is gone.
// Example:
//     TReadQueue q(8);
//     if (q.Ready() && q.Submit(1, fd, buf, 4096, 0)) { q.Flush(); TReadDone d; q.Reap(d, true); }
class TReadQueue {
public:
    // Asked while a wait for a read lasts: when a signal interrupts it and at least every
    // kWaitTick milliseconds, so that a window is served while the medium keeps us waiting;
    // false ends the wait.
    using TKeepWaiting = std::function<bool()>;
    static constexpr int kWaitTick = 25;

    // When the system cannot set up `depth` (memory), a smaller depth is tried, down to 2.
    explicit TReadQueue(unsigned depth);
    ~TReadQueue();
    TReadQueue(const TReadQueue&) = delete;
    TReadQueue& operator=(const TReadQueue&) = delete;

    // False when neither io_uring nor a reader thread can be had: use the one-at-a-time path.
    bool Ready() const noexcept;
    // Which backend took the queue (None when not Ready).
    TReadBackend Backend() const noexcept;
    // The depth set up (0 when not Ready).
    unsigned Depth() const noexcept { return FDepth; }
    unsigned InFlight() const noexcept { return FInFlight; }
    // Requests queued by Submit and not yet taken by the system.
    unsigned Unsubmitted() const noexcept;

    // Queues a read of `count` (> 0) bytes at `offset` of `fd` into `buffer`; the descriptor
    // and the buffer must stay valid until the read is reaped. False when `depth` reads are
    // already in flight. The read starts at the next Flush or Reap. A read that comes up short
    // with at least `enough` bytes (0: `count`) is not continued: the caller needs no more of
    // it (a direct read rounded up past the end of the file), and a further read would only
    // confirm the end; it is reaped with Complete false, those Bytes and Error 0.
    bool Submit(std::uint64_t tag, int fd, void* buffer, std::size_t count, std::int64_t offset,
                std::size_t enough = 0) noexcept;
    // On (the default): every read goes to the kernel's workers at once (io_uring), so that no
    // hand-over ever reads itself, which a FUSE or network file system would do and a medium
    // that answers no more would then hold. Off for a file system on a block device, whose
    // reads the kernel starts without blocking anyway: a read from the page cache is then
    // answered inside the hand-over, at a fraction of the cost.
    void SetSubmitAsync(bool async) noexcept;
    // Hands the queued reads to the system; what it refuses stays queued for the next try.
    void Flush() noexcept;
    // One finished read into `done`. With `wait`, hands the queued reads over and blocks until
    // one finishes; false when nothing is in flight, or when `keepWaiting` (given; asked at
    // every tick of the wait and after a signal) answered false. Without `wait`, false when
    // none has finished yet.
    bool Reap(TReadDone& done, bool wait, const TKeepWaiting& keepWaiting = {}) noexcept;
    // Cancels every read in flight and waits until the kernel gave their buffers back; their
    // results are discarded.
    void CancelAll() noexcept;
    // Lets go of every read without waiting: those the system has not taken are dropped, the
    // others are asked to stop, and every result from now on is discarded. A read the system
    // cannot stop (one a file system is serving, or one a reader thread has begun: that thread
    // stays in it until the system answers) still writes into its buffer: the buffers
    // stay the caller's to keep until InFlight() is 0. Settle takes what has finished.
    void Abandon() noexcept;
    bool Abandoned() const noexcept { return FAbandoned; }
    // Takes every read that has finished, waiting up to `waitMs` for one when none has; true
    // once nothing is in flight (the buffers may then be released).
    bool Settle(int waitMs) noexcept;

private:
    std::unique_ptr<readqueue::TBackend> FBackend;  // null when not Ready
    unsigned FDepth = 0;
    unsigned FInFlight = 0;
    bool FAbandoned = false;
};

// ---- Test seams of queued reads (Seam.h) ------------------------------------------------------
// Submission: while set, every hand-over of queued requests asks the seam first with the
// number waiting; it answers how many the system is asked to take (0 up to that number: a
// short count) or a negative errno (-EAGAIN, -EBUSY, -ENOMEM ...) for a refusal in which the
// system is not asked at all; the requests are then left in the ring untaken, as a refusal of
// the kernel leaves them (requests left so are offered along with the next hand-over, whatever
// count it allows). Empty: every hand-over goes to the system as it is.
using TSubmitSeam = std::function<int(unsigned waiting)>;
TSubmitSeam SetSubmitSeam(TSubmitSeam replacement);
// Read target: while set, each queued read reads from `seam(fd)` instead of `fd` (for
// example the empty end of a pipe, whose read never finishes). Plain positioned reads keep `fd`.
using TReadTargetSeam = std::function<int(int fd)>;
TReadTargetSeam SetReadTargetSeam(TReadTargetSeam replacement);
#ifdef __linux__
// Setup of io_uring: while set, each queue asks it before asking the system; a negative errno
// (-ENOSYS, -EPERM ...) refuses the setup as the system would, so that the reader threads take
// the reads; 0 asks the system. Read by the constructor only.
using TRingSetupSeam = std::function<int()>;
TRingSetupSeam SetRingSetupSeam(TRingSetupSeam replacement);
#endif

}  // namespace kelvaro::platform
