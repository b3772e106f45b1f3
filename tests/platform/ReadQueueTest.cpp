// The read queue's backends: which one takes a queue when io_uring is given or refused, and
// that each answers the same reads alike (complete, short at the end of the file, failed,
// cancelled, abandoned).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Seam.h"
#include "platform/io/FileHandle.h"
#include "platform/io/ReadQueue.h"
#include "support/QueuedReads.h"
#include "support/TempDir.h"

namespace kelvaro {
namespace {

using platform::TReadBackend;
using platform::TReadDone;
using platform::TReadQueue;

// ---- The choice of the backend ---------------------------------------------------------------

struct TChoiceCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits only.
    const char* Name;
    unsigned Depth;
    // The ring setup's answer at its n-th call (0: the system is asked).
    std::function<int(int call)> Setup;
    TReadBackend Expected;
    // Smaller than Depth when only a smaller ring was to be had; reader threads keep the full
    // depth.
    unsigned ExpectedDepth;
    int ExpectedSetups;  // how often the ring was asked for
};

class ReadQueueChoice : public ::testing::TestWithParam<TChoiceCase> {};

TEST_P(ReadQueueChoice, TheBackendIsChosenOnceWhenTheQueueIsMade) {
    const TChoiceCase& c = GetParam();
    int calls = 0;
    // Set before the queue exists, because the constructor already asks for the ring. The
    // post-increment hands Setup the number of earlier calls, so the first one sees 0.
    TScopedSeam setup(&platform::SetRingSetupSeam, [&] { return c.Setup(calls++); });
    TReadQueue queue(c.Depth);
    // An answer of 0 passes the question on to the system, which may refuse by its own rules. Only
    // a case that expects a ring may skip for that; a queue with no backend at all still fails
    // below.
    if (c.Expected == TReadBackend::IoUring && queue.Backend() == TReadBackend::ReaderThreads)
        GTEST_SKIP() << "the system refuses io_uring here";
    EXPECT_EQ(queue.Backend(), c.Expected);
    EXPECT_EQ(queue.Ready(), c.Expected != TReadBackend::None);
    EXPECT_EQ(queue.Depth(), c.ExpectedDepth);
    // Counted after the getters above, so a setup repeated by one of them would show here too.
    EXPECT_EQ(calls, c.ExpectedSetups);
}

int Given(int) { return 0; }
// The answers are negative errno values, not -1 with errno set. This one and EPERM are final: the
// table expects a single setup and no try with a smaller ring.
int NoSystemCall(int) { return -ENOSYS; }
int NotPermitted(int) { return -EPERM; }
int ShortOfMemory(int) { return -ENOMEM; }
// With depth 8 the rings tried are 8, 4 and 2: calls 0 and 1 fail, call 2 is let through, which
// gives depth 2 after three setups.
int ShortOfMemoryTwice(int call) { return call < 2 ? -ENOMEM : 0; }
// EAGAIN halves the ring just as ENOMEM does: 16 is refused, 8 is let through on the second call.
int BusyOnce(int call) { return call < 1 ? -EAGAIN : 0; }

// Depth 0 expects no setup call at all, although its Setup would let one through.
INSTANTIATE_TEST_SUITE_P(Setups, ReadQueueChoice, ::testing::Values(
    TChoiceCase{"RingGiven", 8, Given, TReadBackend::IoUring, 8, 1},
    TChoiceCase{"NoSystemCallTakesReaderThreads", 8, NoSystemCall, TReadBackend::ReaderThreads, 8, 1},
    TChoiceCase{"NotPermittedTakesReaderThreads", 8, NotPermitted, TReadBackend::ReaderThreads, 8, 1},
    // Short of memory, smaller rings are tried down to 2; none: the threads at the full depth.
    TChoiceCase{"ShortOfMemoryAtEveryDepth", 8, ShortOfMemory, TReadBackend::ReaderThreads, 8, 3},
    TChoiceCase{"ShortOfMemoryTwiceTakesASmallerRing", 8, ShortOfMemoryTwice, TReadBackend::IoUring, 2, 3},
    TChoiceCase{"BusyOnceTakesAHalfRing", 16, BusyOnce, TReadBackend::IoUring, 8, 2},
    TChoiceCase{"DepthZeroIsNotReady", 0, Given, TReadBackend::None, 0, 0}),
    [](const ::testing::TestParamInfo<TChoiceCase>& info) { return std::string(info.param.Name); });

// ---- The same reads through each backend -----------------------------------------------------

constexpr std::size_t kFileSize = 100000;

class ReadQueueBackend : public ::testing::TestWithParam<TReadBackend> {
protected:
    void SetUp() override {
        // The queue picks its backend in its constructor, so the ring has to be refused before the
        // queue is made.
        if (GetParam() == TReadBackend::ReaderThreads)
            NoRing.emplace(&platform::SetRingSetupSeam, &testsupport::NoRing);
        Queue = std::make_unique<TReadQueue>(4);
        if (Queue->Backend() != GetParam()) GTEST_SKIP() << "this backend cannot be had here";
        // Same size and seed as Expected, so a read at offset n must match Expected from byte n
        // on.
        Path = Dir.WritePatternFile("data.bin", kFileSize, 7);
        Expected = testsupport::PatternBytes(kFileSize, 7);
        Fd = ::open(Path.c_str(), O_RDONLY);
        ASSERT_GE(Fd, 0);
    }
    void TearDown() override {
        Queue.reset();  // before the descriptor and the buffers go
        // Still -1 when SetUp skipped before the open; TearDown runs even then.
        if (Fd >= 0) ::close(Fd);
    }

    // Reaps every read in flight, by tag.
    std::map<std::uint64_t, TReadDone> ReapAll() {
        std::map<std::uint64_t, TReadDone> done;
        // A tag that arrives twice would overwrite its first result, so the callers check the size
        // of the map as well.
        TReadDone d;
        while (Queue->InFlight() > 0 && Queue->Reap(d, true)) done[d.Tag] = d;
        return done;
    }

    testsupport::TTempDir Dir;
    std::optional<TScopedSeam<platform::TRingSetupSeam>> NoRing;
    std::unique_ptr<TReadQueue> Queue;
    std::string Path;
    std::string Expected;
    int Fd = -1;
    // One buffer for each of the four places in the queue, so reads in flight together never write
    // to the same memory.
    std::vector<unsigned char> Buffers[4] = {std::vector<unsigned char>(8192), std::vector<unsigned char>(8192),
                                             std::vector<unsigned char>(8192), std::vector<unsigned char>(8192)};
};

TEST_P(ReadQueueBackend, WholeShortAndPastTheEndReadsArriveByTag) {
    ASSERT_TRUE(Queue->Submit(1, Fd, Buffers[0].data(), 8192, 0));
    // Starts at 99000 and asks for 8192 bytes, of which the file has only 1000 left.
    ASSERT_TRUE(Queue->Submit(2, Fd, Buffers[1].data(), 8192, kFileSize - 1000));
    ASSERT_TRUE(Queue->Submit(3, Fd, Buffers[2].data(), 8192, kFileSize + 5));
    // Complete is measured against the 4096 bytes asked for, not against the size of the buffer.
    ASSERT_TRUE(Queue->Submit(4, Fd, Buffers[3].data(), 4096, 50000));
    // As deep as it was made: a fifth read waits for a place.
    EXPECT_FALSE(Queue->Submit(5, Fd, Buffers[0].data(), 8192, 0));
    // The refused fifth read leaves the count alone.
    EXPECT_EQ(Queue->InFlight(), 4u);
    Queue->Flush();
    const auto done = ReapAll();
    ASSERT_EQ(done.size(), 4u);
    EXPECT_TRUE(done.at(1).Complete);
    EXPECT_EQ(done.at(1).Bytes, 8192u);
    EXPECT_EQ(std::memcmp(Buffers[0].data(), Expected.data(), 8192), 0);
    EXPECT_FALSE(done.at(2).Complete);
    EXPECT_EQ(done.at(2).Bytes, 1000u);
    EXPECT_EQ(done.at(2).Error, 0) << "end of file, not an error";
    EXPECT_EQ(std::memcmp(Buffers[1].data(), Expected.data() + kFileSize - 1000, 1000), 0);
    EXPECT_FALSE(done.at(3).Complete);
    EXPECT_EQ(done.at(3).Bytes, 0u);
    EXPECT_TRUE(done.at(4).Complete);
    EXPECT_EQ(std::memcmp(Buffers[3].data(), Expected.data() + 50000, 4096), 0);
    EXPECT_TRUE(Queue->Settle(0));
}

TEST_P(ReadQueueBackend, AReadTheSystemFailsCarriesItsReason) {
    TScopedSeam failing(&platform::SetPreadSeam, [](int, void*, std::size_t, std::int64_t) -> std::ptrdiff_t {
        // errno belongs to the calling thread, so the backend has to pick it up on the thread that
        // made the read.
        errno = EIO;
        return -1;
    });
    ASSERT_TRUE(Queue->Submit(9, Fd, Buffers[0].data(), 8192, 0));
    Queue->Flush();
    const auto done = ReapAll();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done.at(9).Complete);
    // The result carries the positive errno value, unlike the negative answers of the ring setup.
    EXPECT_EQ(done.at(9).Error, EIO);
}

// After a cancel the queue reads again, and its results count.
TEST_P(ReadQueueBackend, ACancelledQueueReadsAgain) {
    // No Flush follows, so the cancel meets reads that were submitted but not yet flushed.
    for (unsigned k = 0; k < 4; ++k) ASSERT_TRUE(Queue->Submit(k, Fd, Buffers[k].data(), 8192, 8192 * k));
    Queue->CancelAll();
    EXPECT_EQ(Queue->InFlight(), 0u);
    // Reuses the buffer of cancelled read 0. Were that read still running, it could put the bytes
    // of offset 0 over those of 16384, and the comparison below would fail.
    ASSERT_TRUE(Queue->Submit(7, Fd, Buffers[0].data(), 8192, 16384));
    Queue->Flush();
    const auto done = ReapAll();
    // A leftover result of the cancelled tags 0 to 3 would make this more than one.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done.at(7).Complete);
    EXPECT_EQ(std::memcmp(Buffers[0].data(), Expected.data() + 16384, 8192), 0);
}

// Once abandoned, nothing more is taken, and what was in flight settles without a result.
TEST_P(ReadQueueBackend, AnAbandonedQueueTakesNoMoreReads) {
    for (unsigned k = 0; k < 4; ++k) ASSERT_TRUE(Queue->Submit(k, Fd, Buffers[k].data(), 8192, 8192 * k));
    // Unlike in the cancel test, the reads are flushed before the queue is given up.
    Queue->Flush();
    Queue->Abandon();
    EXPECT_TRUE(Queue->Abandoned());
    EXPECT_FALSE(Queue->Submit(8, Fd, Buffers[0].data(), 8192, 0));
    bool settled = false;
    // The tries are bounded so that a queue that keeps answering false fails the test instead of
    // looping forever. The buffers belong to the fixture and outlast the wait.
    for (int tries = 0; tries < 200 && !settled; ++tries) settled = Queue->Settle(TReadQueue::kWaitTick);
    EXPECT_TRUE(settled);
    // Nothing was reaped here, so settling alone has to bring the count to zero.
    EXPECT_EQ(Queue->InFlight(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReadQueueBackend,
                         ::testing::Values(TReadBackend::IoUring, TReadBackend::ReaderThreads),
                         [](const ::testing::TestParamInfo<TReadBackend>& info) {
                             // A further backend added to the values needs its own name here, or
                             // it would be a second "ReaderThreads", and names must be unique.
                             return std::string(info.param == TReadBackend::IoUring ? "IoUring" : "ReaderThreads");
                         });

}  // namespace
}  // namespace kelvaro
