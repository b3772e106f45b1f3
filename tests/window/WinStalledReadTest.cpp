// Reads of a medium that hangs, on Windows (under wine, with a drive letter on a stalling FUSE
// file system, see support/RemoteStallingMedium.h): a queued read that never returns is given
// up without blocking the caller and its buffer is written only when it does return; with a
// time limit the command line reports the hanging file as a read error and verifies the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "platform/io/FileHandle.h"
#include "platform/io/ReadQueue.h"
#include "platform/io/SampleBuffer.h"
#include "support/CliRun.h"
#include "support/RemoteStallingMedium.h"
#include "support/TempDir.h"

namespace kelvaro {
namespace {

using testsupport::TRemoteStallingMedium;
using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

class WinStalledRead : public ::testing::Test {
protected:
    TRemoteStallingMedium Medium;
    void SetUp() override {
        if (Medium.SkipReason().empty()) return;
        if (TRemoteStallingMedium::Required()) FAIL() << Medium.SkipReason();
        GTEST_SKIP() << Medium.SkipReason();
    }
};

// An aligned read into the buffer itself, and one that is not aligned (it goes through the
// reader's own aligned buffer): both stay away from the caller's buffer until the medium
// answers, the caller's waits end at its word, and the results arrive once released.
TEST_F(WinStalledRead, AGivenUpReadWritesItsBufferOnlyWhenItReturns) {
    struct TCase {
        const char* Name;
        std::int64_t Offset;
        std::size_t Count;
        bool Abandon;
    };
    for (const TCase c : {TCase{"aligned", 4096, 4096, false}, TCase{"unaligned", 4097, 5000, false},
                          TCase{"abandoned", 8192, 4096, true}}) {
        SCOPED_TRACE(c.Name);
        platform::TFileHandle file;
        ASSERT_TRUE(file.OpenRead(Medium.Root() + "b.bin"));
        file.DropCache();  // unbuffered, as a verification reads
        ASSERT_TRUE(Medium.Stall("b.bin"));
        platform::TSampleBuffer memory;  // page-aligned
        ASSERT_TRUE(memory.Allocate(16384));
        unsigned char* buffer = memory.Data();
        std::fill(buffer, buffer + c.Count, 0xEE);
        {
            platform::TReadQueue queue(4);
            ASSERT_TRUE(queue.Ready());
            ASSERT_TRUE(queue.Submit(7, file.Fd(), buffer, c.Count, c.Offset));
            queue.Flush();
            ASSERT_TRUE(Medium.WaitForBlockedRead(5000) || queue.InFlight() == 0);
            const auto start = TClock::now();
            int ticks = 0;
            platform::TReadDone done;
            EXPECT_FALSE(queue.Reap(done, true, [&] { return ++ticks < 5; }));  // five ticks, then given up
            EXPECT_LT(MsSince(start), 5000.0);
            EXPECT_EQ(ticks, 5);
            if (c.Abandon) queue.Abandon();
            EXPECT_FALSE(queue.Settle(100));
            EXPECT_EQ(queue.InFlight(), 1u);
            EXPECT_EQ(buffer[0], 0xEE);
            EXPECT_EQ(buffer[c.Count - 1], 0xEE);
            ASSERT_TRUE(Medium.Release());
            bool settled = false;
            for (int i = 0; i < 100 && !settled; ++i) settled = queue.Settle(50);
            EXPECT_TRUE(settled);
            if (!c.Abandon) {
                // Taken by Settle: the bytes arrived all the same.
                for (std::size_t k : {std::size_t{0}, c.Count / 2, c.Count - 1})
                    EXPECT_EQ(buffer[k], TRemoteStallingMedium::ByteOf(1, c.Offset + static_cast<std::int64_t>(k)))
                        << k;
            }
        }
        ASSERT_TRUE(Medium.WaitUntilNoneBlocked(5000));
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The status of `name` in the verification's output ("OK", "Fehler" ...); "" when not listed.
std::string StatusOf(const std::string& out, const std::string& name) {
    for (const std::string& line : Lines(out)) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
        if (fields.size() >= 7 && fields[6] == name) return fields[1];
    }
    return "";
}

class WinStalledReadCli : public WinStalledRead, public ::testing::WithParamInterface<const char*> {};

TEST_P(WinStalledReadCli, WithATimeLimitTheHangingFileIsAReadErrorAndTheRestIsVerified) {
    testsupport::TTempDir home;
    const testsupport::TCliResult record = testsupport::RunCli(home, {"--yes", "record", Medium.Root()});
    ASSERT_EQ(record.Code, cli::kExitClean) << record.Out << record.Err;
    ASSERT_TRUE(Medium.Stall("b.bin"));
    const auto start = TClock::now();
    const testsupport::TCliResult verify = testsupport::RunCli(
        home, {"--queue-depth", GetParam(), "--read-timeout", "2", "verify", "--tree", Medium.Root()});
    const double ms = MsSince(start);
    std::printf("depth %s: the verification with a hanging file took %.0f ms\n", GetParam(), ms);
    EXPECT_EQ(verify.Code, cli::kExitFindings) << verify.Out << verify.Err;
    EXPECT_EQ(StatusOf(verify.Out, "a.bin"), "OK") << verify.Out;
    EXPECT_EQ(StatusOf(verify.Out, "b.bin"), "Fehler") << verify.Out;
    EXPECT_EQ(StatusOf(verify.Out, "c.bin"), "OK") << verify.Out;
    EXPECT_EQ(StatusOf(verify.Out, "d.bin"), "OK") << verify.Out;
    EXPECT_NE(verify.Out.find("Bei 1 Dateien CRC Differenzen gefunden."), std::string::npos) << verify.Out;
    EXPECT_GE(ms, 1900.0);
    EXPECT_LT(ms, 30000.0);
    ASSERT_TRUE(Medium.Release());
    EXPECT_TRUE(Medium.WaitUntilNoneBlocked(5000));
}

// The attributes of c.bin do not come (wine asks them when it lists the folder, so the listing
// of the medium's root hangs; an open that hangs would hold wine's server itself): with a time
// limit the run ends with the one message of a medium that answers no more.
TEST_P(WinStalledReadCli, WithATimeLimitAFolderThatDoesNotAnswerEndsWithTheOneMessage) {
    testsupport::TTempDir home;
    const testsupport::TCliResult record = testsupport::RunCli(home, {"--yes", "record", Medium.Root()});
    ASSERT_EQ(record.Code, cli::kExitClean) << record.Out << record.Err;
    ASSERT_TRUE(Medium.Hang("getattr", "c.bin"));
    const auto start = TClock::now();
    const testsupport::TCliResult verify = testsupport::RunCli(
        home, {"--queue-depth", GetParam(), "--read-timeout", "2", "verify", "--tree", Medium.Root()});
    const double ms = MsSince(start);
    std::printf("depth %s: the verification with a hanging listing took %.0f ms\n", GetParam(), ms);
    EXPECT_EQ(verify.Code, cli::kExitFindings) << verify.Out << verify.Err;
    const std::string all = verify.Out + verify.Err;
    EXPECT_NE(all.find("Der Datentr\xC3\xA4ger antwortet nicht mehr"), std::string::npos) << all;
    EXPECT_NE(all.find("blieb ohne Antwort."), std::string::npos) << all;
    EXPECT_GE(ms, 1900.0);
    EXPECT_LT(ms, 30000.0);
    ASSERT_TRUE(Medium.Release());
    EXPECT_TRUE(Medium.WaitUntilNoneBlocked(5000));
}

// The paths given are asked before anything else, under the same limit: an operand whose
// attributes do not come is told (exit 2, as a path that is not there) at the limit, and
// nothing waits for it.
TEST_F(WinStalledRead, AnOperandThatDoesNotAnswerEndsAtTheLimit) {
    testsupport::TTempDir home;
    ASSERT_TRUE(Medium.Hang("getattr", "c.bin"));
    const auto start = TClock::now();
    const testsupport::TCliResult add =
        testsupport::RunCli(home, {"--read-timeout", "2", "add", Medium.Root() + "c.bin"});
    const double ms = MsSince(start);
    std::printf("an operand whose attributes hang: exit %d after %.0f ms\n", add.Code, ms);
    EXPECT_EQ(add.Code, cli::kExitUsage) << add.Out << add.Err;
    EXPECT_NE(add.Err.find("keine Antwort vom Datentr\xC3\xA4ger: "), std::string::npos) << add.Err;
    EXPECT_GE(ms, 1900.0);
    EXPECT_LT(ms, 30000.0);
    ASSERT_TRUE(Medium.Release());
    EXPECT_TRUE(Medium.WaitUntilNoneBlocked(5000));
}

INSTANTIATE_TEST_SUITE_P(Depths, WinStalledReadCli, ::testing::Values("1", "8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("Depth") + info.param;
                         });

}  // namespace
}  // namespace kelvaro
