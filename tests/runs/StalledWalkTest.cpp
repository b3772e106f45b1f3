// A medium whose other calls hang (tests/support/StallingMedium.h): the listing of a folder,
// the open of a file, the attributes of a file, every call at once, or reads that trickle a few
// bytes at a time. The runs serve their host all through such a wait, Cancel and Ctrl-C end
// them at once, the time limit makes the folder or file one that could not be read while the
// rest of the walk goes on, and a medium that answers no more ends the run with one message.
// Needs /dev/fuse and the right to mount (root, as in CI); elsewhere the tests say why they skip.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/RunsTestHelpers.h"
#include "core/ChecksumFile.h"
#include "platform/io/MediumCall.h"
#include "platform/io/SampleBuffer.h"
#include "platform/Seam.h"
#include "runs/Runs.h"
#include "runs/Settings.h"
#include "support/CliExit_linux.h"
#include "support/ExpectedTexts.h"
#include "support/RecordingHost.h"
#include "support/StalledMediumTest.h"
#include "support/StallingMedium.h"
#include "support/TempDir.h"

namespace kelvaro {
namespace {

const bool kRootCollation = ::setenv("LC_ALL", "C.UTF-8", 1) == 0;

using testsupport::StatusOf;
using testsupport::MsSince;
using testsupport::TClock;
using testsupport::TRecordingHost;
using testsupport::TStallingMedium;
using testsupport::TTempDir;

// In the walk's order: the root's files, then folder "hang/", then "z/", "z2/" and "z3/".
const std::vector<TStallingMedium::TFile> kFiles = {{"a.bin", 200000},      {"m.bin", 300000},
                                                    {"hang/b.bin", 400000}, {"hang/c.bin", 500000},
                                                    {"z/d.bin", 600000},    {"z2/e.bin", 700000},
                                                    {"z3/f.bin", 800000}};

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The host's dispatches, and the longest time between two of them while the medium keeps a
// call blocked: what a window would see of its repaints.
struct TServeWatch {
    TClock::time_point Last{};
    double LongestGapMs = 0;
    void Tick(bool blocked) {
        const auto now = TClock::now();
        if (blocked && Last != TClock::time_point{})
            LongestGapMs = std::max(LongestGapMs, std::chrono::duration<double, std::milli>(now - Last).count());
        Last = blocked ? now : TClock::time_point{};
    }
};

class StalledWalk : public testsupport::TStalledMediumTest {
protected:
    StalledWalk() : TStalledMediumTest(kFiles) {}
    void TearDown() override {
        if (Medium.SkipReason().empty() && Medium.Failure().empty()) Medium.ReleaseAll();
    }
};

// One call of the walk that hangs, and what it costs the run: the folder "hang/" (its two
// files are not found), or the file m.bin (it is "nicht lesbar").
struct THangCase {
    const char* Call;
    const char* Name;
    int Depth;
};

std::string CaseName(const ::testing::TestParamInfo<THangCase>& info) {
    std::string name = std::string(info.param.Call) + "_" + NameOf(info.param.Name);
    name = name.substr(0, name.find('.'));
    return name + "_Depth" + std::to_string(info.param.Depth);
}

class StalledWalkCall : public StalledWalk, public ::testing::WithParamInterface<THangCase> {
protected:
    bool FolderHangs() const { return std::string(GetParam().Call) == "readdir"; }
    // Whether `path` (a name of kFiles) is one the hanging call keeps from being read.
    bool Lost(const std::string& path) const {
        return FolderHangs() ? path.rfind(std::string(GetParam().Name) + "/", 0) == 0 : path == GetParam().Name;
    }
};

// With a time limit the folder is reported as not read, the file as unreadable, and the rest of
// the walk goes on as usual; the status line tells the wait, with the folder's or file's name.
TEST_P(StalledWalkCall, PastTheLimitTheFolderOrFileIsReportedAndTheWalkGoesOn) {
    const auto& c = GetParam();
    RecordList();
    Medium.Hang(c.Call, c.Name);
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, c.Depth, 3);
    TServeWatch watch;
    host.OnProcessMessages = [&] { watch.Tick(Medium.Blocked() > 0); };
    const auto start = TClock::now();
    runs.VerifyMedium(Medium.Mount());
    const double ms = MsSince(start);
    std::printf("%s %s, depth %d: run %.0f ms, longest time between two dispatches while blocked %.1f ms\n",
                c.Call, c.Name, c.Depth, ms, watch.LongestGapMs);
    EXPECT_GE(ms, 2900.0);
    EXPECT_LT(ms, 30000.0);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    for (const auto& f : kFiles)
        EXPECT_EQ(StatusOf(runs, NameOf(f.Name)), Lost(f.Name) ? stUnreadable : stMatch) << f.Name;
    ASSERT_EQ(host.Messages.size(), 1u) << testing::PrintToString(host.MessageTexts());
    if (FolderHangs()) {
        ASSERT_EQ(runs.UnreadFolders().size(), 1u);
        EXPECT_EQ(runs.UnreadFolders()[0].Path, Medium.PathOf(c.Name) + "/");
        EXPECT_EQ(runs.UnreadFolders()[0].Error, ETIMEDOUT);
        EXPECT_NE(host.Messages[0].Text.find("\r1 Ordner konnten nicht gelesen werden."), std::string::npos)
            << host.Messages[0].Text;
    } else {
        EXPECT_TRUE(runs.UnreadFolders().empty());
        EXPECT_NE(host.Messages[0].Text.find("1" + std::string(" Dateien konnten nicht gelesen werden.")),
                  std::string::npos)
            << host.Messages[0].Text;
    }
    const std::string waiting = "Warte auf Datentr\xC3\xA4ger: " + NameOf(c.Name) + " (2 s)";
    EXPECT_NE(std::find(host.StatusTexts.begin(), host.StatusTexts.end(), waiting), host.StatusTexts.end())
        << waiting;
    // Served all through the wait: a hang guard with room for a loaded machine; the figure
    // is printed.
    EXPECT_LT(watch.LongestGapMs, 500.0);
    // The call given up is still in the system, its worker with it, until the medium answers.
    EXPECT_GE(Medium.Blocked(), 1);
    EXPECT_GE(platform::TMediumCalls::CallsGivenUp(), 1u);
    Medium.ReleaseAll();
    ASSERT_TRUE(Medium.WaitUntilNoneBlocked(5000));
    for (int i = 0; i < 500 && platform::TMediumCalls::CallsGivenUp() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(platform::TMediumCalls::CallsGivenUp(), 0u);
}

// Reading every byte the walk's calls are waited for without spinning (they come between
// waits for reads): the limit holds all the same, and the rest of the walk is read in full.
TEST_P(StalledWalkCall, ReadingEveryBytePastTheLimitTheFolderOrFileIsReportedAndTheWalkGoesOn) {
    const auto& c = GetParam();
    RecordList();
    Medium.Hang(c.Call, c.Name);
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, c.Depth, 2);
    Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = true; });
    TServeWatch watch;
    host.OnProcessMessages = [&] { watch.Tick(Medium.Blocked() > 0); };
    const auto start = TClock::now();
    runs.VerifyMedium(Medium.Mount());
    const double ms = MsSince(start);
    std::printf("%s %s, every byte read: run %.0f ms, longest time between two dispatches while blocked %.1f ms\n",
                c.Call, c.Name, ms, watch.LongestGapMs);
    EXPECT_GE(ms, 1900.0);
    EXPECT_LT(ms, 30000.0);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed) << testing::PrintToString(host.MessageTexts());
    for (const auto& f : kFiles)
        EXPECT_EQ(StatusOf(runs, NameOf(f.Name)), Lost(f.Name) ? stUnreadable : stMatch) << f.Name;
    ASSERT_EQ(host.Messages.size(), 1u) << testing::PrintToString(host.MessageTexts());
    EXPECT_LT(watch.LongestGapMs, 500.0);
    Medium.ReleaseAll();
    ASSERT_TRUE(Medium.WaitUntilNoneBlocked(5000));
}

// A recording: the files of the folder are missing from the list, the file that does not
// answer is recorded as unreadable; the list is saved as usual. The medium was walked once
// before: a first lookup of a name that hangs holds up the first lookups of the other names of
// its folder in the kernel, which would make the medium one that answers no more.
TEST_P(StalledWalkCall, ARecordingGoesOnPastTheFolderOrFile) {
    const auto& c = GetParam();
    RecordList();
    Medium.Hang(c.Call, c.Name);
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, c.Depth, 2);
    runs.RecordFolders({Medium.Mount()});
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed) << testing::PrintToString(host.MessageTexts());
    for (const auto& f : kFiles) {
        const std::int16_t expected = !Lost(f.Name) ? stRecorded : FolderHangs() ? 99 : stUnreadable;
        EXPECT_EQ(StatusOf(runs, NameOf(f.Name)), expected) << f.Name;
    }
    EXPECT_FALSE(testsupport::ReadWholeFile(ListPath).empty());  // saved
}

// "Abbrechen" while the call hangs (no limit): the host is served all through, the run ends
// cancelled right after, and nothing is left waiting on this thread.
TEST_P(StalledWalkCall, CancelWhileTheCallHangsEndsTheRun) {
    const auto& c = GetParam();
    RecordList();
    Medium.Hang(c.Call, c.Name);
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, c.Depth, 0);
    TServeWatch watch;
    TClock::time_point blockedAt{}, cancelledAt{};
    host.OnProcessMessages = [&] {
        const bool blocked = Medium.Blocked() > 0;
        watch.Tick(blocked && !runs.Cancelled());
        if (blocked && blockedAt == TClock::time_point{}) blockedAt = TClock::now();
        if (blockedAt != TClock::time_point{} && !runs.Cancelled() && MsSince(blockedAt) > 500) {
            runs.RequestCancel();
            cancelledAt = TClock::now();
        }
    };
    runs.VerifyMedium(Medium.Mount());
    ASSERT_NE(cancelledAt, TClock::time_point{}) << "the call never blocked";
    const double endMs = MsSince(cancelledAt);
    std::printf("%s %s, depth %d: cancel to the end of the run %.1f ms, longest gap %.1f ms\n", c.Call, c.Name,
                c.Depth, endMs, watch.LongestGapMs);
    EXPECT_LT(endMs, 1500.0);  // 0.3 s is the aim; room for a loaded machine, the figure is printed
    EXPECT_LT(watch.LongestGapMs, 500.0);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Cancelled);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Abbruch durch User"});
}

// kelvaro-cli: Ctrl-C while the call hangs exits with 3 at once, the list unchanged.
TEST_P(StalledWalkCall, CtrlCWhileTheCallHangsExitsWith3) {
#ifndef __x86_64__
    GTEST_SKIP() << "reads the exit_group call number of x86-64 from /proc";
#endif
    const auto& c = GetParam();
    RecordList();
    const std::string before = testsupport::ReadWholeFile(ListPath);
    Medium.Hang(c.Call, c.Name);
    const auto p = testsupport::StartCliProcess(
        KELVARO_CLI_PATH,
        {"--list", ListPath, "--settings", IniPath, "--queue-depth", std::to_string(c.Depth), "--read-timeout", "0",
         "verify", "--tree", Medium.Mount()},
        Dir / "out.txt", true);  // its worker stays in the call that hangs
    ASSERT_GT(p.Pid, 0);
    ASSERT_TRUE(Medium.WaitForBlockedRead(10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const testsupport::TInterrupted end = testsupport::Interrupt(p.Pid, 10000);
    const double ms = end.Ms;
    std::printf("%s %s, depth %d: Ctrl-C to exit %.1f ms\n", c.Call, c.Name, c.Depth, ms);
    Medium.ReleaseAll();
    if (!end.Reaped) ::waitpid(p.Pid, nullptr, 0);
    EXPECT_EQ(end.Requested, 3);
    EXPECT_LT(ms, 3000.0);  // 0.5 s is the aim; room for a loaded machine, the figure is printed
    EXPECT_EQ(testsupport::ReadWholeFile(ListPath), before);
}

// Files given to AddFiles (dropped onto the window, kelvaro-cli add): an open that hangs ends
// at the limit, the file recorded as unreadable and the others as usual. With every byte read,
// their sizes are asked on the medium's worker too, under the limit: attributes that hang do
// the same.
struct TAddHangCase {
    const char* Name;
    const char* Call;
    bool ReadAll;
    const char* What;  // printed with the figures
};

class StalledAdd : public StalledWalk, public ::testing::WithParamInterface<TAddHangCase> {};

TEST_P(StalledAdd, TheFileWhoseCallHangsIsRecordedUnreadableAtTheLimit) {
    const auto& c = GetParam();
    Medium.Hang(c.Call, "m.bin");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, 0, 2);
    Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = c.ReadAll; });
    TServeWatch watch;
    host.OnProcessMessages = [&] { watch.Tick(Medium.Blocked() > 0); };
    const auto start = TClock::now();
    runs.AddFiles({Medium.PathOf("a.bin"), Medium.PathOf("m.bin"), Medium.PathOf("z/d.bin")});
    const double ms = MsSince(start);
    std::printf("%s: run %.0f ms, longest time between two dispatches while blocked %.1f ms\n", c.What, ms,
                watch.LongestGapMs);
    EXPECT_GE(ms, 1900.0);
    EXPECT_LT(ms, 20000.0);
    EXPECT_LT(watch.LongestGapMs, 500.0);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    EXPECT_EQ(StatusOf(runs, "a.bin"), stRecorded);
    EXPECT_EQ(StatusOf(runs, "m.bin"), stUnreadable);
    EXPECT_EQ(StatusOf(runs, "d.bin"), stRecorded);
}

INSTANTIATE_TEST_SUITE_P(Calls, StalledAdd, ::testing::Values(
    TAddHangCase{"OpenHangs", "open", false, "add"},
    TAddHangCase{"AttributesHangWithEveryByteRead", "getattr", true, "add every byte"}),
    [](const ::testing::TestParamInfo<TAddHangCase>& info) { return std::string(info.param.Name); });

// No memory for queued reads: given files are read one at a time, and there too an open that
// hangs ends at the limit and a close that hangs is not waited for.
TEST_F(StalledWalk, OneFileAtATimeAnOpenThatHangsEndsAtTheLimit) {
    Medium.Hang("open", "m.bin");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, 0, 2);
    TServeWatch watch;
    host.OnProcessMessages = [&] { watch.Tick(Medium.Blocked() > 0); };
    const auto start = TClock::now();
    {
        TScopedSeam refuse(&platform::TSampleBuffer::SetAllocationSeam,
                                     platform::TSampleBuffer::TAllocationSeam([](std::size_t) { return true; }));
        runs.AddFiles({Medium.PathOf("a.bin"), Medium.PathOf("m.bin"), Medium.PathOf("z/d.bin")});
    }
    const double ms = MsSince(start);
    std::printf("add one at a time: run %.0f ms, longest time between two dispatches while blocked %.1f ms\n", ms,
                watch.LongestGapMs);
    EXPECT_GE(ms, 1900.0);
    EXPECT_LT(ms, 20000.0);
    EXPECT_LT(watch.LongestGapMs, 500.0);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    EXPECT_EQ(StatusOf(runs, "a.bin"), stRecorded);
    EXPECT_EQ(StatusOf(runs, "m.bin"), stUnreadable);
    EXPECT_EQ(StatusOf(runs, "d.bin"), stRecorded);
}

TEST_F(StalledWalk, OneFileAtATimeACloseThatHangsHoldsNothingUp) {
    Medium.Hang("flush", "a.bin");
    {
        TRecordingHost host;
        TCheckRuns runs(host, ListPath);
        Apply(runs, 0, 0);  // no limit: a wait for the close would never end
        TScopedSeam refuse(&platform::TSampleBuffer::SetAllocationSeam,
                                     platform::TSampleBuffer::TAllocationSeam([](std::size_t) { return true; }));
        runs.AddFiles({Medium.PathOf("a.bin"), Medium.PathOf("z/d.bin")});
        EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
        EXPECT_EQ(StatusOf(runs, "a.bin"), stRecorded);
        EXPECT_EQ(StatusOf(runs, "d.bin"), stRecorded);
    }
    EXPECT_GE(Medium.Blocked(), 1);  // the close is still waiting, on a thread of its own
    EXPECT_GE(platform::ClosesPending(), 1u);
    Medium.ReleaseAll();
    for (int i = 0; i < 500 && platform::ClosesPending() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(platform::ClosesPending(), 0u);
}

// The close of a file waits for its flush, which does not come: the walk does not wait for it,
// and every file is verified as usual.
class StalledClose : public StalledWalk, public ::testing::WithParamInterface<int> {};

TEST_P(StalledClose, AHangingCloseHoldsNothingUp) {
    RecordList();
    Medium.Hang("flush", "a.bin");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, GetParam(), 0);  // no limit: a wait for the close would never end
    runs.VerifyMedium(Medium.Mount());
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    for (const auto& f : kFiles) EXPECT_EQ(StatusOf(runs, NameOf(f.Name)), stMatch) << f.Name;
    EXPECT_GE(Medium.Blocked(), 1);  // the close is still waiting, on a thread of its own
    EXPECT_GE(platform::ClosesPending(), 1u);
    Medium.ReleaseAll();
    for (int i = 0; i < 500 && platform::ClosesPending() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(platform::ClosesPending(), 0u);
}

// Every byte read: the full reader's closes are not waited for either, nor is the close of a
// file given to AddFiles.
TEST_P(StalledClose, AHangingCloseHoldsNothingUpWhenEveryByteIsRead) {
    RecordList();
    Medium.Hang("flush", "a.bin");
    {
        TRecordingHost host;
        TCheckRuns runs(host, ListPath);
        Apply(runs, GetParam(), 0);  // no limit: a wait for the close would never end
        Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = true; });
        runs.VerifyMedium(Medium.Mount());
        EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
        for (const auto& f : kFiles) EXPECT_EQ(StatusOf(runs, NameOf(f.Name)), stMatch) << f.Name;
    }
    {
        TRecordingHost host;
        TCheckRuns runs(host, ListPath);
        Apply(runs, GetParam(), 0);
        Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = true; });
        runs.AddFiles({Medium.PathOf("a.bin")});
        EXPECT_EQ(StatusOf(runs, "a.bin"), stRecorded);
    }
    EXPECT_GE(Medium.Blocked(), 1);  // the closes are still waiting, on a thread of their own
    EXPECT_GE(platform::ClosesPending(), 1u);
    Medium.ReleaseAll();
    for (int i = 0; i < 500 && platform::ClosesPending() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(platform::ClosesPending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Depths, StalledClose, ::testing::Values(1, 8),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

INSTANTIATE_TEST_SUITE_P(Calls, StalledWalkCall,
                         ::testing::Values(THangCase{"readdir", "hang", 1}, THangCase{"readdir", "hang", 8},
                                           THangCase{"open", "m.bin", 1}, THangCase{"open", "m.bin", 8},
                                           THangCase{"getattr", "m.bin", 1}, THangCase{"getattr", "m.bin", 8}),
                         CaseName);

// kelvaro-cli asks what its operands name before anything else, and reads a checksum file to
// check: a medium that hangs there is not waited for. With a limit the program exits 2 (as for
// an operand that is not there, or a checksum file that cannot be read) at the limit; without
// one, Ctrl-C exits 3 at once.
struct TOperandCase {
    const char* Command;
    int ReadTimeout;  // 0: none, Ctrl-C ends it
    const char* Call = "getattr";  // "open": a checksum file whose reading hangs
};

class StalledOperand : public StalledWalk, public ::testing::WithParamInterface<TOperandCase> {};

TEST_P(StalledOperand, AnOperandThatDoesNotAnswerIsNotWaitedFor) {
#ifndef __x86_64__
    GTEST_SKIP() << "reads the exit_group call number of x86-64 from /proc";
#endif
    const auto& c = GetParam();
    RecordList();
    const std::string before = testsupport::ReadWholeFile(ListPath);
    Medium.Hang(c.Call, "m.bin");
    const auto start = TClock::now();
    const auto p = testsupport::StartCliProcess(
        KELVARO_CLI_PATH,
        {"--list", ListPath, "--settings", IniPath, "--read-timeout", std::to_string(c.ReadTimeout), c.Command,
         Medium.PathOf("m.bin")},
        Dir / "out.txt", true);  // its worker stays in the call that hangs
    ASSERT_GT(p.Pid, 0);
    ASSERT_TRUE(Medium.WaitForBlockedRead(10000));
    auto sent = TClock::now();
    if (c.ReadTimeout == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(p.Pid, SIGINT);
        sent = TClock::now();
    }
    bool reaped = false;
    int status = -1;
    int requested = -1;
    while (requested < 0 && MsSince(sent) < 10000) {
        requested = testsupport::ExitRequested(p.Pid, reaped, status);
        if (requested < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double ms = MsSince(c.ReadTimeout == 0 ? sent : start);
    std::printf("%s, limit %d s: exit %d after %.1f ms\n", c.Command, c.ReadTimeout, requested, ms);
    Medium.ReleaseAll();
    if (!reaped) ::waitpid(p.Pid, nullptr, 0);
    if (c.ReadTimeout == 0) {
        EXPECT_EQ(requested, 3);
        EXPECT_LT(ms, 3000.0);  // 0.5 s is the aim; room for a loaded machine, the figure is printed
    } else {
        EXPECT_EQ(requested, 2);
        EXPECT_GE(ms, c.ReadTimeout * 1000.0 - 100.0);
    }
    EXPECT_EQ(testsupport::ReadWholeFile(ListPath), before);
}

INSTANTIATE_TEST_SUITE_P(Commands, StalledOperand,
                         ::testing::Values(TOperandCase{"verify", 1}, TOperandCase{"verify", 0},
                                           TOperandCase{"add", 1}, TOperandCase{"add", 0},
                                           TOperandCase{"check", 1}, TOperandCase{"check", 1, "open"},
                                           TOperandCase{"check", 0, "open"}),
                         [](const ::testing::TestParamInfo<TOperandCase>& info) {
                             return std::string(info.param.Command) + "_" + info.param.Call +
                                    (info.param.ReadTimeout > 0 ? "_AtTheLimit" : "_CtrlC");
                         });

// ---- A check of a checksum file ------------------------------------------------------------

// The medium mounted once for the suite; a checksum file beside the test (absolute names)
// written by sha256sum while every file still answered.
class StalledCheck : public ::testing::Test {
protected:
    static TStallingMedium* Medium;
    static TTempDir* Dir;
    static std::string SumsPath;

    static void SetUpTestSuite() {
        Dir = new TTempDir();
        Medium = new TStallingMedium(kFiles);
        if (!Medium->SkipReason().empty() || !Medium->Failure().empty()) return;
        std::string command = "sha256sum";
        for (const char* name : {"a.bin", "m.bin", "z/d.bin"}) command += " '" + Medium->PathOf(name) + "'";
        std::string sums;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) sums.append(buf, n);
            if (::pclose(p) != 0) sums.clear();
        }
        SumsPath = Dir->WriteFile("SHA256SUMS", sums);
    }
    static void TearDownTestSuite() {
        delete Medium;
        Medium = nullptr;
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override {
        if (!Medium->SkipReason().empty()) GTEST_SKIP() << Medium->SkipReason();
        ASSERT_TRUE(Medium->Failure().empty()) << Medium->Failure();
        Contents = ParseChecksumFile(testsupport::ReadWholeFile(SumsPath));
        ASSERT_EQ(Contents.Entries.size(), 3u);
    }
    void TearDown() override {
        if (!Medium->SkipReason().empty() || !Medium->Failure().empty()) return;
        Medium->ReleaseAll();
        EXPECT_TRUE(Medium->WaitUntilNoneBlocked(5000));
        for (int i = 0; i < 500 && platform::TMediumCalls::CallsGivenUp() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    static void Apply(TCheckRuns& runs, int depth, int readTimeoutSeconds) {
        TRunSettings settings{LoadFingerprintSettings(Dir->WriteFile("kelvaro.ini", testsupport::kSmallSamplesIni)),
                              depth};
        settings.Fingerprint.ReadTimeoutSeconds = readTimeoutSeconds;
        runs.Configure(settings);
    }
    static const TFileData* EntryOf(const TCheckRuns& runs, const std::string& name) {
        for (int i = 0; i < runs.List().FFileList.Count(); ++i)
            if (runs.List().FFileList.Name(i) == name) return &runs.List().FFileList.Record(i);
        return nullptr;
    }

    TChecksumFileContents Contents;
};

TStallingMedium* StalledCheck::Medium = nullptr;
TTempDir* StalledCheck::Dir = nullptr;
std::string StalledCheck::SumsPath;

class StalledCheckCall : public StalledCheck, public ::testing::WithParamInterface<THangCase> {};

// The size asked before the check (getattr) or the open of m.bin hangs: at the limit it is the
// check's read failure ("Fehler", its tip the time limit), the other files are checked as
// usual, and the host is served all the while.
TEST_P(StalledCheckCall, PastTheLimitTheFileIsAReadFailureAndTheCheckGoesOn) {
    const auto& c = GetParam();
    Medium->Hang(c.Call, c.Name);
    TRecordingHost host;
    TCheckRuns runs(host, *Dir / "CRCFileData.dat");
    Apply(runs, c.Depth, 2);
    TServeWatch watch;
    host.OnProcessMessages = [&] { watch.Tick(Medium->Blocked() > 0); };
    const auto start = TClock::now();
    runs.CheckChecksumFile(SumsPath, Contents, false);
    const double ms = MsSince(start);
    std::printf("check, %s %s, depth %d: run %.0f ms, longest time between two dispatches while blocked %.1f ms\n",
                c.Call, c.Name, c.Depth, ms, watch.LongestGapMs);
    EXPECT_GE(ms, 1900.0);
    EXPECT_LT(ms, 20000.0);
    EXPECT_LT(watch.LongestGapMs, 500.0);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    for (const char* name : {"a.bin", "m.bin", "d.bin"}) {
        const TFileData* e = EntryOf(runs, name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->Status, std::string(name) == "m.bin" ? stReadError : stMatch) << name;
    }
    EXPECT_EQ(EntryOf(runs, "m.bin")->Note, TEntryNote::TimedOut);
    EXPECT_EQ(EntryOf(runs, "m.bin")->NoteValue, 2);
    EXPECT_EQ(runs.DiffCount(), 1);
    EXPECT_GE(Medium->Blocked(), 1);  // the call given up is still in the system
}

// "Abbrechen" while the call hangs (no limit): the check ends cancelled at once.
TEST_P(StalledCheckCall, CancelWhileTheCallHangsEndsTheCheck) {
    const auto& c = GetParam();
    Medium->Hang(c.Call, c.Name);
    TRecordingHost host;
    TCheckRuns runs(host, *Dir / "CRCFileData.dat");
    Apply(runs, c.Depth, 0);
    TClock::time_point blockedAt{}, cancelledAt{};
    host.OnProcessMessages = [&] {
        const bool blocked = Medium->Blocked() > 0;
        if (blocked && blockedAt == TClock::time_point{}) blockedAt = TClock::now();
        if (blockedAt != TClock::time_point{} && !runs.Cancelled() && MsSince(blockedAt) > 500) {
            runs.RequestCancel();
            cancelledAt = TClock::now();
        }
    };
    runs.CheckChecksumFile(SumsPath, Contents, false);
    ASSERT_NE(cancelledAt, TClock::time_point{}) << "the call never blocked";
    const double endMs = MsSince(cancelledAt);
    std::printf("check, %s %s, depth %d: cancel to the end %.1f ms\n", c.Call, c.Name, c.Depth, endMs);
    EXPECT_LT(endMs, 1500.0);  // 0.3 s is the aim; room for a loaded machine, the figure is printed
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Cancelled);
}

// An open the medium refuses: "nicht lesbar", its tip the system's reason.
TEST_F(StalledCheck, ARefusedOpenIsUnreadableWithItsReason) {
    Medium->FailOpens("m.bin", {EACCES, EACCES, EACCES, EACCES});
    TRecordingHost host;
    TCheckRuns runs(host, *Dir / "CRCFileData.dat");
    Apply(runs, 1, 2);
    runs.CheckChecksumFile(SumsPath, Contents, false);
    Medium->FailOpens("m.bin", {});
    ASSERT_NE(EntryOf(runs, "m.bin"), nullptr);
    EXPECT_EQ(EntryOf(runs, "m.bin")->Status, stUnreadable);
    EXPECT_EQ(EntryOf(runs, "m.bin")->Note, TEntryNote::OpenFailed);
    EXPECT_EQ(EntryOf(runs, "m.bin")->NoteValue, EACCES);
    EXPECT_EQ(EntryOf(runs, "a.bin")->Status, stMatch);
}

INSTANTIATE_TEST_SUITE_P(Calls, StalledCheckCall,
                         ::testing::Values(THangCase{"open", "m.bin", 1}, THangCase{"open", "m.bin", 8},
                                           THangCase{"getattr", "m.bin", 1}, THangCase{"getattr", "m.bin", 8}),
                         CaseName);

// ---- A medium that answers nothing --------------------------------------------------------

class FrozenMedium : public StalledWalk, public ::testing::WithParamInterface<int> {};

// Every call hangs from the start: the folder the walk starts with does not answer, and the
// run ends at the limit with the one message; a recording saves nothing.
TEST_P(FrozenMedium, EveryCallHangingEndsWithTheOneMessage) {
    RecordList();
    const std::string before = testsupport::ReadWholeFile(ListPath);
    Medium.HangEverything();
    {
        TRecordingHost host;
        TCheckRuns runs(host, ListPath);
        Apply(runs, GetParam(), 1);
        const auto start = TClock::now();
        runs.VerifyMedium(Medium.Mount());
        EXPECT_LT(MsSince(start), 10000.0);
        EXPECT_EQ(runs.LastOutcome, TRunOutcome::MediumStalled);
        ASSERT_EQ(host.Messages.size(), 1u);
        EXPECT_EQ(host.Messages[0].Text.rfind("Der Datentr\xC3\xA4ger antwortet nicht mehr:\rDer Ordner " +
                                                   Medium.Mount() + " blieb ohne Antwort.\r",
                                               0),
                  0u)
            << host.Messages[0].Text;
    }
    {
        TRecordingHost host;
        TCheckRuns runs(host, ListPath);
        Apply(runs, GetParam(), 1);
        runs.RecordFolders({Medium.Mount()});
        EXPECT_EQ(runs.LastOutcome, TRunOutcome::MediumStalled);
        EXPECT_EQ(host.Messages.size(), 1u);
    }
    EXPECT_EQ(testsupport::ReadWholeFile(ListPath), before);
}

// The medium's server stops in the middle of the run (SIGSTOP: not a call answered any more,
// as a dead network share): the limit holds, and the run ends with the one message.
TEST_P(FrozenMedium, AServerStoppedMidRunEndsWithTheOneMessage) {
    RecordList();
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs, GetParam(), 1);
    bool stopped = false;
    host.OnProcessMessages = [&] {
        // Once the first file is done: the rest of the walk meets a medium that says nothing.
        if (!stopped && runs.CheckedCount() >= 1) {
            stopped = ::kill(Medium.ServerPid(), SIGSTOP) == 0;
        }
    };
    const auto start = TClock::now();
    runs.VerifyMedium(Medium.Mount());
    const double ms = MsSince(start);
    ::kill(Medium.ServerPid(), SIGCONT);
    ASSERT_TRUE(stopped);
    std::printf("depth %d: server stopped, run ended after %.0f ms\n", GetParam(), ms);
    EXPECT_LT(ms, 15000.0);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::MediumStalled);
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_EQ(host.Messages[0].Text.rfind("Der Datentr\xC3\xA4ger antwortet nicht mehr:\r", 0), 0u)
        << host.Messages[0].Text;
}

// 0: the depth chosen by the medium, which asks the medium too.
INSTANTIATE_TEST_SUITE_P(Depths, FrozenMedium, ::testing::Values(0, 1, 8, 32), [](const auto& info) {
    return info.param == 0 ? std::string("ByTheMedium") : "Depth" + std::to_string(info.param);
});

// ---- Reads that trickle --------------------------------------------------------------------

// A file of 8 MiB whose reads answer a few bytes at a time, read with the program's own
// sample size (2 MiB): however many short answers come, the file is a read failure at the
// limit, and the host is served all the while.
const std::vector<TStallingMedium::TFile> kTrickleFiles = {{"a.bin", 300000}, {"t.bin", 8 << 20}, {"z.bin", 400000}};

struct TTrickleCase {
    int Bytes;  // per answer
    int Ms;     // before each answer
    int Depth;
};

class TrickleReads : public ::testing::TestWithParam<TTrickleCase> {
protected:
    TStallingMedium Medium{kTrickleFiles};
    TTempDir Dir;
    std::string ListPath = Dir / "CRCFileData.dat";

    void SetUp() override {
        if (!Medium.SkipReason().empty()) GTEST_SKIP() << Medium.SkipReason();
        ASSERT_TRUE(Medium.Failure().empty()) << Medium.Failure();
        TRecordingHost host;
        TCheckRuns runs(host, ListPath);
        runs.Configure(TRunSettings{});
        runs.RecordFolders({Medium.Mount()});
        ASSERT_EQ(runs.List().FFileList.Count(), 3);
        Medium.Trickle("t.bin", GetParam().Bytes, GetParam().Ms);
    }
    void TearDown() override {
        if (Medium.SkipReason().empty() && Medium.Failure().empty()) Medium.ReleaseAll();
    }
};

TEST_P(TrickleReads, ATricklingFileIsAReadFailureAtTheLimit) {
    const auto& c = GetParam();
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    TRunSettings settings{};
    settings.QueueDepth = c.Depth;
    settings.Fingerprint.ReadTimeoutSeconds = 1;
    runs.Configure(settings);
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
    std::printf("%d bytes per %d ms, depth %d: run %.0f ms, longest time between two dispatches %.1f ms\n", c.Bytes,
                c.Ms, c.Depth, ms, longestGap);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    auto status = [&](const char* name) {
        for (int i = 0; i < runs.List().FFileList.Count(); ++i)
            if (runs.List().FFileList.Name(i) == name) return runs.List().FFileList.Record(i).Status;
        return std::int16_t{99};
    };
    EXPECT_EQ(status("a.bin"), stMatch);
    EXPECT_EQ(status("t.bin"), stReadError);
    EXPECT_EQ(status("z.bin"), stMatch);
    EXPECT_LT(ms, 8000.0);          // the limit, not the 8 MiB; room for a loaded machine
    EXPECT_LT(longestGap, 500.0);   // served all the while; the figure is printed
}

// kelvaro-cli: Ctrl-C while the file trickles exits with 3 at once.
TEST_P(TrickleReads, CtrlCWhileAFileTricklesExitsWith3) {
#ifndef __x86_64__
    GTEST_SKIP() << "reads the exit_group call number of x86-64 from /proc";
#endif
    const auto& c = GetParam();
    const std::string before = testsupport::ReadWholeFile(ListPath);
    const auto p = testsupport::StartCliProcess(
        KELVARO_CLI_PATH,
        {"--list", ListPath, "--queue-depth", std::to_string(c.Depth), "--read-timeout", "0", "verify", "--tree",
         Medium.Mount()},
        Dir / "out.txt");
    ASSERT_GT(p.Pid, 0);
    // Well inside the trickling file: a.bin takes milliseconds.
    for (int i = 0; i < 1000 && Medium.ReadsServed("t.bin") < 50; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(Medium.ReadsServed("t.bin"), 50);
    const testsupport::TInterrupted end = testsupport::Interrupt(p.Pid, 10000);
    const double ms = end.Ms;
    std::printf("%d bytes per %d ms, depth %d: Ctrl-C to exit %.1f ms\n", c.Bytes, c.Ms, c.Depth, ms);
    Medium.ReleaseAll();
    if (!end.Reaped) ::waitpid(p.Pid, nullptr, 0);
    EXPECT_EQ(end.Requested, 3);
    EXPECT_LT(ms, 3000.0);  // 0.5 s is the aim; room for a loaded machine, the figure is printed
    EXPECT_EQ(testsupport::ReadWholeFile(ListPath), before);
}

INSTANTIATE_TEST_SUITE_P(Trickles, TrickleReads,
                         ::testing::Values(TTrickleCase{1, 0, 1}, TTrickleCase{1, 0, 8}, TTrickleCase{1, 0, 32},
                                           TTrickleCase{4096, 5, 1}, TTrickleCase{4096, 5, 8},
                                           TTrickleCase{4096, 5, 32}),
                         [](const ::testing::TestParamInfo<TTrickleCase>& info) {
                             return (info.param.Bytes == 1 ? std::string("OneByte") : std::string("FourKiB")) +
                                    "_Depth" + std::to_string(info.param.Depth);
                         });

}  // namespace
}  // namespace kelvaro
