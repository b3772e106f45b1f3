// Windows reads one sample at a time: the queue is never ready, so the runs take their
// one-at-a-time path, and every medium asks for a depth of 1 unless a test sets one.
#include "platform/ReadQueue.h"

#include <utility>

namespace kelvaro::platform {

struct TReadQueue::TState {};

TReadQueue::TReadQueue(unsigned) : FState(std::make_unique<TState>()) {}
TReadQueue::~TReadQueue() = default;

bool TReadQueue::Ready() const noexcept { return false; }
unsigned TReadQueue::Unsubmitted() const noexcept { return 0; }
bool TReadQueue::Submit(std::uint64_t, int, void*, std::size_t, std::int64_t) noexcept { return false; }
void TReadQueue::Flush() noexcept {}
bool TReadQueue::Reap(TReadDone&, bool, const TKeepWaiting&) noexcept { return false; }
void TReadQueue::CancelAll() noexcept {}
void TReadQueue::Abandon() noexcept { FAbandoned = true; }
bool TReadQueue::Settle(int) noexcept { return true; }

namespace {
TQueueDepthSeam GQueueDepthSeam;
}  // namespace

// Handles are not counted against a small limit here, and nothing opens ahead.
unsigned DescriptorsForReadingAhead() noexcept { return 1u << 20; }
// Nothing is queued here: the seams of queued reads are kept and never asked.
TSubmitSeam SetSubmitSeam(TSubmitSeam replacement) {
    static TSubmitSeam kept;
    return std::exchange(kept, std::move(replacement));
}
TReadTargetSeam SetReadTargetSeam(TReadTargetSeam replacement) {
    static TReadTargetSeam kept;
    return std::exchange(kept, std::move(replacement));
}

TMediumKind MediumKindOf(const std::string&, const std::string&, const std::string&) {
    return TMediumKind::Rotational;
}

TQueueDepthSeam SetQueueDepthSeam(TQueueDepthSeam replacement) {
    return std::exchange(GQueueDepthSeam, std::move(replacement));
}

int QueueDepthForMedium(const std::string& path) { return GQueueDepthSeam ? GQueueDepthSeam(path) : 1; }

}  // namespace kelvaro::platform
