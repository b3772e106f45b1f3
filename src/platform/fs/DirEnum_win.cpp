/*
 * Lists a folder through a system search and answers questions about paths from their attributes.
 * Starting a search already yields its first entry, so Open keeps that entry in the state behind
 * FDir, and Next hands it out before asking for another; Close ends the search and frees the
 * state. The current name is converted to UTF-8 inside that state, and each step overwrites it.
 * Plain files take their size from the search data, while links are opened briefly to size their
 * target. Masks are tested by a matcher of its own over upper-cased text.
 */
#include "platform/fs/DirEnum.h"

#include <windows.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/fs/FileSystem.h"
#include "platform/text/WinError_win.h"
#include "platform/text/WinText_win.h"

namespace kelvaro::platform {

struct TDirReader::TFindState {
    // Stays invalid for an empty drive root: the reader then counts as open, yet Next ends at
    // once.
    HANDLE Find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW Data{};
    bool Pending = false;  // Data holds an entry not yet handed out
    std::string Name;      // the current entry's name in UTF-8
};

namespace {

bool IsDotOrDotDot(const wchar_t* name) {
    // Each test runs only when the one before it found a character, so a short name is never read
    // past its end.
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// The size of the file a link points to; -1 when it leads nowhere or not to a file.
std::int64_t FollowedSize(const std::wstring& path) {
    // Asks for attributes only and shares everything, so a file in use elsewhere can still be
    // sized. The open follows the link, as FILE_FLAG_OPEN_REPARSE_POINT is not given; a target
    // that is a folder fails to open without FILE_FLAG_BACKUP_SEMANTICS.
    const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    const bool ok = ::GetFileInformationByHandle(h, &info) &&
                    !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && ::GetFileSizeEx(h, &size);
    ::CloseHandle(h);
    return ok ? static_cast<std::int64_t>(size.QuadPart) : -1;
}

std::string WithSeparator(const std::string& path) {
    // Either separator counts as present: "D:/data/" stays as it is, "D:\data" becomes "D:\data\".
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return path;
    return path + '\\';
}

}  // namespace

bool TDirReader::Open(const std::string& path, unsigned flags) {
    Close();
    FFlags = flags;
    FError = 0;
    // A zero byte inside the path would cut it short at c_str(), and another folder would be
    // listed.
    if (path.empty() || path.find('\0') != std::string::npos || win::IsDevicePath(path)) {
        FError = ENOENT;
        return false;
    }
    if (FolderOpenSeam()) {
        FError = FolderOpenSeam()(path);
        if (FError != 0) return false;
    }
    // Held by the unique_ptr until release() below, so that the failing returns free it.
    auto state = std::make_unique<TFindState>();
    const std::string folder = WithSeparator(path);
    // The "*" asks for the folder's contents: "D:\data\" is searched as "D:\data\*".
    // FindExInfoBasic leaves out the short 8.3 names, which nothing here reads.
    state->Find = ::FindFirstFileExW(win::FilePath(folder + '*').c_str(), FindExInfoBasic, &state->Data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (state->Find == INVALID_HANDLE_VALUE) {
        // A drive's root may hold nothing at all (no "." entry either): an empty folder.
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            FError = win::ErrnoOf(error);
            return false;
        }
        const DWORD attributes = ::GetFileAttributesW(win::FilePath(folder).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            FError = ENOTDIR;
            return false;
        }
    } else {
        // The search has already filled Data with its first entry; without this mark Next would
        // skip it.
        state->Pending = true;
    }
    FFolder = folder;
    FDir = state.release();
    return true;
}

void TDirReader::Close() noexcept {
    // The cast back is needed for delete to run the state's destructor, which frees Name. A second
    // Close finds FDir null and does nothing.
    if (auto* state = static_cast<TFindState*>(FDir)) {
        if (state->Find != INVALID_HANDLE_VALUE) ::FindClose(state->Find);
        delete state;
    }
    FDir = nullptr;
    FFd = -1;
}

bool TDirReader::Next(TDirEntry& entry) {
    auto* const state = static_cast<TFindState*>(FDir);
    if (!state || state->Find == INVALID_HANDLE_VALUE) return false;
    for (;;) {
        if (state->Pending) {
            state->Pending = false;
        } else if (!::FindNextFileW(state->Find, &state->Data)) {
            // The end, or a read error: the folder ends here.
            const DWORD error = ::GetLastError();
            // The normal end leaves FError at the 0 that Open set, so Error() tells a complete
            // listing from one cut short.
            if (error != ERROR_NO_MORE_FILES) FError = win::ErrnoOf(error);
            return false;
        }
        const WIN32_FIND_DATAW& d = state->Data;
        // Pending is already false here, so going round again fetches the next entry.
        if (IsDotOrDotDot(d.cFileName)) continue;

        state->Name = win::Narrow(d.cFileName);
        entry = TDirEntry{};
        entry.Name = state->Name;
        const DWORD a = d.dwFileAttributes;
        entry.Hidden = (a & FILE_ATTRIBUTE_HIDDEN) != 0;
        entry.System = (a & FILE_ATTRIBUTE_SYSTEM) != 0;
        entry.Offline = (a & FILE_ATTRIBUTE_OFFLINE) != 0;
        const bool reparse = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (a & FILE_ATTRIBUTE_DIRECTORY) {
            entry.Kind = reparse ? TEntryKind::kOther : TEntryKind::kFolder;
        } else if (a & FILE_ATTRIBUTE_DEVICE) {
            entry.Kind = TEntryKind::kOther;
        } else if (reparse && d.dwReserved0 == IO_REPARSE_TAG_SYMLINK) {
            // The search data describes the link itself, so the size is asked of its target.
            // dwReserved0 holds a tag only when the reparse attribute is set, hence both tests.
            // Files with another tag take the branch below, with the size the search gave.
            const std::int64_t size = FollowedSize(win::FilePath(FFolder + state->Name));
            entry.Kind = size >= 0 ? TEntryKind::kFile : TEntryKind::kOther;
            entry.Link = true;
            entry.Size = size >= 0 ? size : 0;
            entry.SizeKnown = size >= 0;
        } else {
            entry.Kind = TEntryKind::kFile;
            // The high half is widened before the shift, as shifting a 32-bit value by 32 is
            // undefined. Example: high 1 and low 5 give 4294967301.
            entry.Size = static_cast<std::int64_t>((static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) |
                                                   d.nFileSizeLow);
            entry.SizeKnown = true;
        }
        return true;
    }
}

bool FolderExists(const std::string& path, std::uint64_t* device) {
    if (path.empty() || path.find('\0') != std::string::npos || win::IsDevicePath(path)) return false;
    const DWORD attributes = ::GetFileAttributesW(win::FilePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    // A drive holds no other drive (mounted folders are reparse points, never walked).
    if (device) *device = 0;
    return true;
}

bool FolderIdentityOf(const std::string& path, TFolderIdentity& identity) {
    // Asked first, so that a file's stamp is never taken for a folder's identity. On false,
    // identity is left untouched.
    if (!FolderExists(path)) return false;
    const TFileStamp stamp = FileStampOf(path);
    if (!stamp.Exists) return false;
    identity.Device = stamp.Device;
    identity.Inode = stamp.Inode;
    return true;
}

// A drive gone or not ready comes as EIO (win::ErrnoOf).
bool MediumGoneError(int error) noexcept {
    return error == EIO || error == ENODEV || error == ENXIO
#ifdef ENOTCONN
           || error == ENOTCONN
#endif
        ;
}

// By attributes, not by a search: a name is never read as a wildcard pattern.
std::int64_t RegularFileSize(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos || win::IsDevicePath(path)) return -1;
    const std::wstring wide = win::FilePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return -1;
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return -1;
    // These attributes are the link's own and come without a reparse tag, so every reparse point
    // is sized through its target, whereas Next does this for symbolic links only.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return FollowedSize(wide);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                     data.nFileSizeLow);
}

std::int64_t FileSizeAt(int, const char*, bool* gone, bool) {  // sizes come with the entries here
    // Not gone, just not known: a caller must not take the -1 for a file that has vanished.
    if (gone) *gone = false;
    return -1;
}

bool MaskMatchesAll(std::string_view mask) { return mask == "*.*" || mask == "*"; }

namespace {

std::wstring Upper(std::string_view s) {
    std::wstring w = win::Widen(s);
    // Works in place and keeps the length, so the buffer needs no room to grow.
    if (!w.empty()) ::CharUpperBuffW(w.data(), static_cast<DWORD>(w.size()));
    return w;
}

// "*" any run of characters, "?" one character; no sets on Windows.
bool Glob(const wchar_t* m, const wchar_t* mEnd, const wchar_t* n, const wchar_t* nEnd) {
    // star is the mask position behind the last "*", resume the place in the name where that "*"
    // stops for now.
    const wchar_t* star = nullptr;
    const wchar_t* resume = nullptr;
    while (n < nEnd) {
        if (m < mEnd && (*m == L'?' || *m == *n)) {
            ++m;
            ++n;
        } else if (m < mEnd && *m == L'*') {
            star = ++m;
            resume = n;
        } else if (star) {
            // A mismatch behind a "*" lets it take one more character and tries the rest again.
            // Example: "A*BC" on "ABBC" first pairs B with the first B, fails at C, then starts
            // again at the second B and matches. Retrying the last "*" is enough; earlier ones
            // need no second look.
            m = star;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (m < mEnd && *m == L'*') ++m;
    // The name is used up: leftover stars may stand for nothing, anything else still wants a
    // character. "A*" matches "A", "A?" does not.
    return m == mEnd;
}

}  // namespace

// The mask test of FindFirstFile: "*.*" and "*" match every name, with or without a dot;
// letters compare without regard to case (the system's upper-casing, not only A to Z).
bool MatchesMask(const std::string& mask, const char* name) {
    if (mask.empty()) return false;
    // Must come before Glob, which would demand a dot for "*.*" and so refuse "README".
    if (MaskMatchesAll(mask)) return true;
    const std::wstring m = Upper(mask);
    const std::wstring n = Upper(name);
    return Glob(m.data(), m.data() + m.size(), n.data(), n.data() + n.size());
}

}  // namespace kelvaro::platform
