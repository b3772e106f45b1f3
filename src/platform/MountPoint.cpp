/*
 * Resolves the path to its real absolute form, then cuts off one name at a time until the parent
 * lies on another device or the root is reached.
 */
#include "platform/MountPoint.h"

#include <sys/stat.h>

#include <cstdlib>

namespace kelvaro::platform {

std::string MountPointOf(const std::string& path) {
    // The climb works on text, so links and ".." must be gone first: the textual parent of a link
    // can lie on another file system than its target.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return "";
    std::string dir = real;
    std::free(real);

    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return "";
    const dev_t device = st.st_dev;
    if (!S_ISDIR(st.st_mode)) {
        const auto slash = dir.rfind('/');
        dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
    // Walk up while the parent still lies on the same file system.
    while (dir != "/") {
        const auto slash = dir.rfind('/');
        const std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
        struct stat pst {};
        if (::stat(parent.c_str(), &pst) != 0 || pst.st_dev != device) break;
        dir = parent;
    }
    // Only the root already ends in a slash.
    if (dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace kelvaro::platform
