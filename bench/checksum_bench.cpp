// A check of a SHA256SUMS over a tree (TCheckRuns::CheckChecksumFile: every file read in full
// through the read queue, its SHA-256 taken from libcrypto as the bytes arrive) against, in the
// same run and each with the tree's pages dropped before (posix_fadvise DONTNEED per file):
// `sha256sum -c` and `rhash -c` of the same file (rhash skipped with a note where it is not
// installed), a queued direct reader of the same bytes (bench/direct_reference.c), and one
// core hashing as many bytes from memory (a buffer larger than the caches). Printed: the times, the rates and the targets:
// faster than both tools, and within 1.1x of the larger of the direct reader and the hashing
// from memory.
//
// usage: checksum_bench [--root DIR] [--size-mb N] [--reps N] [--reference PATH]
//   --size-mb: the tree's size (default 1024; the figure to aim at is 8192 on a disk with room):
//   files of 128 MiB, 16 MiB, 3 MiB, 256 KiB and 4 KiB, repeated; --reps: rounds, the median
//   is reported (default 3).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchDir.h"
#include "BenchFiles.h"
#include "BenchHost.h"
#include "core/ChecksumFile.h"
#include "platform/process/ExePath.h"
#include "runs/Runs.h"

namespace {

using namespace kelvaro::bench;  // the shared set-up: folder, files, clock, quiet host
namespace fs = std::filesystem;

// A shell command as a child (standard output to /dev/null); its wall time. Exit 1 when it
// fails.
double RunShell(const std::string& command) {
    const double start = Now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return Now() - start;
}

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

int main(int argc, char** argv) {
    const kelvaro::bench::TTreeOptions options = kelvaro::bench::ParseTreeOptions(argc, argv, false);
    const std::string& rootBase = options.RootBase;
    const std::int64_t sizeMb = options.SizeMb;
    const int reps = options.Reps;
    const std::string& reference = options.Reference;
    TBenchDir dir("checksum", rootBase);
    const std::string tree = (dir.Path() / "tree").string();
    fs::create_directories(tree);
    const std::int64_t sizes[] = {128ll << 20, 16ll << 20, (3ll << 20) + 17, (256ll << 10) + 5, 4096};
    std::int64_t total = 0;
    int files = 0;
    for (int k = 0; total < (sizeMb << 20); ++k) {
        const std::int64_t s = sizes[k % 5];
        const std::string sub = tree + "/sub" + std::to_string(k % 4);
        fs::create_directories(sub);
        WriteFile(sub + "/f" + std::to_string(k), s, static_cast<std::uint64_t>(k));
        total += s;
        ++files;
    }
    // The reference tool writes the checksum file, names relative to the tree.
    const std::string sums = tree + "/SHA256SUMS";
    const std::string written = (dir.Path() / "SHA256SUMS.written").string();
    RunShell("cd " + Quoted(tree) + " && find . -type f -printf '%P\\0' | sort -z | xargs -0 sha256sum > " +
             Quoted(written) + " && mv " + Quoted(written) + " SHA256SUMS");
    const bool haveRhash = ::system("command -v rhash >/dev/null 2>&1") == 0;
    std::string text;
    {
        FILE* f = std::fopen(sums.c_str(), "rb");
        if (!f) return 1;
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    const kelvaro::TChecksumFileContents contents = kelvaro::ParseChecksumFile(text);
    if (static_cast<int>(contents.Entries.size()) != files) return 1;
    std::printf("tree: %d files, %.1f MiB\n", files, static_cast<double>(total) / (1 << 20));

    // One core hashing as many bytes from memory: a buffer of 256 MiB, larger than the
    // processor's caches, gone over again and again, as the reads' bytes arrive in memory.
    std::vector<unsigned char> memory(std::size_t{256} << 20);
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<unsigned char>(i * 131 + 7);
    auto hashFromMemory = [&] {
        kelvaro::TChecksum sum(kelvaro::TChecksumAlgorithm::Sha256);
        const double t0 = Now();
        std::size_t at = 0;
        for (std::int64_t left = total; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 20));
            if (at + n > memory.size()) at = 0;
            sum.Update(memory.data() + at, n);
            at += n;
            left -= static_cast<std::int64_t>(n);
        }
        if (sum.Finish().empty()) std::exit(1);
        return Now() - t0;
    };

    std::vector<double> kelvaroWall, shaWall, rhashWall, directWall, hashWall;
    const std::string list = (dir.Path() / "CRCFileData.dat").string();
    for (int r = 0; r < reps; ++r) {
        // The order turns with each round, so that none is always first after the writes; the
        // hashing from memory is measured in the same rounds, under the same load.
        for (int step = 0; step < 5; ++step) {
            const int which = (r + step) % 5;
            if (which != 4) DropTree(tree);
            if (which == 0) {
                TQuietHost host(true);
                kelvaro::TCheckRuns runs(host, list);
                const double t0 = Now();
                runs.CheckChecksumFile(sums, contents, false);
                kelvaroWall.push_back(Now() - t0);
                if (runs.LastOutcome != kelvaro::TRunOutcome::Completed || runs.DiffCount() != 0 ||
                    runs.UnreadCount() != 0 || runs.ComparedInFullCount() != files) {
                    std::fprintf(stderr, "the check did not find every file OK\n");
                    return 1;
                }
            } else if (which == 1) {
                shaWall.push_back(RunShell("cd " + Quoted(tree) + " && sha256sum -c --quiet SHA256SUMS"));
            } else if (which == 2) {
                if (haveRhash) rhashWall.push_back(RunShell("cd " + Quoted(tree) + " && rhash -c SHA256SUMS"));
            } else if (which == 3) {
                directWall.push_back(RunShell(Quoted(reference) + " " + Quoted(tree) + " 16"));
            } else {
                hashWall.push_back(hashFromMemory());
            }
        }
    }
    const double hashSeconds = Median(hashWall);
    const double mib = static_cast<double>(total) / (1 << 20);
    const double k = Median(kelvaroWall), s = Median(shaWall), d = Median(directWall);
    const double bound = std::max(d, hashSeconds);
    std::printf("kelvaro check SHA256SUMS    : %7.3f s  %8.1f MiB/s\n", k, mib / k);
    std::printf("sha256sum -c                : %7.3f s  %8.1f MiB/s\n", s, mib / s);
    if (haveRhash) {
        const double h = Median(rhashWall);
        std::printf("rhash -c                    : %7.3f s  %8.1f MiB/s\n", h, mib / h);
    } else {
        std::printf("rhash -c                    : skipped, rhash is not installed\n");
    }
    std::printf("queued direct reader        : %7.3f s  %8.1f MiB/s\n", d, mib / d);
    std::printf("one core SHA-256 from memory: %7.3f s  %8.1f MiB/s\n", hashSeconds, mib / hashSeconds);
    std::printf("faster than sha256sum -c    : %.2fx %s\n", s / k, k < s ? "met" : "NOT met");
    if (haveRhash) {
        const double h = Median(rhashWall);
        std::printf("faster than rhash -c        : %.2fx %s\n", h / k, k < h ? "met" : "NOT met");
    }
    std::printf("time / max(direct, hashing) : %.2f (<= 1.10) %s\n", k / bound, k <= 1.1 * bound ? "met" : "NOT met");
    return 0;
}
