// The kind of medium that holds a path, from sysfs and mountinfo, and the depth of queued
// reads it should be given.
#include "platform/fs/MediumKind.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/fs/MediumKindSystem.h"

namespace kelvaro::platform {

namespace {

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The last part of where the link `path` leads; "" when it is no link.
std::string LinkName(const std::string& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    const std::string link(target, static_cast<std::size_t>(n));
    const auto slash = link.rfind('/');
    return slash == std::string::npos ? link : link.substr(slash + 1);
}

// Whether the device that sysfs link `deviceLink` leads to hangs below a USB bus: a folder on
// its resolved path is a USB root hub ("usb" and its bus number, as in .../usb1/1-1/...).
bool BehindUsb(const std::string& deviceLink) {
    char resolved[PATH_MAX];
    if (!::realpath(deviceLink.c_str(), resolved)) return false;
    const std::string path = resolved;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::size_t length = end - start;
        if (length > 3 && path.compare(start, 3, "usb") == 0 &&
            path.find_first_not_of("0123456789", start + 3) >= end)
            return true;
        start = end + 1;
    }
    return false;
}

// The kind of the block device behind sysfs folder `dir` (a link such as /sys/dev/block/8:1).
TMediumKind BlockDeviceKind(const std::string& dir) {
    if (LinkName(dir).rfind("sr", 0) == 0) return TMediumKind::Rotational;  // optical drive
    // A partition has no queue of its own: its disk is the folder above.
    std::string flag = ReadFirstLine(dir + "/queue/rotational");
    if (flag.empty()) flag = ReadFirstLine(dir + "/../queue/rotational");
    if (flag == "0") return TMediumKind::NonRotational;
    if (flag == "1") {
        // virtio_blk leaves the flag at the kernel's default: it says nothing of the storage.
        std::string driver = LinkName(dir + "/device/driver");
        if (driver.empty()) driver = LinkName(dir + "/../device/driver");
        if (driver == "virtio_blk") return TMediumKind::Unreported;
        // Behind USB the flag is no better: many flash sticks answer 1 through usb-storage.
        // A partition has no device link of its own: its disk's is the one above.
        std::string device = dir + "/device";
        if (::access(device.c_str(), F_OK) != 0) device = dir + "/../device";
        if (BehindUsb(device)) return TMediumKind::Unreported;
        return TMediumKind::Rotational;
    }
    return TMediumKind::NoBlockDevice;
}

std::string DeviceNumber(unsigned major, unsigned minor) {
    return std::to_string(major) + ":" + std::to_string(minor);
}

// The source device of the mount whose device number is `number`, from mountinfo lines
// "ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [TAGS] - FSTYPE SOURCE SUPEROPTIONS".
std::string MountSource(const std::string& mountInfo, const std::string& number) {
    std::ifstream in(mountInfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device;
        if (!(fields >> id >> parent >> device) || device != number) continue;
        std::string field;
        while (fields >> field && field != "-") {}
        std::string fsType, source;
        if (fields >> fsType >> source) return source;
    }
    return "";
}

}  // namespace

TMediumKind MediumKindOf(const std::string& path, const std::string& sysDevBlock,
                         const std::string& mountInfo) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return TMediumKind::NoBlockDevice;
    unsigned major = ::major(st.st_dev);
    unsigned minor = ::minor(st.st_dev);
    if (major == 0) {
        // An anonymous device: the file system may still sit on a block device (btrfs).
        const std::string source = MountSource(mountInfo, DeviceNumber(major, minor));
        struct stat dev {};
        if (source.empty() || source[0] != '/' || ::stat(source.c_str(), &dev) != 0 || !S_ISBLK(dev.st_mode))
            return TMediumKind::NoBlockDevice;
        major = ::major(dev.st_rdev);
        minor = ::minor(dev.st_rdev);
    }
    return BlockDeviceKind(sysDevBlock + "/" + DeviceNumber(major, minor));
}

int SystemQueueDepthForMedium(const std::string& path) {
    switch (MediumKindOf(path, "/sys/dev/block", "/proc/self/mountinfo")) {
    case TMediumKind::Rotational: return 1;
    case TMediumKind::NonRotational: return kDeepQueue;
    case TMediumKind::NoBlockDevice:
    case TMediumKind::Unreported: break;
    }
    return kModerateQueue;
}

}  // namespace kelvaro::platform
