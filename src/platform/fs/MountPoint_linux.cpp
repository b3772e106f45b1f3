/*
 * Tells file systems apart by device number: paths whose stat gives the same st_dev count as lying
 * on one file system. The system check compares a path with / and then $HOME, the mount point is
 * found by climbing until the number changes, and the kernel check looks the number up in the
 * mount table. The seam is the only state kept between calls; when set, it answers before any stat
 * is made.
 */
#include "platform/fs/MountPoint.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace kelvaro::platform {
namespace {
TSystemDiskSeam& SystemDiskSeam() {
    static TSystemDiskSeam seam;
    return seam;
}
}  // namespace

TSystemDiskSeam SetSystemDiskSeam(TSystemDiskSeam replacement) {
    return std::exchange(SystemDiskSeam(), std::move(replacement));
}

bool HoldsTheSystem(const std::string& path) {
    if (SystemDiskSeam()) return SystemDiskSeam()(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    struct stat root {};
    if (::stat("/", &root) == 0 && root.st_dev == st.st_dev) return true;
    const char* home = std::getenv("HOME");
    struct stat homeSt {};
    return home && home[0] == '/' && ::stat(home, &homeSt) == 0 && homeSt.st_dev == st.st_dev;
}

std::string MountPointOf(const std::string& path) {
    // Links are resolved first, so that cutting the text at a slash gives the real parent; the
    // result is absolute, so rfind below finds a slash.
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
        // With a stick at /media/u/STICK, /media/u/STICK/a climbs to /media/u/STICK and stops
        // there, because /media/u has another device.
        if (::stat(parent.c_str(), &pst) != 0 || pst.st_dev != device) break;
        dir = parent;
    }
    if (dir.back() != '/') dir += '/';
    return dir;
}

bool IsKernelFileSystemType(const std::string& type) {
    static const char* const kTypes[] = {"proc",   "sysfs",  "devtmpfs",  "devpts",  "cgroup",
                                         "cgroup2", "debugfs", "tracefs", "securityfs", "pstore",
                                         "bpf",    "configfs", "mqueue",  "hugetlbfs", "fusectl",
                                         "autofs"};
    for (const char* t : kTypes)
        if (type == t) return true;
    return false;
}

bool IsKernelFileSystem(std::uint64_t device) {
    // A line of mountinfo: ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [TAGS...] - TYPE ...
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, word;
        if (!(fields >> id >> parent >> numbers)) continue;
        const auto colon = numbers.find(':');
        if (colon == std::string::npos) continue;
        // strtoul stops at the colon, so "8:1" gives major 8 here and minor 1 below.
        const unsigned long major = std::strtoul(numbers.c_str(), nullptr, 10);
        const unsigned long minor = std::strtoul(numbers.c_str() + colon + 1, nullptr, 10);
        if (makedev(major, minor) != device) continue;
        // The number of tags varies, so the type is found as the word after the lone "-".
        while (fields >> word && word != "-") {
        }
        std::string type;
        if (fields >> type && IsKernelFileSystemType(type)) return true;
    }
    return false;
}

}  // namespace kelvaro::platform
