// What every backend of the read queue shares: the checks of a request, the count of reads in
// flight, cancel, abandon and settle, the wait's tick and the test seams.
#include "platform/io/ReadQueue.h"

#include <chrono>
#include <utility>

#include "platform/io/FileHandle.h"
#include "platform/io/ReadQueueBackend.h"

namespace kelvaro::platform {
namespace {

TSubmitSeam GSubmitSeam;
TReadTargetSeam GReadTargetSeam;

// Steady clock, so that setting the system time neither stretches nor skips a tick.
std::int64_t NowMs() noexcept {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Hands back the seam that was set before, so that a test can restore it when done.
TSubmitSeam SetSubmitSeam(TSubmitSeam replacement) { return std::exchange(GSubmitSeam, std::move(replacement)); }
TReadTargetSeam SetReadTargetSeam(TReadTargetSeam replacement) {
    return std::exchange(GReadTargetSeam, std::move(replacement));
}

namespace readqueue {

const TSubmitSeam& SubmitSeam() noexcept { return GSubmitSeam; }
const TReadTargetSeam& ReadTargetSeam() noexcept { return GReadTargetSeam; }

// Asks at most once per tick: after an asking at 1000 ms, a call at 1024 answers true unasked and
// one at 1025 asks. The time is noted before the callback runs, so a slow callback counts towards
// the next tick.
bool TWaitTicker::AskIfDue(const TKeepWaiting& keepWaiting) noexcept {
    if (!keepWaiting) return true;
    const std::int64_t now = NowMs();
    if (now - FLastAskedMs < TReadQueue::kWaitTick) return true;
    FLastAskedMs = now;
    return keepWaiting();
}

bool TWaitTicker::Ask(const TKeepWaiting& keepWaiting) noexcept {
    FLastAskedMs = NowMs();
    return !keepWaiting || keepWaiting();
}

// Goes on from what has arrived: with Done 1000 of Count 4096 it asks for 3096 bytes at Offset +
// 1000. Done and Error are updated in the request itself.
bool ReadRestThroughSeam(TRequest& request) noexcept {
    return ReadToCount([fd = request.Fd](unsigned char* into, std::size_t count, std::int64_t at) {
        return PositionedRead(fd, into, count, at);
    }, request.Buffer, request.Count, request.Offset, request.Done, request.Error, request.Enough);
}

}  // namespace readqueue

TReadQueue::TReadQueue(unsigned depth) : FBackend(depth > 0 ? readqueue::MakeReadBackend(depth) : nullptr) {
    // The backend may have settled for less than `depth`; Submit must hold to what it really set
    // up.
    if (FBackend) FDepth = FBackend->Depth();
}

TReadQueue::~TReadQueue() {
    if (!FBackend) return;
    // Abandoned reads may still use the backend, so it is released unfreed if it agrees to that;
    // otherwise CancelAll waits for them before the member is destroyed.
    if (FInFlight > 0 && FAbandoned && FBackend->LeaveToReaders()) {
        (void)FBackend.release();
        return;
    }
    CancelAll();
}

bool TReadQueue::Ready() const noexcept { return FBackend != nullptr; }

TReadBackend TReadQueue::Backend() const noexcept { return FBackend ? FBackend->Kind() : TReadBackend::None; }

unsigned TReadQueue::Unsubmitted() const noexcept { return FBackend ? FBackend->Unsubmitted() : 0; }

bool TReadQueue::Submit(std::uint64_t tag, int fd, void* buffer, std::size_t count, std::int64_t offset,
                        std::size_t enough) noexcept {
    // The backends rely on these checks: the ring takes a free entry without looking whether one
    // is left, and narrows the count to 32 bits.
    if (!FBackend || FAbandoned || FInFlight >= FDepth || count == 0 || offset < 0 || count > 0x7FFFF000u)
        return false;
    readqueue::TRequest request;
    request.Tag = tag;
    request.Fd = fd;
    request.Buffer = static_cast<unsigned char*>(buffer);
    request.Count = count;
    // For a count of 4096, an `enough` of 0 or 5000 becomes 4096, while 1000 stays.
    request.Enough = enough == 0 || enough > count ? count : enough;
    request.Offset = offset;
    if (!FBackend->Submit(request)) return false;
    ++FInFlight;
    return true;
}

void TReadQueue::SetSubmitAsync(bool async) noexcept {
    if (FBackend) FBackend->SetSubmitAsync(async);
}

void TReadQueue::Flush() noexcept {
    if (FBackend) FBackend->Flush();
}

bool TReadQueue::Reap(TReadDone& done, bool wait, const TKeepWaiting& keepWaiting) noexcept {
    if (!FBackend || FInFlight == 0) return false;
    // On false the read stays counted in flight, so its buffer must be kept and Reap can be called
    // again.
    if (!FBackend->Reap(done, wait, FInFlight, keepWaiting)) return false;
    --FInFlight;
    return true;
}

void TReadQueue::CancelAll() noexcept {
    if (!FBackend || FInFlight == 0) return;
    FBackend->Discard();
    // A read that is already copying cannot be stopped: wait for every one, so that no buffer
    // is written after the caller released it. What they delivered is dropped.
    TReadDone ignored;
    // No keepWaiting is passed, so no caller can cut this wait short.
    while (FInFlight > 0 && Reap(ignored, true)) {}
    // After a plain cancel the queue can be used again; an abandoned one goes on discarding.
    if (!FAbandoned) FBackend->StopDiscarding();
}

void TReadQueue::Abandon() noexcept {
    FAbandoned = true;
    if (FBackend) FBackend->Discard();  // for good: nothing of this queue is used any more
}

bool TReadQueue::Settle(int waitMs) noexcept {
    if (!FBackend) return true;
    TReadDone ignored;
    bool waited = false;
    // Drains what has finished, waits once at most, then drains again. With three in flight and
    // one finished, it takes that one, waits, takes what came meanwhile, and answers false if any
    // is left.
    while (FInFlight > 0) {
        if (Reap(ignored, false)) continue;
        if (waited || waitMs <= 0) break;
        waited = true;
        FBackend->WaitForFinished(waitMs);
    }
    return FInFlight == 0;
}

}  // namespace kelvaro::platform
