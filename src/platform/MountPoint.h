// "The drive of the medium" on Linux: the mount point of the file system that holds a path.
#pragma once

#include <string>

namespace kelvaro::platform {

// The mount point (final "/") of the file system holding `path`, found by walking up while
// the device stays the same. Example: a folder on a stick mounted at /media/u/STICK gives
// "/media/u/STICK/". Empty when `path` does not exist.
std::string MountPointOf(const std::string& path);

}  // namespace kelvaro::platform
