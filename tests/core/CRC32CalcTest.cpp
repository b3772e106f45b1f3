// TCRC32Calc and the CRC-32 paths behind its Update.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CRC32Calc.h"
#include "core/CRC32Paths.h"
#include "platform/Seam.h"
#include "platform/io/FileHandle.h"
#include "platform/Seam.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace kelvaro {
namespace {

using crc32::TPath;
using testsupport::PatternBytes;
using testsupport::TTempDir;

// A reference that shares nothing with the product: eight shifts per byte.
std::uint32_t BitwiseCRC(const void* data, std::size_t len, std::uint32_t reg = 0xFFFFFFFFu) {
    // Works on the raw register: it starts at all ones and comes back without the final inversion,
    // so a result can be fed in again as `reg` to continue. CRCOf does the inversion.
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < len; ++i) {
        reg ^= p[i];
        // Low bit first, hence the reflected polynomial and the right shift; a set bit falling out
        // folds the polynomial in.
        for (int k = 0; k < 8; ++k) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return reg;
}

// The finished CRC. For an empty string it is 0xFFFFFFFF ^ 0xFFFFFFFF = 0, the same number
// BlockCRC returns for a failure, so a 0 alone does not tell the two apart.
std::uint32_t CRCOf(const std::string& s) { return BitwiseCRC(s.data(), s.size()) ^ 0xFFFFFFFFu; }

// The byte loop, the reference every path is held against.
std::uint32_t ByteLoop(std::uint32_t reg, const unsigned char* p, std::size_t len) {
    // Register in, register out, as in crc32::Update. Callers that compare it with GetCRC() have
    // to invert the result themselves.
    return crc32::UpdateBytewise(reg, p, len);
}

// ---- Every read of the platform layer, recorded ---------------------------------------------

struct TRead {
    std::int64_t Offset;
    std::size_t Count;
};
// Global because RecordingPread is a plain function with nowhere else to keep its log.
// TCRC32File::SetUp empties it, so a test there sees its own reads, and just those made while the
// seam is set.
std::vector<TRead> GReads;

ssize_t RecordingPread(int fd, void* buffer, std::size_t count, off_t offset) {
    // Logged before the read happens, with the count asked for and not the count delivered, so an
    // empty or failing read leaves an entry too.
    GReads.push_back({static_cast<std::int64_t>(offset), count});
    return kelvaro::platform::SystemPread(fd, buffer, count, offset);
}

ssize_t FailingPread(int, void*, std::size_t, off_t) {
    // EIO is a lasting error, unlike the EINTR of TricklingPread, so the reader has to give up
    // here and not try again.
    errno = EIO;
    return -1;
}

// One byte per call, every other call interrupted: the reader must keep going.
int GCalls = 0;
// Odd calls fail with EINTR and even calls deliver at most one byte, so n bytes cost 2n calls. An
// empty request stays empty instead of growing to one byte.
ssize_t TricklingPread(int fd, void* buffer, std::size_t count, off_t offset) {
    if (++GCalls % 2 == 1) {
        errno = EINTR;
        return -1;
    }
    return kelvaro::platform::SystemPread(fd, buffer, count > 0 ? 1 : 0, offset);
}

// The open descriptors of this process (on Windows: the C run-time's, one per open file).
int OpenDescriptorCount() {
#ifdef _WIN32
    int n = 0;
    // A descriptor number not in use gives -1, so the comparison adds 1 for each open one below
    // 2048.
    for (int fd = 0; fd < 2048; ++fd) n += ::_get_osfhandle(fd) != -1;
    return n;
#else
    int n = 0;
    // The iterator holds a descriptor of its own while it counts, so the number is one too high.
    // That cancels out because the tests compare two counts and do not rely on the absolute value.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
#endif
}

// ---- The table -------------------------------------------------------------------------------

TEST(CRC32Table, IsTheStandardReflectedTable) {
    // Fixed entries pin the table to the published values, independent of the loop below.
    EXPECT_EQ(crc32::kTable[0], 0x00000000u);
    EXPECT_EQ(crc32::kTable[1], 0x77073096u);
    EXPECT_EQ(crc32::kTable[255], 0x2D02EF8Du);
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // An entry is its index pushed through eight shifts. For n = 128 seven shifts give 1, and
        // the eighth folds the polynomial in, so entry 128 is 0xEDB88320 itself.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        EXPECT_EQ(crc32::kTable[n], c) << "entry " << n;
    }
}

// ---- Every path, forced ----------------------------------------------------------------------

class TCRCPath : public ::testing::TestWithParam<TPath> {
protected:
    void SetUp() override {
        // A processor without the instructions skips the test instead of failing it; FGuard then
        // stays null and no path is forced.
        if (!crc32::PathSupported(GetParam()))
            GTEST_SKIP() << crc32::PathName(GetParam()) << " is not offered by this processor";
        // Kept in a member so that the path stays forced through the whole test body, not just
        // through SetUp. It is built late because the support check has to come first.
        FGuard = std::make_unique<TScopedSeam<crc32::TPathSeam>>(&crc32::SetPathSeam,
                                                                 [path = GetParam()] { return path; });
        // A path that is refused leaves the previous choice active, as
        // ForcingAnUnknownPathIsRefused shows. Without this check the tests would pass while
        // running on a different path than the one they name.
        ASSERT_EQ(crc32::ActivePath(), GetParam());
    }
    std::unique_ptr<TScopedSeam<crc32::TPathSeam>> FGuard;
};

// The path's name becomes part of the test name. GoogleTest accepts only letters, digits and
// underscores there and wants the names unique, which a new path's PathName must respect.
INSTANTIATE_TEST_SUITE_P(AllPaths, TCRCPath, ::testing::ValuesIn(crc32::kAllPaths),
                         [](const auto& info) { return std::string(crc32::PathName(info.param)); });

TEST_P(TCRCPath, CheckValue) {
    TCRC32Calc calc;
    calc.Update("123456789", 9);
    // The well-known check value of CRC-32 for the nine digits.
    EXPECT_EQ(calc.GetCRC(), 0xCBF43926u);
}

TEST_P(TCRCPath, EmptyInputIsZero) {
    TCRC32Calc calc;
    calc.Update("x", 0);
    EXPECT_EQ(calc.GetCRC(), 0u);
    // A null pointer is allowed as long as the length is 0, so no path may touch the data before
    // looking at the length.
    calc.Update(nullptr, 0);
    EXPECT_EQ(calc.GetCRC(), 0u);
}

TEST_P(TCRCPath, KnownValues) {
    const struct {
        std::string Text;
        std::uint32_t CRC;
    } cases[] = {
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
        {std::string(32, '\xFF'), 0xFF6CAB0Bu},
        {std::string("\x9D\x0A\xD9\x6D", 4), 0u},  // a true CRC of 0
    };
    // The reference is held against the same constants as the product, so CRCOf can be relied on
    // in the tests that have no published value. The last case shows that 0 can be the real CRC of
    // non-empty data.
    for (const auto& c : cases) {
        TCRC32Calc calc;
        // The length comes from the string's size, not from a terminator, so the case of 32 zero
        // bytes is really fed as 32 bytes.
        calc.Update(c.Text.data(), static_cast<std::int32_t>(c.Text.size()));
        EXPECT_EQ(calc.GetCRC(), c.CRC) << c.Text.size() << " bytes";
        EXPECT_EQ(CRCOf(c.Text), c.CRC);
    }
}

TEST_P(TCRCPath, LongRunsOfOneByte) {
    // Folding paths are most exposed on long uniform input (no cancellation by chance).
    for (const std::size_t len : {64u, 255u, 256u, 4096u, 100000u}) {
        // With zero bytes the data adds nothing and the result depends on the starting register
        // and the length alone; the other fills mix both.
        for (const char fill : {'\0', '\xFF', '\x5A'}) {
            const std::string s(len, fill);
            TCRC32Calc calc;
            calc.Update(s.data(), static_cast<std::int32_t>(s.size()));
            EXPECT_EQ(calc.GetCRC(), CRCOf(s)) << len << " x " << int(fill);
        }
    }
}

TEST_P(TCRCPath, RandomBuffersOfEveryLengthAndAlignment) {
    // A fixed seed, so a failing length and alignment come up again on the next run.
    std::mt19937 rng(20261216);
    // The longest read ends at 63 + 1100 = 1163, well inside the pool; a larger length or
    // alignment has to keep within it.
    std::vector<unsigned char> pool(8192 + 64);
    for (auto& b : pool) b = static_cast<unsigned char>(rng());
    for (std::size_t len = 0; len <= 1100; ++len) {
        // Below 300 bytes each of the 64 offsets is tried. From there on the offsets are 0, 7, 14
        // and so on to 63, ten per length, which still meets odd and even starts without 64 runs
        // per length.
        const std::size_t step = len < 300 ? 1 : 7;
        for (std::size_t align = 0; align < 64; align += step) {
            // A later Update call starts from whatever register the earlier one left, so a path
            // must be right for arbitrary values and not just for all ones.
            const std::uint32_t start = static_cast<std::uint32_t>(rng());  // any register
            const unsigned char* p = pool.data() + align;
            const std::uint32_t want = ByteLoop(start, p, len);
            ASSERT_EQ(crc32::Update(start, p, len), want) << "len " << len << " align " << align;
        }
    }
}

TEST_P(TCRCPath, LargeBuffersAgainstByteLoopAndBitwise) {
    std::mt19937 rng(7);
    // Room for the largest case: 2097152 bytes starting at offset 64. The 300 spare bytes cover
    // it.
    std::vector<unsigned char> pool((2u << 20) + 300);
    for (auto& b : pool) b = static_cast<unsigned char>(rng());
    // Mostly lengths a few bytes off a power of two, such as 65549 = 65536 + 13 and 2047 = 2048 -
    // 1, so that a path has a remainder to finish after its large blocks.
    for (const std::size_t len : {2047u, 4096u, 4099u, 65549u, 1048581u, 2097152u}) {
        for (const std::size_t align : {0u, 1u, 13u, 64u}) {
            const unsigned char* p = pool.data() + align;
            const std::uint32_t want = ByteLoop(0xFFFFFFFFu, p, len);
            EXPECT_EQ(crc32::Update(0xFFFFFFFFu, p, len), want) << len << "/" << align;
            // The second reference does eight shifts per byte, so it joins in up to 65549 bytes
            // and stays out of the megabyte cases.
            if (len < 70000) {
                EXPECT_EQ(BitwiseCRC(p, len), want);
            }
        }
    }
}

TEST_P(TCRCPath, SplitPointsDoNotMatter) {
    std::mt19937 rng(99);
    std::vector<unsigned char> pool(20000);
    for (auto& b : pool) b = static_cast<unsigned char>(rng());
    for (int trial = 0; trial < 400; ++trial) {
        // The first 200 trials stay below 600 bytes, where the pieces are short; the rest range up
        // to 19999.
        const std::size_t len = rng() % (trial < 200 ? 600 : pool.size());
        // The modulus is len + 1 so that a cut may also fall at the very end, which makes empty
        // pieces part of the test.
        std::size_t cut1 = len ? rng() % (len + 1) : 0;
        std::size_t cut2 = len ? rng() % (len + 1) : 0;
        // The cuts must be in order, or the unsigned cut2 - cut1 would wrap. With len 10 and cuts
        // 7 and 3 the swap gives pieces of 3, 4 and 3 bytes.
        if (cut1 > cut2) std::swap(cut1, cut2);
        TCRC32Calc calc;
        calc.Update(pool.data(), static_cast<std::int32_t>(cut1));
        calc.Update(pool.data() + cut1, static_cast<std::int32_t>(cut2 - cut1));
        calc.Update(pool.data() + cut2, static_cast<std::int32_t>(len - cut2));
        // ByteLoop returns the bare register, so it is inverted here to match GetCRC().
        ASSERT_EQ(calc.GetCRC(), ByteLoop(0xFFFFFFFFu, pool.data(), len) ^ 0xFFFFFFFFu)
            << "len " << len << " cuts " << cut1 << "," << cut2;
    }
}

TEST_P(TCRCPath, BlockCRCUsesTheForcedPath) {
    TTempDir dir;
    const std::string bytes = PatternBytes(70001, 3);
    const std::string path = dir.WriteFile("f", bytes);
    TCRC32Calc calc;
    ASSERT_TRUE(calc.OpenFile(path, true));
    EXPECT_EQ(calc.BlockCRC(70001, 0), CRCOf(bytes));
    // Same object, different range: the result must not carry over anything from the call before.
    // The odd start 5 also shows that the offset is honoured.
    EXPECT_EQ(calc.BlockCRC(65536, 5), CRCOf(bytes.substr(5, 65536)));
}

// ---- Shifting a register over zero bytes ---------------------------------------------------

// The register after n zero bytes, and the one register derived from another over the same
// bytes, against feeding them, for lengths around the powers of two that the shift composes.
TEST(CRC32ShiftZeros, EqualsFeedingTheBytes) {
    std::mt19937 rng(4711);
    std::vector<unsigned char> data((1u << 20) + 9);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    // As long as the data, so that the largest n, (1 << 20) + 9, stays in bounds for both.
    const std::vector<unsigned char> zeros(data.size(), 0);
    for (const std::size_t n : {0u, 1u, 2u, 3u, 7u, 8u, 255u, 4096u, 70001u, 1u << 20, (1u << 20) + 9}) {
        for (const std::uint32_t reg : {0u, 0xFFFFFFFFu, 0x80000000u, 1u, static_cast<std::uint32_t>(rng())}) {
            EXPECT_EQ(crc32::ShiftZeros(reg, n), crc32::UpdateBytewise(reg, zeros.data(), n)) << n << " / " << reg;
            const std::uint32_t other = static_cast<std::uint32_t>(rng());
            // Two registers fed the same bytes keep a difference that depends on their starting
            // difference alone, because the data cancels under XOR. Shifting reg ^ other over n
            // zeros therefore turns one result into the other. For n = 0 this is reg ^ (reg ^
            // other) = other.
            EXPECT_EQ(crc32::Update(reg, data.data(), n) ^ crc32::ShiftZeros(reg ^ other, n),
                      crc32::Update(other, data.data(), n))
                << n << " / " << reg;
        }
    }
}

// ---- Path choice -----------------------------------------------------------------------------

TEST(CRC32Paths, ChoiceIsTheFastestOffered) {
    // These two must be offered on whatever processor runs the test; the choice below relies on
    // Slice16 as its last resort.
    EXPECT_TRUE(crc32::PathSupported(TPath::Bytewise));
    EXPECT_TRUE(crc32::PathSupported(TPath::Slice16));
    const TPath best = crc32::BestPath();
    EXPECT_TRUE(crc32::PathSupported(best));
    // Ordered by preference, so the first supported entry wins. A new path has to be placed here
    // in the same rank that BestPath gives it.
    const TPath expected = crc32::PathSupported(TPath::Vpclmul)      ? TPath::Vpclmul
                           : crc32::PathSupported(TPath::Vpclmul256) ? TPath::Vpclmul256
                           : crc32::PathSupported(TPath::Pclmul)     ? TPath::Pclmul
                                                                     : TPath::Slice16;
    EXPECT_EQ(best, expected);
    // With no seam set, the active path has to be the automatic choice.
    crc32::SetPathSeam(nullptr);
    EXPECT_EQ(crc32::ActivePath(), best);
}

TEST(CRC32Paths, ForcingAnUnknownPathIsRefused) {
    const TPath before = crc32::ActivePath();
    // 42 stands for a seam that answers with a value outside the known paths; the request must be
    // ignored, not dispatched on.
    TScopedSeam unknown(&crc32::SetPathSeam, crc32::TPathSeam([] { return static_cast<TPath>(42); }));
    EXPECT_EQ(crc32::ActivePath(), before);
    TCRC32Calc calc;
    calc.Update("123456789", 9);
    EXPECT_EQ(calc.GetCRC(), 0xCBF43926u);
}

#if defined(__x86_64__)
TEST(CRC32Paths, FoldingPathsFollowTheProcessor) {
    __builtin_cpu_init();
    // The builtin returns an int that may be any non-zero value, so it is reduced to a bool before
    // comparing.
    EXPECT_EQ(crc32::PathSupported(TPath::Pclmul), __builtin_cpu_supports("pclmul") != 0);
    // The Vpclmul path needs all four features together. A processor with vpclmulqdq and AVX2 but
    // no AVX-512 must be offered Vpclmul256 and not this one.
    const bool wide = __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("pclmul");
    EXPECT_EQ(crc32::PathSupported(TPath::Vpclmul), wide);
    const bool wide256 = __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2") &&
                         __builtin_cpu_supports("pclmul");
    EXPECT_EQ(crc32::PathSupported(TPath::Vpclmul256), wide256);
}
#endif

// ---- Register ----------------------------------------------------------------------------

TEST(CRC32Calc, GetCRCIsZeroAfterConstructionAndReset) {
    TCRC32Calc calc;
    EXPECT_EQ(calc.GetCRC(), 0u);
    calc.Update("abc", 3);
    // Shows that there was something to clear; otherwise the check after Reset() would prove
    // nothing.
    EXPECT_NE(calc.GetCRC(), 0u);
    calc.Reset();
    EXPECT_EQ(calc.GetCRC(), 0u);
}

TEST(CRC32Calc, GetCRCLeavesTheRegister) {
    TCRC32Calc calc;
    calc.Update("1234", 4);
    const std::uint32_t first = calc.GetCRC();
    EXPECT_EQ(calc.GetCRC(), first);
    // Continuing to the full nine digits gives the check value, which it could not if GetCRC() had
    // inverted or reset the register itself.
    calc.Update("56789", 5);
    EXPECT_EQ(calc.GetCRC(), 0xCBF43926u);
}

TEST(CRC32Calc, ZeroOrNegativeLengthLeavesTheRegister) {
    TCRC32Calc calc;
    calc.Update("abc", 3);
    const std::uint32_t before = calc.GetCRC();
    calc.Update("def", 0);
    // The length is signed; turned into a size_t unchecked, -5 would become a huge count.
    calc.Update("def", -5);
    EXPECT_EQ(calc.GetCRC(), before);
}

TEST(CRC32Calc, RegisterWorksWithoutAnOpenFile) {
    TCRC32Calc calc;
    EXPECT_FALSE(calc.IsOpen());
    calc.Update("123456789", 9);
    EXPECT_EQ(calc.GetCRC(), 0xCBF43926u);
}

// ---- OpenFile / CloseFile --------------------------------------------------------------------

class TCRC32File : public ::testing::Test {
protected:
    void SetUp() override { GReads.clear(); }
    TTempDir FDir;
};

TEST_F(TCRC32File, OpenRegularFile) {
    const std::string path = FDir.WritePatternFile("a.bin", 1234);
    TCRC32Calc calc;
    EXPECT_TRUE(calc.OpenFile(path, true));
    EXPECT_TRUE(calc.IsOpen());
    EXPECT_EQ(calc.FileSize(), 1234);
    calc.CloseFile();
    EXPECT_TRUE(calc.OpenFile(path, false));  // without the random-access hint
    EXPECT_EQ(calc.FileSize(), 1234);
}

TEST_F(TCRC32File, MissingFileFails) {
    TCRC32Calc calc;
    EXPECT_FALSE(calc.OpenFile(FDir / "missing", true));
    EXPECT_FALSE(calc.IsOpen());
    EXPECT_EQ(calc.FileSize(), 0);
    // A failed open leaves the object as if nothing had been opened, and asking it for a block is
    // still allowed.
    EXPECT_EQ(calc.BlockCRC(0, 0), 0u);
}

TEST_F(TCRC32File, FolderFails) {
    TCRC32Calc calc;
    EXPECT_FALSE(calc.OpenFile(FDir.MakeDir("sub"), true));
    // Path() ends with a separator; cutting it off names the folder itself in its plain form.
    EXPECT_FALSE(calc.OpenFile(FDir.Path().substr(0, FDir.Path().size() - 1), true));
    EXPECT_FALSE(calc.IsOpen());
    EXPECT_EQ(calc.FileSize(), 0);
}

#ifndef _WIN32  // FIFOs, sockets, /dev and permission bits are POSIX (Windows: tests/win)
TEST_F(TCRC32File, FifoFailsAtOnce) {
    const std::string fifo = FDir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const auto started = std::chrono::steady_clock::now();
    // Opening a FIFO for reading normally waits until a writer appears, so the attempt runs under
    // a ten second alarm and cannot hang the whole test run.
    EXPECT_EQ(testsupport::RunWithAlarm([&] {
                  TCRC32Calc calc;
                  const bool opened = calc.OpenFile(fifo, true);
                  return !opened && !calc.IsOpen() && calc.FileSize() == 0 ? 0 : 1;
              }, 10), 0) << "OpenFile on a FIFO blocked (-1) or opened it (1)";
    // Half the alarm's time, so an open that waits for a while and then gives up fails here as
    // well.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(TCRC32File, SocketAndDeviceFail) {
    const std::string sock = FDir / "sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a fixed array and the copy below includes the terminator, hence strictly less. A
    // very long temporary folder fails the test here instead of overrunning the array.
    ASSERT_LT(sock.size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    TCRC32Calc calc;
    EXPECT_FALSE(calc.OpenFile(sock, true));
    EXPECT_FALSE(calc.IsOpen());
    ::close(fd);
    // Both devices can be opened and read like files, so refusing them takes a look at the file
    // type; a failing open() would not do it.
    EXPECT_FALSE(calc.OpenFile("/dev/null", true));
    EXPECT_FALSE(calc.OpenFile("/dev/zero", true));
    EXPECT_FALSE(calc.IsOpen());
    EXPECT_EQ(calc.FileSize(), 0);
}

TEST_F(TCRC32File, FileWithoutReadPermissionFails) {
    const std::string locked = FDir.WriteFile("locked", "secret");
    const std::string open = FDir.WriteFile("open", "public");
    ASSERT_EQ(::chmod(locked.c_str(), 0000), 0);
    // The mode is set explicitly so that the umask cannot decide whether the readable file really
    // is readable.
    ASSERT_EQ(::chmod(open.c_str(), 0644), 0);
    // As root permissions do not bite: the check runs as nobody.
    const int code = testsupport::RunUnprivileged([&] {
        // The return codes tell the steps apart: 10 means the readable file failed too, so the
        // setup and not the permission check is at fault; 11 and 12 are the real failures.
        TCRC32Calc calc;
        if (!calc.OpenFile(open, true)) return 10;  // the user can reach the folder
        if (calc.OpenFile(locked, true)) return 11;
        if (calc.IsOpen() || calc.FileSize() != 0) return 12;
        return 0;
    });
    EXPECT_EQ(code, 0);
}
#endif

TEST_F(TCRC32File, SecondFileClosesTheFirst) {
    const std::string a = FDir.WriteFile("a", "first file");
    const std::string b = FDir.WriteFile("b", "second");
    TCRC32Calc calc;
    const int before = OpenDescriptorCount();
    ASSERT_TRUE(calc.OpenFile(a, true));
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    ASSERT_TRUE(calc.OpenFile(b, true));
    // Still one more than before, not two: the second open replaced the descriptor and did not
    // leak the first.
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    // Six bytes for "second"; the first file would have given ten.
    EXPECT_EQ(calc.FileSize(), 6);
    EXPECT_EQ(calc.BlockCRC(6, 0), CRCOf("second"));
    // A failed open also closes what was open.
    EXPECT_FALSE(calc.OpenFile(FDir / "missing", true));
    EXPECT_FALSE(calc.IsOpen());
    EXPECT_EQ(calc.FileSize(), 0);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(TCRC32File, CloseFileTwiceIsHarmless) {
    const std::string a = FDir.WriteFile("a", "data");
    TCRC32Calc calc;
    calc.CloseFile();  // nothing open
    ASSERT_TRUE(calc.OpenFile(a, true));
    const int open = OpenDescriptorCount();
    calc.CloseFile();
    EXPECT_FALSE(calc.IsOpen());
    EXPECT_EQ(OpenDescriptorCount(), open - 1);
    // A second close must do nothing. Closing the same number again could hit a descriptor that
    // has since been given to someone else.
    calc.CloseFile();
    EXPECT_FALSE(calc.IsOpen());
    EXPECT_EQ(OpenDescriptorCount(), open - 1);
    EXPECT_EQ(calc.BlockCRC(4, 0), 0u);
    ASSERT_TRUE(calc.OpenFile(a, true));  // and it can open again
    EXPECT_EQ(calc.BlockCRC(4, 0), CRCOf("data"));
}

TEST_F(TCRC32File, DestructionClosesTheFile) {
    const std::string a = FDir.WriteFile("a", "data");
    const int before = OpenDescriptorCount();
    {
        // The inner scope ends the object's life without a CloseFile(), leaving the destructor to
        // release the descriptor.
        TCRC32Calc calc;
        ASSERT_TRUE(calc.OpenFile(a, true));
        EXPECT_EQ(OpenDescriptorCount(), before + 1);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// ---- SeekTo / ReadBlock ----------------------------------------------------------------------

TEST_F(TCRC32File, SeekAndReadNeedAnOpenFile) {
    TCRC32Calc calc;
    char buf[4];
    EXPECT_FALSE(calc.SeekTo(0));
    EXPECT_FALSE(calc.ReadBlock(buf, 4));
    // Without a file even a read of nothing fails, while with one open it succeeds, as
    // ReadBlockFeedsUpdateOnlyWhenComplete shows.
    EXPECT_FALSE(calc.ReadBlock(buf, 0));
    EXPECT_EQ(calc.GetCRC(), 0u);
}

TEST_F(TCRC32File, SeekBeyondTheEndIsAcceptedAndTheReadComesUpShort) {
    const std::string a = FDir.WriteFile("a", "0123456789");
    TCRC32Calc calc;
    ASSERT_TRUE(calc.OpenFile(a, true));
    char buf[8];
    // Seeking does not compare the position with the file size; the ten-byte file shows it at the
    // next read.
    EXPECT_TRUE(calc.SeekTo(20));
    EXPECT_FALSE(calc.ReadBlock(buf, 1));
    // Shifted as a 64-bit value because an int could not hold it; the position must not be cut to
    // 32 bits either.
    EXPECT_TRUE(calc.SeekTo(std::int64_t{1} << 40));
    EXPECT_FALSE(calc.ReadBlock(buf, 1));
    EXPECT_FALSE(calc.SeekTo(-1));
}

TEST_F(TCRC32File, ReadBlockFeedsUpdateOnlyWhenComplete) {
    const std::string a = FDir.WriteFile("a", "123456789");
    TCRC32Calc calc;
    ASSERT_TRUE(calc.OpenFile(a, true));
    char buf[16];
    ASSERT_TRUE(calc.SeekTo(0));
    EXPECT_TRUE(calc.ReadBlock(buf, 4));  // "1234"; the position moves on
    EXPECT_TRUE(calc.ReadBlock(buf, 0));  // nothing, and that is all it asked for
    const std::uint32_t afterFour = calc.GetCRC();
    EXPECT_EQ(afterFour, CRCOf("1234"));
    EXPECT_FALSE(calc.ReadBlock(buf, 6));  // only "56789" is left
    EXPECT_EQ(calc.GetCRC(), afterFour);   // the register kept its value
    EXPECT_FALSE(calc.ReadBlock(buf, -1));
    EXPECT_EQ(calc.GetCRC(), afterFour);
    // Goes back explicitly, since nothing here promises where the position stands after a short
    // read.
    ASSERT_TRUE(calc.SeekTo(4));
    EXPECT_TRUE(calc.ReadBlock(buf, 5));
    // The register still held "1234", so the five digits complete the check value.
    EXPECT_EQ(calc.GetCRC(), 0xCBF43926u);
}

// ---- BlockCRC ----------------------------------------------------------------------------

TEST_F(TCRC32File, BlockCRCWithoutAnOpenFileIsZero) {
    TCRC32Calc calc;
    TScopedSeam record(&platform::SetPreadSeam, &RecordingPread);
    EXPECT_EQ(calc.BlockCRC(10, 0), 0u);
    EXPECT_EQ(calc.BlockCRC(0, 0), 0u);
    // The result 0 looks the same as a failed read; the empty log is what shows that no read was
    // tried.
    EXPECT_TRUE(GReads.empty());
}

TEST_F(TCRC32File, BlockCRCOfCountZeroIsZero) {
    const std::string empty = FDir.WriteFile("empty", "");
    const std::string full = FDir.WritePatternFile("full", 100);
    TCRC32Calc calc;
    ASSERT_TRUE(calc.OpenFile(empty, true));
    EXPECT_EQ(calc.FileSize(), 0);
    EXPECT_EQ(calc.BlockCRC(0, 0), 0u);
    ASSERT_TRUE(calc.OpenFile(full, true));
    EXPECT_EQ(calc.BlockCRC(0, 0), 0u);
    EXPECT_EQ(calc.BlockCRC(0, 50), 0u);
    EXPECT_TRUE(calc.IsOpen());
}

TEST_F(TCRC32File, BlockCRCOfANegativeCountIsZeroAndReadsNothing) {
    const std::string full = FDir.WritePatternFile("full", 100);
    TCRC32Calc calc;
    ASSERT_TRUE(calc.OpenFile(full, true));
    TScopedSeam record(&platform::SetPreadSeam, &RecordingPread);
    EXPECT_EQ(calc.BlockCRC(-1, 0), 0u);
    EXPECT_EQ(calc.BlockCRC(-100, 10), 0u);
    // The most negative value has no positive counterpart in 32 bits, so code that negated the
    // count would go wrong here.
    EXPECT_EQ(calc.BlockCRC(std::numeric_limits<std::int32_t>::min(), 0), 0u);
    EXPECT_TRUE(GReads.empty());
}

TEST_F(TCRC32File, BlockCRCAtANegativeOffsetIsZero) {
    const std::string full = FDir.WritePatternFile("full", 100);
    TCRC32Calc calc;
    ASSERT_TRUE(calc.OpenFile(full, true));
    EXPECT_EQ(calc.BlockCRC(10, -1), 0u);
    // 0 fits both views, a refused offset and the CRC of no bytes.
    EXPECT_EQ(calc.BlockCRC(0, -1), 0u);
}

TEST_F(TCRC32File, BlockCRCPastTheEndIsZeroAndAtTheEndIsTheLastBytes) {
    const std::string bytes = PatternBytes(1000, 5);
    const std::string path = FDir.WriteFile("f", bytes);
    TCRC32Calc calc;
    ASSERT_TRUE(calc.OpenFile(path, true));
    // 900 + 101 is one byte past the 1000 in the file. The range is refused as a whole, not
    // shortened to what is there; with 100 bytes it just fits.
    EXPECT_EQ(calc.BlockCRC(101, 900), 0u);
    EXPECT_EQ(calc.BlockCRC(1001, 0), 0u);
    EXPECT_EQ(calc.BlockCRC(1, 1000), 0u);
    EXPECT_EQ(calc.BlockCRC(100, 900), CRCOf(bytes.substr(900)));
    EXPECT_EQ(calc.BlockCRC(1000, 0), CRCOf(bytes));
    EXPECT_EQ(calc.BlockCRC(0, 1000), 0u);  // nothing, at the very end: the CRC of no bytes
    EXPECT_TRUE(calc.IsOpen());
}

TEST_F(TCRC32File, BlockCRCRepeatedGivesTheSameValue) {
    const std::string bytes = PatternBytes(5000, 8);
    const std::string path = FDir.WriteFile("f", bytes);
    TCRC32Calc calc;
    ASSERT_TRUE(calc.OpenFile(path, true));
    // Leaves the register in a used state, so the block's CRC is right only if BlockCRC starts
    // afresh.
    calc.Update("dirt in the register", 20);
    const std::uint32_t first = calc.BlockCRC(4000, 600);
    EXPECT_EQ(first, CRCOf(bytes.substr(600, 4000)));
    EXPECT_EQ(calc.BlockCRC(4000, 600), first);
    EXPECT_EQ(calc.BlockCRC(4000, 600), first);
}

TEST_F(TCRC32File, BlockCRCOfAReadErrorIsZero) {
    const std::string path = FDir.WritePatternFile("f", 100);
    TCRC32Calc calc;
    ASSERT_TRUE(calc.OpenFile(path, true));
    {
        TScopedSeam fail(&platform::SetPreadSeam, &FailingPread);
        EXPECT_EQ(calc.BlockCRC(50, 0), 0u);
        EXPECT_EQ(calc.BlockCRC(0, 0), 0u);
        EXPECT_TRUE(calc.IsOpen());
    }
    // The same open file works again once the seam is gone, so a read error does not stick to the
    // object.
    EXPECT_EQ(calc.BlockCRC(50, 0), CRCOf(PatternBytes(100).substr(0, 50)));
}

TEST_F(TCRC32File, InterruptedAndShortReadsAreContinued) {
    const std::string bytes = PatternBytes(300, 4);
    const std::string path = FDir.WriteFile("f", bytes);
    TCRC32Calc calc;
    ASSERT_TRUE(calc.OpenFile(path, true));
    // Restarted so that the first call is an interrupted one and the count below is exact.
    GCalls = 0;
    TScopedSeam trickle(&platform::SetPreadSeam, &TricklingPread);
    EXPECT_EQ(calc.BlockCRC(200, 50), CRCOf(bytes.substr(50, 200)));
    // 200 bytes at one interrupted and one successful call each. A reader that gave up early or
    // asked for more would change the number.
    EXPECT_EQ(GCalls, 400);
    // From offset 50 only 250 of the 300 bytes exist, so the reader must recognise the end of the
    // file and not keep asking.
    EXPECT_EQ(calc.BlockCRC(300, 50), 0u);
}

TEST_F(TCRC32File, BlockCRCOfAFailedAllocationIsZero) {
    const std::string path = FDir.WritePatternFile("f", 100);
    TCRC32Calc calc;
    ASSERT_TRUE(calc.OpenFile(path, true));
    TScopedSeam record(&platform::SetPreadSeam, &RecordingPread);
    {
        std::vector<std::size_t> asked;
        // Returning true makes the allocation fail; the sizes are noted to show when memory is
        // asked for at all.
        TScopedSeam failing(&TCRC32Calc::SetAllocationSeam, [&](std::size_t bytes) {
            asked.push_back(bytes);
            return true;
        });
        EXPECT_EQ(calc.BlockCRC(100, 0), 0u);
        EXPECT_EQ(calc.BlockCRC(0, 0), 0u);  // nothing to allocate: the CRC of no bytes
        EXPECT_EQ(asked, std::vector<std::size_t>{100});
    }
    // The 100-byte request stopped at the allocation, before reading.
    EXPECT_EQ(GReads.size(), 1u);  // only the empty read was made
    EXPECT_EQ(calc.BlockCRC(100, 0), CRCOf(PatternBytes(100)));
}

TEST_F(TCRC32File, BlockCRCSurvivesARealOutOfMemory) {
#if defined(_WIN32)
    GTEST_SKIP() << "no fork and no address-space limit on Windows";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
#endif
    const std::string path = FDir.WritePatternFile("f", 100);
    // Empties the output buffers so that the child does not inherit a copy of pending text.
    std::fflush(nullptr);
    // The limit would stay with the process and starve the tests that follow, so a child takes it.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TCRC32Calc calc;
        // _exit leaves at once, without running the parent's cleanup or test reporting in the
        // child; the code names the step that failed.
        if (!calc.OpenFile(path, true)) ::_exit(10);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 768ull << 20;  // far below the 2 GiB asked for
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(11);
        platform::SetPreadSeam(&RecordingPread);
        GReads.clear();
        if (calc.BlockCRC(std::numeric_limits<std::int32_t>::max(), 0) != 0) ::_exit(12);
        if (!GReads.empty()) ::_exit(13);  // it never got as far as reading
        // The limit is still in force, so a small request shows that the failed one left the
        // object usable.
        if (calc.BlockCRC(100, 0) != CRCOf(PatternBytes(100))) ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // False if a signal ended the child, as when an uncaught std::bad_alloc aborts it.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST_F(TCRC32File, BlockCRCBeyondFourGiBInASparseFile) {
    const std::string path = FDir / "sparse";
    const std::int64_t fourGiB = std::int64_t{1} << 32;
    const std::int64_t size = fourGiB + (std::int64_t{1} << 30);  // 5 GiB, nearly all holes
    const std::string farBytes = PatternBytes(3000, 11);
    const std::string nearBytes = PatternBytes(3000, 12);  // where a 32-bit offset would land
    // 1000 bytes on each side of the 4 GiB line, so one read crosses it.
    const std::string straddle = PatternBytes(2000, 13);
    const std::string last = PatternBytes(777, 14);
    if (!testsupport::WriteSparseFile(path, size, {{fourGiB + 12345, farBytes}, {12345, nearBytes},
                                                   {fourGiB - 1000, straddle}, {size - 777, last}}))
        GTEST_SKIP() << "this file system holds no 5 GiB sparse file";
    TCRC32Calc calc;
    ASSERT_TRUE(calc.OpenFile(path, true));
    EXPECT_EQ(calc.FileSize(), size);
    TScopedSeam record(&platform::SetPreadSeam, &RecordingPread);
    EXPECT_EQ(calc.BlockCRC(3000, fourGiB + 12345), CRCOf(farBytes));
    ASSERT_FALSE(GReads.empty());
    // Checks the offset that reached the system call, not just the resulting CRC.
    EXPECT_EQ(GReads.front().Offset, fourGiB + 12345);
    // If the two blocks had equal CRCs, a read at the truncated offset 12345 would go unnoticed.
    EXPECT_NE(CRCOf(farBytes), CRCOf(nearBytes));
    EXPECT_EQ(calc.BlockCRC(3000, 12345), CRCOf(nearBytes));
    EXPECT_EQ(calc.BlockCRC(2000, fourGiB - 1000), CRCOf(straddle));
    EXPECT_EQ(calc.BlockCRC(777, size - 777), CRCOf(last));
    // One byte more than the file has left.
    EXPECT_EQ(calc.BlockCRC(778, size - 777), 0u);
    EXPECT_EQ(calc.BlockCRC(4096, fourGiB + (std::int64_t{1} << 29)),
              CRCOf(std::string(4096, '\0')));  // a hole reads as zeros
}

// ---- DropCachedPages -------------------------------------------------------------------------

TEST_F(TCRC32File, DropCachedPagesKeepsReadingRight) {
    const std::string bytes = PatternBytes(100000, 21);
    const std::string path = FDir.WriteFile("f", bytes);
    TCRC32Calc calc;
    calc.DropCachedPages();  // no file: nothing happens
    ASSERT_TRUE(calc.OpenFile(path, true));
    // The test can't see whether pages were really dropped; it shows that the file stays open and
    // its content still reads the same.
    calc.DropCachedPages();
    EXPECT_TRUE(calc.IsOpen());
    EXPECT_EQ(calc.BlockCRC(100000, 0), CRCOf(bytes));
}

}  // namespace
}  // namespace kelvaro
