#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>
#include <string>

#include "platform/fs/MountPoint.h"
#include "platform/Seam.h"
#include "support/TempDir.h"

namespace kelvaro::platform {
namespace {

TEST(MountPoint, RootAndMissingPaths) {
    EXPECT_EQ(MountPointOf("/"), "/");
    EXPECT_EQ(MountPointOf("/no/such/path/here"), "");
    EXPECT_EQ(MountPointOf("/proc/self/status"), "/proc/");  // a file: its file system
}

// The root file system holds the system; the kernel's own and missing paths do not.
TEST(MountPoint, TheSystemsFileSystem) {
    TScopedSeam real(&SetSystemDiskSeam, TSystemDiskSeam{});
    EXPECT_TRUE(HoldsTheSystem("/"));
    EXPECT_TRUE(HoldsTheSystem("/etc/"));
    EXPECT_FALSE(HoldsTheSystem("/proc/self"));
    EXPECT_FALSE(HoldsTheSystem("/no/such/path/here"));
}

TEST(MountPoint, WalksUpToTheMountedFolder) {
    TScopedSeam real(&SetSystemDiskSeam, TSystemDiskSeam{});
    testsupport::TTempDir dir;
    const std::string mnt = dir.MakeDir("stick");
    if (::mount("kelvaro-test", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount rights)";
    struct TUnmount {
        std::string Path;
        ~TUnmount() { ::umount2(Path.c_str(), MNT_DETACH); }
    } unmount{mnt};
    dir.WriteFile("stick/DCIM/100/img.jpg", "x");
    EXPECT_EQ(MountPointOf(dir / "stick/DCIM/100"), mnt);
    EXPECT_EQ(MountPointOf(dir / "stick/DCIM/100/img.jpg"), mnt);
    EXPECT_EQ(MountPointOf(mnt), mnt);
    // The folder above the mount lies on another file system.
    EXPECT_NE(MountPointOf(dir.Path()), mnt);
    // A stick holds no system (unless it holds the home folder).
    const char* home = std::getenv("HOME");
    if (!home || std::string(home).rfind(mnt, 0) != 0) EXPECT_FALSE(HoldsTheSystem(dir / "stick/DCIM/100"));
}

}  // namespace
}  // namespace kelvaro::platform
