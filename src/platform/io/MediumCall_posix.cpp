#include "platform/io/MediumCall.h"

#include <unistd.h>

namespace kelvaro::platform {

// A blocking call of a file system is not cancelled here: a signal would only make FUSE and
// network file systems ask their server to stop, which a server that hangs never answers.
void* CurrentThreadForCancel() noexcept { return nullptr; }
void CancelBlockingCall(void*) noexcept {}
void ReleaseThreadForCancel(void*) noexcept {}
unsigned long CurrentProcessId() noexcept { return static_cast<unsigned long>(::getpid()); }

}  // namespace kelvaro::platform
