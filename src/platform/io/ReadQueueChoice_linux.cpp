// Which backend takes a new read queue on Linux: io_uring where the system gives it; reader
// threads where it refuses (an old kernel, a seccomp filter, a container that forbids it).
#include "platform/io/ReadQueueBackend.h"

namespace kelvaro::platform::readqueue {

std::unique_ptr<TBackend> MakeReadBackend(unsigned depth) noexcept {
    if (auto ring = MakeRingBackend(depth)) return ring;
    return MakeThreadBackend(depth);
}

}  // namespace kelvaro::platform::readqueue
