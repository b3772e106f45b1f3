/*
 * Answers questions about paths and reads, stamps and replaces files through the Win32 API. Paths
 * are converted by win::FilePath or win::Widen before they reach a wide-character call, and
 * failures come back as errno values, flags or empty results. The helpers in the unnamed namespace
 * work on raw handles and serve both TInputFile and the free functions. TInputFile keeps its
 * handle as an integer, with -1 for closed, so Open must succeed before Size, Stamp or Read have
 * anything to give.
 */
#include "platform/fs/FileSystem.h"

#include <windows.h>

#include <cerrno>
#include <random>

#include "platform/text/WinError_win.h"
#include "platform/text/WinText_win.h"

namespace kelvaro::platform {

// Gives "C:" for "C:\dir". For "\\srv\share\dir" the search from 2 finds the separator at 5 and
// the one from 6 finds 11, so the first 11 characters, "\\srv\share", are kept. A relative path
// gives an empty string.
std::string ExtractFileDrive(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // "\\server\share": up to the separator behind the share
        const auto server = path.find('\\', 2);
        if (server == std::string::npos) return "";
        const auto share = path.find('\\', server + 1);
        return share == std::string::npos ? path : path.substr(0, share);
    }
    return "";
}

TPathKind PathKindOf(const std::string& path) {
    // A NUL inside the string would end the wide path early, and the attributes would be those of
    // a shorter path.
    if (path.empty() || path.find('\0') != std::string::npos) return TPathKind::kMissing;
    if (win::IsDevicePath(path)) return TPathKind::kOther;
    const DWORD a = ::GetFileAttributesW(win::FilePath(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_NOT_READY:  // a drive without a medium
            return TPathKind::kMissing;
        default:
            return TPathKind::kUnknown;
        }
    }
    if (a & FILE_ATTRIBUTE_DIRECTORY) return TPathKind::kFolder;
    if (a & FILE_ATTRIBUTE_DEVICE) return TPathKind::kOther;
    return TPathKind::kFile;
}

TPathProbe ProbePath(const std::string& path) {
    const TPathKind kind = PathKindOf(path);
    switch (kind) {
    case TPathKind::kMissing: return {kind, false, ENOENT};
    case TPathKind::kUnknown: return {kind, false, EACCES};
    default: return {kind, false, 0};
    }
}

std::string FullPathName(const std::string& path) {
    const std::wstring wide = win::Widen(path);
    if (wide.empty()) return path;
    // Without a buffer the call returns the room needed including the terminator, and with enough
    // room the length without it: "C:\a" gives 5, then 4.
    const DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) return path;
    std::wstring full(need, L'\0');
    const DWORD got = ::GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    // A result of need or more means the path no longer fitted, as when the current folder changed
    // between the calls; the input is then returned unchanged.
    if (got == 0 || got >= need) return path;
    full.resize(got);
    return win::Narrow(full);
}

bool RemoveFile(const std::string& path) {
    return !path.empty() && ::DeleteFileW(win::FilePath(path).c_str()) != 0;
}

int FolderWriteError(const std::string& folder) {
    switch (PathKindOf(folder)) {
    case TPathKind::kFolder: break;
    case TPathKind::kMissing: return ENOENT;
    case TPathKind::kUnknown: return EACCES;
    default: return ENOTDIR;
    }
    // The folder's access list decides: a probe file that removes itself is the only
    // reliable answer.
    std::string probePath = folder;
    if (probePath.back() != '\\' && probePath.back() != '/') probePath += '\\';
    const std::wstring probe = win::FilePath(probePath + ".kelvaro-write-probe.tmp");
    if (probe.empty()) return ENOENT;
    // CREATE_NEW keeps an existing file of that name from being opened and then deleted;
    // FILE_FLAG_DELETE_ON_CLOSE removes the probe as its handle closes.
    const HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win::ErrnoOf(::GetLastError());
    ::CloseHandle(h);
    return 0;
}

unsigned DescriptorsAtHand(unsigned wanted) noexcept { return wanted; }

// Looks at the read-only attribute alone, not at the access list, so 0 does not prove that a write
// will succeed. A missing path or a folder gives 0 too.
int FileWriteProtection(const std::string& path) {
    const std::wstring name = win::FilePath(path);
    if (name.empty()) return 0;
    const DWORD a = ::GetFileAttributesW(name.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    return (a & FILE_ATTRIBUTE_READONLY) ? EACCES : 0;
}

namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Windows refuses to open a folder as a file with "access denied"; the reason is the folder.
int OpenErrnoOf(DWORD error, const std::string& path) {
    if (error == ERROR_ACCESS_DENIED) {
        const DWORD a = ::GetFileAttributesW(win::FilePath(path).c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return EISDIR;
    }
    return win::ErrnoOf(error);
}

HANDLE OpenForReading(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos || win::IsDevicePath(path))
        return INVALID_HANDLE_VALUE;
    // Sharing only reads makes the open fail while another handle has write access, and holds off
    // new writers until this handle closes.
    return ::CreateFileW(win::FilePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// Gives -1 for a folder or a handle that is no disk file, such as a pipe or console, which leaves
// 0 to mean an empty file.
std::int64_t DiskFileSize(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (h == INVALID_HANDLE_VALUE || ::GetFileType(h) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !::GetFileSizeEx(h, &size))
        return -1;
    return static_cast<std::int64_t>(size.QuadPart);
}

std::size_t ReadSome(HANDLE h, void* buffer, std::size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // ReadFile counts in a DWORD, so one request is capped at 1 GiB: 2.5 GiB is asked for as
        // 1, 1 and 0.5 GiB when each read is filled.
        const DWORD want = count - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count - done);
        DWORD got = 0;
        if (!::ReadFile(h, out + done, want, &got, nullptr) || got == 0) break;
        done += got;
    }
    return done;
}

bool WriteAll(HANDLE h, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t left = text.size() - done;
        const DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD put = 0;
        // Zero bytes written without an error counts as failure, as the loop would otherwise never
        // end.
        if (!::WriteFile(h, text.data() + done, want, &put, nullptr) || put == 0) return false;
        done += put;
    }
    return true;
}

TFileStamp StampOfHandle(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(h, &info)) return {};
    // Widening the high half before the shift keeps its bits: high 1 and low 5 give 4294967301.
    const auto join = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
    TFileStamp stamp;
    stamp.Exists = true;
    stamp.Device = info.dwVolumeSerialNumber;
    stamp.Inode = join(info.nFileIndexHigh, info.nFileIndexLow);
    stamp.Size = static_cast<std::int64_t>(join(info.nFileSizeHigh, info.nFileSizeLow));
    stamp.Modified = static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    // Changed holds the creation time here, as this structure carries no time of attribute
    // changes.
    stamp.Changed = static_cast<std::int64_t>(join(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime));
    return stamp;
}

}  // namespace

bool TInputFile::Open(const std::string& path) {
    // Closing first releases the handle of an earlier Open and leaves FHandle at -1 should this
    // one fail.
    Close();
    const HANDLE h = OpenForReading(path);
    if (h == INVALID_HANDLE_VALUE) {
        FError = OpenErrnoOf(::GetLastError(), path);
        return false;
    }
    FError = 0;
    FHandle = reinterpret_cast<std::intptr_t>(h);
    return true;
}

void TInputFile::Close() noexcept {
    if (FHandle != -1) ::CloseHandle(AsHandle(FHandle));
    FHandle = -1;
}

std::int64_t TInputFile::Size() const { return FHandle == -1 ? -1 : DiskFileSize(AsHandle(FHandle)); }

TFileStamp TInputFile::Stamp() const { return FHandle == -1 ? TFileStamp{} : StampOfHandle(AsHandle(FHandle)); }

TFileStamp FileStampOf(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos || win::IsDevicePath(path)) return {};
    // Asking for attributes alone and sharing all access lets a file be stamped while others write
    // to it; FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened.
    const HANDLE h = ::CreateFileW(win::FilePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    const TFileStamp stamp = StampOfHandle(h);
    ::CloseHandle(h);
    return stamp;
}

std::size_t TInputFile::Read(void* buffer, std::size_t count) {
    return FHandle == -1 ? 0 : ReadSome(AsHandle(FHandle), buffer, count);
}

bool ReadWholeFile(const std::string& path, std::string& text, bool& exists, std::size_t mostBytes) {
    text.clear();
    exists = false;
    const HANDLE h = OpenForReading(path);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A file that is not there counts as success with empty text, so callers must look at
        // exists as well.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    const std::int64_t size = DiskFileSize(h);
    bool ok = size >= 0;
    if (ok) {
        exists = true;
        // Too large already by its size: not read at all. One that grows meanwhile is stopped
        // at the bound.
        ok = static_cast<std::uint64_t>(size) <= mostBytes;
        char buf[65536];
        while (ok) {
            const std::size_t n = ReadSome(h, buf, sizeof buf);
            if (n == 0) break;
            // text never holds more than mostBytes, so the subtraction cannot wrap. With a bound
            // of 100000 and 65536 bytes held, 34464 more are accepted and a block of 40000 ends
            // the read.
            if (n > mostBytes - text.size()) {
                ok = false;
                break;
            }
            text.append(buf, n);
        }
    }
    ::CloseHandle(h);
    if (!ok) std::string().swap(text);
    return ok;
}

bool ReplaceFileContents(const std::string& path, const std::string& text, bool exists) {
    const std::wstring target = win::FilePath(path);
    if (target.empty()) return false;
    if (exists) {
        const DWORD a = ::GetFileAttributesW(target.c_str());
        if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
            return false;
    }
    static std::mt19937_64 random{std::random_device{}() ^ ::GetCurrentProcessId()};
    wchar_t suffix[24];
    ::wsprintfW(suffix, L".%08x.tmp", static_cast<unsigned>(random()));
    // A temporary file in the target's own folder is on the same volume, so the move is a rename
    // and not a copy.
    const std::wstring temp = target + suffix;
    HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // No temporary file beside it: write in place.
        h = ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, exists ? TRUNCATE_EXISTING : CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool ok = WriteAll(h, text);
        return ::CloseHandle(h) && ok;
    }
    bool ok = WriteAll(h, text) && ::FlushFileBuffers(h);
    // CloseHandle stands first so that it runs even after a failed write. The handle shares
    // nothing, so the move would be refused while it is open.
    ok = ::CloseHandle(h) && ok;
    if (ok)
        ok = ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) ::DeleteFileW(temp.c_str());
    return ok;
}

}  // namespace kelvaro::platform
