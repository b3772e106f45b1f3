#include "platform/io/MediumCall.h"

#include <windows.h>

namespace kelvaro::platform {

void* CurrentThreadForCancel() noexcept {
    HANDLE thread = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread,
                           THREAD_TERMINATE, FALSE, 0))
        return nullptr;
    return thread;
}

// Ends the synchronous I/O the thread waits in (an open, a folder listing, a query of a file's
// attributes); the call then fails with ERROR_OPERATION_ABORTED, where the redirector or driver
// lets it.
void CancelBlockingCall(void* thread) noexcept {
    if (thread) (void)::CancelSynchronousIo(static_cast<HANDLE>(thread));
}

unsigned long CurrentProcessId() noexcept { return ::GetCurrentProcessId(); }

void ReleaseThreadForCancel(void* thread) noexcept {
    if (thread) ::CloseHandle(static_cast<HANDLE>(thread));
}

}  // namespace kelvaro::platform
