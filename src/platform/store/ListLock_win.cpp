// TListLock on Windows: the lock file opened without sharing, so that a second open of it
// fails at once (a sharing violation), and removed by the system when the handle closes, also
// when the process ends without closing it. A link in its place is not followed.
#include "platform/store/ListLock.h"

#include <windows.h>

#include <cerrno>

#include "platform/text/WinError_win.h"
#include "platform/text/WinText_win.h"

namespace kelvaro::platform {

TListLock::TResult TListLock::Acquire(const std::string& target) {
    Release();
    const std::wstring path = win::FilePath(LockPathFor(target));
    if (path.empty()) {
        FError = ENOENT;
        return TResult::Unavailable;
    }
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        FError = win::ErrnoOf(error);
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? TResult::InUse
                                                                                : TResult::Unavailable;
    }
    FHandle = reinterpret_cast<std::intptr_t>(h);
    FError = 0;
    return TResult::Locked;
}

void TListLock::Release() noexcept {
    if (FHandle == -1) return;
    ::CloseHandle(reinterpret_cast<HANDLE>(FHandle));  // removes the file (delete on close)
    FHandle = -1;
}

}  // namespace kelvaro::platform
