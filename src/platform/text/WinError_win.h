// Windows only: the errno value that tells the same reason as a system error code, so that the
// callers above the platform layer see one kind of reason on every system.
#pragma once

namespace kelvaro::platform::win {

// ERROR_FILE_NOT_FOUND -> ENOENT, ERROR_ACCESS_DENIED -> EACCES, ...; EIO for the rest.
int ErrnoOf(unsigned long error);
// The reason of a failed read: ERROR_HANDLE_EOF -> 0 (the end of the file, no error),
// ERROR_OPERATION_ABORTED -> EINTR, ERROR_INVALID_HANDLE -> EBADF; EIO for the rest (a bad
// sector, a locked region, the medium gone).
int ReadErrnoOf(unsigned long error);

}  // namespace kelvaro::platform::win
