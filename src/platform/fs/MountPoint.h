// "The drive of the medium" on Linux: the mount point of the file system that holds a path.
#pragma once

#include <cstdint>
#include <functional>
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

// True when `path` lies on the file system that holds the system: Linux the root file
// system or the one holding the user's home folder, Windows the drive of the Windows folder.
// A walk of its whole drive takes hours on a desktop. False when `path` does not exist.
// Example: HoldsTheSystem("/etc") is true, a folder on a stick mounted at /media/u/STICK false.
bool HoldsTheSystem(const std::string& path);

// Test seam (Seam.h) for HoldsTheSystem: answers in its place; empty puts the real one back.
using TSystemDiskSeam = std::function<bool(const std::string& path)>;
TSystemDiskSeam SetSystemDiskSeam(TSystemDiskSeam replacement);

}  // namespace kelvaro::platform
