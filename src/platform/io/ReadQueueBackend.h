// Inside the platform layer: the backends of TReadQueue, one per way of reading ahead, in the
// manner of a table of operations chosen once. io_uring (ReadQueue_linux.cpp), reader threads
// with positioned reads (ReadQueue_posix.cpp), reader threads with overlapped reads
// (ReadQueue_win.cpp). A backend never asks which backend it is; what they share (the checks
// of a request, the count of reads in flight, cancel, abandon, settle) is TReadQueue's own
// (ReadQueue.cpp).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/io/ReadQueue.h"

namespace kelvaro::platform::readqueue {

using TKeepWaiting = TReadQueue::TKeepWaiting;

// When the caller of a waiting Reap was last asked: it is asked every tick however many reads
// finish, short ones of a trickling medium too.
class TWaitTicker {
public:
    // False when a tick has passed since the caller was last asked and it says no.
    bool AskIfDue(const TKeepWaiting& keepWaiting) noexcept;
    // Asks the caller now (a tick of waiting passed, or a signal came).
    bool Ask(const TKeepWaiting& keepWaiting) noexcept;

private:
    std::int64_t FLastAskedMs = 0;
};

// One read as it was asked for, and how far it came; each backend's entry builds on it.
struct TRequest {
    std::uint64_t Tag = 0;
    int Fd = -1;
    unsigned char* Buffer = nullptr;
    std::size_t Count = 0;
    std::size_t Enough = 0;  // a short read with this many bytes is not continued (<= Count)
    std::int64_t Offset = 0;
    std::size_t Done = 0;  // bytes that arrived
    int Error = 0;         // why it came up short (errno); 0 at end of file
    TReadDone Result(bool complete) const noexcept { return TReadDone{Tag, complete, Done, complete ? 0 : Error}; }
};

class TBackend {
public:
    virtual ~TBackend() = default;
    virtual TReadBackend Kind() const noexcept = 0;
    // How many reads may be in flight at once (> 0).
    virtual unsigned Depth() const noexcept = 0;
    virtual unsigned Unsubmitted() const noexcept = 0;
    // As TReadQueue::Submit; the request is checked already and fewer than Depth() reads are in
    // flight. False when the system will not take it.
    virtual bool Submit(const TRequest& request) noexcept = 0;
    virtual void SetSubmitAsync(bool async) noexcept = 0;
    virtual void Flush() noexcept = 0;
    // As TReadQueue::Reap, with `inFlight` (> 0) reads submitted and not yet reaped.
    virtual bool Reap(TReadDone& done, bool wait, unsigned inFlight, const TKeepWaiting& keepWaiting) noexcept = 0;
    // Drops the reads the system has not taken, asks it to stop the others, and discards every
    // result from now on.
    virtual void Discard() noexcept = 0;
    // Results count again (a cancel is over).
    virtual void StopDiscarding() noexcept = 0;
    // Waits up to `ms` milliseconds for a read in flight to finish.
    virtual void WaitForFinished(int ms) noexcept = 0;
    // When the queue ends while abandoned reads are still in flight: true when the backend lets
    // them keep it (it is then never freed: readers still use it, the caller's buffers too);
    // false when the queue is to wait for them.
    virtual bool LeaveToReaders() noexcept { return false; }

protected:
    TWaitTicker Ticker;
};

// The backend of a new queue of `depth` (> 0) reads; null when none can be had. One per
// system: the choice is made here and nowhere else.
std::unique_ptr<TBackend> MakeReadBackend(unsigned depth) noexcept;
#ifdef __linux__
// null when the system refuses io_uring.
std::unique_ptr<TBackend> MakeRingBackend(unsigned depth) noexcept;
#endif
#ifndef _WIN32
// null when not one reader thread can be started.
std::unique_ptr<TBackend> MakeThreadBackend(unsigned depth) noexcept;
#endif

// The test seams of ReadQueue.h, as set.
const TSubmitSeam& SubmitSeam() noexcept;
const TReadTargetSeam& ReadTargetSeam() noexcept;

// Reads with `read(into, count, offset)`, which answers as pread does, until `count` bytes at
// `offset` arrived in `buffer` (`done` of them already), end of file or an error (into `error`;
// 0 at end of file); short reads are continued, until `enough` bytes arrived (0: `count`), and
// EINTR retried. True when all arrived.
template <class TRead>
bool ReadToCount(TRead&& read, unsigned char* buffer, std::size_t count, std::int64_t offset, std::size_t& done,
                 int& error, std::size_t enough = 0) noexcept {
    if (enough == 0 || enough > count) enough = count;
    while (done < count) {
        if (done > 0 && done >= enough) {
            error = 0;
            return false;
        }
        const std::ptrdiff_t n = read(buffer + done, count - done, offset + static_cast<std::int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
// The rest of `request` through the read seam (FileHandle.h).
bool ReadRestThroughSeam(TRequest& request) noexcept;

// A backend `TImpl` set up for `depth` reads (its SetUp(depth) answered true); null otherwise.
template <class TImpl>
std::unique_ptr<TBackend> MadeAndSetUp(unsigned depth) noexcept {
    try {
        auto backend = std::make_unique<TImpl>();
        if (backend->SetUp(depth)) return backend;
    } catch (...) {
        // No memory for the backend: as if the system had none to give.
    }
    return nullptr;
}

}  // namespace kelvaro::platform::readqueue
