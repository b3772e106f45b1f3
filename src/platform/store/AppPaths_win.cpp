// The inputs of the folder choice on Windows: the program's folder, whether the user may
// write to it, and the user's local application-data folder for both the list and the
// settings.
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "platform/store/AppPaths.h"
#include "platform/process/ExePath.h"
#include "platform/text/WinText_win.h"

namespace kelvaro::platform {
namespace {

// Whether a file can be made in `folder` (final separator): a probe that removes itself.
// The folder's access list decides, so asking it directly is the only reliable answer.
bool CanCreateFilesIn(const std::string& folder) {
    const std::wstring probe = win::FilePath(folder + ".kelvaro-write-probe.tmp");
    if (probe.empty()) return false;
    const HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

std::string LocalAppData() {
    const wchar_t* value = ::_wgetenv(L"LOCALAPPDATA");
    if (!value || !*value) return "";
    return win::Narrow(value);
}

// Whether `exeDir` lies below one of the system's program folders (Program Files, and its
// 32-bit sibling), compared without regard to case as Windows names are.
bool InProgramFolders(const std::string& exeDir) {
    const std::wstring dir = win::Widen(exeDir);
    for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"}) {
        const wchar_t* value = ::_wgetenv(name);
        if (!value || !*value) continue;
        std::wstring folder = value;
        if (folder.back() != L'\\') folder += L'\\';
        const int n = static_cast<int>(folder.size());
        if (dir.size() >= folder.size() &&
            ::CompareStringOrdinal(dir.c_str(), n, folder.c_str(), n, TRUE) == CSTR_EQUAL)
            return true;
    }
    return false;
}

bool IsFolder(const std::string& path) {
    const DWORD a = ::GetFileAttributesW(win::FilePath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

TUserFolders UserFolders() {
    TUserFolders folders;
    const wchar_t* profile = ::_wgetenv(L"USERPROFILE");
    if (profile && *profile) {
        folders.Home = win::Narrow(profile);
        if (folders.Home.back() != '\\') folders.Home += '\\';
    }
    return folders;
}

TAppPathInputs ReadAppPathInputs(const std::string& exeDir) {
    TAppPathInputs in;
    in.ExeDir = exeDir;
    in.ExeDirWritable = !exeDir.empty() && CanCreateFilesIn(exeDir);
    in.ExeDirInProgramFolders = !exeDir.empty() && InProgramFolders(exeDir);
    in.DataHome = LocalAppData();
    in.ConfigHome = in.DataHome;
    return in;
}

TAppPathInputs ReadAppPathInputs() { return ReadAppPathInputs(ExeDir()); }

bool CreateFolders(const std::string& folder, int& error) {
    error = 0;
    if (folder.empty()) {
        error = ENOENT;
        return false;
    }
    // Each prefix ending before a separator (and the whole path), from the drive down.
    std::size_t pos = folder.find_first_of("\\/", 3);
    for (;;) {
        const std::string part = folder.substr(0, pos);
        if (!part.empty() && part.back() != '\\' && part.back() != '/' && part.back() != ':' &&
            !::CreateDirectoryW(win::FilePath(part).c_str(), nullptr) && !IsFolder(part)) {
            const DWORD e = ::GetLastError();
            error = e == ERROR_ACCESS_DENIED ? EACCES : e == ERROR_ALREADY_EXISTS ? ENOTDIR : ENOENT;
            return false;
        }
        if (pos == std::string::npos || pos + 1 >= folder.size()) break;
        pos = folder.find_first_of("\\/", pos + 1);
    }
    return true;
}

}  // namespace kelvaro::platform
