// The kind of a medium and the queue depth it gets: from the disk's queue in sysfs (a partition
// asks its disk), the bus it hangs on, and for an anonymous device the source of its mount.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "platform/fs/MediumKind.h"
#include "support/CaseName.h"
#include "support/TempDir.h"

namespace kelvaro {
namespace {

using testsupport::TTempDir;

// A sysfs tree of our own: /sys/dev/block/MAJ:MIN links to the device's folder, a partition
// lies inside its disk's folder and has no queue of its own.
class MediumKind : public ::testing::Test {
protected:
    TTempDir Dir;
    std::string Sys = Dir.MakeDir("sys/dev/block");
    std::string MountInfo = Dir.WriteFile("mountinfo", "");
    std::string Probe = Dir.WriteFile("probe/file", "x");  // a real path on some device

    std::string Number(dev_t device) const {
        return std::to_string(major(device)) + ":" + std::to_string(minor(device));
    }
    // Makes `number` a device folder `devicePath` (relative to sys/devices) with `rotational`
    // in its queue, or in its parent's queue for a partition; "" writes no queue at all.
    // `driver`, when given, is the name the disk's device/driver link leads to. With
    // `deviceLink` the disk's device is a link to the folder above its "block", as sysfs has
    // it for a disk on a bus (.../6:0:0:0/block/sda/device -> ../../../6:0:0:0).
    void Device(const std::string& number, const std::string& devicePath, const std::string& rotational,
                bool partition, const std::string& driver = "", bool deviceLink = false) {
        Dir.MakeDir("sys/devices/" + devicePath);
        std::string owner = "sys/devices/" + devicePath;
        if (partition) owner.erase(owner.rfind('/'));
        if (!rotational.empty()) Dir.WriteFile(owner + "/queue/rotational", rotational + "\n");
        if (deviceLink) {
            const std::string bus = owner.substr(0, owner.rfind("/block/"));
            ASSERT_EQ(::symlink(("../../../" + bus.substr(bus.rfind('/') + 1)).c_str(),
                                (Dir / owner + "/device").c_str()), 0);
        }
        if (!driver.empty()) {
            if (!deviceLink) Dir.MakeDir(owner + "/device");
            ASSERT_EQ(::symlink(("../../../bus/drivers/" + driver).c_str(), (Dir / owner + "/device/driver").c_str()), 0);
        }
        ASSERT_EQ(::symlink(("../../devices/" + devicePath).c_str(), (Sys + number).c_str()), 0);
    }
    dev_t ProbeDevice() const {
        struct stat st {};
        ::stat(Probe.c_str(), &st);
        return st.st_dev;
    }
};

struct TDeviceCase {
    const char* DevicePath;
    const char* Rotational;
    bool Partition;
    platform::TMediumKind Expected;
    const char* What;
    const char* Driver = "";
    bool DeviceLink = false;
};

class MediumKindOfDevice : public MediumKind, public ::testing::WithParamInterface<TDeviceCase> {};

TEST_P(MediumKindOfDevice, FromTheQueueOfTheDisk) {
    const auto& c = GetParam();
    if (major(ProbeDevice()) == 0) GTEST_SKIP() << "the temporary folder lies on no block device";
    Device(Number(ProbeDevice()), c.DevicePath, c.Rotational, c.Partition, c.Driver, c.DeviceLink);
    EXPECT_EQ(platform::MediumKindOf(Probe, Dir / "sys/dev/block", MountInfo), c.Expected) << c.What;
}

INSTANTIATE_TEST_SUITE_P(Devices, MediumKindOfDevice, ::testing::Values(
    TDeviceCase{"pci/block/sda", "1", false, platform::TMediumKind::Rotational, "spinning disk"},
    TDeviceCase{"pci/block/nvme0n1", "0", false, platform::TMediumKind::NonRotational, "flash"},
    TDeviceCase{"pci/block/sdb/sdb1", "0", true, platform::TMediumKind::NonRotational, "partition of a stick"},
    TDeviceCase{"pci/block/sdc/sdc2", "1", true, platform::TMediumKind::Rotational, "partition of a disk"},
    TDeviceCase{"ata/block/sr0", "0", false, platform::TMediumKind::Rotational, "optical drive says 0"},
    TDeviceCase{"virtual/block/odd", "", false, platform::TMediumKind::NoBlockDevice, "no queue to read"},
    TDeviceCase{"pci/virtio1/block/vda", "1", false, platform::TMediumKind::Unreported,
                "paravirtual disk: its 1 is the default", "virtio_blk"},
    TDeviceCase{"pci/virtio1/block/vdb/vdb1", "1", true, platform::TMediumKind::Unreported,
                "partition of a paravirtual disk", "virtio_blk"},
    TDeviceCase{"pci/virtio2/block/vdc", "0", false, platform::TMediumKind::NonRotational,
                "paravirtual disk that says flash", "virtio_blk"},
    TDeviceCase{"pci/ata1/block/sdd", "1", false, platform::TMediumKind::Rotational,
                "disk with another driver", "sd"},
    // Behind USB a rotational flag of 1 is not trusted (usb-storage sticks answer it); a USB
    // bus is a folder "usb" and its number on the path the disk's device link leads to.
    TDeviceCase{"pci0/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sde", "1", false,
                platform::TMediumKind::Unreported, "stick behind USB that says rotational", "sd", true},
    TDeviceCase{"pci0/0000:00:14.0/usb1/1-3/1-3:1.0/host7/target7:0:0/7:0:0:0/block/sdf/sdf1", "1", true,
                platform::TMediumKind::Unreported, "partition of a USB disk that says rotational", "sd", true},
    TDeviceCase{"pci0/0000:00:14.0/usb10/10-1/10-1.4/10-1.4:1.0/host8/target8:0:0/8:0:0:0/block/sdg", "1",
                false, platform::TMediumKind::Unreported, "behind a hub on bus 10", "uas", true},
    TDeviceCase{"pci0/0000:00:14.0/usb2/2-2/2-2:1.0/host9/target9:0:0/9:0:0:0/block/sdh", "0", false,
                platform::TMediumKind::NonRotational, "USB flash that says so", "sd", true},
    TDeviceCase{"pci0/0000:00:14.0/usb2/2-4/2-4:1.0/host10/target10:0:0/10:0:0:0/block/sr1", "1", false,
                platform::TMediumKind::Rotational, "optical drive behind USB", "sr", true},
    TDeviceCase{"pci0/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sdi", "1", false,
                platform::TMediumKind::Rotational, "disk on a SATA bus", "sd", true},
    TDeviceCase{"pci0/usb/usbhost3/host1/target1:0:0/1:0:0:0/block/sdj", "1", false,
                platform::TMediumKind::Rotational, "folders that only begin with usb", "sd", true}),
    testsupport::TNamedBy<&TDeviceCase::What>());

TEST_F(MediumKind, AFileSystemWithoutBlockDeviceIsModerate) {
    struct stat st {};
    if (::stat("/dev/shm", &st) != 0 || major(st.st_dev) != 0) GTEST_SKIP() << "no tmpfs at /dev/shm";
    EXPECT_EQ(platform::MediumKindOf("/dev/shm", "/sys/dev/block", "/proc/self/mountinfo"),
              platform::TMediumKind::NoBlockDevice);
    EXPECT_EQ(platform::QueueDepthForMedium("/dev/shm"), platform::kModerateQueue);
}

TEST_F(MediumKind, AnAnonymousDeviceAsksTheSourceOfItsMount) {
    // As btrfs does: the files' device is anonymous, the mount's source is the block device.
    struct stat shm {};
    if (::stat("/dev/shm", &shm) != 0 || major(shm.st_dev) != 0) GTEST_SKIP() << "no anonymous device at hand";
    const std::string node = Dir / "blockdev";
    if (::mknod(node.c_str(), S_IFBLK | 0600, makedev(259, 7)) != 0) GTEST_SKIP() << "cannot make a device node";
    Dir.WriteFile("mountinfo", "30 1 " + Number(shm.st_dev) + " / /dev/shm rw - btrfs " + node + " rw\n");
    Device("259:7", "pci/block/nvme1n1", "0", false);
    EXPECT_EQ(platform::MediumKindOf("/dev/shm", Dir / "sys/dev/block", MountInfo),
              platform::TMediumKind::NonRotational);
}

}  // namespace
}  // namespace kelvaro
