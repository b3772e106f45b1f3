// The stalling medium (tests/support/StallingMedium.h) when the test program that uses it ends
// badly: a program that crashes, or that a test runner's timeout kills, with a file of the
// medium open or a read of it hanging, must end within seconds and leave no mount behind, so
// that the suite reports a failure instead of hanging. Each case forks a child that mounts
// the medium, opens a file, perhaps lets a read hang, and then crashes or is killed.
// Needs /dev/fuse and the right to mount (root, as in CI); elsewhere the tests say why they skip.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/StallingMedium.h"
#include "support/TempDir.h"

namespace kelvaro {
namespace {

using testsupport::TStallingMedium;
using TClock = std::chrono::steady_clock;

// The device ("0:57") of the mount at `mount` (no final "/") in /proc/self/mountinfo; "" when
// nothing is mounted there.
std::string MountedDevice(const std::string& mount) {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (point == mount) return device;
    }
    return {};
}

// Aborts the FUSE connection of the mount on `device` ("0:57"), through a fusectl mount of our
// own: its requests end, and so does a process that waits for them in its exit.
void AbortFuseConnection(const std::string& device) {
    testsupport::TTempDir dir;
    const std::string control = dir.MakeDir("fusectl");
    const bool mounted = ::mount("fusectl", control.c_str(), "fusectl", 0, nullptr) == 0;
    std::ofstream(control + device.substr(device.find(':') + 1) + "/abort") << "1";
    if (mounted) ::umount2(control.c_str(), MNT_DETACH);
}

template <class TDone>
bool WaitFor(int ms, TDone done) {
    const auto end = TClock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (TClock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Whether process `pid` (no child of ours) is gone: no such process, or a zombie.
bool ProcessGone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

enum class TEnd {
    Segfault,        // the program faults
    Abort,           // the program aborts
    Killed,          // SIGKILL to the program alone
    KilledWithTree,  // SIGSTOP, then SIGKILL to the program's children and the program, as CTest's timeout does
};

struct TCrashCase {
    const char* Name;
    TEnd End;
    bool ReadHangs;  // a thread of the program waits in a read that the medium holds
};
void PrintTo(const TCrashCase& c, std::ostream* out) { *out << c.Name; }

// The child: mounts the medium, opens a file (and lets a read of another hang), tells the
// parent "<mount>\n<server pid>", then crashes or waits to be killed. It never returns.
[[noreturn]] void CrashingProgram(const TCrashCase& c, int toParent) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(SIGSEGV, SIG_DFL);  // not a sanitizer's report: the fault itself
    ::signal(SIGABRT, SIG_DFL);
    const auto tell = [&](const std::string& text) {
        if (::write(toParent, text.data(), text.size()) < 0) ::_exit(4);
    };
    auto* medium = new TStallingMedium({{"open.bin", 100000}, {"hang.bin", 200000}});
    if (!medium->SkipReason().empty()) {
        tell("skip " + medium->SkipReason());
        ::_exit(3);
    }
    if (!medium->Failure().empty()) {
        tell("fail " + medium->Failure());
        ::_exit(3);
    }
    const int open = ::open(medium->PathOf("open.bin").c_str(), O_RDONLY);
    char byte = 0;
    if (open < 0 || ::pread(open, &byte, 1, 0) != 1) {
        tell("fail the medium's file could not be read");
        ::_exit(3);
    }
    if (c.ReadHangs) {
        medium->Stall("hang.bin");
        std::thread([path = medium->PathOf("hang.bin")] {
            const int fd = ::open(path.c_str(), O_RDONLY);
            char buffer[4096];
            if (fd >= 0) (void)!::pread(fd, buffer, sizeof buffer, 0);
        }).detach();
        if (!medium->WaitForBlockedRead(5000)) {
            tell("fail the read did not hang");
            ::_exit(3);
        }
    }
    std::string mount = medium->Mount();
    mount.pop_back();
    tell("ok " + mount + "\n" + std::to_string(medium->ServerPid()));
    switch (c.End) {
    case TEnd::Segfault: ::raise(SIGSEGV); break;
    case TEnd::Abort: std::abort();
    case TEnd::Killed:
    case TEnd::KilledWithTree: break;
    }
    for (;;) ::pause();
}

class CrashingTestProgram : public ::testing::TestWithParam<TCrashCase> {};

TEST_P(CrashingTestProgram, EndsWithinSecondsAndLeavesNoMount) {
    const TCrashCase& c = GetParam();
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ends[0]);
        CrashingProgram(c, ends[1]);
    }
    ::close(ends[1]);
    // What the child tells, once it is ready (or why it is not).
    std::string told;
    pollfd fd{ends[0], POLLIN, 0};
    if (::poll(&fd, 1, 30000) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n > 0) told.assign(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    const std::string mount = told.rfind("ok ", 0) == 0 ? told.substr(3, told.find('\n') - 3) : "";
    const pid_t server = mount.empty() ? -1 : std::atoi(told.c_str() + told.find('\n') + 1);

    if (c.End == TEnd::KilledWithTree) {
        ::kill(child, SIGSTOP);
        if (server > 0) {
            ::kill(server, SIGSTOP);
            ::kill(server, SIGKILL);
        }
        ::kill(child, SIGKILL);
    } else if (c.End == TEnd::Killed || mount.empty()) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    bool reaped = false;
    const auto start = TClock::now();
    const bool ended = WaitFor(10000, [&] { return reaped = ::waitpid(child, &status, WNOHANG) == child; });
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    const bool unmounted = mount.empty() || WaitFor(5000, [&] { return MountedDevice(mount).empty(); });
    const bool serverGone = server <= 0 || WaitFor(5000, [&] { return ProcessGone(server); });

    // A program stuck in its exit waits for its medium to answer: abort that FUSE connection
    // (of the medium our child mounted) so that it ends and this test can report it.
    if (!ended || !unmounted) {
        const std::string device = mount.empty() ? "" : MountedDevice(mount);
        if (!device.empty()) {
            AbortFuseConnection(device);
            ::umount2(mount.c_str(), MNT_DETACH);
        }
        if (!reaped) WaitFor(10000, [&] { return reaped = ::waitpid(child, &status, WNOHANG) == child; });
    }

    if (told.rfind("skip ", 0) == 0) GTEST_SKIP() << told.substr(5);
    ASSERT_FALSE(mount.empty()) << "the child did not get its medium: " << told;
    std::printf("%s: the program ended %.2f s after its end began\n", c.Name, seconds);
    EXPECT_TRUE(ended) << "the program did not end within 10 s";
    EXPECT_TRUE(unmounted) << mount << " is still mounted";
    EXPECT_TRUE(serverGone) << "the medium's server " << server << " is still running";
    ASSERT_TRUE(reaped);
    const int expected = c.End == TEnd::Segfault ? SIGSEGV : c.End == TEnd::Abort ? SIGABRT : SIGKILL;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == expected) << "status " << status;
}

INSTANTIATE_TEST_SUITE_P(Ends, CrashingTestProgram, ::testing::Values(
    TCrashCase{"SegfaultWithAFileOpen", TEnd::Segfault, false},
    TCrashCase{"SegfaultDuringAHangingRead", TEnd::Segfault, true},
    TCrashCase{"AbortDuringAHangingRead", TEnd::Abort, true},
    TCrashCase{"KilledDuringAHangingRead", TEnd::Killed, true},
    TCrashCase{"KilledWithItsChildrenDuringAHangingRead", TEnd::KilledWithTree, true}),
    [](const ::testing::TestParamInfo<TCrashCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace kelvaro
