/*
 * Two switches map Windows error codes to errno values, one for calls in general and one for
 * reads, where the end of the file is not an error.
 */
#include "platform/text/WinError_win.h"

#include <windows.h>

#include <cerrno>

namespace kelvaro::platform::win {

int ErrnoOf(unsigned long error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    // "In use" and "denied" become the same EACCES, so a caller that must tell them apart looks at
    // the system code itself, as TListLock::Acquire does.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    default: return EIO;
    }
}

int ReadErrnoOf(unsigned long error) {
    switch (error) {
    case ERROR_HANDLE_EOF: return 0;
    case ERROR_OPERATION_ABORTED: return EINTR;
    case ERROR_INVALID_HANDLE: return EBADF;
    default: return EIO;
    }
}

}  // namespace kelvaro::platform::win
