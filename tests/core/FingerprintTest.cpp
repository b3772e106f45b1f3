// TakeFingerprint and the completeness rule.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <ostream>
#include <vector>

#include "core/Fingerprint.h"
#include "platform/io/FileHandle.h"
#include "platform/Seam.h"
#include "support/TempDir.h"

namespace kelvaro {
namespace {

using testsupport::PatternBytes;
using testsupport::TTempDir;

// A size above kM adds a middle sample, so 25 bytes is the smallest file here that gives three
// reads. Several tests below use exactly that size.
constexpr std::int32_t kB = 8;   // small B and M keep the fixtures tiny
constexpr std::int32_t kM = 24;

// Bitwise CRC-32, worked out apart from TCRC32Calc so that the tests do not check the reader
// against itself. The register starts as all ones and is inverted at the end, so an empty string
// gives 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
std::uint32_t CRCOf(const std::string& s) {
    std::uint32_t reg = 0xFFFFFFFFu;
    for (const unsigned char c : s) {
        reg ^= c;
        for (int k = 0; k < 8; ++k) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return reg ^ 0xFFFFFFFFu;
}

// Every read the platform layer makes, as [offset, offset + count).
struct TSample {
    std::int64_t From;
    std::int64_t To;
    // Needed by EXPECT_EQ to compare whole vectors of reads, order included.
    bool operator==(const TSample&) const = default;
};
// Global because the seam is given a plain function, which can carry no state of its own. Each
// recording test clears it first, or reads from an earlier test would be counted.
std::vector<TSample> GReads;

// Notes the range asked for before the real read runs, so short and failed reads are recorded too.
// A request for 0 bytes at offset 0 appears as [0, 0).
ssize_t RecordingPread(int fd, void* buffer, std::size_t count, off_t offset) {
    GReads.push_back({offset, offset + static_cast<std::int64_t>(count)});
    return kelvaro::platform::SystemPread(fd, buffer, count, offset);
}

// A damaged middle: reads that start at byte 8 fail.
ssize_t FailAtEight(int fd, void* buffer, std::size_t count, off_t offset) {
    // For a size of 25 the middle sample starts at 25 / 2 - 8 / 2 = 12 - 4 = 8, so this hits the
    // middle and leaves head (0) and tail (17) alone.
    if (offset == 8) {
        errno = EIO;
        return -1;
    }
    return kelvaro::platform::SystemPread(fd, buffer, count, offset);
}

std::string PrintReads(const std::vector<TSample>& reads) {
    std::string s;
    for (const auto& r : reads) {
        s += '[';
        s += std::to_string(r.From);
        s += ", ";
        s += std::to_string(r.To);
        s += ") ";
    }
    return s;
}

// ---- The worked example, with B = 8 and M = 24 ------------------------------------

struct TGeometryCase {
    std::int64_t Size;
    std::vector<TSample> Reads;  // in order head, middle, tail
    const char* What;
};

// GoogleTest finds this by its name and argument type and uses it to show the case in failure
// messages.
void PrintTo(const TGeometryCase& c, std::ostream* os) { *os << c.Size << " (" << c.What << ")"; }

class TFingerprintGeometry : public ::testing::TestWithParam<TGeometryCase> {};

// The tail starts at S - B and the middle at S div 2 - B div 2. For 100 that is 92 and 50 - 4 =
// 46; for 101 the tail moves to 93 while the middle stays at 46. The sizes must differ from each
// other, since they form the test names.
INSTANTIATE_TEST_SUITE_P(SmallBlocks, TFingerprintGeometry, ::testing::Values(
    TGeometryCase{0, {{0, 0}}, "empty file: one read of nothing"},
    TGeometryCase{5, {{0, 5}}, "shorter than one block"},
    TGeometryCase{kB, {{0, 8}}, "exactly one block"},
    TGeometryCase{kB + 1, {{0, 8}, {1, 9}}, "one byte more: head and tail overlap"},
    TGeometryCase{16, {{0, 8}, {8, 16}}, "two blocks: head and tail meet"},
    TGeometryCase{kM, {{0, 8}, {16, 24}}, "at the threshold: no middle sample"},
    TGeometryCase{kM + 1, {{0, 8}, {8, 16}, {17, 25}}, "past the threshold: three samples"},
    TGeometryCase{100, {{0, 8}, {46, 54}, {92, 100}}, "a larger file"},
    TGeometryCase{101, {{0, 8}, {46, 54}, {93, 101}}, "odd size: S div 2 truncates"}),
    [](const auto& info) { return "Size" + std::to_string(info.param.Size); });

// Checks first which ranges were read, then that each CRC belongs to its range, using the same
// bytes held in memory.
TEST_P(TFingerprintGeometry, ReadsTheSamplesInOrder) {
    const auto& c = GetParam();
    TTempDir dir;
    const std::string bytes = PatternBytes(c.Size, 17);
    const std::string path = dir.WriteFile("f", bytes);
    TCRC32Calc reader;
    ASSERT_TRUE(reader.OpenFile(path, true));
    GReads.clear();
    TFingerprint fp;
    {
        TScopedSeam record(&platform::SetPreadSeam, &RecordingPread);
        fp = TakeFingerprint(reader, c.Size, kB, kM);
    }
    EXPECT_EQ(GReads, c.Reads) << c.What << ": read " << PrintReads(GReads);
    EXPECT_TRUE(reader.IsOpen()) << "the caller closes the file";

    // Expected CRC of one sample, cut out of the bytes that were written to the file.
    auto crcOf = [&](const TSample& s) {
        return CRCOf(bytes.substr(static_cast<std::size_t>(s.From),
                                  static_cast<std::size_t>(s.To - s.From)));
    };
    // front() and back() below need at least one sample.
    ASSERT_FALSE(c.Reads.empty());
    EXPECT_EQ(fp.Head, crcOf(c.Reads.front())) << c.What;
    // With a single read the tail takes over the head's CRC, and without a middle sample so does
    // the middle. Size 16 has two reads: the tail is the CRC of [8, 16) and the middle equals the
    // head.
    EXPECT_EQ(fp.Tail, c.Reads.size() >= 2 ? crcOf(c.Reads.back()) : fp.Head) << c.What;
    EXPECT_EQ(fp.Middle, c.Reads.size() == 3 ? crcOf(c.Reads[1]) : fp.Head) << c.What;
    // The CRC of nothing is 0 and a 0 makes a fingerprint incomplete, so size 0 is the one
    // incomplete case in the table.
    EXPECT_EQ(fp.Complete(), c.Size > 0) << c.What;
}

// The geometry table with the default B and M, on sparse files (only offsets matter).
TEST(Fingerprint, WorkedExampleWithDefaultSettings) {
    // With these values a size of 20,971,521 puts the middle at 10,485,760 - 1,048,576 = 9,437,184
    // and the tail at 20,971,521 - 2,097,152 = 18,874,369.
    constexpr std::int32_t B = 2'097'152;
    constexpr std::int32_t M = 20'971'520;
    const struct {
        std::int64_t Size;
        std::vector<TSample> Reads;
    } cases[] = {
        {1'000, {{0, 1'000}}},
        {2'097'152, {{0, 2'097'152}}},
        {2'097'153, {{0, 2'097'152}, {1, 2'097'153}}},
        {20'971'520, {{0, 2'097'152}, {18'874'368, 20'971'520}}},
        {20'971'521, {{0, 2'097'152}, {9'437'184, 11'534'336}, {18'874'369, 20'971'521}}},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.WriteFile(std::to_string(c.Size), "");
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(c.Size));
        TCRC32Calc reader;
        ASSERT_TRUE(reader.OpenFile(path, true));
        GReads.clear();
        TScopedSeam record(&platform::SetPreadSeam, &RecordingPread);
        const TFingerprint fp = TakeFingerprint(reader, c.Size, B, M);
        EXPECT_EQ(GReads, c.Reads) << c.Size << ": read " << PrintReads(GReads);
        // The files hold nothing but zero bytes, yet the CRCs are not 0, because the register
        // starts as all ones.
        EXPECT_NE(fp.Head, 0u);
        EXPECT_NE(fp.Tail, 0u);
    }
}

// ---- Sizes that are not the file's -----------------------------------------------------------

TEST(Fingerprint, NegativeSizeReadsNothing) {
    TTempDir dir;
    TCRC32Calc reader;
    ASSERT_TRUE(reader.OpenFile(dir.WritePatternFile("f", 40), true));
    for (const std::int64_t size : {std::int64_t{-1}, std::int64_t{-8}, -(std::int64_t{1} << 40),
                                    std::numeric_limits<std::int64_t>::min()}) {
        GReads.clear();
        TScopedSeam record(&platform::SetPreadSeam, &RecordingPread);
        const TFingerprint fp = TakeFingerprint(reader, size, kB, kM);
        EXPECT_TRUE(GReads.empty()) << size << ": read " << PrintReads(GReads);
        EXPECT_EQ(fp.Head, 0u);
        EXPECT_EQ(fp.Middle, 0u);
        EXPECT_EQ(fp.Tail, 0u);
        EXPECT_FALSE(fp.Complete());
    }
}

TEST(Fingerprint, EmptyFileIsNotComplete) {
    TTempDir dir;
    TCRC32Calc reader;
    ASSERT_TRUE(reader.OpenFile(dir.WriteFile("empty", ""), true));
    const TFingerprint first = TakeFingerprint(reader, 0, kB, kM);
    EXPECT_EQ(first.Head, 0u);
    EXPECT_EQ(first.Middle, 0u);
    EXPECT_EQ(first.Tail, 0u);
    EXPECT_FALSE(first.Complete());
    // Two runs over an empty file agree with each other although neither is complete, so equal
    // fingerprints alone do not show that anything was read.
    const TFingerprint again = TakeFingerprint(reader, 0, kB, kM);  // the verification run
    EXPECT_EQ(again.Head, first.Head);
    EXPECT_EQ(again.Middle, first.Middle);
    EXPECT_EQ(again.Tail, first.Tail);
}

#ifndef _WIN32  // Windows: the reader's share mode keeps writers out; no file shrinks while open
TEST(Fingerprint, FileThatShrankAfterItsSizeWasTaken) {
    TTempDir dir;
    const std::string bytes = PatternBytes(25, 4);
    const std::string path = dir.WriteFile("f", bytes);
    TCRC32Calc reader;
    ASSERT_TRUE(reader.OpenFile(path, true));
    ASSERT_EQ(::truncate(path.c_str(), 20), 0);  // tail [17, 25) now reaches past the end
    // Only 3 of the tail's 8 bytes are left. A sample cut short counts as 0, not as the CRC of the
    // bytes that did arrive.
    TFingerprint fp = TakeFingerprint(reader, 25, kB, kM);
    EXPECT_EQ(fp.Head, CRCOf(bytes.substr(0, 8)));
    EXPECT_EQ(fp.Middle, CRCOf(bytes.substr(8, 8)));
    EXPECT_EQ(fp.Tail, 0u);
    EXPECT_FALSE(fp.Complete());

    ASSERT_EQ(::truncate(path.c_str(), 12), 0);  // now the middle too
    fp = TakeFingerprint(reader, 25, kB, kM);
    EXPECT_EQ(fp.Head, CRCOf(bytes.substr(0, 8)));
    EXPECT_EQ(fp.Middle, 0u);
    EXPECT_EQ(fp.Tail, 0u);

    ASSERT_EQ(::truncate(path.c_str(), 5), 0);  // and the head
    fp = TakeFingerprint(reader, 25, kB, kM);
    EXPECT_EQ(fp.Head, 0u);
    EXPECT_EQ(fp.Middle, 0u);
    EXPECT_EQ(fp.Tail, 0u);

    // Size 5 asks for a single sample [0, 5), which the file can still fill.
    fp = TakeFingerprint(reader, 5, kB, kM);  // with the true size all is well again
    EXPECT_EQ(fp.Head, CRCOf(bytes.substr(0, 5)));
    EXPECT_EQ(fp.Tail, fp.Head);
}
#endif

#ifndef _WIN32  // Windows: the reader's share mode keeps writers out; no file grows while open
// Going by the new length of 125 would move the middle to [58, 66) and the tail to [117, 125). The
// first 25 bytes stay as they were, so equal CRCs mean the offsets still come from the size passed
// in.
TEST(Fingerprint, SizeIsNeverReReadFromTheFile) {
    TTempDir dir;
    const std::string bytes = PatternBytes(25, 6);
    const std::string path = dir.WriteFile("f", bytes);
    TCRC32Calc reader;
    ASSERT_TRUE(reader.OpenFile(path, true));
    const TFingerprint before = TakeFingerprint(reader, 25, kB, kM);
    dir.WriteFile("f", bytes + PatternBytes(100, 7));  // the file grows
    const TFingerprint after = TakeFingerprint(reader, 25, kB, kM);
    EXPECT_EQ(after.Head, before.Head);
    EXPECT_EQ(after.Middle, before.Middle);
    EXPECT_EQ(after.Tail, before.Tail);
}
#endif

// A middle that was asked for but failed stays 0 and does not fall back to the head, as it does
// when no middle sample is due. The tail is still read after the failure.
TEST(Fingerprint, AnUnreadableSampleIsZeroAndTheRestIsRead) {
    TTempDir dir;
    const std::string bytes = PatternBytes(25, 8);
    TCRC32Calc reader;
    ASSERT_TRUE(reader.OpenFile(dir.WriteFile("f", bytes), true));
    TScopedSeam damaged(&platform::SetPreadSeam, &FailAtEight);
    const TFingerprint fp = TakeFingerprint(reader, 25, kB, kM);
    EXPECT_EQ(fp.Head, CRCOf(bytes.substr(0, 8)));
    EXPECT_EQ(fp.Middle, 0u);
    EXPECT_EQ(fp.Tail, CRCOf(bytes.substr(17, 8)));
    EXPECT_FALSE(fp.Complete());
}

// Size 100 would call for three samples, but the reader was never opened.
TEST(Fingerprint, NoOpenFileGivesZeros) {
    TCRC32Calc reader;
    const TFingerprint fp = TakeFingerprint(reader, 100, kB, kM);
    EXPECT_EQ(fp.Head, 0u);
    EXPECT_EQ(fp.Middle, 0u);
    EXPECT_EQ(fp.Tail, 0u);
}

// A CRC of 0 also stands for a sample that could not be read, and the two cannot be told apart.
// The file is shorter than one block, so its only CRC serves for all three samples.
TEST(Fingerprint, ATrueCRCOfZeroMakesItIncomplete) {
    TTempDir dir;
    const std::string zeroCRC("\x9D\x0A\xD9\x6D", 4);
    ASSERT_EQ(CRCOf(zeroCRC), 0u);
    TCRC32Calc reader;
    ASSERT_TRUE(reader.OpenFile(dir.WriteFile("f", zeroCRC), true));
    const TFingerprint fp = TakeFingerprint(reader, 4, kB, kM);
    EXPECT_EQ(fp.Head, 0u);
    EXPECT_FALSE(fp.Complete());
}

TEST(Fingerprint, ReadsAtMostThreeBlocksOfALargeSparseFile) {
    TTempDir dir;
    const std::string path = dir.WriteFile("big", "");
    // The tail offset lies beyond 32 bits, and the middle at about 2.5 GiB beyond a signed 32-bit
    // value, so a truncated offset would show up in the reads.
    const std::int64_t size = (std::int64_t{5} << 30) + 3;  // beyond 4 GiB
    std::error_code ec;
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size), ec);
    if (ec) GTEST_SKIP() << "this file system holds no 5 GiB sparse file";
    {
        std::fstream tail(path, std::ios::in | std::ios::out | std::ios::binary);
        tail.seekp(size - 4);
        tail.write("tail", 4);
        ASSERT_TRUE(tail.good());
    }
    TCRC32Calc reader;
    ASSERT_TRUE(reader.OpenFile(path, true));
    GReads.clear();
    TScopedSeam record(&platform::SetPreadSeam, &RecordingPread);
    const TFingerprint fp = TakeFingerprint(reader, size, 1 << 20, 20 << 20);
    const std::int64_t mid = size / 2 - (1 << 19);
    EXPECT_EQ(GReads, (std::vector<TSample>{{0, 1 << 20}, {mid, mid + (1 << 20)},
                                            {size - (1 << 20), size}}))
        << PrintReads(GReads);
    EXPECT_TRUE(fp.Complete());
    EXPECT_EQ(fp.Head, fp.Middle);  // both all zeros
    // Only the last block holds the four bytes written above, so its CRC differs from that of the
    // zero blocks.
    EXPECT_NE(fp.Tail, fp.Head);
}

// One zero in any of the three places is enough to make it incomplete. The extra parentheses keep
// the commas in the braces from splitting the macro's argument.
TEST(Fingerprint, CompletenessRule) {
    EXPECT_TRUE((TFingerprint{1, 2, 3}.Complete()));
    EXPECT_FALSE((TFingerprint{0, 2, 3}.Complete()));
    EXPECT_FALSE((TFingerprint{1, 0, 3}.Complete()));
    EXPECT_FALSE((TFingerprint{1, 2, 0}.Complete()));
    EXPECT_FALSE(TFingerprint{}.Complete());
}

}  // namespace
}  // namespace kelvaro
