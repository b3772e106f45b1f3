// Tree scanner at scale: the walk of a generated tree with a handler that only counts, side
// by side with `find DIR -type f` on the same tree in the same run (target: at most 1.5x),
// and the walk's peak resident memory for 100,000 and 1,000,000 files in folders of the
// same size (must stay flat: memory grows with the largest folder and the depth only).
//
//   treescan_bench [--base DIR] [--rounds N] [--small-only]
//   treescan_bench --walk DIR | --walk-sizes DIR     (one walk; prints the file count)
//
// Trees go to DIR (default /var/tmp) and are removed afterwards. Each walk whose memory is
// measured runs in a fresh process (this program, re-executed with --walk), so that its
// peak RSS is its own; the parent reads it from wait4.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BenchDir.h"
#include "scan/TreeScan.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using kelvaro::bench::TBenchDir;
constexpr int kFilesPerFolder = 50;
constexpr int kLeavesPerMid = 49;  // each middle folder: 50 files and 49 leaf folders

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void Die(const std::string& what) {
    std::perror(what.c_str());
    std::exit(2);
}

void MakeFiles(int dirFd, int count) {
    static const char* const kStems[] = {"IMG_", "Dokument ", "track-", "notes_", "DSC"};
    static const char* const kExts[] = {".jpg", ".pdf", ".flac", ".txt", ".JPG"};
    char name[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "%s%04d%s", kStems[i % 5], i, kExts[(i / 5) % 5]);
        const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) Die(std::string("create ") + name);
        ::close(fd);
    }
}

int MakeDirAt(int parentFd, const char* name) {
    if (::mkdirat(parentFd, name, 0755) != 0) Die(std::string("mkdir ") + name);
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Die(std::string("open ") + name);
    return fd;
}

// `files` files in folders of 50 in `root`: root -> mNNN (50 files) -> lNN (50 files each).
// Answers the root's path with a final "/".
std::string MakeTree(const TBenchDir& root, int files) {
    const int folders = files / kFilesPerFolder;
    const int mids = folders / (kLeavesPerMid + 1);
    const int rootFd = ::open(root.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char name[32];
    for (int m = 0; m < mids; ++m) {
        std::snprintf(name, sizeof name, "m%03d", m);
        const int midFd = MakeDirAt(rootFd, name);
        MakeFiles(midFd, kFilesPerFolder);
        for (int l = 0; l < kLeavesPerMid; ++l) {
            std::snprintf(name, sizeof name, "Leaf %02d", l);
            const int leafFd = MakeDirAt(midFd, name);
            MakeFiles(leafFd, kFilesPerFolder);
            ::close(leafFd);
        }
        ::close(midFd);
    }
    ::close(rootFd);
    return root.Text();
}

// withSizes: the handler also reads FileSize, as the runs' handler does (one fstatat per
// file, the same work as find's -printf %s).
long CountingWalk(const std::string& dir, bool withSizes = false) {
    kelvaro::TTreeScanner scan;
    long count = 0;
    std::int64_t total = 0;
    scan.FindHiddenFiles = scan.FindHiddenFolders = true;  // as the main window's scanner
    // Without sizes nothing is asked per file, as find -type f asks nothing; with sizes the
    // walk reads each size at the file's turn, as the runs' walk does.
    scan.SkipVanishedFiles = withSizes;
    if (withSizes)
        scan.OnFileFound = [&](kelvaro::TTreeScanner& s) { ++count; total += s.FileSize(); };
    else
        scan.OnFileFound = [&count](kelvaro::TTreeScanner&) { ++count; };
    scan.SetFileMaskCommaText("*.*");
    scan.SetInitialDirectory(dir);
    scan.Execute();
    return count;
}

struct TChild {
    int ExitCode = -1;
    long MaxRssKiB = 0;
    double Seconds = 0;
};

TChild Spawn(const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto t0 = Clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) Die("spawn " + args[0]);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) Die("wait4");
    const auto t1 = Clock::now();
    posix_spawn_file_actions_destroy(&actions);
    TChild child;
    child.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    child.MaxRssKiB = usage.ru_maxrss;
    child.Seconds = Seconds(t0, t1);
    return child;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string SelfExe() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}


}  // namespace

int main(int argc, char** argv) {
    std::string base = "/var/tmp";
    int rounds = 7;
    bool smallOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--walk" || a == "--walk-sizes") && i + 1 < argc) {  // child: one walk
            const long n = CountingWalk(argv[i + 1], a == "--walk-sizes");
            std::printf("%ld\n", n);
            return n > 0 ? 0 : 1;
        } else if (a == "--base" && i + 1 < argc) {
            base = argv[++i];
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--small-only") {
            smallOnly = true;
        } else {
            std::fprintf(stderr, "usage: %s [--base DIR] [--rounds N] [--small-only]\n", argv[0]);
            return 2;
        }
    }
    const std::string self = SelfExe();

    // 1. Speed: 100,000 files in 2,000 folders, against find on the same tree.
    std::printf("generating 100,000 files in 2,000 folders of 50 under %s ...\n", base.c_str());
    std::fflush(stdout);
    auto t0 = Clock::now();
    std::optional<TBenchDir> smallRoot(std::in_place, "100k", base);
    const std::string small = MakeTree(*smallRoot, 100'000);
    std::printf("  made in %.1f s\n", Seconds(t0, Clock::now()));

    const long warm = CountingWalk(small, true);  // warms the caches for both
    Spawn({"find", small, "-type", "f"}, true);
    if (warm != 100'000) {
        std::fprintf(stderr, "walk counted %ld files, expected 100000\n", warm);
        return 1;
    }
    // Rounds alternate between the walk and its reference, so that load from elsewhere
    // hits both alike; medians are compared.
    auto compare = [&](const char* walkLabel, bool withSizes, const char* findLabel,
                       const std::vector<std::string>& findArgs, const char* target) {
        // The walk runs in a process of its own like find, start-up and collator included.
        std::vector<double> walkTimes, findTimes;
        for (int r = 0; r < rounds; ++r) {
            const TChild walkChild = Spawn({self, withSizes ? "--walk-sizes" : "--walk", small}, true);
            if (walkChild.ExitCode != 0) std::fprintf(stderr, "round %d: walk failed\n", r);
            walkTimes.push_back(walkChild.Seconds);
            findTimes.push_back(Spawn(findArgs, true).Seconds);
        }
        const double walk = Median(walkTimes), find = Median(findTimes);
        std::printf("%-34s median %6.1f ms over %d rounds (min %6.1f)\n", walkLabel, walk * 1e3,
                    rounds, *std::min_element(walkTimes.begin(), walkTimes.end()) * 1e3);
        std::printf("%-34s median %6.1f ms over %d rounds (min %6.1f)\n", findLabel, find * 1e3,
                    rounds, *std::min_element(findTimes.begin(), findTimes.end()) * 1e3);
        std::printf("ratio walk/find: %.2fx%s\n", walk / find, target);
        std::fflush(stdout);
    };
    compare("walk, handler only counts:", false, "find DIR -type f:", {"find", small, "-type", "f"},
            " (target <= 1.5x)");
    compare("walk, handler reads FileSize:", true, "find DIR -type f -printf '%s\\n':",
            {"find", small, "-type", "f", "-printf", "%s\n"}, " (same work: a stat per file)");

    // 2. Memory: peak RSS of the walk in a fresh process, empty tree vs 100k vs 1M files.
    std::optional<TBenchDir> emptyRoot(std::in_place, "empty", base);
    const std::string empty = MakeTree(*emptyRoot, 0);
    const TChild rssEmpty = Spawn({self, "--walk", empty}, true);
    const TChild rssSmall = Spawn({self, "--walk", small}, true);
    emptyRoot.reset();
    smallRoot.reset();
    std::printf("peak RSS, walk of an empty folder:  %6.1f MiB\n", rssEmpty.MaxRssKiB / 1024.0);
    std::printf("peak RSS, walk of   100,000 files:  %6.1f MiB (%.2f s)\n", rssSmall.MaxRssKiB / 1024.0,
                rssSmall.Seconds);
    if (smallOnly) return 0;

    std::printf("generating 1,000,000 files in 20,000 folders of 50 ...\n");
    std::fflush(stdout);
    t0 = Clock::now();
    std::optional<TBenchDir> bigRoot(std::in_place, "1m", base);
    const std::string big = MakeTree(*bigRoot, 1'000'000);
    std::printf("  made in %.1f s\n", Seconds(t0, Clock::now()));
    const TChild rssBig = Spawn({self, "--walk", big}, true);
    const TChild findBig = Spawn({"find", big, "-type", "f"}, true);
    bigRoot.reset();
    std::printf("peak RSS, walk of 1,000,000 files:  %6.1f MiB (%.2f s; find %.2f s)\n",
                rssBig.MaxRssKiB / 1024.0, rssBig.Seconds, findBig.Seconds);
    std::printf("peak RSS growth 100k -> 1M files: %+.2f MiB (must stay within a few MiB)\n",
                (rssBig.MaxRssKiB - rssSmall.MaxRssKiB) / 1024.0);
    return rssBig.ExitCode == 0 && rssSmall.ExitCode == 0 ? 0 : 1;
}
