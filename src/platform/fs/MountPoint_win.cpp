#include "platform/fs/MountPoint.h"

#include <windows.h>

#include <string>
#include <utility>

#include "platform/fs/DirEnum.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/WinText_win.h"

namespace kelvaro::platform {

// The drive of a path, as ExtractFileDrive finds it, with a final backslash: "D:\" for
// "D:\Fotos\2024", "\\server\share\" for "\\server\share\Fotos". A relative path is made
// full first. Empty when the path does not exist or names no drive.
std::string MountPointOf(const std::string& path) {
    if (path.empty()) return "";
    if (!FolderExists(path) && RegularFileSize(path) < 0) return "";
    const std::string drive = ExtractFileDrive(FullPathName(path));
    if (drive.empty()) return "";
    return drive + '\\';
}

namespace {
TSystemDiskSeam& SystemDiskSeam() {
    static TSystemDiskSeam seam;
    return seam;
}

// The root of the volume that holds `path` ("C:\", a mounted folder), upper case; empty when unknown.
std::wstring VolumeOf(const std::wstring& path) {
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(path.c_str(), volume, MAX_PATH)) return L"";
    std::wstring v = volume;
    ::CharUpperBuffW(v.data(), static_cast<DWORD>(v.size()));
    return v;
}
}  // namespace

TSystemDiskSeam SetSystemDiskSeam(TSystemDiskSeam replacement) {
    return std::exchange(SystemDiskSeam(), std::move(replacement));
}

bool HoldsTheSystem(const std::string& path) {
    if (SystemDiskSeam()) return SystemDiskSeam()(path);
    if (path.empty() || (!FolderExists(path) && RegularFileSize(path) < 0)) return false;
    wchar_t windows[MAX_PATH + 1] = {};
    const UINT n = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n > MAX_PATH) return false;
    const std::wstring system = VolumeOf(windows);
    return !system.empty() && VolumeOf(win::Widen(FullPathName(path))) == system;
}

// Windows has no file systems of the kernel's own in its drives.
bool IsKernelFileSystem(std::uint64_t) { return false; }
bool IsKernelFileSystemType(const std::string&) { return false; }

}  // namespace kelvaro::platform
