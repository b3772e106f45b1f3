// platform::TFileHandle: opening (regular files only, never blocking), positioned reads,
// the cache drop, and the read seam.
#include <gtest/gtest.h>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/io/FileHandle.h"
#include "platform/Seam.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace kelvaro::platform {
namespace {

using testsupport::PatternBytes;
using testsupport::TTempDir;

// Offset and count of the calls made through the recording functions below, in order. It is global
// because plain functions cannot capture. InterruptedOnce and HalfThenError also use its size to
// recognise their first call, so it must be empty when one of them is installed.
std::vector<std::pair<std::int64_t, std::size_t>> GCalls;

ssize_t CountingPread(int fd, void* buffer, std::size_t count, off_t offset) {
    GCalls.emplace_back(offset, count);
    return kelvaro::platform::SystemPread(fd, buffer, count, offset);
}

// Clips what is delivered but records the count that was asked for, so a test can see how the
// caller computes the rest. The short result comes although the file holds more bytes.
ssize_t ThreeBytesAtATime(int fd, void* buffer, std::size_t count, off_t offset) {
    GCalls.emplace_back(offset, count);
    return kelvaro::platform::SystemPread(fd, buffer, count < 3 ? count : 3, offset);
}

ssize_t InterruptedOnce(int fd, void* buffer, std::size_t count, off_t offset) {
    GCalls.emplace_back(offset, count);
    // The call has already been recorded above, so a size of 1 means this is the first one.
    if (GCalls.size() == 1) {
        errno = EINTR;
        return -1;
    }
    return kelvaro::platform::SystemPread(fd, buffer, count, offset);
}

// A damaged spot: reads that touch bytes [100, 200) fail with EIO.
ssize_t DamagedSpot(int fd, void* buffer, std::size_t count, off_t offset) {
    // Two half-open ranges overlap when each starts before the other ends. A read of 100 bytes at
    // 0 ends at 100 and passes, one at 200 passes too, while 200 bytes at 50 cover [50, 250) and
    // fail.
    if (offset < 200 && offset + static_cast<off_t>(count) > 100) {
        errno = EIO;
        return -1;
    }
    return kelvaro::platform::SystemPread(fd, buffer, count, offset);
}

// Delivers half, then fails: a read error in the middle of a block.
ssize_t HalfThenError(int fd, void* buffer, std::size_t count, off_t offset) {
    GCalls.emplace_back(offset, count);
    // For a count of 100 the first call delivers 50 bytes; the call for the remaining 50 gets the
    // error.
    if (GCalls.size() == 1) return kelvaro::platform::SystemPread(fd, buffer, count / 2, offset);
    errno = EIO;
    return -1;
}

class TFileHandleTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, but GCalls outlives it and would carry over the
    // calls of the test before.
    void SetUp() override { GCalls.clear(); }
    TTempDir FDir;
};

// True while `fd` names an open descriptor (on Windows: one of the C run-time's).
bool DescriptorIsOpen(int fd) {
#ifdef _WIN32
    return ::_get_osfhandle(fd) != -1;
#else
    // F_GETFD fails with EBADF on a closed descriptor. The system hands out freed numbers again,
    // so the answer about an old number holds just until something else is opened.
    return ::fcntl(fd, F_GETFD) != -1;
#endif
}

TEST_F(TFileHandleTest, OpensARegularFile) {
    const std::string path = FDir.WritePatternFile("f", 4321);
    TFileHandle h;
    EXPECT_FALSE(h.IsOpen());
    EXPECT_EQ(h.Size(), 0);
    ASSERT_TRUE(h.OpenRead(path));
    EXPECT_TRUE(h.IsOpen());
    EXPECT_GE(h.Fd(), 0);
    EXPECT_EQ(h.Size(), 4321);
#ifdef _WIN32
    // Windows: the handle is not handed down to programs this one starts.
    DWORD handleFlags = 0;
    ASSERT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(::_get_osfhandle(h.Fd())), &handleFlags));
    EXPECT_EQ(handleFlags & HANDLE_FLAG_INHERIT, 0u);
#else
    // With this flag the descriptor is closed on exec and does not reach programs started from
    // here.
    EXPECT_TRUE(::fcntl(h.Fd(), F_GETFD) & FD_CLOEXEC);
    const int flags = ::fcntl(h.Fd(), F_GETFL);
    // O_RDONLY is 0 on Linux and cannot be tested as a bit, so the access mode is masked out and
    // compared.
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    EXPECT_TRUE(flags & O_NONBLOCK);  // kept: Linux ignores it for regular files
#endif
}

TEST_F(TFileHandleTest, OpensAnEmptyFile) {
    TFileHandle h;
    ASSERT_TRUE(h.OpenRead(FDir.WriteFile("empty", "")));
    EXPECT_EQ(h.Size(), 0);
    char c;
    // Nothing asked for counts as success even at the end of the file, whereas a single byte
    // already falls short.
    EXPECT_TRUE(h.ReadAt(&c, 0, 0));
    EXPECT_FALSE(h.ReadAt(&c, 1, 0));
}

#ifndef _WIN32  // links, /dev, sockets, FIFOs and permission bits are POSIX (Windows: tests/win)
TEST_F(TFileHandleTest, LinkToAFileOpensTheFile) {
    const std::string target = FDir.WritePatternFile("target", 77);
    const std::string link = FDir / "link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = FDir / "dangling";
    ASSERT_EQ(::symlink((FDir / "nowhere").c_str(), dangling.c_str()), 0);
    const std::string dirLink = FDir / "dirlink";
    ASSERT_EQ(::symlink(FDir.MakeDir("d").c_str(), dirLink.c_str()), 0);
    TFileHandle h;
    EXPECT_TRUE(h.OpenRead(link));
    EXPECT_EQ(h.Size(), 77);
    EXPECT_FALSE(h.OpenRead(dangling));
    EXPECT_FALSE(h.OpenRead(dirLink));
    // The handle held the target's file after the first open, so this also shows that the failed
    // opens let go of it.
    EXPECT_FALSE(h.IsOpen());
}

TEST_F(TFileHandleTest, MissingFolderDeviceAndSocketFail) {
    TFileHandle h;
    EXPECT_FALSE(h.OpenRead(FDir / "missing"));
    EXPECT_FALSE(h.OpenRead(FDir.MakeDir("sub")));
    // The null device can be opened and read like a file, so it takes a look at the file type to
    // refuse it.
    EXPECT_FALSE(h.OpenRead("/dev/null"));
    EXPECT_FALSE(h.OpenRead(""));
    const std::string sock = FDir / "sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies the terminating zero as well. The whole path has to fit in sun_path, 108 bytes on
    // Linux, so the temporary folder's path must be short.
    std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    // Binding creates the socket's entry in the file system, which is what OpenRead is then
    // pointed at.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    EXPECT_FALSE(h.OpenRead(sock));
    ::close(fd);
    EXPECT_FALSE(h.IsOpen());
    EXPECT_EQ(h.Size(), 0);
}

TEST_F(TFileHandleTest, FifoFailsWithoutBlocking) {
    const std::string fifo = FDir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const auto started = std::chrono::steady_clock::now();
    // A plain read-only open of a FIFO waits until a writer comes, and none does here. Under the
    // alarm such a wait ends as a failed check instead of hanging the test run.
    EXPECT_EQ(testsupport::RunWithAlarm([&] {
                  TFileHandle h;
                  return !h.OpenRead(fifo) && !h.IsOpen() ? 0 : 1;
              }, 10), 0) << "opening a FIFO blocked (-1) or opened it (1)";
    // Catches an open that does return, but after a delay.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(TFileHandleTest, NoReadPermissionFails) {
    const std::string locked = FDir.WriteFile("locked", "x");
    // Mode 0200 leaves the owner write access alone, so a read-only open must be refused.
    ASSERT_EQ(::chmod(locked.c_str(), 0200), 0);
    const std::string readable = FDir.WriteFile("readable", "y");
    ASSERT_EQ(::chmod(readable.c_str(), 0444), 0);
    // Root passes over permission bits, so the check needs an ordinary user. Opening the readable
    // file first shows that this user can reach the folder; a refusal of the other file is then
    // due to its mode. The codes 10, 11 and 12 tell which step went wrong.
    EXPECT_EQ(testsupport::RunUnprivileged([&] {
                  TFileHandle h;
                  if (!h.OpenRead(readable)) return 10;
                  if (h.OpenRead(locked)) return 11;
                  return h.IsOpen() ? 12 : 0;
              }),
              0);
}
#endif

TEST_F(TFileHandleTest, AFailedOpenClosesThePreviousFile) {
    TFileHandle h;
    ASSERT_TRUE(h.OpenRead(FDir.WriteFile("a", "abc")));
    // The number is kept because the handle no longer gives it after the failed open.
    const int fd = h.Fd();
    EXPECT_FALSE(h.OpenRead(FDir / "missing"));
    EXPECT_FALSE(h.IsOpen());
    EXPECT_FALSE(DescriptorIsOpen(fd));  // the descriptor is gone
}

TEST_F(TFileHandleTest, MoveAndCloseTwice) {
    TFileHandle a;
    ASSERT_TRUE(a.OpenRead(FDir.WriteFile("a", "abcdef")));
    const int fd = a.Fd();
    TFileHandle b(std::move(a));
    EXPECT_FALSE(a.IsOpen());  // NOLINT(bugprone-use-after-move): moved-from is closed
    EXPECT_EQ(a.Size(), 0);
    // A move hands over the same descriptor rather than a duplicate.
    EXPECT_EQ(b.Fd(), fd);
    EXPECT_EQ(b.Size(), 6);
    TFileHandle c;
    ASSERT_TRUE(c.OpenRead(FDir.WriteFile("c", "xy")));
    const int other = c.Fd();
    c = std::move(b);
    EXPECT_EQ(c.Fd(), fd);
    EXPECT_FALSE(DescriptorIsOpen(other));  // the one c held was closed
    c.Close();
    // A second Close must do nothing, since the number may by then belong to another file.
    c.Close();
    EXPECT_FALSE(c.IsOpen());
    EXPECT_FALSE(DescriptorIsOpen(fd));
    // A descriptor opened elsewhere can be handed to the constructor, without a call to OpenRead.
    TFileHandle adopted(::open(FDir.WriteFile("d", "z").c_str(), O_RDONLY));
    EXPECT_TRUE(adopted.IsOpen());
}

TEST_F(TFileHandleTest, ReadsExactlyCountBytesAtAnOffset) {
    const std::string bytes = PatternBytes(10, 2);
    TFileHandle h;
    ASSERT_TRUE(h.OpenRead(FDir.WriteFile("f", bytes)));
    char buf[16];
    // The starting value 99 matches no expected result, so a ReadAt that leaves it unset is
    // noticed.
    std::size_t delivered = 99;
    // The file has 10 bytes, so exactly 4 remain from offset 6.
    EXPECT_TRUE(h.ReadAt(buf, 4, 6, &delivered));
    EXPECT_EQ(delivered, 4u);
    EXPECT_EQ(std::string(buf, 4), bytes.substr(6));
    // A short read answers false, yet the 4 bytes that were there are still counted in delivered.
    EXPECT_FALSE(h.ReadAt(buf, 5, 6, &delivered));  // comes up short at the end
    EXPECT_EQ(delivered, 4u);
    EXPECT_FALSE(h.ReadAt(buf, 1, 10, &delivered));
    EXPECT_EQ(delivered, 0u);
    EXPECT_TRUE(h.ReadAt(buf, 0, 10));
    EXPECT_FALSE(h.ReadAt(buf, 1, -1));
    EXPECT_FALSE(h.ReadAt(nullptr, 1, 0));
#ifndef _WIN32  // a positioned ReadFile moves a synchronous handle's pointer; no read uses it
    // The descriptor's own position plays no part and does not move.
    EXPECT_EQ(::lseek(h.Fd(), 0, SEEK_CUR), 0);
#endif
}

TEST_F(TFileHandleTest, ClosedHandleReadsNothing) {
    TFileHandle h;
    char c;
    // An open handle accepts a count of zero; a closed one refuses even that.
    EXPECT_FALSE(h.ReadAt(&c, 0, 0));
    EXPECT_FALSE(h.ReadAt(&c, 1, 0));
    // Neither call reports a result; the test passes when both return without harm on a closed
    // handle.
    h.DropCache();
    h.AdviseRandom();
}

TEST_F(TFileHandleTest, CountZeroStillMakesOneReadCall) {
    TFileHandle h;
    ASSERT_TRUE(h.OpenRead(FDir.WriteFile("f", "abc")));
    TScopedSeam count(&SetPreadSeam, &CountingPread);
    char c;
    // An early return for a count of zero would leave GCalls empty and fail the check below.
    EXPECT_TRUE(h.ReadAt(&c, 0, 1));
    ASSERT_EQ(GCalls.size(), 1u);
    EXPECT_EQ(GCalls[0].second, 0u);
}

TEST_F(TFileHandleTest, ShortReadsAreContinued) {
    const std::string bytes = PatternBytes(100, 3);
    TFileHandle h;
    ASSERT_TRUE(h.OpenRead(FDir.WriteFile("f", bytes)));
    TScopedSeam trickle(&SetPreadSeam, &ThreeBytesAtATime);
    std::string buf(50, '\0');
    EXPECT_TRUE(h.ReadAt(buf.data(), 50, 20));
    EXPECT_EQ(buf, bytes.substr(20, 50));
    ASSERT_EQ(GCalls.size(), 17u);  // 16 x 3 + 2
    // After 3 bytes the next call starts at 20 + 3 = 23 and asks for all that is left, 50 - 3 =
    // 47.
    EXPECT_EQ(GCalls[1].first, 23);
    EXPECT_EQ(GCalls[1].second, 47u);
}

TEST_F(TFileHandleTest, InterruptedReadIsRetried) {
    const std::string bytes = PatternBytes(100, 3);
    TFileHandle h;
    ASSERT_TRUE(h.OpenRead(FDir.WriteFile("f", bytes)));
    TScopedSeam interrupt(&SetPreadSeam, &InterruptedOnce);
    std::string buf(100, '\0');
    EXPECT_TRUE(h.ReadAt(buf.data(), 100, 0));
    EXPECT_EQ(buf, bytes);
    // One interrupted call and one complete call. EINTR must count neither as a failure nor as
    // progress, or the data would be missing or shifted.
    EXPECT_EQ(GCalls.size(), 2u);
}

TEST_F(TFileHandleTest, ReadErrorsFailTheRead) {
    const std::string bytes = PatternBytes(1000, 3);
    TFileHandle h;
    ASSERT_TRUE(h.OpenRead(FDir.WriteFile("f", bytes)));
    std::string buf(1000, '\0');
    {
        TScopedSeam damaged(&SetPreadSeam, &DamagedSpot);
        EXPECT_TRUE(h.ReadAt(buf.data(), 100, 0));
        EXPECT_FALSE(h.ReadAt(buf.data(), 10, 150));
        // This range has good bytes on both sides of the damage, but a read succeeds as a whole or
        // not at all.
        EXPECT_FALSE(h.ReadAt(buf.data(), 200, 50));
        EXPECT_TRUE(h.ReadAt(buf.data(), 800, 200));
    }
    {
        // DamagedSpot records nothing, so GCalls is still empty here and HalfThenError sees its
        // first call as the first.
        TScopedSeam half(&SetPreadSeam, &HalfThenError);
        std::size_t delivered = 0;
        EXPECT_FALSE(h.ReadAt(buf.data(), 100, 0, &delivered));
        // The bytes that arrived before the error are reported although the read failed.
        EXPECT_EQ(delivered, 50u);
    }
    EXPECT_TRUE(h.ReadAt(buf.data(), 1000, 0));  // the guard put SystemPread back
}

// The function pointer a pread seam holds; nullptr while none is set. Reads the seam by
// swapping it out and back.
using TPreadPointer = ssize_t (*)(int, void*, std::size_t, off_t);
TPreadPointer CurrentPread() {
    TPreadSeam current = SetPreadSeam(nullptr);
    // target gives a pointer only when the stored callable has exactly this type, so a seam
    // holding a lambda also yields nullptr. The pointer leads into current, which is why the
    // answer is copied out before current is moved back.
    const TPreadPointer* pointer = current.target<TPreadPointer>();
    const TPreadPointer answer = pointer ? *pointer : nullptr;
    SetPreadSeam(std::move(current));
    return answer;
}

TEST_F(TFileHandleTest, SeamRestoresThePreviousFunction) {
    EXPECT_FALSE(PreadSeamSet());
    {
        TScopedSeam outer(&SetPreadSeam, &CountingPread);
        EXPECT_EQ(CurrentPread(), &CountingPread);
        {
            TScopedSeam inner(&SetPreadSeam, &DamagedSpot);
            EXPECT_EQ(CurrentPread(), &DamagedSpot);
        }
        // The inner guard puts back what it replaced, not an empty seam, so guards can be nested.
        EXPECT_EQ(CurrentPread(), &CountingPread);
    }
    EXPECT_FALSE(PreadSeamSet());
    EXPECT_FALSE(SetPreadSeam(&CountingPread));  // answers the one it replaces: none
    EXPECT_EQ(*SetPreadSeam(nullptr).target<TPreadPointer>(), &CountingPread);
    EXPECT_FALSE(PreadSeamSet());
}

TEST_F(TFileHandleTest, SeamMayCapture) {
    const std::string bytes = PatternBytes(100, 3);
    TFileHandle h;
    ASSERT_TRUE(h.OpenRead(FDir.WriteFile("f", bytes)));
    std::vector<off_t> offsets;
    {
        // The lambda refers to offsets, which must therefore outlive the guard; the inner scope
        // sees to that.
        TScopedSeam record(&SetPreadSeam, [&](int fd, void* buffer, std::size_t count, off_t offset) {
            offsets.push_back(offset);
            return SystemPread(fd, buffer, count, offset);
        });
        std::string buf(10, '\0');
        EXPECT_TRUE(h.ReadAt(buf.data(), 10, 40));
        EXPECT_EQ(buf, bytes.substr(40, 10));
    }
    EXPECT_EQ(offsets, std::vector<off_t>{40});
    std::string buf(10, '\0');
    EXPECT_TRUE(h.ReadAt(buf.data(), 10, 0));
    EXPECT_EQ(offsets.size(), 1u);  // the real read again
}

TEST_F(TFileHandleTest, ReadsBeyondFourGiB) {
    const std::string path = FDir / "sparse";
    // This is 4294967303. Cut to 32 bits it becomes 7, where "near" is stored, so a truncated
    // offset would deliver "nea" instead of "far".
    const std::int64_t offset = (std::int64_t{1} << 32) + 7;
    if (!testsupport::WriteSparseFile(path, offset + 3, {{offset, "far"}, {7, "near"}}))
        GTEST_SKIP() << "this file system holds no sparse file beyond 4 GiB";
    TFileHandle h;
    ASSERT_TRUE(h.OpenRead(path));
    EXPECT_EQ(h.Size(), offset + 3);
    char buf[4] = {};
    EXPECT_TRUE(h.ReadAt(buf, 3, offset));
    EXPECT_EQ(std::string(buf, 3), "far");
    // "far" takes the last three bytes of the file, so a fourth lies beyond the end.
    EXPECT_FALSE(h.ReadAt(buf, 4, offset));
}

TEST_F(TFileHandleTest, DropCacheDropsTheFilesPages) {
    // tmpfs keeps its pages whatever one advises; a disk-backed folder shows the effect.
#ifdef _WIN32
    TTempDir disk;
#else
    TTempDir disk("/var/tmp");
#endif
    const std::string bytes = PatternBytes(1 << 20, 9);
    const std::string path = disk.WriteFile("f", bytes);
    TFileHandle h;
    ASSERT_TRUE(h.OpenRead(path));
    h.AdviseRandom();
    std::string buf(bytes.size(), '\0');
    ASSERT_TRUE(h.ReadAt(buf.data(), buf.size(), 0));  // now cached (and dirty pages written)
    h.DropCache();
    // Dropping the cache must not disturb later reads; the same bytes have to come back from the
    // disk.
    ASSERT_TRUE(h.ReadAt(buf.data(), buf.size(), 0));
    EXPECT_EQ(buf, bytes);
    h.DropCache();

#ifndef _WIN32  // Windows reads unbuffered after DropCache (tests/win)
    struct statfs fs {};
    ASSERT_EQ(::statfs(path.c_str(), &fs), 0);
    constexpr long kTmpfsMagic = 0x01021994;
    constexpr long kOverlayMagic = 0x794C7630;
    if (fs.f_type == kTmpfsMagic || fs.f_type == kOverlayMagic)
        GTEST_SKIP() << "the page cache of this file system cannot be observed";
    // Mapping the file does not load its pages, so it can be used to ask which are cached. Reading
    // through the map would bring them in and spoil the count.
    void* map = ::mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, h.Fd(), 0);
    ASSERT_NE(map, MAP_FAILED);
    // mincore fills one byte per page: 1 MiB / 4096 = 256 entries. With larger pages it fills
    // fewer, and the others stay 0.
    std::vector<unsigned char> resident(bytes.size() / 4096);
    ASSERT_EQ(::mincore(map, bytes.size(), resident.data()), 0);
    ::munmap(map, bytes.size());
    int cached = 0;
    // The lowest bit says whether the page is resident; mincore leaves the meaning of the other
    // bits open.
    for (const unsigned char r : resident) cached += r & 1;
    EXPECT_EQ(cached, 0) << "pages still cached after DropCache";
#endif
}

}  // namespace
}  // namespace kelvaro::platform
