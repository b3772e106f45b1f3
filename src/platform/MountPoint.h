// "The drive of the medium" on Linux: the mount point of the file system that holds a path.
#pragma once

#include <cstdint>
#include <string>

namespace kelvaro::platform {

// The mount point (final "/") of the file system holding `path`, found by walking up while
// the device stays the same. Example: a folder on a stick mounted at /media/u/STICK gives
// "/media/u/STICK/". Empty when `path` does not exist.
std::string MountPointOf(const std::string& path);

// True when the file system with device number `device` (st_dev) is one of the kernel's
// virtual ones (proc, sysfs, devtmpfs, devpts, cgroup, debugfs, tracefs, securityfs, pstore,
// bpf, configfs, mqueue, hugetlbfs, fusectl, autofs): they hold no files of a medium.
// Looked up by device in the mount table; never on Windows.
bool IsKernelFileSystem(std::uint64_t device);

// The same for the type name of a mount ("proc", "cgroup2", ...).
bool IsKernelFileSystemType(const std::string& type);

}  // namespace kelvaro::platform
