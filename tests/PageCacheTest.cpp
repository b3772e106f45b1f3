/*
 * Checks FileHasCachedPages on a file just written, after its pages are dropped, and after a
 * single byte is read back; a path it cannot judge must count as cached.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/PageCache.h"
#include "support/TempDir.h"

namespace kelvaro::platform {
namespace {

// The kernel does not drop dirty pages, so the data must be synced before the advice is given.
void DropPages(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

TEST(PageCache, TellsCachedFromDroppedFiles) {
    struct statfs fs {};
    ASSERT_EQ(::statfs("/var/tmp", &fs), 0);
    if (fs.f_type == 0x01021994 /* TMPFS_MAGIC */) GTEST_SKIP() << "/var/tmp keeps every page in memory";
    testsupport::TTempDir dir("/var/tmp");
    const std::string file = dir.WritePatternFile("f.bin", 3 * 1048576 + 7, 2);
    EXPECT_TRUE(FileHasCachedPages(file));  // just written

    DropPages(file);
    EXPECT_FALSE(FileHasCachedPages(file));

    // One page near the end is enough.
    const int fd = ::open(file.c_str(), O_RDONLY);
    char c;
    // Offset 3 * 1048576 is the first of the file's last 7 bytes.
    ASSERT_EQ(::pread(fd, &c, 1, 3 * 1048576), 1);
    ::close(fd);
    EXPECT_TRUE(FileHasCachedPages(file));

    // An empty file has no pages that could be cached.
    EXPECT_FALSE(FileHasCachedPages(dir.WriteFile("empty", "")));
}

TEST(PageCache, UnknownMeansCached) {
    EXPECT_TRUE(FileHasCachedPages("/no/such/file"));
    EXPECT_TRUE(FileHasCachedPages("/"));
}

}  // namespace
}  // namespace kelvaro::platform
