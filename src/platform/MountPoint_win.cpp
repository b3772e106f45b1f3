#include "platform/MountPoint.h"

#include <windows.h>

#include "platform/DirEnum.h"
#include "platform/FileSystem.h"
#include "platform/WinText_win.h"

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

// Windows has no file systems of the kernel's own in its drives.
bool IsKernelFileSystem(std::uint64_t) { return false; }
bool IsKernelFileSystemType(const std::string&) { return false; }

}  // namespace kelvaro::platform
