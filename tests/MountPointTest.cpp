/*
 * Checks MountPointOf on the root, a missing path, a file under /proc, and a tmpfs that the test
 * mounts itself, skipping that part where mounting is not permitted.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "platform/MountPoint.h"
#include "support/TempDir.h"

namespace kelvaro::platform {
namespace {

TEST(MountPoint, RootAndMissingPaths) {
    EXPECT_EQ(MountPointOf("/"), "/");
    EXPECT_EQ(MountPointOf("/no/such/path/here"), "");
    EXPECT_EQ(MountPointOf("/proc/self/status"), "/proc/");  // a file: its file system
}

TEST(MountPoint, WalksUpToTheMountedFolder) {
    testsupport::TTempDir dir;
    const std::string mnt = dir.MakeDir("stick");
    if (::mount("kelvaro-test", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount rights)";
    // Detaches the tmpfs on every way out of the test. Declared after dir, it is destroyed first,
    // so the unmount runs before the folder's own destructor.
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
}

}  // namespace
}  // namespace kelvaro::platform
