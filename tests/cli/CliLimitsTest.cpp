// kelvaro-cli under the limits a shell sets (ulimit -n, ulimit -v): a run that cannot get the
// descriptors it needs says so and changes nothing; a huge settings file costs no memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace kelvaro {
namespace {

using testsupport::ReadWholeFile;
using testsupport::TTempDir;

// The sanitizers' runtime maps terabytes of shadow memory and opens files of its own: under
// these limits it fails before the program does anything.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct TChildResult {
    int Code = -1;  // -1: did not exit normally
    std::string Out;
    std::string Err;
};

// Runs kelvaro-cli with `args` under the limit `resource` = `limit` (soft and hard), as
// "ulimit" would start it, its output captured in `dir`.
TChildResult RunLimited(const TTempDir& dir, const std::vector<std::string>& args, int resource, rlim_t limit) {
    const std::string out = dir / "out.txt";
    const std::string err = dir / "err.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(o, STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(in, STDIN_FILENO);
        // Only the three standard streams pass the exec, as from a shell: whatever the test
        // runner left open would take the few descriptors the limit leaves.
        if (::close_range(3, ~0u, 0) != 0)
            for (int fd = 3; fd < 65536; ++fd) ::close(fd);
        const rlimit l{limit, limit};
        if (::setrlimit(resource, &l) != 0) ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(KELVARO_CLI_PATH)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(KELVARO_CLI_PATH, argv.data());
        ::_exit(127);
    }
    TChildResult r;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.Code = WEXITSTATUS(status);
    r.Out = ReadWholeFile(out);
    r.Err = ReadWholeFile(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

// Names and contents of the files in a folder, to see that nothing changed there.
std::vector<std::string> Snapshot(const std::string& folder) {
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        entries.push_back(e.path().filename().string() + "=" + ReadWholeFile(e.path().string()));
    std::sort(entries.begin(), entries.end());
    return entries;
}

struct TDescriptorCase {
    const char* Command;
    rlim_t Limit;  // ulimit -n
};

class FewDescriptors : public ::testing::TestWithParam<TDescriptorCase> {};

TEST_P(FewDescriptors, SaysSoAndChangesNothing) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime needs more descriptors than the limit leaves";
    TTempDir dir;
    const std::string src = dir / "src";
    dir.WriteFile("src/a.txt", "aaa");
    dir.WriteFile("src/b.txt", "bbbb");
    const std::string data = dir.MakeDir("data");
    const std::string list = data + "CRCFileData.dat";
    const std::string settings = dir.WriteFile("kelvaro.ini", "");
    const TChildResult first = RunLimited(dir, {"--list", list, "--settings", settings, "record", src},
                                          RLIMIT_NOFILE, 256);
    ASSERT_EQ(first.Code, 0) << first.Err;
    dir.WriteFile("src/c.txt", "new");  // a run that went through would change the list
    const auto before = Snapshot(data);

    const TDescriptorCase& c = GetParam();
    std::vector<std::string> args{"--list", list, "--settings", settings, c.Command};
    if (std::string(c.Command) == "verify") args.push_back("--tree");
    args.push_back(std::string(c.Command) == "add" ? src + "/c.txt" : src);
    const TChildResult r = RunLimited(dir, args, RLIMIT_NOFILE, c.Limit);
    EXPECT_EQ(r.Code, 2) << c.Command << " " << c.Limit << "\n" << r.Out << r.Err;
    EXPECT_NE(r.Err.find("Zu wenige Dateideskriptoren"), std::string::npos) << r.Err;
    // The medium is not blamed, no file is "nicht lesbar", nothing was read.
    EXPECT_EQ((r.Out + r.Err).find("Medium sollte"), std::string::npos) << r.Out << r.Err;
    EXPECT_EQ((r.Out + r.Err).find("nicht lesbar"), std::string::npos) << r.Out << r.Err;
    EXPECT_EQ(Snapshot(data), before) << c.Command << " " << c.Limit;
}

INSTANTIATE_TEST_SUITE_P(UlimitN, FewDescriptors, ::testing::Values(
    TDescriptorCase{"record", 4}, TDescriptorCase{"record", 5}, TDescriptorCase{"add", 4},
    TDescriptorCase{"add", 5}, TDescriptorCase{"verify", 4}, TDescriptorCase{"verify", 5}),
    [](const ::testing::TestParamInfo<TDescriptorCase>& info) {
        return std::string(info.param.Command) + std::to_string(info.param.Limit);
    });

TEST(HugeSettings, GiveTheDefaultsInBoundedMemory) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a memory limit";
    // 100 MB of line breaks: read whole, its lines alone took gigabytes.
    TTempDir dir;
    const std::string settings = dir / "kelvaro.ini";
    {
        const std::string block(1 << 20, '\n');
        std::FILE* f = std::fopen(settings.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    dir.WriteFile("src/a.txt", "aaa");
    const std::string list = dir / "CRCFileData.dat";
    // Room for the program and its reads, far from what the whole file and its lines would take.
    const TChildResult r = RunLimited(dir, {"--list", list, "--settings", settings, "record", dir / "src"},
                                      RLIMIT_AS, rlim_t{768} << 20);
    EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("a.txt"), std::string::npos) << r.Out;
}

}  // namespace
}  // namespace kelvaro
