// Reads queued ahead under a busy or hostile system: few descriptors, submissions the kernel
// refuses or takes only in part, and a Ctrl-C while a wait for reads blocks. Whatever happens,
// kelvaro-cli gives the output of one read at a time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/QueuedReads.h"
#include "support/RunsTestHelpers.h"
#include "cli/Cli.h"
#include "platform/io/ReadQueue.h"
#include "platform/Seam.h"
#include "support/CliRun.h"
#include "support/ExpectedTexts.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace kelvaro {
namespace {

using testsupport::ReadWholeFile;
using testsupport::RunCli;
using testsupport::TCliResult;
using testsupport::TTempDir;


using testsupport::QueuedReadsHere;

// ---- Descriptor limits ---------------------------------------------------------------------

// A medium of 1,500 small files: 20 at the top, the rest in one folder (the look-ahead works
// within a folder), which the walk enters after the top files.
class DescriptorLimit : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    static void SetUpTestSuite() {
        Dir = new TTempDir;
        // No file is marked slowly read: a busy machine would make the outputs of the same
        // medium differ in that column alone.
        Dir->WriteFile("kelvaro.ini", std::string(testsupport::kSmallSamplesIni) + "SlowRead_s=0\n");
        for (int i = 0; i < 20; ++i)
            Dir->WritePatternFile("medium/s" + std::to_string(i), 100 + i, static_cast<std::uint32_t>(9000 + i));
        for (int i = 0; i < 1480; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "medium/many/f%04d.dat", i);
            Dir->WritePatternFile(name, 1 + (i * 37) % 700, static_cast<std::uint32_t>(i + 1));
        }
        // The answers of one read at a time, under the limit the tests run with.
        Reference = new TOutputs(RunLimited(0, 1, 0, "reference"));
    }
    static void TearDownTestSuite() {
        delete Reference;
        delete Dir;
    }

    struct TOutputs {
        std::string Record;
        std::string List;
        std::string Verify;
    };

    // Records and verifies the medium in a child process whose soft limit of descriptors is
    // `limit` (0: unchanged). hogKeep > 0: from the fifth message dispatch of each run on the
    // child takes every descriptor that is free but `hogKeep`, as a window toolkit that opens
    // files in the middle of a run would, and gives them all back at the 1000th.
    // readAll: the verification reads every byte (--read-all).
    static TOutputs RunLimited(int limit, int depth, int hogKeep, const std::string& name, bool readAll = false) {
        const std::string list = *Dir / (name + ".dat");
        const std::string recordOut = *Dir / (name + ".record");
        const std::string verifyOut = *Dir / (name + ".verify");
        const int rc = testsupport::RunWithAlarm([&] {
            if (limit > 0) {
                rlimit lim{};
                if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 10;
                lim.rlim_cur = static_cast<rlim_t>(limit);
                if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return 11;
            }
            std::vector<int> hog;
            int calls = 0;
            auto hook = [&] {
                ++calls;
                if (hogKeep > 0 && calls >= 5 && calls < 1000) {
                    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) hog.push_back(fd);
                    for (int k = 0; k < hogKeep && !hog.empty(); ++k) {
                        ::close(hog.back());
                        hog.pop_back();
                    }
                }
                if (calls == 1000) {
                    for (const int fd : hog) ::close(fd);
                    hog.clear();
                }
            };
            const std::string d = std::to_string(depth);
            const testsupport::TCliCall call{.OnProcessMessages = hook};
            const TCliResult rec = RunCli(*Dir, {"--list", list, "--queue-depth", d, "record", *Dir / "medium"}, call);
            calls = 0;
            std::vector<std::string> verify{"--list", list, "--queue-depth", d, "verify", "--tree"};
            if (readAll) verify.push_back("--read-all");
            verify.push_back(*Dir / "medium");
            const TCliResult ver = RunCli(*Dir, verify, call);
            Dir->WriteFile(name + ".record", std::to_string(rec.Code) + "\n" + rec.Out + rec.Err);
            Dir->WriteFile(name + ".verify", std::to_string(ver.Code) + "\n" + ver.Out + ver.Err);
            return 0;
        }, 120);
        EXPECT_EQ(rc, 0) << name;
        return {ReadWholeFile(recordOut), ReadWholeFile(list), ReadWholeFile(verifyOut)};
    }

    static TTempDir* Dir;
    static TOutputs* Reference;
};
TTempDir* DescriptorLimit::Dir = nullptr;
DescriptorLimit::TOutputs* DescriptorLimit::Reference = nullptr;

TEST_P(DescriptorLimit, EveryLimitAndDepthGivesTheOutputOfOneReadAtATime) {
    const auto [limit, depth] = GetParam();
    ASSERT_EQ(Reference->Record.rfind("0\n", 0), 0u) << Reference->Record.substr(0, 300);
    ASSERT_EQ(Reference->Verify.rfind("0\n", 0), 0u) << Reference->Verify.substr(0, 300);
    const std::string name = "l" + std::to_string(limit) + "d" + std::to_string(depth);
    const TOutputs got = RunLimited(limit, depth, 0, name);
    EXPECT_TRUE(got.Record == Reference->Record) << got.Record.substr(0, 400);
    EXPECT_TRUE(got.List == Reference->List);
    EXPECT_TRUE(got.Verify == Reference->Verify) << got.Verify.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(LimitTimesDepth, DescriptorLimit,
                         ::testing::Combine(::testing::Values(16, 20, 32, 64, 200, 1024),
                                            ::testing::Values(1, 2, 8, 32, 256)),
                         [](const auto& info) {
                             return "Limit" + std::to_string(std::get<0>(info.param)) + "Depth" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Descriptors taken by someone else in the middle of a run: the look-ahead finds none left
// for its opens, shrinks, and opens each file at its turn.
class DescriptorsTakenMidRun : public DescriptorLimit {};

TEST_P(DescriptorsTakenMidRun, AllButAFewDescriptorsTakenGivesTheOutputOfOneReadAtATime) {
    const auto [keep, depth] = GetParam();
    const std::string name = "k" + std::to_string(keep) + "d" + std::to_string(depth);
    const TOutputs got = RunLimited(1024, depth, keep, name);
    EXPECT_TRUE(got.Record == Reference->Record) << got.Record.substr(0, 400);
    EXPECT_TRUE(got.List == Reference->List);
    EXPECT_TRUE(got.Verify == Reference->Verify) << got.Verify.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(FreeLeftTimesDepth, DescriptorsTakenMidRun,
                         ::testing::Combine(::testing::Values(1, 3), ::testing::Values(1, 2, 32, 256)),
                         [](const auto& info) {
                             return "Free" + std::to_string(std::get<0>(info.param)) + "Depth" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A full read opens the files of a folder ahead of their turn: under every limit, and with
// descriptors taken in the middle of the run, it reads every file and answers as the samples
// alone do (nothing on the medium is damaged).
class FullReadDescriptorLimit : public DescriptorLimit {};

TEST_P(FullReadDescriptorLimit, GivesTheOutputOfTheSamplesAlone) {
    const auto [limit, hogKeep] = GetParam();
    const std::string name = "all-l" + std::to_string(limit) + "k" + std::to_string(hogKeep);
    const TOutputs got = RunLimited(limit, 8, hogKeep, name, true);
    // The same, with the reach of the full read behind the report: the list was recorded with
    // the samples alone, so none of the files was compared in full.
    std::string expected = Reference->Verify;
    const auto files = testsupport::GroupedDigits(std::count(expected.begin(), expected.end(), '\n') - 5);  // entries
    const std::size_t end = expected.find("kelvaro-cli: ");
    ASSERT_NE(end, std::string::npos);
    expected.insert(end, "Alle Daten verglichen: 0 von " + files + " Dateien.\n");
    EXPECT_TRUE(got.Verify == expected) << got.Verify.substr(got.Verify.size() - 300) << "\nexpected\n" << expected.substr(expected.size() - 300);
}

INSTANTIATE_TEST_SUITE_P(LimitTimesFreeLeft, FullReadDescriptorLimit,
                         ::testing::Combine(::testing::Values(16, 20, 64, 1024), ::testing::Values(0, 1)),
                         [](const auto& info) {
                             return "Limit" + std::to_string(std::get<0>(info.param)) + "Free" +
                                    std::to_string(std::get<1>(info.param));
                         });

// ---- Submissions refused or taken in part ------------------------------------------------------

enum class TRefusal { Again, Busy, NoMemory, ShortCount };

int GSubmitCalls = 0;
int GFailFrom = 0;   // the first hand-over that fails (1-based); 0: none
int GFailCount = 0;  // how many in a row
TRefusal GRefusal = TRefusal::Again;

int SeamSubmit(unsigned waiting) {
    ++GSubmitCalls;
    if (GFailFrom == 0 || GSubmitCalls < GFailFrom || GSubmitCalls >= GFailFrom + GFailCount)
        return static_cast<int>(waiting);
    switch (GRefusal) {
    case TRefusal::Again: return -EAGAIN;
    case TRefusal::Busy: return -EBUSY;
    case TRefusal::NoMemory: return -ENOMEM;
    case TRefusal::ShortCount: return static_cast<int>(waiting / 2);  // of one: none taken
    }
    return static_cast<int>(waiting);
}

// SeamSubmit answers every hand-over while one lives.
class TSubmitThroughSeamSubmit {
public:
    TSubmitThroughSeamSubmit() : FSeam(&platform::SetSubmitSeam, &SeamSubmit) {}

private:
    TScopedSeam<platform::TSubmitSeam> FSeam;
};

struct TRefusalCase {
    const char* Name;
    TRefusal Refusal;
    int InARow;  // hand-overs that fail from each point on
};

class SubmissionRefused : public ::testing::TestWithParam<TRefusalCase> {
protected:
    static void SetUpTestSuite() {
        Dir = new TTempDir;
        Dir->WriteFile("kelvaro.ini", testsupport::kSmallSamplesIni);
        for (int i = 0; i < 90; ++i)
            Dir->WritePatternFile("medium/f" + std::to_string(100 + i), 10 + 53 * i, static_cast<std::uint32_t>(i + 1));
        // Three samples each, the middle one continued where a read comes up short.
        for (int i = 0; i < 3; ++i)
            Dir->WritePatternFile("medium/big" + std::to_string(i), 3 * 1048576 + 4096 * i + 5, 500u + i);
        Dir->WritePatternFile("medium/sub/inner", 2 * 1048576 + 1, 77);
    }
    static void TearDownTestSuite() { delete Dir; }

    // Record, then verify, at `depth`: the outputs and the list.
    static std::string RecordAndVerify(int depth, const std::string& name) {
        const std::string list = *Dir / (name + ".dat");
        const std::string d = std::to_string(depth);
        const TCliResult rec = RunCli(*Dir, {"--list", list, "--queue-depth", d, "record", *Dir / "medium"});
        const TCliResult ver = RunCli(*Dir, {"--list", list, "--queue-depth", d, "verify", "--tree", *Dir / "medium"});
        return std::to_string(rec.Code) + rec.Out + rec.Err + "|" + ReadWholeFile(list) + "|" +
               std::to_string(ver.Code) + ver.Out + ver.Err;
    }

    // Refuses the hand-overs as `c` says from each point on, one run each, under an alarm (a
    // wait for a read the kernel never took would hang): every run's output is `expected`.
    static void RefuseFromEveryHandOver(const TRefusalCase& c, int handOvers,
                                        const std::function<std::string()>& run, const std::string& expected) {
        GRefusal = c.Refusal;
        GFailCount = c.InARow;
        for (int point = 1; point <= handOvers; ++point) {
            GFailFrom = point;
            GSubmitCalls = 0;
            const int rc = testsupport::RunWithAlarm([&] { return run() == expected ? 0 : 1; }, 60);
            EXPECT_EQ(rc, 0) << "refusal from hand-over " << point << " of " << handOvers;
            if (rc != 0) break;
        }
        GFailFrom = 0;
    }

    static TTempDir* Dir;
};
TTempDir* SubmissionRefused::Dir = nullptr;

TEST_P(SubmissionRefused, AtEveryHandOverTheRunGivesTheOutputOfOneReadAtATime) {
    if (!QueuedReadsHere()) GTEST_SKIP() << "no queued reads on this system";
    const TRefusalCase& c = GetParam();
    const std::string expected = RecordAndVerify(1, "one");
    ASSERT_EQ(expected.rfind("0", 0), 0u) << expected.substr(0, 300);

    TSubmitThroughSeamSubmit seam;
    GFailFrom = 0;
    GSubmitCalls = 0;
    ASSERT_EQ(RecordAndVerify(8, "counted"), expected);
    const int handOvers = GSubmitCalls;
    ASSERT_GT(handOvers, 10);

    RefuseFromEveryHandOver(c, handOvers, [&] { return RecordAndVerify(8, "refused"); }, expected);
}

INSTANTIATE_TEST_SUITE_P(Refusals, SubmissionRefused, ::testing::Values(
    TRefusalCase{"AgainOnce", TRefusal::Again, 1},
    TRefusalCase{"BusyOnce", TRefusal::Busy, 1},
    TRefusalCase{"NoMemoryOnce", TRefusal::NoMemory, 1},
    TRefusalCase{"ShortCountOnce", TRefusal::ShortCount, 1},
    TRefusalCase{"ShortCountThrice", TRefusal::ShortCount, 3},
    // Refused long enough that the reads not taken are read one at a time.
    TRefusalCase{"AgainThirtyEight", TRefusal::Again, 38},
    TRefusalCase{"NoMemoryToTheEnd", TRefusal::NoMemory, 1 << 30}),
    [](const ::testing::TestParamInfo<TRefusalCase>& info) { return std::string(info.param.Name); });

// A full read whose hand-overs are refused or taken in part, from every point on: every file
// is read to its end all the same, and the output is that of the samples alone, with every
// file compared in full (the list was recorded reading every byte, whole-file CRCs and all).
class FullReadSubmissionRefused : public SubmissionRefused {};

TEST_P(FullReadSubmissionRefused, AtEveryHandOverTheFullReadGivesTheOutputOfTheSamples) {
    if (!QueuedReadsHere()) GTEST_SKIP() << "no queued reads on this system";
    const TRefusalCase& c = GetParam();
    const std::string list = *Dir / "all.dat";
    ASSERT_EQ(RunCli(*Dir, {"--list", list, "record", "--read-all", *Dir / "medium"}).Code, 0);
    auto verify = [&](bool readAll) {
        std::vector<std::string> args{"--list", list, "verify", "--tree"};
        if (readAll) args.push_back("--read-all");
        args.push_back(*Dir / "medium");
        const TCliResult r = RunCli(*Dir, args);
        return std::to_string(r.Code) + r.Out + r.Err;
    };
    std::string expected = verify(false);
    ASSERT_EQ(expected.rfind("0", 0), 0u) << expected.substr(0, 300);
    const auto files = testsupport::GroupedDigits(std::count(expected.begin(), expected.end(), '\n') - 4);  // entries
    const std::size_t end = expected.find("kelvaro-cli: ");
    ASSERT_NE(end, std::string::npos);
    expected.insert(end, "Alle Daten verglichen: " + files + " von " + files + " Dateien.\n");

    TSubmitThroughSeamSubmit seam;
    GFailFrom = 0;
    GSubmitCalls = 0;
    ASSERT_EQ(verify(true), expected);
    const int handOvers = GSubmitCalls;
    ASSERT_GT(handOvers, 10);

    RefuseFromEveryHandOver(c, handOvers, [&] { return verify(true); }, expected);
}

INSTANTIATE_TEST_SUITE_P(Refusals, FullReadSubmissionRefused, ::testing::Values(
    TRefusalCase{"AgainOnce", TRefusal::Again, 1},
    TRefusalCase{"ShortCountThrice", TRefusal::ShortCount, 3},
    TRefusalCase{"NoMemoryToTheEnd", TRefusal::NoMemory, 1 << 30}),
    [](const ::testing::TestParamInfo<TRefusalCase>& info) { return std::string(info.param.Name); });

// ---- Ctrl-C while a wait for reads blocks -----------------------------------------------------

int GPipeRead = -1;
pthread_t GMainThread;
std::thread* GSignaller = nullptr;

// Every queued read reads the empty pipe instead: it never finishes by itself. The first one
// starts a thread that presses Ctrl-C (SIGINT to the waiting thread) a moment later.
int BlockingTarget(int) {
    if (!GSignaller)
        GSignaller = new std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::pthread_kill(GMainThread, SIGINT);
        });
    return GPipeRead;
}

class CtrlCDuringWait : public ::testing::TestWithParam<const char*> {};

TEST_P(CtrlCDuringWait, EndsTheRunWithExitThreeAndTheListUnchanged) {
    if (!QueuedReadsHere()) GTEST_SKIP() << "no queued reads on this system";
    const std::string command = GetParam();
    TTempDir dir;
    dir.WriteFile("kelvaro.ini", testsupport::kSmallSamplesIni);
    for (int i = 0; i < 40; ++i) dir.WritePatternFile("medium/f" + std::to_string(i), 500 + i, 1u + i);
    const std::string list = dir / "CRCFileData.dat";
    ASSERT_EQ(RunCli(dir, {"--list", list, "record", dir / "medium"}).Code, cli::kExitClean);
    const std::string listBefore = ReadWholeFile(list);

    const int rc = testsupport::RunWithAlarm([&] {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return 10;  // the write end stays open: reads wait
        GPipeRead = pipeFds[0];
        GMainThread = ::pthread_self();
        platform::SetReadTargetSeam(&BlockingTarget);
        std::vector<std::string> args = {"--list", list, "--queue-depth", "8", command};
        if (command == "verify") args.push_back("--tree");
        args.push_back(dir / "medium");
        const auto start = std::chrono::steady_clock::now();
        const TCliResult r = RunCli(dir, args);
        const auto took = std::chrono::steady_clock::now() - start;
        platform::SetReadTargetSeam(nullptr);
        if (!GSignaller) return 11;  // no read was queued
        GSignaller->join();
        if (r.Code != cli::kExitCancelled) return 12;
        // Generous: the signal comes after 0.3 s; only a hang would take longer.
        if (took > std::chrono::seconds(5)) return 13;
        return 0;
    }, 30);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadWholeFile(list), listBefore);
}

INSTANTIATE_TEST_SUITE_P(Runs, CtrlCDuringWait, ::testing::Values("record", "verify"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kelvaro
