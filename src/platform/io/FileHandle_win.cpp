// TFileHandle on Windows. The descriptor is a C run-time descriptor over the file's HANDLE,
// so that the read seam has the same form on both systems. Files are opened for overlapped
// reads (FILE_FLAG_OVERLAPPED), which the read queue's readers can cancel; every read here
// waits for its result, so the handle is never read through the C run-time's own functions.
#include "platform/io/FileHandle.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <algorithm>

#include "platform/io/FileHandleSystem.h"
#include "platform/text/WinError_win.h"
#include "platform/text/WinText_win.h"

namespace kelvaro::platform {

namespace {

// An event of its own for each thread's overlapped reads.
class TEvent {
public:
    ~TEvent() {
        if (FEvent) ::CloseHandle(FEvent);
    }
    HANDLE Get() {
        if (!FEvent) FEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return FEvent;
    }

private:
    HANDLE FEvent = nullptr;
};

}  // namespace

std::ptrdiff_t SystemPread(int fd, void* buffer, std::size_t count, std::int64_t offset) noexcept {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    // One ReadFile takes a 32-bit count; the caller continues short reads.
    const DWORD want = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    // The handles are opened for overlapped reads (the read queue's readers wait on them);
    // this read waits for its own result.
    static thread_local TEvent event;
    at.hEvent = event.Get();
    DWORD got = 0;
    BOOL ok = ::ReadFile(handle, buffer, want, nullptr, &at);
    if (ok || ::GetLastError() == ERROR_IO_PENDING) ok = ::GetOverlappedResult(handle, &at, &got, TRUE);
    if (!ok) {
        const int error = win::ReadErrnoOf(::GetLastError());
        if (error == 0) return 0;  // the end of the file
        errno = error;
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

namespace {

// Unbuffered reads must start and end on sector boundaries and use aligned memory; 4096 is
// a multiple of every sector size in use (512, 2048 on optical media, 4096).
constexpr std::size_t kAlign = 4096;

// The aligned buffer of the unbuffered reads, kept between calls.
class TAlignedBuffer {
public:
    ~TAlignedBuffer() { Release(); }
    unsigned char* Get(std::size_t size) {
        if (size > FSize) {
            Release();
            FData = static_cast<unsigned char*>(
                ::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
            FSize = FData ? size : 0;
        }
        return FData;
    }

private:
    void Release() {
        if (FData) ::VirtualFree(FData, 0, MEM_RELEASE);
        FData = nullptr;
        FSize = 0;
    }
    unsigned char* FData = nullptr;
    std::size_t FSize = 0;
};

thread_local TAlignedBuffer GBounce;

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// A descriptor for `handle`; the handle is closed when that fails.
int AdoptHandle(HANDLE handle) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) ::CloseHandle(handle);
    return fd;
}

}  // namespace

bool LastOpenLackedResources() noexcept { return false; }
int LastOpenState() noexcept { return 0; }
void SetLastOpenState(int) noexcept {}

void TFileHandle::Close() noexcept {
    if (FFd >= 0) {
        ::_close(FFd);  // closes the HANDLE as well
        FFd = -1;
    }
    FSize = 0;
    FUnbuffered = false;
}

// Folders are read by name on Windows (TDirReader::Fd() is -1), so no name is ever opened
// relative to an open folder.
bool TFileHandle::OpenReadAt(int, const char*) noexcept {
    Close();
    return false;
}

// CreateFileA's semantics: GENERIC_READ with FILE_SHARE_READ, so a file that another program
// has open for writing is refused; OPEN_EXISTING. Only a file on a disk opens: a console,
// printer or pipe name ("CON", "NUL", "COM1" as a bare name), a folder, or a path in the
// device namespace ("\\.\PhysicalDrive0") gives false.
bool TFileHandle::OpenRead(const std::string& path) noexcept {
    return OpenListed(-1, path, nullptr, true) == TListedOpen::kOpened;
}

// Folders are read by name here: `path` is opened. A name listed as a plain file is opened with
// FILE_FLAG_OPEN_REPARSE_POINT, so that a link put in its place is opened as the link itself,
// which is then refused as no longer the listed file.
TFileHandle::TListedOpen TFileHandle::OpenListed(int, const std::string& path, const char*,
                                                 bool listedAsLink) noexcept {
    Close();
    if (path.empty() || path.find('\0') != std::string::npos || win::IsDevicePath(path))
        return TListedOpen::kGone;
    std::wstring wide;
    try {
        wide = win::FilePath(path);
    } catch (...) {
        errno = ENOMEM;
        return TListedOpen::kRefused;
    }
    if (wide.empty()) return TListedOpen::kGone;
    auto open = [&wide](DWORD flags) {
        return ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED | flags, nullptr);
    };
    HANDLE handle = open(listedAsLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle != INVALID_HANDLE_VALUE && !listedAsLink) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            ::CloseHandle(handle);
            // A link or junction where a plain file was listed: not the listed file.
            if (IsReparseTagNameSurrogate(tag.ReparseTag)) return TListedOpen::kGone;
            // Compressed, deduplicated or cloud files are reparse points too; their data is
            // what the system's filter presents when the file is opened the ordinary way.
            handle = open(0);
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return TListedOpen::kGone;
        errno = win::ErrnoOf(error);
        return TListedOpen::kRefused;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !::GetFileSizeEx(handle, &size)) {
        ::CloseHandle(handle);
        return TListedOpen::kGone;
    }
    const int fd = AdoptHandle(handle);
    if (fd < 0) {
        errno = EMFILE;
        return TListedOpen::kRefused;
    }
    FFd = fd;
    FSize = static_cast<std::int64_t>(size.QuadPart);
    return TListedOpen::kOpened;
}

namespace {

// The open file once more, with other flags; the old descriptor is replaced only on success.
bool Reopen(int& fd, DWORD flags) noexcept {
    const HANDLE again = ::ReOpenFile(HandleOf(fd), GENERIC_READ, FILE_SHARE_READ, FILE_FLAG_OVERLAPPED | flags);
    if (again == INVALID_HANDLE_VALUE) return false;
    const int newFd = AdoptHandle(again);
    if (newFd < 0) return false;
    ::_close(fd);
    fd = newFd;
    return true;
}

}  // namespace

// FILE_FLAG_RANDOM_ACCESS can only be given when a file is opened: the file is opened anew
// with it. Without success the file stays open as it was.
void TFileHandle::AdviseRandom() noexcept {
    if (FFd >= 0 && !FUnbuffered) Reopen(FFd, FILE_FLAG_RANDOM_ACCESS);
}

// The sector-aligned range around the asked bytes goes through the aligned buffer.
std::size_t TFileHandle::ReadUnbuffered(unsigned char* out, std::size_t count,
                                        std::int64_t offset) const noexcept {
    if (count > (std::size_t{1} << 40) || offset > (std::int64_t{1} << 62)) return 0;
    const std::int64_t start = offset - offset % static_cast<std::int64_t>(kAlign);
    const std::int64_t end = (offset + static_cast<std::int64_t>(count) + kAlign - 1) /
                             static_cast<std::int64_t>(kAlign) * static_cast<std::int64_t>(kAlign);
    const std::size_t span = static_cast<std::size_t>(end - start);
    unsigned char* bounce = GBounce.Get(span > 0 ? span : kAlign);
    if (!bounce) return 0;
    const std::size_t got = PreadFully(FFd, bounce, span, start);
    const std::size_t lead = static_cast<std::size_t>(offset - start);
    const std::size_t done = got > lead ? std::min(got - lead, count) : 0;
    if (done > 0) std::memcpy(out, bounce + lead, done);
    return done;
}

// Windows cannot drop one file's pages from the system cache. Instead the file is opened anew
// with FILE_FLAG_NO_BUFFERING: every later read of this handle goes to the device, reading
// the sector-aligned range around the asked bytes. Where the system refuses that (some
// network shares), the file is read as it was opened.
bool TFileHandle::BypassCache() noexcept {
    DropCache();
    return FUnbuffered;
}

bool TFileHandle::UseDirectReads() noexcept { return false; }

void TFileHandle::DropCache() noexcept {
    if (FFd < 0 || FUnbuffered) return;
    if (Reopen(FFd, FILE_FLAG_NO_BUFFERING)) FUnbuffered = true;
}

}  // namespace kelvaro::platform
