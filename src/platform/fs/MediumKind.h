// The kind of medium that holds a path, and how many reads it should have in flight: asked by
// the runs when they choose the depth of their queued reads (io/ReadQueue.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kelvaro::platform {

// How many reads a medium should have in flight: the medium that holds `path` is
// - a rotational disk or an optical drive (sr*, behind USB too): 1, as the head would seek
//   back and forth;
// - a non-rotational block device (SSD, NVMe, most USB sticks): kDeepQueue;
// - no block device at all (tmpfs, FUSE, network file systems): kModerateQueue;
// - a paravirtual disk (virtio): kModerateQueue as well. Its driver never reports the nature
//   of the storage behind it, so its rotational flag is the kernel's default (1) and tells
//   nothing; most such disks are flash, and a moderate depth costs a spinning one little.
// - a disk behind USB that reports rotational: kModerateQueue too. Many flash sticks answer 1
//   through usb-storage; a hard disk behind USB loses little at a moderate depth. Told by the
//   resolved device link of the disk, which passes through a USB root hub (.../usb1/1-1/...).
// Note: `rotational` and `sr*` are read even so for the others (a disk that answers 0 is
// taken at its word).
// Found through the file system's device in sysfs (a partition asks its disk); a file system
// on an anonymous device (btrfs, device mapper stacks) through its source in mountinfo.
inline constexpr int kDeepQueue = 32;
inline constexpr int kModerateQueue = 8;
int QueueDepthForMedium(const std::string& path);
// Test seam: while set, QueueDepthForMedium answers what it answers for the medium's path (so
// that a whole test suite can run with reads queued ahead); empty: the medium is asked.
using TQueueDepthSeam = std::function<int(const std::string& path)>;
TQueueDepthSeam SetQueueDepthSeam(TQueueDepthSeam replacement);

enum class TMediumKind : std::uint8_t { Rotational, NonRotational, NoBlockDevice, Unreported };
// The classification behind QueueDepthForMedium, with the places it reads as arguments so
// that tests can give a tree of their own: `sysDevBlock` stands for /sys/dev/block, and
// `mountInfo` for /proc/self/mountinfo.
TMediumKind MediumKindOf(const std::string& path, const std::string& sysDevBlock,
                         const std::string& mountInfo);

}  // namespace kelvaro::platform
