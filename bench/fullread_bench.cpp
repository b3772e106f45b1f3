// A recording and a verification that read every byte (TCheckRuns::ReadAllData: the samples
// and the CRC over each whole file taken from the same bytes, the verification comparing it)
// against two readers of the same files in the same run, each with the tree's pages dropped
// before (posix_fadvise DONTNEED per file): `cat` of every file into /dev/null, and a queued
// direct reader (bench/direct_reference.c: O_DIRECT, 1 MiB reads, 16 in flight through
// io_uring). Printed: the rates and the ratios kelvaro / reference (wall time; the target:
// >= 0.9 of the queued direct reader), Kelvaro's CPU time per second of reading (target <= 1
// core), and the CPU time of the whole-file CRC alone over the same bytes, in memory, per
// second of the verification (target: a few per cent of a core), from a buffer in the cache and
// from bytes in no cache, as the device leaves them. The ratios are given twice:
// of the medians over all rounds, and the median of each round's own ratio with the lowest and
// the highest, which tells how noisy the machine was.
//
// usage: fullread_bench [--root DIR] [--size-mb N] [--small] [--reps N] [--reference PATH]
//   --size-mb: the tree's size (default 1024: files of 128 MiB, 16 MiB, 3 MiB, 256 KiB and
//   4 KiB, repeated); --small: files of 1 MiB, 256 KiB, 64 KiB, 16 KiB and 4 KiB instead (many
//   small files, where each file's start and end count); --reps: rounds, the median is
//   reported (default 3).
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
#include "core/CRC32Paths.h"
#include "platform/process/ExePath.h"
#include "runs/Runs.h"

namespace {

using namespace kelvaro::bench;  // the shared set-up: folder, files, clock, quiet host
namespace fs = std::filesystem;

double CpuSelf() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct TTimed {
    double Wall = 0;
    double Cpu = 0;
};

// `argv` as a child; its wall time, and its CPU time with its children's.
TTimed RunChild(const std::vector<std::string>& argv, bool quiet) {
    const double start = Now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    TTimed t;
    t.Wall = Now() - start;
    t.Cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(1);
    }
    return t;
}

// Per round, reference time / Kelvaro's time of the same round (its readers ran side by side,
// so a change of the machine's load in between touches both alike).
std::vector<double> RoundRatios(const std::vector<double>& reference, const std::vector<double>& kelvaro) {
    std::vector<double> r;
    for (std::size_t i = 0; i < reference.size() && i < kelvaro.size(); ++i) r.push_back(reference[i] / kelvaro[i]);
    return r;
}

// "median (lowest - highest)" of the rounds' ratios: how noisy the machine was.
void PrintRatio(const char* what, const std::vector<double>& ratios, double atLeast) {
    const double m = Median(ratios);
    std::printf("%s: %.2f (rounds %.2f - %.2f) (>= %.2f) %s\n", what, m,
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                atLeast, m >= atLeast ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    const kelvaro::bench::TTreeOptions options = kelvaro::bench::ParseTreeOptions(argc, argv, true);
    const std::string& rootBase = options.RootBase;
    const std::int64_t sizeMb = options.SizeMb;
    const int reps = options.Reps;
    const std::string& reference = options.Reference;
    const bool small = options.Small;
    TBenchDir dir("fullread", rootBase);
    const std::string tree = (dir.Path() / "tree").string();
    fs::create_directories(tree);
    const std::int64_t large[] = {128ll << 20, 16ll << 20, (3ll << 20) + 17, (256ll << 10) + 5, 4096};
    const std::int64_t smallOnes[] = {(1ll << 20) + 3, 256ll << 10, (64ll << 10) + 7, 16ll << 10, 4096};
    const std::int64_t* sizes = small ? smallOnes : large;
    std::int64_t total = 0;
    int files = 0;
    for (int k = 0; total < (sizeMb << 20); ++k) {
        const std::int64_t s = sizes[k % 5];
        WriteFile(tree + "/d" + std::to_string(k % 7) + "_f" + std::to_string(k), s, static_cast<std::uint64_t>(k));
        if (k % 7 == 0) fs::create_directories(tree + "/sub" + std::to_string(k));
        total += s;
        ++files;
    }
    // Files in folders too: move every third into a folder of its own.
    int moved = 0;
    for (const auto& e : fs::directory_iterator(tree))
        if (e.is_regular_file() && moved++ % 3 == 0) {
            const fs::path sub = fs::path(tree) / ("sub" + std::to_string(moved));
            fs::create_directories(sub);
            fs::rename(e.path(), sub / e.path().filename());
        }
    const std::string list = (dir.Path() / "CRCFileData.dat").string();
    {
        TQuietHost host(true);
        kelvaro::TCheckRuns runs(host, list);
        kelvaro::Reconfigure(runs, [&](kelvaro::TRunSettings& s) { s.ReadAllData = true; });
        runs.RecordFolders({tree});
        if (runs.LastOutcome != kelvaro::TRunOutcome::Completed) return 1;
    }
    std::printf("tree: %d files, %.1f MiB\n", files, static_cast<double>(total) / (1 << 20));

    std::vector<double> kelvaroWall, kelvaroCpu, recordWall, recordCpu, catWall, directWall;
    const std::vector<std::string> catArgs = {"/bin/sh", "-c", "find \"$0\" -type f -print0 | xargs -0 cat > /dev/null", tree};
    for (int r = 0; r < reps; ++r) {
        // The order turns with each round, so that none is always first after the writes.
        for (int step = 0; step < 4; ++step) {
            const int which = (r + step) % 4;
            DropTree(tree);
            if (which == 3) {
                // The recording replaces the list: the verifications after it compare every
                // file's whole-file CRC.
                TQuietHost host(true);
                kelvaro::TCheckRuns runs(host, list);
                kelvaro::Reconfigure(runs, [&](kelvaro::TRunSettings& s) { s.ReadAllData = true; });
                const double cpu0 = CpuSelf();
                const double t0 = Now();
                runs.RecordFolders({tree});
                recordWall.push_back(Now() - t0);
                recordCpu.push_back(CpuSelf() - cpu0);
                if (runs.LastOutcome != kelvaro::TRunOutcome::Completed || runs.UnreadCount() != 0) {
                    std::fprintf(stderr, "the recording did not complete\n");
                    return 1;
                }
            } else if (which == 0) {
                TQuietHost host(true);
                kelvaro::TCheckRuns runs(host, list);
                kelvaro::Reconfigure(runs, [&](kelvaro::TRunSettings& s) { s.ReadAllData = true; });
                const double cpu0 = CpuSelf();
                const double t0 = Now();
                runs.VerifyMedium(tree);
                kelvaroWall.push_back(Now() - t0);
                kelvaroCpu.push_back(CpuSelf() - cpu0);
                if (runs.LastOutcome != kelvaro::TRunOutcome::Completed || runs.DiffCount() != 0 ||
                    runs.UnreadCount() != 0) {
                    std::fprintf(stderr, "the verification found differences\n");
                    return 1;
                }
                if (runs.ComparedInFullCount() != files) {
                    std::fprintf(stderr, "%d of %d files compared in full\n", runs.ComparedInFullCount(), files);
                    return 1;
                }
            } else if (which == 1) {
                catWall.push_back(RunChild(catArgs, false).Wall);
            } else {
                directWall.push_back(RunChild({reference, tree, "16"}, true).Wall);
            }
        }
    }
    // The whole-file CRC alone: a running Update over as many bytes, from a buffer in memory.
    double crcSeconds = 0;
    {
        std::vector<unsigned char> buffer(1 << 20);
        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 131 + 7);
        std::uint32_t crc = 0xFFFFFFFFu;
        const double cpu0 = CpuSelf();
        for (std::int64_t left = total; left > 0; left -= static_cast<std::int64_t>(buffer.size()))
            crc = kelvaro::crc32::Update(crc, buffer.data(), static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size()))));
        crcSeconds = CpuSelf() - cpu0;
        if (crc == 0x12345678u) std::printf(" ");  // keeps the loop
    }
    // The same over bytes in no cache, as a device leaves them: chunks of 1 MiB taken in turn
    // from 256 MiB, several times the processor's caches.
    double coldSeconds = 0;
    {
        std::vector<unsigned char> buffer(std::size_t{256} << 20);
        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 131 + 7);
        std::uint32_t crc = 0xFFFFFFFFu;
        std::size_t at = 0;
        const double cpu0 = CpuSelf();
        for (std::int64_t left = total; left > 0; left -= 1 << 20) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 20));
            crc = kelvaro::crc32::Update(crc, buffer.data() + at, n);
            at = (at + (1u << 20)) % buffer.size();
        }
        coldSeconds = CpuSelf() - cpu0;
        if (crc == 0x12345678u) std::printf(" ");  // keeps the loop
    }
    const double mib = static_cast<double>(total) / (1 << 20);
    const double k = Median(kelvaroWall), c = Median(catWall), d = Median(directWall);
    const double kc = Median(kelvaroCpu);
    const double rw = Median(recordWall), rc = Median(recordCpu);
    std::printf("kelvaro verify --read-all : %7.3f s  %8.1f MiB/s  CPU %.3f s (%.2f cores)\n", k, mib / k, kc, kc / k);
    std::printf("kelvaro record --read-all : %7.3f s  %8.1f MiB/s  CPU %.3f s (%.2f cores)\n", rw, mib / rw, rc, rc / rw);
    std::printf("cat of every file        : %7.3f s  %8.1f MiB/s\n", c, mib / c);
    std::printf("queued direct reader     : %7.3f s  %8.1f MiB/s\n", d, mib / d);
    std::printf("whole-file CRC alone     : %7.3f s CPU  %8.1f MiB/s\n", crcSeconds, mib / crcSeconds);
    std::printf("the same, not in cache   : %7.3f s CPU  %8.1f MiB/s\n", coldSeconds, mib / coldSeconds);
    std::printf("rate ratio verify / cat             : %.2f\n", c / k);
    std::printf("rate ratio verify / queued direct   : %.2f (>= 0.90) %s\n", d / k, d / k >= 0.9 ? "met" : "NOT met");
    std::printf("rate ratio record / queued direct   : %.2f (>= 0.90) %s\n", d / rw, d / rw >= 0.9 ? "met" : "NOT met");
    PrintRatio("per round, verify / queued direct   ", RoundRatios(directWall, kelvaroWall), 0.9);
    PrintRatio("per round, record / queued direct   ", RoundRatios(directWall, recordWall), 0.9);
    std::printf("CPU per second of reading, verify   : %.2f cores (<= 1.00) %s\n", kc / k, kc / k <= 1.0 ? "met" : "NOT met");
    std::printf("CPU per second of reading, record   : %.2f cores (<= 1.00) %s\n", rc / rw, rc / rw <= 1.0 ? "met" : "NOT met");
    std::printf("whole-file CRC per second of verify : %.3f cores (%.3f not in cache)\n", crcSeconds / k, coldSeconds / k);
    return 0;
}
