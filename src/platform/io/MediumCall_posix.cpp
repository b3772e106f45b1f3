#include "platform/io/MediumCall.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace kelvaro::platform {

// A blocking call of a file system is not cancelled here: a signal would only make FUSE and
// network file systems ask their server to stop, which a server that hangs never answers.
void* CurrentThreadForCancel() noexcept { return nullptr; }
void CancelBlockingCall(void*) noexcept {}
void ReleaseThreadForCancel(void*) noexcept {}

namespace {

// Asked at every call on the medium: the id is kept, and forgotten in a child made by fork.
std::atomic<unsigned long> GProcessId{0};
void ForgetProcessId() noexcept { GProcessId.store(0, std::memory_order_relaxed); }

}  // namespace

unsigned long CurrentProcessId() noexcept {
    unsigned long id = GProcessId.load(std::memory_order_relaxed);
    if (id != 0) return id;
    static const bool registered = ::pthread_atfork(nullptr, nullptr, &ForgetProcessId) == 0;
    id = static_cast<unsigned long>(::getpid());
    // Without the fork handler a child could not tell: then the system is asked every time.
    if (registered) GProcessId.store(id, std::memory_order_relaxed);
    return id;
}

}  // namespace kelvaro::platform
