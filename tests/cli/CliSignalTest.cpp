// kelvaro-cli as a process: a Ctrl-C that comes before the program could have set up its
// handling (here: held back by a blocked SIGINT, delivered as soon as the program lets it
// through) cancels the run with exit 3 instead of killing the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/CliChild.h"
#include "support/TempDir.h"

namespace kelvaro {
namespace {

using testsupport::TTempDir;

struct TExit {
    bool Exited = false;  // ended by exit(), not by a signal
    int Code = -1;
    int Signal = 0;
};

// Starts kelvaro-cli with `args`; with `interruptFirst` a SIGINT is pending (and blocked)
// when the program starts.
TExit RunCli(const std::vector<std::string>& args, bool interruptFirst) {
    const pid_t pid = testsupport::StartCliChild(KELVARO_CLI_PATH, args, {.InterruptPending = interruptFirst, .StdoutPath = {}});
    TExit result;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return result;
    result.Exited = WIFEXITED(status);
    if (result.Exited) result.Code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
    return result;
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

TEST(CliSignal, CtrlCBeforeTheHandlerCancelsWithExit3) {
    TTempDir dir;
    dir.WriteFile("src/a", "hallo");
    const std::string list = dir / "list.dat";
    const std::vector<std::vector<std::string>> calls{
        {"--list", list, "record", dir / "src"}, {"--list", list, "--version"}, {"--bad-option"}};
    for (const auto& args : calls) {
        const TExit r = RunCli(args, true);
        EXPECT_TRUE(r.Exited) << args.back() << ": ended by signal " << r.Signal;
        if (args[0] != "--bad-option") {
            EXPECT_EQ(r.Code, 3) << args.back();
        }
        EXPECT_FALSE(Exists(list)) << args.back();
    }
    // Without the Ctrl-C the same call records.
    const TExit plain = RunCli(calls[0], false);
    EXPECT_TRUE(plain.Exited);
    EXPECT_EQ(plain.Code, 0);
    EXPECT_TRUE(Exists(list));
}

}  // namespace
}  // namespace kelvaro
