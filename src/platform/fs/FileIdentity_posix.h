// Whether two stat results describe one and the same file (device and inode): a name checked
// again after an open or a lock must still lead to the file that was opened or locked.
#pragma once

#include <sys/stat.h>

namespace kelvaro::platform {

inline bool SameFile(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace kelvaro::platform
