// The full reader: the fingerprint it takes from the bytes on the way equals the one read
// sample by sample, whatever its chunk, depth or the memory it got, with its CRCs on a thread
// of their own or not; short of memory it reads in smaller chunks rather than not at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "core/CRC32Calc.h"
#include "core/ChecksumFile.h"
#include "core/Fingerprint.h"
#include "platform/io/FileHandle.h"
#include "platform/io/SampleBuffer.h"
#include "platform/Seam.h"
#include "runs/FullRead.h"
#include "support/TempDir.h"

namespace kelvaro {
namespace {

using testsupport::TTempDir;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// Around the sample lengths (B = 2 MiB), the middle's threshold (M = 4 MiB), a read of the
// reader (1 MiB, 4 KiB) and odd sizes.
const std::int64_t kSizes[] = {0,           1,           4095,        4097,        kMiB + 1,
                               2 * kMiB - 1, 2 * kMiB,   2 * kMiB + 1, 3 * kMiB + 123, 4 * kMiB,
                               4 * kMiB + 1, 6 * kMiB - 1, 6 * kMiB,   6 * kMiB + 1, 7 * kMiB + 4097};

struct TSampling {
    std::int32_t BlockSize;
    std::int32_t MiddleMinSize;
};
// The default B and M, B = 2 MiB with a middle from 4 MiB on, and an odd B that no read of the
// reader lines up with.
const TSampling kSamplings[] = {{2 << 20, 20 << 20}, {2 << 20, 4 << 20}, {(1 << 20) + 5, 3 << 20}};

TFingerprint SampledPrint(const std::string& path, std::int64_t size, const TSampling& s) {
    TCRC32Calc calc;
    EXPECT_TRUE(calc.OpenFile(path, true));
    return TakeFingerprint(calc, size, s.BlockSize, s.MiddleMinSize);
}

// The CRC-32 of all of a file, one sample read over its whole length.
std::uint32_t WholeFileCRC(const std::string& path, std::int64_t size) {
    if (size == 0) return 0;
    TCRC32Calc calc;
    EXPECT_TRUE(calc.OpenFile(path, true));
    return calc.BlockCRC(static_cast<std::int32_t>(size), 0);
}

// Reads every file of `sizes` (written under `dir`) with `reader` and expects each print to be
// the sampled one, for every sampling.
void ExpectSamePrints(TFullReader& reader, const TTempDir& dir, const std::vector<std::int64_t>& sizes) {
    for (const std::int64_t size : sizes) {
        const std::string path = dir.WritePatternFile("f" + std::to_string(size), size, static_cast<std::uint32_t>(size));
        for (const TSampling& s : kSamplings) {
            platform::TFileHandle handle;
            ASSERT_TRUE(handle.OpenRead(path));
            reader.SetSampling(s.BlockSize, s.MiddleMinSize);
            EXPECT_EQ(reader.Read(std::move(handle), size, path), TFullReadResult::Read)
                << size;
            const TFingerprint got = reader.Print();
            const TFingerprint want = SampledPrint(path, size, s);
            EXPECT_EQ(got.Head, want.Head) << "size " << size << " B " << s.BlockSize;
            EXPECT_EQ(got.Middle, want.Middle) << "size " << size << " B " << s.BlockSize;
            EXPECT_EQ(got.Tail, want.Tail) << "size " << size << " B " << s.BlockSize;
            // The CRC over every byte, beside the samples, whatever the chunks.
            std::uint32_t whole = 0;
            EXPECT_TRUE(reader.WholeCRC(whole)) << size;
            EXPECT_EQ(whole, WholeFileCRC(path, size)) << "size " << size;
        }
    }
}

struct TReaderShape {
    const char* Name;
    unsigned Depth;
    std::size_t Chunk;
    bool CrcThread;  // queued reads get a thread for their CRCs unless none is to be had
};

class FullReadPrints : public ::testing::TestWithParam<TReaderShape> {};

TEST_P(FullReadPrints, EqualTheSamplesReadOneByOne) {
    const bool thread = GetParam().CrcThread;
    TScopedSeam threads(&TFullReader::SetCrcThreadSeam, TFullReader::TCrcThreadSeam([thread] { return thread; }));
    TTempDir dir("/var/tmp");  // disk-backed: reads past the system cache are real there
    TFullReader reader(GetParam().Depth, GetParam().Chunk);
    ASSERT_TRUE(reader.Ready());
    // One read at a time has nothing to overlap with the CRCs: no thread for them.
    EXPECT_EQ(reader.CrcThreadRunning(), thread && reader.Queued());
    ExpectSamePrints(reader, dir, {std::begin(kSizes), std::end(kSizes)});
}

INSTANTIATE_TEST_SUITE_P(Shapes, FullReadPrints,
                         ::testing::Values(TReaderShape{"Queued", 16, 1 << 20, true},
                                           // chunk boundaries inside every sample, out of order arrivals
                                           TReaderShape{"QueuedSmallChunks", 4, 3 * 4096, true},
                                           // the CRCs on the reading thread, as when no thread can be had
                                           TReaderShape{"QueuedWithoutCrcThread", 16, 1 << 20, false},
                                           TReaderShape{"QueuedSmallChunksWithoutCrcThread", 4, 3 * 4096, false},
                                           TReaderShape{"OneAtATime", 1, 1 << 20, true},
                                           TReaderShape{"OneSmallChunkAtATime", 1, 4096, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TMemoryCase {
    const char* Name;
    std::size_t MostBytes;  // larger buffers are refused
    std::size_t Chunk;      // the chunk the reader settles on
    unsigned MostSlots;
};

class FullReadShortOfMemory : public ::testing::TestWithParam<TMemoryCase> {};

TEST_P(FullReadShortOfMemory, ReadsInFewerOrSmallerChunksWithTheSamePrints) {
    const std::size_t most = GetParam().MostBytes;
    TScopedSeam refuse(&platform::TSampleBuffer::SetAllocationSeam,
                       platform::TSampleBuffer::TAllocationSeam([most](std::size_t bytes) { return bytes > most; }));
    TFullReader reader;
    ASSERT_TRUE(reader.Ready());
    EXPECT_EQ(reader.Chunk(), GetParam().Chunk);
    EXPECT_GE(reader.Slots(), 1u);
    EXPECT_LE(reader.Slots(), GetParam().MostSlots);
    EXPECT_LE(reader.Chunk() * reader.Slots(), most);
    TTempDir dir("/var/tmp");
    ExpectSamePrints(reader, dir, {1, 2 * kMiB + 1, 6 * kMiB + 1});
}

INSTANTIATE_TEST_SUITE_P(Limits, FullReadShortOfMemory,
                         ::testing::Values(TMemoryCase{"FewerChunks", 5 << 20, 1 << 20, 4},
                                           TMemoryCase{"OneChunk", 1 << 20, 1 << 20, 1},
                                           TMemoryCase{"HalfAChunk", (1 << 20) - 1, 512 << 10, 1},
                                           TMemoryCase{"SmallestChunk", 4096, 4096, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Not even the smallest chunk: no reader, and a read answers Failed (never Read) with a print
// of zeros.
TEST(FullReadNoMemory, IsNotReadyAndFailsEveryRead) {
    TScopedSeam refuse(&platform::TSampleBuffer::SetAllocationSeam,
                       platform::TSampleBuffer::TAllocationSeam([](std::size_t) { return true; }));
    TFullReader reader;
    EXPECT_FALSE(reader.Ready());
    TTempDir dir;
    const std::string path = dir.WritePatternFile("f", 5000);
    platform::TFileHandle handle;
    ASSERT_TRUE(handle.OpenRead(path));
    EXPECT_EQ(reader.Read(std::move(handle), 5000, path), TFullReadResult::Failed);
    EXPECT_FALSE(reader.Print().Complete());
    std::uint32_t whole = 0;
    EXPECT_FALSE(reader.WholeCRC(whole));
}

// A file shorter than the size it was taken with (cut meanwhile) is no whole file: no CRC of
// it, also when the reads before its end arrived; the next file read has one again.
TEST(FullReadWholeCRC, AFileThatEndsEarlyHasNone) {
    TTempDir dir("/var/tmp");
    TFullReader reader(4, 64 << 10);
    ASSERT_TRUE(reader.Ready());
    const std::int64_t size = (3 << 20) + 17;
    const std::string path = dir.WritePatternFile("cut", size);
    std::uint32_t whole = 0;
    for (const std::int64_t claimed : {size + 1, size + (1 << 20), size}) {
        SCOPED_TRACE(claimed);
        platform::TFileHandle handle;
        ASSERT_TRUE(handle.OpenRead(path));
        const bool complete = claimed == size;
        EXPECT_EQ(reader.Read(std::move(handle), claimed, path), complete ? TFullReadResult::Read : TFullReadResult::Failed);
        EXPECT_EQ(reader.WholeCRC(whole), complete);
    }
    EXPECT_EQ(whole, WholeFileCRC(path, size));
}

// The checksum of each file beside (or instead of) the samples: every byte in file order, for
// files opened ahead too, each with the algorithm set when it was taken up; the same as the
// bytes hashed in memory, whatever the chunk and depth. A file that ends early has none.
class FullReadChecksums : public ::testing::TestWithParam<TReaderShape> {};

TEST_P(FullReadChecksums, EqualTheBytesHashedInMemory) {
    const bool thread = GetParam().CrcThread;
    TScopedSeam threads(&TFullReader::SetCrcThreadSeam, TFullReader::TCrcThreadSeam([thread] { return thread; }));
    TTempDir dir("/var/tmp");
    const TChecksumAlgorithm kAlgorithms[] = {TChecksumAlgorithm::Sha256, TChecksumAlgorithm::Md5,
                                              TChecksumAlgorithm::Crc32, TChecksumAlgorithm::Sha1,
                                              TChecksumAlgorithm::Sha512};
    struct TFile {
        std::string Path;
        std::string Bytes;
        TChecksumAlgorithm Algorithm;
    };
    std::vector<TFile> files;
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
        const std::string bytes = testsupport::PatternBytes(kSizes[i], static_cast<std::uint32_t>(i + 3));
        files.push_back({dir.WriteFile("c" + std::to_string(i), bytes), bytes, kAlgorithms[i % 5]});
    }
    for (const bool only : {false, true}) {
        SCOPED_TRACE(only ? "checksum only" : "with the samples");
        TFullReader reader(GetParam().Depth, GetParam().Chunk);
        ASSERT_TRUE(reader.Ready());
        std::size_t at = 0;
        auto set = [&](std::size_t i) {
            if (only) reader.SetChecksumOnly(files[i].Algorithm);
            else reader.SetChecksum(files[i].Algorithm);
        };
        reader.FilesAhead = [&] { return files.size() - at - 1; };
        reader.OpenAhead = [&](std::size_t n, std::string& path, platform::TFileHandle& handle, std::int64_t& size) {
            set(at + 1 + n);
            path = files[at + 1 + n].Path;
            if (!handle.OpenRead(path)) return false;
            size = handle.Size();
            return true;
        };
        reader.MostFilesAhead = 4;
        for (at = 0; at < files.size(); ++at) {
            SCOPED_TRACE(files[at].Bytes.size());
            set(at);
            std::int64_t size = -1;
            if (!reader.Begin(files[at].Path, size)) {
                platform::TFileHandle handle;
                ASSERT_TRUE(handle.OpenRead(files[at].Path));
                size = handle.Size();
                ASSERT_TRUE(reader.OpenCurrent(std::move(handle), size));
            }
            ASSERT_EQ(reader.ReadCurrent(), TFullReadResult::Read);
            std::string got;
            ASSERT_TRUE(reader.TakeChecksum(got));
            TChecksum want(files[at].Algorithm);
            want.Update(files[at].Bytes.data(), files[at].Bytes.size());
            EXPECT_EQ(HexOf(got), HexOf(want.Finish())) << AlgorithmName(files[at].Algorithm);
            if (!only) {
                EXPECT_EQ(reader.Print().Head, SampledPrint(files[at].Path, size, {2 << 20, 20 << 20}).Head);
            }
        }
    }
    // Cut short of the size it was taken with: no checksum.
    TFullReader reader(GetParam().Depth, GetParam().Chunk);
    reader.SetChecksumOnly(TChecksumAlgorithm::Sha256);
    platform::TFileHandle handle;
    ASSERT_TRUE(handle.OpenRead(files.back().Path));
    const auto size = static_cast<std::int64_t>(files.back().Bytes.size());
    EXPECT_EQ(reader.Read(std::move(handle), size + 1, files.back().Path), TFullReadResult::Failed);
    std::string none;
    EXPECT_FALSE(reader.TakeChecksum(none));
}

INSTANTIATE_TEST_SUITE_P(Shapes, FullReadChecksums,
                         ::testing::Values(TReaderShape{"Queued", 16, 1 << 20, true},
                                           TReaderShape{"QueuedSmallChunks", 4, 3 * 4096, true},
                                           TReaderShape{"QueuedWithoutCrcThread", 16, 1 << 20, false},
                                           TReaderShape{"OneAtATime", 1, 1 << 20, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace kelvaro
