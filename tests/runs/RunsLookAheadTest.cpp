// Samples read ahead: whatever the queue depth, the runs give the same lists, statuses,
// messages and window calls; only the time may differ.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/QueuedReads.h"
#include "support/RunsTestHelpers.h"
#include "core/Fingerprint.h"
#include "platform/fs/MediumKind.h"
#include "platform/io/FileHandle.h"
#include "platform/io/ReadQueue.h"
#include "platform/Seam.h"
#include "runs/LookAhead.h"
#include "runs/Runs.h"
#include "scan/FileUtils.h"
#include "support/NoIoUring.h"
#include "support/RecordingHost.h"
#include "support/RootCollation.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "support/CaseName.h"

namespace kelvaro {
namespace {

using testsupport::ExpectedPrint;
using testsupport::PatternBytes;
using testsupport::ReadListFile;
using testsupport::ReadWholeFile;
using testsupport::TRecordingHost;
using testsupport::TTempDir;

constexpr std::int64_t B = testsupport::kSmallB;  // 1 MiB
constexpr std::int64_t M = testsupport::kSmallM;  // 3 MiB

using testsupport::QueuedReadsHere;

// Every sample geometry: no bytes, one sample (short, exact), head and tail overlapping,
// two samples up to M, three samples beyond.
const std::int64_t kGeometrySizes[] = {0, 1, B - 1, B, B + 1, 2 * B, M, M + 1, 5 * B + 7};

void WriteGeometryTree(const TTempDir& dir, const std::string& folder) {
    std::uint32_t seed = 1;
    for (const std::int64_t size : kGeometrySizes)
        dir.WritePatternFile(folder + "/g" + std::to_string(size) + ".bin", size, seed++);
    // Many small files after them, so that a deep queue has something to look ahead at.
    for (int i = 0; i < 60; ++i)
        dir.WritePatternFile(folder + "/s" + std::to_string(100 + i) + ".txt", 100 + 37 * i, seed++);
    dir.WritePatternFile(folder + "/sub/deeper.bin", 2 * B + 3, seed++);
}

struct TRunRecord {
    std::string List;
    std::vector<std::string> Calls;
    std::vector<std::string> Messages;
    int LastQueueDepth = 0;
};

TRunRecord Record(const std::string& folder, const std::string& list, int depth) {
    TRecordingHost host;
    TCheckRuns runs(host, list);
    Reconfigure(runs, [&](TRunSettings& s) { s.Fingerprint.BlockSize = static_cast<std::int32_t>(B); });
    Reconfigure(runs, [&](TRunSettings& s) { s.Fingerprint.MiddleMinSize = static_cast<std::int32_t>(M); });
    Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = depth; });
    runs.RecordFolders({folder});
    return {ReadWholeFile(list), host.Calls, host.MessageTexts(), runs.LastQueueDepth()};
}

TRunRecord Verify(const std::string& folder, const std::string& list, int depth,
                  std::vector<std::int16_t>* statuses = nullptr) {
    TRecordingHost host;
    TCheckRuns runs(host, list);
    Reconfigure(runs, [&](TRunSettings& s) { s.Fingerprint.BlockSize = static_cast<std::int32_t>(B); });
    Reconfigure(runs, [&](TRunSettings& s) { s.Fingerprint.MiddleMinSize = static_cast<std::int32_t>(M); });
    Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = depth; });
    runs.VerifyMedium(folder);
    if (statuses)
        for (int i = 0; i < runs.List().FFileList.Count(); ++i) statuses->push_back(runs.List().FFileList.Record(i).Status);
    return {"", host.Calls, host.MessageTexts(), runs.LastQueueDepth()};
}

class LookAheadDepth : public ::testing::TestWithParam<int> {};

TEST_P(LookAheadDepth, EveryGeometryGivesTheListAndCallsOfOneReadAtATime) {
    const int depth = GetParam();
    TTempDir dir;
    WriteGeometryTree(dir, "src");
    const TRunRecord one = Record(dir / "src", dir / "one.dat", 1);
    const TRunRecord deep = Record(dir / "src", dir / "deep.dat", depth);
    EXPECT_EQ(one.LastQueueDepth, 1);
    if (QueuedReadsHere()) {
        EXPECT_EQ(deep.LastQueueDepth, depth);
    }
    EXPECT_EQ(deep.List, one.List) << "list files differ";
    EXPECT_EQ(deep.Calls, one.Calls);
    EXPECT_EQ(deep.Messages, one.Messages);

    // And the list holds the fingerprints an independent CRC gives.
    bool ok = false;
    const auto entries = ReadListFile(dir / "deep.dat", ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(entries.size(), std::size(kGeometrySizes) + 61);
    std::uint32_t seed = 1;
    for (const std::int64_t size : kGeometrySizes) {
        const std::string name = "g" + std::to_string(size) + ".bin";
        const auto expected = ExpectedPrint(PatternBytes(size, seed++), B, M);
        bool found = false;
        for (const auto& e : entries) {
            if (e.Name != name) continue;
            found = true;
            EXPECT_EQ(e.Size, size) << name;
            EXPECT_EQ(e.Head, expected.Head) << name;
            EXPECT_EQ(e.Middle, expected.Middle) << name;
            EXPECT_EQ(e.Tail, expected.Tail) << name;
        }
        EXPECT_TRUE(found) << name;
    }

    // Verifying reads every sample again, ahead or not, and finds the same.
    std::vector<std::int16_t> oneStatuses, deepStatuses;
    const TRunRecord vOne = Verify(dir / "src", dir / "deep.dat", 1, &oneStatuses);
    const TRunRecord vDeep = Verify(dir / "src", dir / "deep.dat", depth, &deepStatuses);
    EXPECT_EQ(vDeep.Calls, vOne.Calls);
    EXPECT_EQ(vDeep.Messages, vOne.Messages);
    EXPECT_EQ(deepStatuses, oneStatuses);
    ASSERT_EQ(deepStatuses.size(), entries.size());
    for (std::size_t i = 0; i < deepStatuses.size(); ++i) EXPECT_EQ(deepStatuses[i], stMatch) << entries[i].Name;
}

INSTANTIATE_TEST_SUITE_P(Depths, LookAheadDepth, ::testing::Values(1, 2, 32),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

// A verification reads its samples past the system cache where the file system allows it
// (whole sectors around each sample, so that a sample's own bytes sit inside its read); where
// it refuses, as a file system without direct reads does (EINVAL), the file's pages are
// dropped and the reads stay buffered. Either way: the statuses, messages and window calls of
// buffered reads one at a time, a changed file found as well as a whole one.
struct TDirectCase {
    const char* Name;
    int Depth;
    bool Refused;
};

class DirectReads : public ::testing::TestWithParam<TDirectCase> {};

TEST_P(DirectReads, GiveTheStatusesAndCallsOfBufferedReadsOneAtATime) {
    const TDirectCase c = GetParam();
    TTempDir dir;
    WriteGeometryTree(dir, "src");
    (void)Record(dir / "src", dir / "list.dat", 1);
    // Same sizes, other bytes: a difference in the head of one, in the tail of another.
    dir.WritePatternFile("src/g" + std::to_string(B + 1) + ".bin", B + 1, 901);
    dir.WritePatternFile("src/s101.txt", 137, 902);

    std::vector<std::int16_t> buffered, statuses;
    TRunRecord oneBuffered;
    {
        TScopedSeam refused(&platform::SetDirectReadSeam, [](int) { return EINVAL; });
        oneBuffered = Verify(dir / "src", dir / "list.dat", 1, &buffered);
    }
    int asked = 0;
    TScopedSeam seam(&platform::SetDirectReadSeam, [&](int) {
        ++asked;
        return c.Refused ? EINVAL : 0;
    });
    const TRunRecord run = Verify(dir / "src", dir / "list.dat", c.Depth, &statuses);
    EXPECT_EQ(run.Calls, oneBuffered.Calls);
    EXPECT_EQ(run.Messages, oneBuffered.Messages);
    EXPECT_EQ(statuses, buffered);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), stCRCError), 2);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), stMatch), static_cast<long>(statuses.size()) - 2);
#ifndef _WIN32
    // Every file with samples asks for direct reads once (the empty one has none); Windows
    // leaves its cache by DropCache instead.
    if (QueuedReadsHere()) EXPECT_EQ(asked, static_cast<int>(statuses.size()) - 1);
#else
    (void)asked;
#endif
}

INSTANTIATE_TEST_SUITE_P(Ways, DirectReads,
                         ::testing::Values(TDirectCase{"Depth1", 1, false}, TDirectCase{"Depth32", 32, false},
                                           TDirectCase{"Depth1Refused", 1, true},
                                           TDirectCase{"Depth32Refused", 32, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A read past the end of a file delivers what is there: direct reads of a file whose end is
// not on a sector, in every geometry, give the fingerprints of an independent CRC.
TEST(DirectReads, SamplesEndingInsideASectorAreWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows leaves its cache by DropCache, its queue aligns the reads itself";
#endif
    if (!QueuedReadsHere()) GTEST_SKIP() << "no queued reads on this system";
    TTempDir dir;
    const std::int64_t sizes[] = {1, 4095, 4097, B - 4095, B + 4097, M + 4095, 5 * B + 4097};
    std::uint32_t seed = 70;
    for (const std::int64_t size : sizes) dir.WritePatternFile("odd/f" + std::to_string(size), size, seed++);
    TSampleLookAhead lookAhead(8, static_cast<std::int32_t>(B), static_cast<std::int32_t>(M), true);
    ASSERT_TRUE(lookAhead.Ready());
    int direct = 0;
    TScopedSeam seam(&platform::SetDirectReadSeam, [&](int) {
        ++direct;
        return 0;
    });
    TTreeScanner scanner;
    scanner.SetFileMaskCommaText("*.*");
    scanner.SetInitialDirectory(dir / "odd");
    int files = 0;
    scanner.OnFileFound = [&](TTreeScanner& s) {
        const TLookAheadResult r = lookAhead.Take(s);
        ASSERT_TRUE(r.Opened);
        const std::string name = ExtractFileName(s.FileFound());
        const std::int64_t size = std::stoll(name.substr(1));
        std::uint32_t fileSeed = 70;
        for (const std::int64_t k : sizes) {
            if (k == size) break;
            ++fileSeed;
        }
        const auto want = ExpectedPrint(PatternBytes(size, fileSeed), B, M);
        EXPECT_EQ(r.Size, size);
        EXPECT_EQ(r.ReadError, 0) << name;
        EXPECT_EQ(r.Print.Head, want.Head) << name;
        EXPECT_EQ(r.Print.Middle, want.Middle) << name;
        EXPECT_EQ(r.Print.Tail, want.Tail) << name;
        ++files;
    };
    scanner.Execute();
    EXPECT_EQ(files, static_cast<int>(std::size(sizes)));
    EXPECT_EQ(direct, files);
}

// Counts the reads that reach the file system and fails those of one chosen file past its
// first MiB, as a damaged spot on a medium does.
std::atomic<int> GReads{0};
std::string GDamagedName;

// Reads that found nothing but the end of the file: after a direct read of whole sectors that
// came up short at a file's end, the queue makes sure that nothing follows.
std::atomic<int> GEndReads{0};

ssize_t CountingDamagedPread(int fd, void* buffer, std::size_t count, off_t offset) {
    ++GReads;
    const std::string name = testsupport::PathOfDescriptor(fd);
    if (!GDamagedName.empty() && name.size() >= GDamagedName.size() &&
        name.compare(name.size() - GDamagedName.size(), GDamagedName.size(), GDamagedName) == 0 &&
        offset >= B) {
        errno = EIO;
        return -1;
    }
    const ssize_t n = kelvaro::platform::SystemPread(fd, buffer, count, offset);
    if (n == 0 && count > 0) ++GEndReads;
    return n;
}

// A folder of many files, one of them big enough for three samples.
class ManyFiles : public ::testing::TestWithParam<int> {
protected:
    TTempDir Dir;
    std::string Medium = Dir.MakeDir("medium");
    std::string List = Dir / "CRCFileData.dat";

    void SetUp() override {
        for (int i = 0; i < 150; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%03d.dat", i);
            Dir.WritePatternFile(std::string("medium/") + name, i == 77 ? 5 * B : 2000 + i, static_cast<std::uint32_t>(i + 1));
        }
        Dir.WritePatternFile("medium/later/x.dat", 10, 999);
        ASSERT_EQ(Record(Medium, List, 1).Messages.size(), 0u);
    }
    void TearDown() override { GDamagedName.clear(); }
};

TEST_P(ManyFiles, AReadErrorAmongManyQueuedReadsGivesThatSampleZero) {
    GDamagedName = "f077.dat";
    std::vector<std::int16_t> statuses;
    TRunRecord run;
    {
        TScopedSeam damaged(&platform::SetPreadSeam, &CountingDamagedPread);
        run = Verify(Medium, List, GetParam(), &statuses);
    }
    // The middle and tail of f077 fail: a difference; every other file matches.
    ASSERT_EQ(statuses.size(), 151u);
    for (std::size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], i == 77 ? stCRCError : stMatch) << i;
    ASSERT_EQ(run.Messages.size(), 1u);
    EXPECT_EQ(run.Messages[0].rfind("Bei 1 Dateien CRC Differenzen gefunden.\r", 0), 0u) << run.Messages[0];
}

TEST_P(ManyFiles, CancelInTheMiddleOfADeepQueue) {
    TRecordingHost host;
    TCheckRuns runs(host, List);
    Reconfigure(runs, [&](TRunSettings& s) { s.Fingerprint.BlockSize = static_cast<std::int32_t>(B); });
    Reconfigure(runs, [&](TRunSettings& s) { s.Fingerprint.MiddleMinSize = static_cast<std::int32_t>(M); });
    Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = GetParam(); });
    host.OnProcessMessages = [&] {
        if (host.StatusTexts.size() == 10) runs.RequestCancel();  // while the 10th file is in hand
    };
    GReads = 0;
    GEndReads = 0;
    {
        TScopedSeam counting(&platform::SetPreadSeam, &CountingDamagedPread);
        runs.VerifyMedium(Medium);
    }
    // The 10th file was finished, the rest of the folder reported and ignored, no subfolder
    // entered; the reads queued ahead were dropped, not completed file by file.
    EXPECT_EQ(host.StatusTexts.size(), 10u);
    EXPECT_EQ(runs.List().FFileList.Count(), 0);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Abbruch durch User"});
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Cancelled);
    EXPECT_EQ(host.UpdateDepth, 0);
    if (GetParam() == 1) {
#ifdef _WIN32
        // Unbuffered: a file shorter than its sector range comes up short, and a second read
        // at its end confirms that nothing follows: two reads per file.
        EXPECT_EQ(GReads.load(), 20);
#else
        // One sample read per file; read past the cache, one more at its end.
        EXPECT_EQ(GReads.load() - GEndReads.load(), 10);
        EXPECT_TRUE(GEndReads.load() == 0 || GEndReads.load() == 10) << GEndReads.load();
#endif
    } else {
        EXPECT_LT(GReads.load(), 151) << "the whole folder was read";
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, ManyFiles, ::testing::Values(1, 32),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

// A file changed (truncated or removed) between the look-ahead and its turn is judged by what
// the look-ahead read, with the size it had then; one read at a time judges it at its turn.
struct TChangeCase {
    const char* Name;
    int Depth;
    bool Remove;
    std::int16_t Status;  // of the listed entry
    int NewFiles;
    int Checked;
};
class LookAheadChange : public ::testing::TestWithParam<TChangeCase> {};

TEST_P(LookAheadChange, AFileChangedAfterItWasReadAheadIsJudgedByWhatWasRead) {
    const TChangeCase& c = GetParam();
    if (!QueuedReadsHere()) GTEST_SKIP() << "no queued reads on this system";
    TTempDir dir;
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%02d.dat", i);
        dir.WritePatternFile(std::string("medium/") + name, 3000 + i, static_cast<std::uint32_t>(i + 1));
    }
    const std::string list = dir / "CRCFileData.dat";
    Record(dir / "medium", list, 1);

    TRecordingHost host;
    TCheckRuns runs(host, list);
    Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = c.Depth; });
    // Cached pages stay, so the queued reads finish as soon as they are handed over.
    Reconfigure(runs, [&](TRunSettings& s) { s.DropCacheBeforeVerify = false; });
    const std::string victim = dir / "medium/f20.dat";
    host.OnProcessMessages = [&] {
        if (host.StatusTexts.size() == 3) {
            // The reads ahead are handed over by now; reader threads (where io_uring is not
            // available) may not have been scheduled yet on a busy machine. Time for them, so
            // that the change comes after the look-ahead read the file, as this case means.
            if (c.Depth > 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
#ifdef _WIN32
            // Windows refuses to truncate or remove a file that the look-ahead holds open
            // (shared for reading only): it stays as it was read, and is judged the same.
            std::error_code refused;
            if (c.Remove) std::filesystem::remove(victim, refused);
            else std::filesystem::resize_file(victim, 100, refused);
            EXPECT_EQ(!refused, c.Depth == 1) << refused.message();
#else
            if (c.Remove) std::filesystem::remove(victim);
            else std::filesystem::resize_file(victim, 100);
#endif
        }
    };
    runs.VerifyMedium(dir / "medium");
    const int listed = runs.List().FindEntry("f20.dat", 3020);
    ASSERT_GE(listed, 0);
    EXPECT_EQ(runs.List().FFileList.Record(listed).Status, c.Status);
    EXPECT_EQ(runs.NewCount(), c.NewFiles);
    EXPECT_EQ(runs.CheckedCount(), c.Checked);
}

INSTANTIATE_TEST_SUITE_P(TruncatedOrRemoved, LookAheadChange, ::testing::Values(
    // Opened at its turn with its new size: a new file, the listed one not found.
    TChangeCase{"TruncatedOneAtATime", 1, false, stUnreadable, 1, 40},
    TChangeCase{"TruncatedReadAhead", 32, false, stMatch, 0, 40},
    // Gone at its turn: not reported, the listed one not found.
    TChangeCase{"RemovedOneAtATime", 1, true, stUnreadable, 0, 39},
    TChangeCase{"RemovedReadAhead", 32, true, stMatch, 0, 40}),
    [](const ::testing::TestParamInfo<TChangeCase>& info) { return std::string(info.param.Name); });

#ifndef _WIN32  // seccomp is Linux's; Windows reads one sample at a time anyway
// Where the system forbids io_uring (here by a seccomp filter, as some containers do), the
// queue's reader threads take the reads: a run asked for depth 32 reads ahead at that depth
// and gives the list of one read at a time.
TEST(LookAheadFallback, WithoutIoUringReaderThreadsReadAhead) {
    TTempDir dir;
    WriteGeometryTree(dir, "src");
    const std::string src = dir / "src";
    const std::string expected = Record(src, dir / "one.dat", 1).List;
    const std::string list = dir / "forbidden.dat";
    const int rc = testsupport::RunWithAlarm([&] {
        if (!testsupport::ForbidIoUring()) return 11;
        platform::TReadQueue queue(4);
        if (!queue.Ready() || queue.Depth() != 4) return 12;
        const TRunRecord run = Record(src, list, 32);
        if (run.LastQueueDepth != 32) return 13;
        return 0;
    }, 60);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ReadWholeFile(list), expected);
}
#endif

// The buffer of the look-ahead holds depth x B bytes and never more is in use (samples from
// the page cache keep to a small part of it).
TEST(LookAheadMemory, SampleBuffersStayWithinDepthTimesB) {
    if (!QueuedReadsHere()) GTEST_SKIP() << "no queued reads on this system";
    TTempDir dir;
    for (int i = 0; i < 12; ++i) dir.WritePatternFile("big/b" + std::to_string(i), 5 * B + i, 40u + i);
    for (int i = 0; i < 12; ++i) dir.WritePatternFile("big/s" + std::to_string(i), 1000 + i, 60u + i);
    constexpr unsigned depth = 4;
    TSampleLookAhead lookAhead(depth, static_cast<std::int32_t>(B), static_cast<std::int32_t>(M), false);
    ASSERT_TRUE(lookAhead.Ready());
    EXPECT_EQ(lookAhead.BufferBytes(), depth * static_cast<std::size_t>(B));
    TTreeScanner scanner;
    scanner.SetFileMaskCommaText("*.*");
    scanner.SetInitialDirectory(dir / "big");
    TCRC32Calc reader;
    int files = 0;
    scanner.OnFileFound = [&](TTreeScanner& s) {
        const TLookAheadResult r = lookAhead.Take(s);
        ASSERT_TRUE(r.Opened);
        ASSERT_TRUE(reader.OpenFile(s.FileFound(), true));
        const TFingerprint want = TakeFingerprint(reader, s.FileSize(), static_cast<std::int32_t>(B),
                                                  static_cast<std::int32_t>(M));
        EXPECT_EQ(r.Size, s.FileSize());
        EXPECT_EQ(r.Print.Head, want.Head) << s.FileFound();
        EXPECT_EQ(r.Print.Middle, want.Middle) << s.FileFound();
        EXPECT_EQ(r.Print.Tail, want.Tail) << s.FileFound();
        ++files;
    };
    scanner.Execute();
    EXPECT_EQ(files, 24);
    EXPECT_GE(lookAhead.PeakBufferBytes(), static_cast<std::size_t>(B));
    EXPECT_LE(lookAhead.PeakBufferBytes(), depth * static_cast<std::size_t>(B));
}

// The reads planned for queued reading are exactly those TakeFingerprint makes (reads of no
// bytes aside, which give 0 either way).
struct TPlannedRead {
    std::int64_t Offset;
    std::size_t Count;
    bool operator==(const TPlannedRead&) const = default;
};
std::vector<TPlannedRead> GSeen;
ssize_t RecordingPread(int fd, void* buffer, std::size_t count, off_t offset) {
    if (count > 0) GSeen.push_back({offset, count});
    return kelvaro::platform::SystemPread(fd, buffer, count, offset);
}

class PlanMatchesTakeFingerprint : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(PlanMatchesTakeFingerprint, SameReadsSameValues) {
    const std::int64_t size = GetParam();
    TTempDir dir;
    const std::string content = PatternBytes(size, 5);
    const std::string file = dir.WriteFile("f", content);
    TCRC32Calc reader;
    ASSERT_TRUE(reader.OpenFile(file, true));
    GSeen.clear();
    TFingerprint taken;
    {
        TScopedSeam recording(&platform::SetPreadSeam, &RecordingPread);
        taken = TakeFingerprint(reader, size, static_cast<std::int32_t>(B), static_cast<std::int32_t>(M));
    }
    const TSamplePlan plan = PlanFingerprint(size, static_cast<std::int32_t>(B), static_cast<std::int32_t>(M));
    std::vector<TPlannedRead> planned;
    std::uint32_t crcs[3] = {0, 0, 0};
    for (int r = 0; r < plan.ReadCount; ++r) {
        planned.push_back({plan.Reads[r].Offset, static_cast<std::size_t>(plan.Reads[r].Count)});
        crcs[r] = testsupport::PlainCrc32(content, plan.Reads[r].Offset, plan.Reads[r].Count);
    }
    EXPECT_EQ(planned, GSeen);
    auto value = [&](int v) { return plan.Source[v] < 0 ? 0u : crcs[plan.Source[v]]; };
    EXPECT_EQ(value(0), taken.Head);
    EXPECT_EQ(value(1), taken.Middle);
    EXPECT_EQ(value(2), taken.Tail);
}

INSTANTIATE_TEST_SUITE_P(Geometry, PlanMatchesTakeFingerprint, ::testing::ValuesIn(kGeometrySizes),
    [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST(PlanFingerprint, ANegativeSizeReadsNothing) {
    const TSamplePlan plan = PlanFingerprint(-1, static_cast<std::int32_t>(B), static_cast<std::int32_t>(M));
    EXPECT_EQ(plan.ReadCount, 0);
    EXPECT_EQ(plan.Source[0], -1);
    EXPECT_EQ(plan.Source[2], -1);
}

}  // namespace
}  // namespace kelvaro
