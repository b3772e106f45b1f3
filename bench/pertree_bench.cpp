// The cost per file: sampled verification of two trees, cold, side by side in one run against
// what the device gives, and the recording of the small files' tree with its pages cached.
//   A (12,181 files, 8.5 GB of sizes, 1.3 GB of samples):
//     Kelvaro verifying at the medium's depth / best of the io_uring sample reader at depths
//     1, 8, 32, 128 (bench/uring_sample_reference.c), wall            (target <= 1.15)
//     Kelvaro at depth 1 / that reader at depth 1, wall               (target <= 1.15)
//   B (1,000,000 files of 1-16 KiB in 10,000 folders):
//     Kelvaro verifying at the medium's depth / 16 threads opening, reading and closing the
//     same files (bench/threads_reference.c), wall                     (target <= 1.30)
//     recording, cached: Kelvaro / one-at-a-time C sampler (bench/sample_reference.c), CPU
//                                                                      (target <= 0.60)
//     peak resident memory of the verification
// Cold: the tree's pages are dropped file by file before every cold run. The runs of one round
// follow each other, rounds are repeated, and each ratio is the median of its per-round ratios,
// so that a slow moment of the shared machine weighs on one round, not on one side.
// Each run is a child process (this program again with --child, or a C reference), so that its
// time and its peak memory are its own. For a machine of two cores, run the whole program
// under `taskset -c 0,1`.
//
// usage: pertree_bench [--root DIR] [--scale F] [--small-scale F] [--rounds N]
//   --scale scales the counts of both trees (default 1); --small-scale that of tree B alone
//   (default: --scale). The trees are kept in DIR-files and DIR-small and reused while their
//   shape is the same. Cold runs want root (a fair drop of the pages, the device's figures).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/RunHost.h"
#include "platform/process/ExePath.h"
#include "runs/Runs.h"
#include "BenchFiles.h"
#include "BenchHost.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ProcessCpuSeconds() {
    timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::int64_t SampleBytes(std::int64_t s, std::int64_t b, std::int64_t m) {
    if (s <= b) return s;
    return (m < s ? 3 : 2) * b;
}

// --child record|verify ROOT LIST DEPTH: one run, its figures on standard output. DEPTH 0:
// the medium's queue depth.
int ChildMain(const std::string& mode, const std::string& root, const std::string& list, int depth) {
    kelvaro::bench::TQuietHost host;
    kelvaro::TCheckRuns runs(host, list);
    kelvaro::Reconfigure(runs, [depth](kelvaro::TRunSettings& s) { s.QueueDepth = depth; });
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (mode == "record") runs.RecordFolders({root});
    else runs.VerifyMedium(root);
    const double elapsed = Seconds(std::chrono::steady_clock::now() - t0);
    const double cpu = ProcessCpuSeconds() - cpu0;
    std::uint32_t sum = 0;
    std::int64_t bytes = 0;
    int bad = 0;
    for (int i = 0; i < runs.List().FFileList.Count(); ++i) {
        const auto& r = runs.List().FFileList.Record(i);
        sum += r.CRCHead + r.CRCMiddle + r.CRCTail;
        bytes += SampleBytes(r.Size, runs.BlockSize(), runs.MiddleMinSize());
        if (r.Status != (mode == "record" ? kelvaro::stRecorded : kelvaro::stMatch)) ++bad;
    }
    std::printf("files=%d sample_bytes=%" PRId64 " crcsum=%u elapsed=%.6f cpu=%.6f bad=%d depth=%d\n",
                runs.List().FFileList.Count(), bytes, sum, elapsed, cpu, bad, runs.LastQueueDepth());
    return 0;
}

struct TResult {
    double Elapsed = 0;
    double Cpu = 0;
    long long Files = 0;
    long long SampleBytes = 0;
    long MaxRssKiB = 0;
    int Bad = 0;
    int Depth = 0;
};

TResult Run(const std::vector<std::string>& argv) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFd[1], STDOUT_FILENO);
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(pipeFd[0]);
    int status = 0;
    rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    TResult r;
    r.MaxRssKiB = ru.ru_maxrss;
    unsigned sum = 0;
    if (std::sscanf(out.c_str(), "files=%lld sample_bytes=%lld crcsum=%u elapsed=%lf cpu=%lf bad=%d depth=%d", &r.Files,
                    &r.SampleBytes, &sum, &r.Elapsed, &r.Cpu, &r.Bad, &r.Depth) < 5 ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), out.c_str());
        std::exit(1);
    }
    return r;
}

std::uint64_t GRng = 1;
std::int64_t Between(std::int64_t lo, std::int64_t hi) {
    GRng = GRng * 6364136223846793005ull + 1442695040888963407ull;
    return lo + static_cast<std::int64_t>((GRng >> 33) % static_cast<std::uint64_t>(hi - lo + 1));
}

// The shape's key is kept beside the tree, so that a tree of the same shape is reused.
bool ShapeIsThere(const std::string& root, const std::string& key) {
    std::ifstream in(root + ".shape");
    std::string have;
    std::getline(in, have);
    return have == key;
}

void MarkShape(const std::string& root, const std::string& key) {
    ::sync();
    std::ofstream(root + ".shape") << key << "\n";
}

int Scaled(int n, double scale) { return std::max(1, static_cast<int>(n * scale + 0.5)); }

// Tree A: 12,000 files of 1-64 KiB in 120 folders, 150 of 2-40 MiB, 31 of 60-260 MiB.
void MakeFilesTree(const std::string& root, double scale) {
    const int small = Scaled(12000, scale), folders = Scaled(120, scale), medium = Scaled(150, scale),
              large = Scaled(31, scale);
    const std::string key = "files/v1/" + std::to_string(small) + "/" + std::to_string(folders) + "/" +
                            std::to_string(medium) + "/" + std::to_string(large);
    if (ShapeIsThere(root, key)) return;
    std::printf("generating tree A: %d + %d + %d files in %s ...\n", small, medium, large, root.c_str());
    std::fflush(stdout);
    fs::remove_all(root);
    fs::create_directories(root + "/medium");
    fs::create_directories(root + "/large");
    GRng = 4711;
    std::vector<std::uint64_t> buf(MiB / 8);
    std::uint64_t seed = 0;
    char name[96];
    for (int i = 0; i < small; ++i) {
        std::snprintf(name, sizeof name, "/d%03d", i % folders);
        fs::create_directories(root + name);
        std::snprintf(name, sizeof name, "/d%03d/s%06d.dat", i % folders, i);
        kelvaro::bench::WriteSampledFile(root + name, Between(1 * KiB, 64 * KiB), ++seed, buf);
    }
    for (int i = 0; i < medium; ++i) {
        std::snprintf(name, sizeof name, "/medium/m%04d.dat", i);
        kelvaro::bench::WriteSampledFile(root + name, Between(2 * MiB, 40 * MiB), ++seed, buf);
    }
    for (int i = 0; i < large; ++i) {
        std::snprintf(name, sizeof name, "/large/l%03d.dat", i);
        kelvaro::bench::WriteSampledFile(root + name, Between(60 * MiB, 260 * MiB), ++seed, buf);
    }
    MarkShape(root, key);
}

// Tree B: 1,000,000 files of 1-16 KiB in 10,000 folders of 100.
void MakeSmallTree(const std::string& root, double scale) {
    const int folders = Scaled(10000, scale);
    const std::string key = "small/v1/" + std::to_string(folders) + "/100";
    if (ShapeIsThere(root, key)) return;
    std::printf("generating tree B: %d files of 1-16 KiB in %d folders in %s ...\n", folders * 100, folders,
                root.c_str());
    std::fflush(stdout);
    fs::remove_all(root);
    GRng = 815;
    std::vector<std::uint64_t> buf(16 * KiB / 8);
    std::uint64_t x = 99;
    char name[96];
    for (int d = 0; d < folders; ++d) {
        std::snprintf(name, sizeof name, "/f%05d", d);
        const std::string dir = root + name;
        fs::create_directories(dir);
        for (int i = 0; i < 100; ++i) {
            std::snprintf(name, sizeof name, "/n%07d.txt", d * 100 + i);
            const std::string path = dir + name;
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const auto size = static_cast<size_t>(Between(1 * KiB, 16 * KiB));
            kelvaro::bench::FillRandom(buf, x);
            if (fd < 0 || ::write(fd, buf.data(), size) != static_cast<ssize_t>(size)) {
                std::perror(path.c_str());
                std::exit(1);
            }
            ::close(fd);
        }
    }
    MarkShape(root, key);
}

// Drops the tree's pages file by file (written back first), leaving the rest of the page
// cache alone, so that the device reads that follow are the tree's own and the machine's
// other users keep theirs.
void DropTree(const std::string& root) {
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const char* Verdict(double ratio, double target) { return ratio <= target ? "ok" : "MISSED"; }

// The runs of one measure over the rounds.
struct TSeries {
    std::vector<TResult> Runs;
    std::vector<double> Wall() const {
        std::vector<double> v;
        for (const auto& r : Runs) v.push_back(r.Elapsed);
        return v;
    }
    double MedianWall() const { return Median(Wall()); }
    double MedianCpu() const {
        std::vector<double> v;
        for (const auto& r : Runs) v.push_back(r.Cpu);
        return Median(v);
    }
    long MaxRssKiB() const {
        long m = 0;
        for (const auto& r : Runs) m = std::max(m, r.MaxRssKiB);
        return m;
    }
    const TResult& Last() const { return Runs.back(); }
};

// The per-round ratios of two series, by wall time or by CPU time.
double MedianRatio(const TSeries& a, const TSeries& b, bool byCpu = false) {
    std::vector<double> v;
    for (size_t i = 0; i < a.Runs.size() && i < b.Runs.size(); ++i)
        v.push_back(byCpu ? a.Runs[i].Cpu / b.Runs[i].Cpu : a.Runs[i].Elapsed / b.Runs[i].Elapsed);
    return Median(v);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0)
        return ChildMain(argv[2], argv[3], argv[4], std::atoi(argv[5]));

    std::string root = "/var/tmp/kelvaro-pertree";
    double scale = 1, smallScale = -1;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--root" && hasValue) root = argv[++i];
        else if (a == "--scale" && hasValue) scale = std::atof(argv[++i]);
        else if (a == "--small-scale" && hasValue) smallScale = std::atof(argv[++i]);
        else if (a == "--rounds" && hasValue) rounds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--root DIR] [--scale F] [--small-scale F] [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    if (scale <= 0) scale = 1;
    if (smallScale <= 0) smallScale = scale;
    const std::string self = kelvaro::platform::ExePath();
    const std::string dir = kelvaro::platform::ExeDirOf(self);
    const std::string rootA = root + "-files", rootB = root + "-small";
    MakeFilesTree(rootA, scale);
    MakeSmallTree(rootB, smallScale);
    const std::string treeA = rootA + "/", treeB = rootB + "/";
    const std::string listA = rootA + ".CRCFileData.dat", listB = rootB + ".CRCFileData.dat";
    auto kelvaro = [&](const char* mode, const std::string& tree, const std::string& list, int depth) {
        return std::vector<std::string>{self, "--child", mode, tree, list, std::to_string(depth)};
    };
    auto uring = [&](int depth) { return std::vector<std::string>{dir + "uring_sample_reference", treeA, std::to_string(depth)}; };
    const std::vector<std::string> threads = {dir + "threads_reference", treeB, "16"};
    const std::vector<std::string> sampler = {dir + "sample_reference", treeB};

    // The lists the verifications compare with; the first recording of B also caches it.
    Run(kelvaro("record", treeA, listA, 0));
    Run(kelvaro("record", treeB, listB, 0));

    const int depths[] = {1, 8, 32, 128};
    TSeries verA, verA1, refA[4], verB, refB, recB, samB;
    auto cold = [](TSeries& s, const std::string& tree, const std::vector<std::string>& args) {
        DropTree(tree);
        s.Runs.push_back(Run(args));
    };
    for (int round = 0; round < rounds; ++round) {
        // Hot first: the recording of B and the sampler, B's pages cached by the run before.
        Run(sampler);
        samB.Runs.push_back(Run(sampler));
        recB.Runs.push_back(Run(kelvaro("record", treeB, listB + ".hot", 0)));
        cold(verA, treeA, kelvaro("verify", treeA, listA, 0));
        for (int k = 0; k < 4; ++k) cold(refA[k], treeA, uring(depths[k]));
        cold(verA1, treeA, kelvaro("verify", treeA, listA, 1));
        cold(verB, treeB, kelvaro("verify", treeB, listB, 0));
        cold(refB, treeB, threads);
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }
    std::remove((listB + ".hot").c_str());

    // The limit: the reader's best depth, by the median of its walls.
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (refA[k].MedianWall() < refA[best].MedianWall()) best = k;

    std::printf("scale %.3g (tree B %.3g), %d rounds, medians of per-round ratios; cold: pages dropped per file\n", scale,
                smallScale, rounds);
    std::printf("tree A: %lld files, %.1f MiB of samples; entries not OK: %d (depth %d), %d (depth 1)\n",
                verA.Last().Files, verA.Last().SampleBytes / double(MiB), verA.Last().Bad, verA.Last().Depth,
                verA1.Last().Bad);
    for (int k = 0; k < 4; ++k)
        std::printf("  io_uring sample reader, depth %3d: %.3f s wall, %.3f s CPU, %lld files, %.1f MiB%s\n", depths[k],
                    refA[k].MedianWall(), refA[k].MedianCpu(), refA[k].Last().Files,
                    refA[k].Last().SampleBytes / double(MiB), k == best ? "  (best)" : "");
    const double ratioA = MedianRatio(verA, refA[best]), ratioA1 = MedianRatio(verA1, refA[0]);
    std::printf("  verify, depth %d: kelvaro %.3f s wall, %.3f s CPU; against the best reader %.2fx (<= 1.15) %s\n",
                verA.Last().Depth, verA.MedianWall(), verA.MedianCpu(), ratioA, Verdict(ratioA, 1.15));
    std::printf("  verify, depth 1: kelvaro %.3f s wall, %.3f s CPU; against the reader at depth 1 %.2fx (<= 1.15) %s\n",
                verA1.MedianWall(), verA1.MedianCpu(), ratioA1, Verdict(ratioA1, 1.15));
    std::printf("tree B: %lld files; entries not OK: %d (verify, depth %d), %d (record)\n", verB.Last().Files,
                verB.Last().Bad, verB.Last().Depth, recB.Last().Bad);
    const double ratioB = MedianRatio(verB, refB), ratioRec = MedianRatio(recB, samB, true);
    std::printf("  verify, cold: kelvaro %.3f s wall, %.3f s CPU, peak RSS %.1f MiB; 16 threads %.3f s wall (%lld files):"
                " %.2fx (<= 1.30) %s\n",
                verB.MedianWall(), verB.MedianCpu(), verB.MaxRssKiB() / 1024.0, refB.MedianWall(), refB.Last().Files,
                ratioB, Verdict(ratioB, 1.3));
    std::printf("  record, cached: kelvaro %.3f s CPU (%.3f s wall); one-at-a-time sampler %.3f s CPU (%.3f s wall):"
                " %.2fx (<= 0.60) %s\n",
                recB.MedianCpu(), recB.MedianWall(), samB.MedianCpu(), samB.MedianWall(), ratioRec,
                Verdict(ratioRec, 0.6));
    return 0;
}
