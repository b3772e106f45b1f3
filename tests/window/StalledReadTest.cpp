// Reads that hang (tests/support/StallingMedium.h: a FUSE medium whose reads of a chosen file
// block until released): the runs serve their host while they wait, Cancel and Ctrl-C end a
// run at once, a read past the time limit is a read failure, abandoned reads keep their
// buffers until they finish, and a medium that answers no more ends the run with one message.
// Needs /dev/fuse and the right to mount (root, as in CI); elsewhere the tests say why they skip.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/QueuedReads.h"
#include "support/RunsTestHelpers.h"
#include "platform/io/ReadQueue.h"
#include "platform/Seam.h"
#include "runs/Runs.h"
#include "runs/Settings.h"
#include "support/CliChild.h"
#include "support/CliExit_linux.h"
#include "support/ExpectedTexts.h"
#include "support/NoIoUring.h"
#include "support/RecordingHost.h"
#include "support/StalledMediumTest.h"
#include "support/StallingMedium.h"
#include "support/TempDir.h"
#include "window/Explain.h"

namespace kelvaro {
namespace {

const bool kRootCollation = ::setenv("LC_ALL", "C.UTF-8", 1) == 0;

using testsupport::StatusOf;
using testsupport::MsSince;
using testsupport::TClock;
using testsupport::TRecordingHost;
using testsupport::TStallingMedium;
using testsupport::TTempDir;

// Five files of one sample each (B = 1 MiB), in the walk's order.
const std::vector<TStallingMedium::TFile> kFiles = {
    {"f0.bin", 200000}, {"f1.bin", 300000}, {"f2.bin", 400000}, {"f3.bin", 500000}, {"f4.bin", 600000}};

class StalledReads : public testsupport::TStalledMediumTest {
protected:
    StalledReads() : TStalledMediumTest(kFiles) {}
};

// ---- The runs ----------------------------------------------------------------------------

class StalledReadDepth : public StalledReads, public ::testing::WithParamInterface<int> {};

// "Abbrechen" during a read that never returns: the host is served all through the wait, and
// the run ends cancelled without the read.
TEST_P(StalledReadDepth, CancelDuringAHangingReadEndsTheRun) {
    RecordList();
    Medium.Stall("f2.bin");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, GetParam(), 0);  // no limit: only Cancel ends the wait
    TClock::time_point blockedAt{}, cancelledAt{}, last{};
    double longestGap = 0;
    host.OnProcessMessages = [&] {
        const auto now = TClock::now();
        if (Medium.Blocked() > 0 && blockedAt == TClock::time_point{}) blockedAt = now;
        if (blockedAt != TClock::time_point{} && !runs.Cancelled()) {
            if (last != TClock::time_point{})
                longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
            if (now - blockedAt > std::chrono::milliseconds(1000)) {
                runs.RequestCancel();
                cancelledAt = now;
            }
        }
        last = now;
    };
    runs.VerifyMedium(Medium.Mount());
    const double endMs = MsSince(cancelledAt);
    ASSERT_NE(cancelledAt, TClock::time_point{}) << "the read never blocked";
    std::printf("depth %d: longest wait between two dispatches during the hang %.1f ms, "
                "cancel to the end of the run %.1f ms\n", GetParam(), longestGap, endMs);
    EXPECT_LT(longestGap, 1000.0);  // generous: a hang guard; the figure is printed
    EXPECT_LT(endMs, 5000.0);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Cancelled);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Abbruch durch User"});
    EXPECT_GE(Medium.Blocked(), 1);           // still hanging
    EXPECT_GE(runs.AbandonedReads(), 1u);     // its buffer is kept
    Medium.ReleaseAll();
}

// With a limit, the hanging file is a read failure ("Fehler"), the status line tells the
// wait once it passes 2 s, and the files after it are verified as usual.
TEST_P(StalledReadDepth, AReadPastTheLimitIsAReadErrorAndTheWalkGoesOn) {
    RecordList();
    Medium.Stall("f2.bin");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, GetParam(), 3);
    const auto start = TClock::now();
    runs.VerifyMedium(Medium.Mount());
    const double ms = MsSince(start);
    EXPECT_GE(ms, 2900.0);
    EXPECT_LT(ms, 20000.0);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    for (const auto& f : kFiles)
        EXPECT_EQ(StatusOf(runs, f.Name), f.Name == "f2.bin" ? stReadError : stMatch) << f.Name;
    // The row's tip says why: no answer within the limit.
    for (int i = 0; i < runs.List().FFileList.Count(); ++i) {
        if (runs.List().FFileList.Name(i) == "f2.bin") {
            EXPECT_EQ(window::EntryTip(runs.List().FFileList.Record(i)),
                      runs.List().FFileList.Record(i).Path + "\nKeine Antwort vom Datentr\xC3\xA4ger nach 3 s");
        }
    }
    EXPECT_EQ(runs.DiffCount(), 1);
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_EQ(host.Messages[0].Text.rfind("Bei 1 Dateien CRC Differenzen gefunden.\r", 0), 0u);
    // Once a second from 2 s on, between the file before it and the file after it.
    const std::vector<std::string> expected{"Pr\xC3\xBC" "fe: " + Medium.PathOf("f1.bin"),
                                            "Warte auf Datentr\xC3\xA4ger: f2.bin (2 s)",
                                            "Pr\xC3\xBC" "fe: " + Medium.PathOf("f2.bin")};
    EXPECT_NE(std::search(host.StatusTexts.begin(), host.StatusTexts.end(), expected.begin(), expected.end()),
              host.StatusTexts.end());
    // The hanging read still has its buffer; once it finishes, the next run lets it go and
    // reads every file right.
    EXPECT_GE(runs.AbandonedReads(), 1u);
    Medium.ReleaseAll();
    ASSERT_TRUE(Medium.WaitUntilNoneBlocked(5000));
    host.Messages.clear();
    runs.VerifyMedium(Medium.Mount());
    for (const auto& f : kFiles) EXPECT_EQ(StatusOf(runs, f.Name), stMatch) << f.Name;
    for (int i = 0; i < 100 && runs.AbandonedReads() > 0; ++i) {
        runs.VerifyMedium(Medium.Mount());
    }
    EXPECT_EQ(runs.AbandonedReads(), 0u);
}

// A recording: the file past the limit is unreadable, the others are recorded.
TEST_P(StalledReadDepth, ARecordingMarksTheHangingFileUnreadable) {
    Medium.Stall("f1.bin");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, GetParam(), 2);
    runs.RecordFolders({Medium.Mount()});
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    for (const auto& f : kFiles)
        EXPECT_EQ(StatusOf(runs, f.Name), f.Name == "f1.bin" ? stUnreadable : stRecorded) << f.Name;
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::string>{"1" + testsupport::kUnreadTail});
    Medium.ReleaseAll();
}

// Every read hangs: after three files in a row the run ends with one message, not with one
// time limit per file.
TEST_P(StalledReadDepth, AMediumThatAnswersNoMoreEndsTheRunWithOneMessage) {
    RecordList();
    Medium.StallEverything();
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, GetParam(), 1);
    const auto start = TClock::now();
    runs.VerifyMedium(Medium.Mount());
    const double ms = MsSince(start);
    EXPECT_LT(ms, 10000.0);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::MediumStalled);
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_EQ(host.Messages[0].Text,
              "Der Datentr\xC3\xA4ger antwortet nicht mehr:\r3 Dateien oder Ordner nacheinander blieben ohne Antwort.\r"
              "Die Pr\xC3\xBC" "fung wurde beendet. Fehler werden rot hervorgehoben.");
    EXPECT_EQ(host.Messages[0].Kind, TMsgKind::Warning);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(StatusOf(runs, kFiles[i].Name), i < 3 ? stReadError : stUnreadable) << kFiles[i].Name;
    Medium.ReleaseAll();
}

INSTANTIATE_TEST_SUITE_P(Depths, StalledReadDepth, ::testing::Values(1, 8),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

// The queue itself, through io_uring and through its reader threads (io_uring refused).
class StalledQueue : public StalledReads, public ::testing::WithParamInterface<bool> {
protected:
    // Without io_uring when the parameter says so; the queue asks the seam when it is made.
    std::unique_ptr<platform::TReadQueue> MakeQueue(unsigned depth) {
        if (!GetParam()) return std::make_unique<platform::TReadQueue>(depth);
        TScopedSeam refused(&platform::SetRingSetupSeam, &testsupport::NoRing);
        return std::make_unique<platform::TReadQueue>(depth);
    }
};

// An abandoned read keeps its buffer in flight until the system finishes it, and the bytes
// land there, not anywhere else.
TEST_P(StalledQueue, AnAbandonedReadIsInFlightUntilItFinishes) {
    Medium.Stall("f3.bin");
    auto owned = MakeQueue(2);
    platform::TReadQueue& queue = *owned;
    if (!queue.Ready()) GTEST_SKIP() << "no queued reads on this system";
    const int fd = ::open(Medium.PathOf("f3.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> buffer(4096, 0xEE);
    ASSERT_TRUE(queue.Submit(7, fd, buffer.data(), buffer.size(), 4096));
    queue.Flush();
    ASSERT_TRUE(Medium.WaitForBlockedRead(5000));
    platform::TReadDone done;
    const auto start = TClock::now();
    int ticks = 0;
    EXPECT_FALSE(queue.Reap(done, true, [&] { return ++ticks < 5; }));  // five ticks, then given up
    EXPECT_LT(MsSince(start), 5000.0);
    queue.Abandon();
    ::close(fd);  // the system holds the file for the read
    EXPECT_FALSE(queue.Settle(100));
    EXPECT_EQ(queue.InFlight(), 1u);
    EXPECT_EQ(buffer[0], 0xEE);
    Medium.ReleaseAll();
    bool settled = false;
    for (int i = 0; i < 100 && !settled; ++i) settled = queue.Settle(100);
    EXPECT_TRUE(settled);
    EXPECT_EQ(buffer[0], TStallingMedium::ByteOf(3, 4096));
    EXPECT_EQ(buffer[4095], TStallingMedium::ByteOf(3, 8191));
}

// Reads of a file that answers finish beside one that hangs; a wait asks its caller every
// tick; a cancel drops what has not begun, and the queue takes new reads after it.
TEST_P(StalledQueue, ReadsBesideAHangingOneFinishAndCancelDropsTheRest) {
    Medium.Stall("f1.bin");
    auto owned = MakeQueue(8);
    platform::TReadQueue& queue = *owned;
    if (!queue.Ready()) GTEST_SKIP() << "no queued reads on this system";
    EXPECT_EQ(queue.Depth(), 8u);
    const int hanging = ::open(Medium.PathOf("f1.bin").c_str(), O_RDONLY);
    const int answering = ::open(Medium.PathOf("f4.bin").c_str(), O_RDONLY);
    ASSERT_GE(hanging, 0);
    ASSERT_GE(answering, 0);
    std::vector<std::vector<unsigned char>> buffers(6, std::vector<unsigned char>(8192, 0xEE));
    ASSERT_TRUE(queue.Submit(100, hanging, buffers[0].data(), 8192, 0));
    for (unsigned k = 1; k < buffers.size(); ++k)
        ASSERT_TRUE(queue.Submit(k, answering, buffers[k].data(), 8192, static_cast<std::int64_t>(k) * 8192));
    queue.Flush();
    std::vector<bool> seen(buffers.size(), false);
    platform::TReadDone done;
    for (unsigned k = 1; k < buffers.size(); ++k) {
        ASSERT_TRUE(queue.Reap(done, true, [] { return true; }));
        ASSERT_GE(done.Tag, 1u);
        ASSERT_LT(done.Tag, buffers.size());
        EXPECT_TRUE(done.Complete);
        EXPECT_EQ(done.Bytes, 8192u);
        seen[done.Tag] = true;
        EXPECT_EQ(buffers[done.Tag][0], TStallingMedium::ByteOf(4, static_cast<std::int64_t>(done.Tag) * 8192));
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 5);
    // Only the hanging read is left: a wait returns when its caller says no, tick by tick.
    int ticks = 0;
    const auto start = TClock::now();
    EXPECT_FALSE(queue.Reap(done, true, [&] { return ++ticks < 8; }));
    EXPECT_EQ(ticks, 8);
    EXPECT_LT(MsSince(start), 5000.0);
    EXPECT_EQ(queue.InFlight(), 1u);
    Medium.ReleaseAll();
    ASSERT_TRUE(queue.Reap(done, true));
    EXPECT_EQ(done.Tag, 100u);
    EXPECT_TRUE(done.Complete);
    EXPECT_EQ(buffers[0][8191], TStallingMedium::ByteOf(1, 8191));
    // A cancel of reads that were just queued leaves nothing in flight and the queue usable.
    for (unsigned k = 1; k < buffers.size(); ++k)
        ASSERT_TRUE(queue.Submit(k, answering, buffers[k].data(), 8192, 0));
    queue.CancelAll();
    EXPECT_EQ(queue.InFlight(), 0u);
    EXPECT_FALSE(queue.Reap(done, false));
    buffers[1].assign(8192, 0);
    ASSERT_TRUE(queue.Submit(9, answering, buffers[1].data(), 8192, 16384));
    ASSERT_TRUE(queue.Reap(done, true));
    EXPECT_EQ(done.Tag, 9u);
    EXPECT_EQ(buffers[1][0], TStallingMedium::ByteOf(4, 16384));
    ::close(hanging);
    ::close(answering);
}

// A reader thread reads files by position only: a descriptor that names a pipe by the time
// the thread reads (the file closed after its read was let go, its number taken again) loses
// none of its bytes.
TEST_P(StalledQueue, AReaderThreadLeavesAStreamItMeetsAlone) {
    if (!GetParam()) GTEST_SKIP() << "io_uring holds the file it was handed";
    auto owned = MakeQueue(2);
    platform::TReadQueue& queue = *owned;
    ASSERT_TRUE(queue.Ready());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "wake", 4), 4);
    ::close(ends[1]);  // a stream read ends at the bytes there, rather than wait for more
    std::vector<unsigned char> buffer(16);
    ASSERT_TRUE(queue.Submit(7, ends[0], buffer.data(), buffer.size(), 0));
    platform::TReadDone done;
    ASSERT_TRUE(queue.Reap(done, true));
    EXPECT_FALSE(done.Complete);
    EXPECT_EQ(done.Bytes, 0u);
    char left[8] = {};
    EXPECT_EQ(::read(ends[0], left, sizeof left), 4);
    EXPECT_EQ(std::string(left, 4), "wake");
    ::close(ends[0]);
}

INSTANTIATE_TEST_SUITE_P(Ways, StalledQueue, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ReaderThreads" : "IoUring"); });

// The look-ahead lets go of the files after the current one when the current one finds no
// resources for its open at its turn; a read of those that hangs then must not hold up the
// run: it is left to finish, its buffer kept, and the current file is read meanwhile.
TEST_F(StalledReads, FilesAheadAreLetGoWithoutWaitingForAHangingRead) {
    RecordList();
    Medium.Stall("f2.bin");
    // f1: not opened ahead (a plain failure), then short of memory at its turn, then opens.
    Medium.FailOpens("f1.bin", {EACCES, ENOMEM});
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, 8, 2);
    // A guard against a run that waits for the hanging read: it lets it go after 15 s.
    std::atomic<bool> finished{false};
    std::thread guard([&] {
        for (int i = 0; i < 1500 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!finished) Medium.ReleaseAll();
    });
    TClock::time_point last{};
    double longestGap = 0;
    host.OnProcessMessages = [&] {
        const auto now = TClock::now();
        if (last != TClock::time_point{})
            longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    };
    const auto start = TClock::now();
    runs.VerifyMedium(Medium.Mount());
    const double ms = MsSince(start);
    const int stillBlocked = Medium.Blocked();
    finished = true;
    guard.join();
    std::printf("longest wait between two dispatches %.1f ms, run %.1f ms\n", longestGap, ms);
    EXPECT_GE(stillBlocked, 1);  // the run ended while the read still hung
    EXPECT_LT(longestGap, 1000.0);
    EXPECT_LT(ms, 12000.0);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    for (const auto& f : kFiles)
        EXPECT_EQ(StatusOf(runs, f.Name), f.Name == "f2.bin" ? stReadError : stMatch) << f.Name;
    EXPECT_GE(runs.AbandonedReads(), 1u);
    Medium.ReleaseAll();
}

// At most kMostAbandonedReadSets sets of reads that hang are kept: with that many, the run
// waits for the oldest before it reads on, serving the host meanwhile, and goes on as soon
// as the oldest finishes. Depth 1, so that each set holds the one read of its file.
TEST(AbandonedReadSets, AtTheCapTheRunWaitsForTheOldestServingTheHost) {
    std::vector<TStallingMedium::TFile> files;
    for (int i = 0; i < 9; ++i) files.push_back({"f" + std::to_string(i) + ".bin", 100000 + 1000 * i});
    TStallingMedium medium(files);
    if (!medium.SkipReason().empty()) GTEST_SKIP() << medium.SkipReason();
    ASSERT_TRUE(medium.Failure().empty()) << medium.Failure();
    TTempDir dir;
    const std::string ini = dir.WriteFile("kelvaro.ini", testsupport::kSmallSamplesIni);
    const std::vector<std::string> hanging{"f1.bin", "f3.bin", "f5.bin", "f7.bin"};  // never 3 in a row
    for (const auto& name : hanging) medium.Stall(name);
    TRecordingHost host;
    TCheckRuns runs(host, dir / "CRCFileData.dat");
    runs.Configure({LoadFingerprintSettings(ini)});
    Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = 1; });
    Reconfigure(runs, [&](TRunSettings& s) { s.Fingerprint.ReadTimeoutSeconds = 1; });
    static_assert(kMostAbandonedReadSets == 4);
    TClock::time_point atCap{}, last{};
    double longestGap = 0;
    unsigned most = 0;
    int nextServedAtRelease = -1;
    host.OnProcessMessages = [&] {
        const auto now = TClock::now();
        const unsigned abandoned = runs.AbandonedReads();
        most = std::max(most, abandoned);
        if (abandoned == 4 && atCap == TClock::time_point{}) atCap = now;
        if (atCap != TClock::time_point{} && nextServedAtRelease < 0) {
            if (last != TClock::time_point{})
                longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
            if (now - atCap > std::chrono::milliseconds(1500)) {
                nextServedAtRelease = medium.ReadsServed("f8.bin");
                medium.Release("f1.bin");
            }
        }
        last = now;
    };
    runs.RecordFolders({medium.Mount()});
    ASSERT_NE(atCap, TClock::time_point{}) << "four sets were never outstanding";
    EXPECT_EQ(nextServedAtRelease, 0);  // the file after the fourth hanging one waited
    EXPECT_EQ(most, 4u);
    EXPECT_LT(longestGap, 1000.0);  // the host was served all through the wait
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    for (const auto& f : files) {
        const bool hung = std::find(hanging.begin(), hanging.end(), f.Name) != hanging.end();
        int status = 99;
        for (int i = 0; i < runs.List().FFileList.Count(); ++i)
            if (runs.List().FFileList.Name(i) == f.Name) status = runs.List().FFileList.Record(i).Status;
        EXPECT_EQ(status, hung ? stUnreadable : stRecorded) << f.Name;
    }
    EXPECT_EQ(runs.AbandonedReads(), 3u);  // f1's set let go once it finished
    medium.ReleaseAll();
}

// Files given by their paths (dropped onto the window, `kelvaro-cli add`): a file whose read
// hangs runs into the time limit, or a cancel ends the wait; the host is served meanwhile.
struct TAddCase {
    const char* Name;
    bool Cancel;  // else: a time limit of 2 s
};

class StalledAddFiles : public StalledReads, public ::testing::WithParamInterface<TAddCase> {};

TEST_P(StalledAddFiles, AHangingReadOfAGivenFileEndsByTheLimitOrACancel) {
    const TAddCase& c = GetParam();
    Medium.Stall("f2.bin");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, 0, c.Cancel ? 0 : 2);
    // A guard against a run that waits for the hanging read: it lets it go after 15 s.
    std::atomic<bool> finished{false};
    std::thread guard([&] {
        for (int i = 0; i < 1500 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!finished) Medium.ReleaseAll();
    });
    TClock::time_point blockedAt{}, cancelledAt{}, last{};
    double longestGap = 0;
    host.OnProcessMessages = [&] {
        const auto now = TClock::now();
        if (Medium.Blocked() > 0 && blockedAt == TClock::time_point{}) blockedAt = now;
        if (last != TClock::time_point{})
            longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        if (c.Cancel && blockedAt != TClock::time_point{} && !runs.Cancelled() &&
            now - blockedAt > std::chrono::milliseconds(500)) {
            runs.RequestCancel();
            cancelledAt = now;
        }
    };
    std::vector<std::string> paths;
    for (const auto& f : kFiles) paths.push_back(Medium.PathOf(f.Name));
    const auto start = TClock::now();
    runs.AddFiles(paths);
    const double ms = MsSince(start);
    const int stillBlocked = Medium.Blocked();
    finished = true;
    guard.join();
    std::printf("%s: run %.1f ms, longest wait between two dispatches %.1f ms\n", c.Name, ms, longestGap);
    EXPECT_GE(stillBlocked, 1);  // the run ended while the read still hung
    EXPECT_LT(longestGap, 1000.0);
    EXPECT_LT(ms, 12000.0);
    EXPECT_GE(runs.AbandonedReads(), 1u);
    if (c.Cancel) {
        ASSERT_NE(cancelledAt, TClock::time_point{}) << "the read never blocked";
        EXPECT_LT(MsSince(cancelledAt), 5000.0);
        EXPECT_EQ(runs.LastOutcome, TRunOutcome::Cancelled);
        EXPECT_EQ(runs.List().FFileList.Count(), 0);
        EXPECT_EQ(host.StatusTexts.size(), kFiles.size());  // every given file is still reported
    } else {
        EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
        for (const auto& f : kFiles)
            EXPECT_EQ(StatusOf(runs, f.Name), f.Name == "f2.bin" ? stUnreadable : stRecorded) << f.Name;
        EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"1" + testsupport::kUnreadTail});
    }
    Medium.ReleaseAll();
}

// Every given file hangs: after three in a row the run ends with the one message of a
// recording, the files after them are not tried, and the list file stays as it was.
TEST_F(StalledReads, AddingFilesOfAMediumThatAnswersNoMoreEndsWithOneMessage) {
    RecordList();
    const std::string before = testsupport::ReadWholeFile(ListPath);
    Medium.StallEverything();
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, 0, 1);
    std::vector<std::string> paths;
    for (const auto& f : kFiles) paths.push_back(Medium.PathOf(f.Name));
    const auto start = TClock::now();
    runs.AddFiles(paths);
    EXPECT_LT(MsSince(start), 10000.0);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::MediumStalled);
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_EQ(host.Messages[0].Kind, TMsgKind::Warning);
    EXPECT_EQ(host.Messages[0].Text.rfind("Der Datentr\xC3\xA4ger antwortet nicht mehr:\r3 Dateien oder Ordner nacheinander", 0), 0u);
    EXPECT_EQ(host.StatusTexts.size(), 3u);  // f3 and f4 not tried
    EXPECT_EQ(testsupport::ReadWholeFile(ListPath), before);
    Medium.ReleaseAll();
}

INSTANTIATE_TEST_SUITE_P(Ends, StalledAddFiles,
                         ::testing::Values(TAddCase{"Cancel", true}, TAddCase{"TimeLimit", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- kelvaro-cli -------------------------------------------------------------------------

using testsupport::ExitRequested;
using testsupport::TCliProcess;

TCliProcess StartCli(const std::vector<std::string>& args, const std::string& outPath) {
    return testsupport::StartCliProcess(KELVARO_CLI_PATH, args, outPath);
}

struct TCliCancelCase {
    int Depth;
    bool Verify;
    const char* Stalled;
};

class StalledReadCli : public StalledReads, public ::testing::WithParamInterface<TCliCancelCase> {};

TEST_P(StalledReadCli, CtrlCDuringAHangingReadExitsWith3) {
#ifndef __x86_64__
    GTEST_SKIP() << "reads the exit_group call number of x86-64 from /proc";
#endif
    const auto& c = GetParam();
    if (c.Verify) RecordList();
    const std::string before = testsupport::ReadWholeFile(ListPath);
    Medium.Stall(c.Stalled);
    std::vector<std::string> args{"--list", ListPath, "--settings", IniPath, "--queue-depth",
                                  std::to_string(c.Depth), "--read-timeout", "0"};
    if (c.Verify) {
        args.insert(args.end(), {"verify", "--tree", Medium.Mount()});
    } else {
        args.insert(args.end(), {"record", Medium.Mount()});
    }
    const TCliProcess p = StartCli(args, Dir / "out.txt");
    ASSERT_GT(p.Pid, 0);
    ASSERT_TRUE(Medium.WaitForBlockedRead(10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the wait
    const testsupport::TInterrupted end = testsupport::Interrupt(p.Pid, 5000);
    const double ms = end.Ms;
    int reapedStatus = end.ReapedStatus;
    std::printf("depth %d, %s, %s hanging: Ctrl-C to exit %.1f ms\n", c.Depth, c.Verify ? "verify" : "record",
                c.Stalled, ms);
    Medium.ReleaseAll();
    if (!end.Reaped) {
        int status = 0;
        ASSERT_EQ(::waitpid(p.Pid, &status, 0), p.Pid);
        reapedStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    EXPECT_EQ(end.Requested, 3);
    EXPECT_EQ(reapedStatus, 3);
    EXPECT_LT(ms, 5000.0);  // generous: a hang guard; the figure is printed
    EXPECT_EQ(testsupport::ReadWholeFile(ListPath), before);  // the list unchanged
    if (c.Verify) {
        EXPECT_NE(testsupport::ReadWholeFile(Dir / "out.txt").find("Abbruch durch User"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StalledReadCli, ::testing::Values(
    TCliCancelCase{1, true, "f0.bin"}, TCliCancelCase{1, true, "f2.bin"}, TCliCancelCase{1, true, "f4.bin"},
    TCliCancelCase{1, false, "f0.bin"}, TCliCancelCase{1, false, "f2.bin"}, TCliCancelCase{1, false, "f4.bin"},
    TCliCancelCase{8, true, "f0.bin"}, TCliCancelCase{8, true, "f2.bin"}, TCliCancelCase{8, true, "f4.bin"},
    TCliCancelCase{8, false, "f0.bin"}, TCliCancelCase{8, false, "f2.bin"}, TCliCancelCase{8, false, "f4.bin"}),
    [](const ::testing::TestParamInfo<TCliCancelCase>& info) {
        std::string file = info.param.Stalled;
        return std::string(info.param.Verify ? "Verify" : "Record") + "Depth" + std::to_string(info.param.Depth) +
               "_" + file.substr(0, file.find('.'));
    });

// --read-timeout reaches the run: the hanging file is "Fehler" and the exit status 1.
TEST_F(StalledReads, CliReadTimeoutMakesTheHangingFileAReadError) {
    RecordList();
    Medium.Stall("f3.bin");
    const TCliProcess p = StartCli({"--list", ListPath, "--settings", IniPath, "--queue-depth", "1",
                                    "--read-timeout", "1", "verify", "--tree", Medium.Mount()},
                                   Dir / "out.txt");
    ASSERT_GT(p.Pid, 0);
    bool reaped = false;
    int status = -1;
    int requested = -1;
    const auto start = TClock::now();
    while (requested < 0 && MsSince(start) < 20000) {
        requested = ExitRequested(p.Pid, reaped, status);
        if (requested < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Medium.ReleaseAll();
    if (!reaped) ::waitpid(p.Pid, nullptr, 0);
    EXPECT_EQ(requested, 1);
    const std::string out = testsupport::ReadWholeFile(Dir / "out.txt");
    EXPECT_NE(out.find("-2\tFehler\t500000\t"), std::string::npos) << out;
    EXPECT_NE(out.find("1\tOK\t600000\t"), std::string::npos) << out;
}

// --stream: the rows of the files compared so far are on standard output while the run still
// waits for a hanging read; without it they come only at the end.
class StalledReadStream : public StalledReads, public ::testing::WithParamInterface<bool> {};

TEST_P(StalledReadStream, RowsArriveBeforeTheRunEndsOnlyWithStream) {
    const bool stream = GetParam();
    RecordList();
    Medium.Stall("f3.bin");
    std::vector<std::string> args{"--list", ListPath, "--settings", IniPath, "--queue-depth", "1",
                                  "--read-timeout", "0"};
    if (stream) args.push_back("--stream");
    args.insert(args.end(), {"verify", "--tree", Medium.Mount()});
    const TCliProcess p = StartCli(args, Dir / "out.txt");
    ASSERT_GT(p.Pid, 0);
    ASSERT_TRUE(Medium.WaitForBlockedRead(10000));
    // The rows of f0 to f2 were written before the read of f3 began; a moment for the
    // file system to show them.
    std::string during;
    for (int i = 0; i < 50; ++i) {
        during = testsupport::ReadWholeFile(Dir / "out.txt");
        if (stream && during.find("400000") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Medium.ReleaseAll();
    int status = 0;
    ASSERT_EQ(::waitpid(p.Pid, &status, 0), p.Pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string after = testsupport::ReadWholeFile(Dir / "out.txt");
    if (stream) {
        EXPECT_NE(during.find("1\tOK\t200000\t"), std::string::npos) << during;
        EXPECT_NE(during.find("1\tOK\t400000\t"), std::string::npos) << during;
        EXPECT_EQ(during.find("500000"), std::string::npos) << during;
        EXPECT_EQ(after.rfind(during, 0), 0u) << "the later rows follow the earlier ones";
    } else {
        EXPECT_EQ(during, "");
    }
    EXPECT_NE(after.find("1\tOK\t500000\t"), std::string::npos) << after;
    EXPECT_NE(after.find("Keine CRC Differenzen gefunden."), std::string::npos) << after;
}

INSTANTIATE_TEST_SUITE_P(Modes, StalledReadStream, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Stream" : "AtTheEnd"; });

}  // namespace
}  // namespace kelvaro
