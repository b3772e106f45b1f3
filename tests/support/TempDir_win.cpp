// TTempDir on Windows: paths with "\", relative parts given with "/" are turned into "\",
// so the same test text names the same files on both systems.
#include <io.h>
#include <windows.h>
#include <winioctl.h>

#include <random>
#include <stdexcept>

#include "platform/text/WinText_win.h"
#include "support/TempDir.h"

namespace kelvaro::testsupport {
namespace {

// Changes its own copy, so the caller's string stays as it was: "a/b.txt" comes back as "a\b.txt".
std::string Native(std::string relative) {
    for (auto& c : relative)
        if (c == '/') c = '\\';
    return relative;
}

}  // namespace

// Tries random names under the base until CreateDirectoryW makes one. That call fails on a name
// already taken, so FPath is a folder this object created itself, which matters because the
// destructor deletes everything in it.
TTempDir::TTempDir(const std::string& base) {
    std::string root = base;
    if (root.empty()) {
        wchar_t buf[MAX_PATH + 1] = {};
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
        if (n == 0) throw std::runtime_error("no temporary folder");
        root = platform::win::Narrow(std::wstring_view(buf, n));
    }
    root = Native(root);
    if (root.back() != '\\') root += '\\';
    // One generator for the whole process, seeded on first use, so later folders draw further
    // numbers from the same sequence.
    static std::mt19937 random{std::random_device{}() ^ ::GetCurrentProcessId()};
    // Every failure uses up a try, not just a taken name. CreateDirectoryW makes no parents, so a
    // base that does not exist ends in the throw below.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = root + "kelvaro-test-" + std::to_string(random() % 100000000u);
        if (::CreateDirectoryW(platform::win::Widen(path).c_str(), nullptr)) {
            FPath = path + "\\";
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + root);
}

namespace {

// Removes a folder with everything in it by "\\?\" names, so that files a test made with
// names Win32 would change (CON, "name.") go as well; the C++ library cannot remove those.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW d;
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &d);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = d.cFileName;
            if (name == L"." || name == L"..") continue;
            // A read-only entry could not be deleted, so its attributes are reset first; d still
            // holds those found by the search, which the next test needs.
            const std::wstring path = folder + L"\\" + name;
            ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            // A link to a folder (a reparse point) is not entered, so what it points to keeps its
            // contents. DeleteFileW refuses such a link, and RemoveDirectoryW then removes the
            // link alone.
            if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveTree(path);
            else if (!::DeleteFileW(path.c_str()))
                ::RemoveDirectoryW(path.c_str());
        } while (::FindNextFileW(find, &d));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

TTempDir::~TTempDir() {
    // Behind "\\?\" Windows no longer tidies a path, so the final "\" has to go before RemoveTree
    // appends its own.
    std::wstring folder = L"\\\\?\\" + platform::win::Widen(FPath);
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    RemoveTree(folder);
}

namespace {

// Creates the folder and its parents, by wide "\\?\" names.
void MakeFolders(const std::string& path) {
    // For "C:\t\a\b" the search from index 3 finds the "\" at 4 and 6, making "C:\t" and "C:\t\a";
    // the whole path follows after the loop. Results are ignored because a folder that already
    // exists also counts as a failure.
    std::size_t at = path.find('\\', 3);  // behind "C:\\"
    while (at != std::string::npos) {
        ::CreateDirectoryW(platform::win::FilePath(path.substr(0, at)).c_str(), nullptr);
        at = path.find('\\', at + 1);
    }
    ::CreateDirectoryW(platform::win::FilePath(path).c_str(), nullptr);
}

}  // namespace

// By the wide functions, not the C++ streams: their narrow conversions depend on the locale.
std::string TTempDir::WriteFile(const std::string& relative, const std::string& content) const {
    const std::string path = FPath + Native(relative);
    const auto slash = path.rfind('\\');
    if (slash != std::string::npos) MakeFolders(path.substr(0, slash));
    const HANDLE h = ::CreateFileW(platform::win::FilePath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + path);
    DWORD put = 0;
    // Empty content needs no write, since CREATE_ALWAYS has already left an empty file. A short
    // write counts as failure, and the handle is closed before the throw.
    const bool ok = content.empty() ||
                    (::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &put, nullptr) &&
                     put == content.size());
    ::CloseHandle(h);
    if (!ok) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string TTempDir::MakeDir(const std::string& relative) const {
    std::string path = FPath + Native(relative);
    while (path.size() > FPath.size() && path.back() == '\\') path.pop_back();
    MakeFolders(path);
    path += '\\';
    return path;
}

// Windows makes a file sparse only when asked; without it the size would be written out.
bool WriteSparseFile(const std::string& path, std::int64_t size,
                     const std::vector<std::pair<std::int64_t, std::string>>& pieces) {
    const HANDLE h = ::CreateFileW(platform::win::FilePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that cannot be created throws; false is kept for a file system that refuses the
    // sparse mark or the size.
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + path);
    DWORD got = 0;
    LARGE_INTEGER end;
    end.QuadPart = size;
    if (!::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &got, nullptr) ||
        !::SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) {
        ::CloseHandle(h);
        return false;
    }
    for (const auto& [offset, bytes] : pieces) {
        // The OVERLAPPED carries the position, so no seek is needed; the handle is synchronous, so
        // the write is finished on return. The offset is split into 32-bit halves: 4294967301
        // gives Offset 5 and OffsetHigh 1.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at) ||
            written != bytes.size()) {
            ::CloseHandle(h);
            throw std::runtime_error("cannot write " + path);
        }
    }
    ::CloseHandle(h);
    return true;
}

std::string PathOfDescriptor(int fd) {
    wchar_t target[32768];
    const DWORD n = ::GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), target,
                                                32768, FILE_NAME_NORMALIZED);
    // 0 means failure, and a value not below the buffer size is the length needed, with no path
    // stored.
    return n > 0 && n < 32768 ? platform::win::Narrow(std::wstring_view(target, n)) : "";
}

std::string ReadWholeFile(const std::string& path) {
    std::string text;
    const HANDLE h = ::CreateFileW(platform::win::FilePath(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // An unopenable file and an empty one give the same result. A read error later ends the loop
    // too, returning what was read so far.
    if (h == INVALID_HANDLE_VALUE) return text;
    char buf[65536];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    ::CloseHandle(h);
    return text;
}

}  // namespace kelvaro::testsupport
