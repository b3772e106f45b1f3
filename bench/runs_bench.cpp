// The recording and verification runs against minimal C programs that read the same samples
// (bench/sample_reference.c, bench/nftw_reference.c), side by side in one run, as ratios.
// Kelvaro runs twice each: with the queue depth its medium gets (1 on a disk that calls
// itself rotational) and with the depth given by --depth (32), reading samples ahead.
//   recording, tree in the page cache            : Kelvaro / reference, CPU   (target <= 0.8)
//   verification, tree's pages dropped before    : Kelvaro / reference, wall  (target <= 0.6)
//                                                  Kelvaro / 16 parallel references (<= 1.1)
//   recording, tree's pages dropped before       : Kelvaro / reference, wall  (target <= 0.6)
//   bytes read from the block device (verify)    : device / sample bytes (target <= 1.1)
//   peak resident memory of any run              : <= 64 MiB + 200 B per entry
// With --million: 1,000,000 files of 0-4 KiB in 1000 folders, recorded with the tree cached,
// against nftw_reference (nftw and pread), CPU time (target <= 1.0).
// Each run goes in a child process of its own (this program started again with --child),
// so that its time and its peak memory are its own.
//
// usage: runs_bench [--root DIR] [--scale F] [--reps N] [--depth N] [--million] [--reference PATH]
//   --scale 1 is the full tree: 20,000 files of 1-64 KiB in 200 folders, 300 files of 2-20 MiB
//   and 150 files of 30-90 MiB (13 GB of file sizes, 2.9 GB of samples; the large files hold
//   real data around their samples and holes elsewhere); the default 0.25 is a quarter of
//   every count. A tree is kept in DIR and reused while its shape is the same. Cold runs need
//   root (the pages are dropped per file, which works for the owner too, but the device
//   statistics and a fair drop want root).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
#include <sstream>
#include <string>
#include <vector>

#include "core/RunHost.h"
#include "platform/process/ExePath.h"
#include "runs/Runs.h"
#include "BenchFiles.h"
#include "BenchHost.h"

namespace {

namespace fs = std::filesystem;
using kelvaro::TMsgButtons;
using kelvaro::TMsgKind;

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;

using TQuietHost = kelvaro::bench::TQuietHost;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of this process (user and system): what a run costs, apart from the time it
// waits for the shared machine's other processes.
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
    TQuietHost host;
    kelvaro::TCheckRuns runs(host, list);
    kelvaro::Reconfigure(runs, [&](kelvaro::TRunSettings& s) { s.QueueDepth = depth; });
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

struct TChildResult {
    std::string Out;
    double Elapsed = 0;
    double Cpu = 0;
    std::int64_t Files = 0;
    std::int64_t SampleBytes = 0;
    std::uint32_t CrcSum = 0;
    long MaxRssKiB = 0;
    int Bad = 0;
    int Depth = 0;
};

struct TChild {
    pid_t Pid = -1;
    int Fd = -1;
    std::string Name;
};

TChild Spawn(const std::vector<std::string>& argv) {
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
    return {pid, pipeFd[0], argv[0]};
}

TChildResult Collect(const TChild& child) {
    TChildResult r;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(child.Fd, buf, sizeof buf)) > 0) r.Out.append(buf, static_cast<size_t>(n));
    ::close(child.Fd);
    int status = 0;
    rusage ru {};
    ::wait4(child.Pid, &status, 0, &ru);
    r.MaxRssKiB = ru.ru_maxrss;
    unsigned sum = 0;
    long long files = 0, bytes = 0;
    if (std::sscanf(r.Out.c_str(), "files=%lld sample_bytes=%lld crcsum=%u elapsed=%lf cpu=%lf bad=%d depth=%d",
                    &files, &bytes, &sum, &r.Elapsed, &r.Cpu, &r.Bad, &r.Depth) < 5 ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child %s failed: %s\n", child.Name.c_str(), r.Out.c_str());
        std::exit(1);
    }
    r.Files = files;
    r.SampleBytes = bytes;
    r.CrcSum = sum;
    return r;
}

TChildResult RunChild(const std::vector<std::string>& argv) { return Collect(Spawn(argv)); }

// `parts` references at once, each reading every parts-th file: wall time from the first start
// to the last end; files, bytes and CRC sums added up.
TChildResult RunParallel(const std::string& reference, const std::string& tree, int parts) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<TChild> children;
    for (int k = 0; k < parts; ++k)
        children.push_back(Spawn({reference, tree, "2097152", "20971520", std::to_string(k), std::to_string(parts)}));
    TChildResult total;
    for (const auto& c : children) {
        const TChildResult r = Collect(c);
        total.Files += r.Files;
        total.SampleBytes += r.SampleBytes;
        total.CrcSum += r.CrcSum;
        total.Cpu += r.Cpu;
    }
    total.Elapsed = Seconds(std::chrono::steady_clock::now() - t0);
    return total;
}

struct TShape {
    int SmallFiles, Folders, MediumFiles, LargeFiles;
    std::string Key() const {
        return "v2/" + std::to_string(SmallFiles) + "/" + std::to_string(Folders) + "/" +
               std::to_string(MediumFiles) + "/" + std::to_string(LargeFiles);
    }
};

std::uint64_t GRng = 12345;
std::uint64_t NextRandom() {
    GRng = GRng * 6364136223846793005ull + 1442695040888963407ull;
    return GRng >> 33;
}
std::int64_t Between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(NextRandom() % static_cast<std::uint64_t>(hi - lo + 1));
}

bool ShapeIsThere(const std::string& root, const std::string& key) {
    std::ifstream in(root + ".shape");  // beside the tree, not in it
    std::string have;
    std::getline(in, have);
    return have == key;
}

void MarkShape(const std::string& root, const std::string& key) {
    ::sync();
    std::ofstream(root + ".shape") << key << "\n";
}

std::int64_t MakeTree(const std::string& root, const TShape& shape) {
    GRng = 12345;
    std::int64_t total = 0;
    std::vector<std::int64_t> sizes;
    for (int i = 0; i < shape.SmallFiles; ++i) sizes.push_back(Between(1 * KiB, 64 * KiB));
    for (int i = 0; i < shape.MediumFiles; ++i) sizes.push_back(Between(2 * MiB, 20 * MiB));
    for (int i = 0; i < shape.LargeFiles; ++i) sizes.push_back(Between(30 * MiB, 90 * MiB));
    for (auto s : sizes) total += s;
    if (ShapeIsThere(root, shape.Key())) return total;

    std::printf("generating %d + %d + %d files (%.2f GB of sizes) in %s ...\n", shape.SmallFiles, shape.MediumFiles,
                shape.LargeFiles, static_cast<double>(total) / 1e9, root.c_str());
    std::fflush(stdout);
    fs::remove_all(root);
    fs::create_directories(root);
    std::vector<std::uint64_t> buf(MiB / 8);
    size_t k = 0;
    for (int i = 0; i < shape.SmallFiles; ++i, ++k) {
        char dir[64], name[64];
        std::snprintf(dir, sizeof dir, "/d%03d", i % shape.Folders);
        std::snprintf(name, sizeof name, "/s%06d.dat", i);
        fs::create_directories(root + dir);
        kelvaro::bench::WriteSampledFile(root + dir + name, sizes[k], k, buf);
    }
    fs::create_directories(root + "/medium");
    for (int i = 0; i < shape.MediumFiles; ++i, ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "/medium/m%04d.dat", i);
        kelvaro::bench::WriteSampledFile(root + name, sizes[k], k, buf);
    }
    fs::create_directories(root + "/large");
    for (int i = 0; i < shape.LargeFiles; ++i, ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "/large/l%03d.dat", i);
        kelvaro::bench::WriteSampledFile(root + name, sizes[k], k, buf);
    }
    MarkShape(root, shape.Key());
    return total;
}

// 1000 folders of 1000 files of 0-4 KiB.
void MakeMillion(const std::string& root, int folders, int perFolder) {
    const std::string key = "million/" + std::to_string(folders) + "/" + std::to_string(perFolder);
    if (ShapeIsThere(root, key)) return;
    std::printf("generating %d files of 0-4 KiB in %d folders in %s ...\n", folders * perFolder, folders, root.c_str());
    std::fflush(stdout);
    fs::remove_all(root);
    GRng = 777;
    std::vector<std::uint64_t> buf(512);
    std::uint64_t x = 99;
    for (int d = 0; d < folders; ++d) {
        char dir[64];
        std::snprintf(dir, sizeof dir, "/f%04d", d);
        fs::create_directories(root + dir);
        for (int i = 0; i < perFolder; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/n%07d.txt", d * perFolder + i);
            const std::string path = root + dir + name;
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const auto size = static_cast<size_t>(Between(0, 4 * KiB));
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
// cache alone: the programs and libraries that the runs load stay cached, so the device
// reads that follow are the tree's own, and other users of the machine are not disturbed.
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

// Sectors read so far by the block device that holds root; -1 when unknown.
std::int64_t DeviceBytesRead(const std::string& root) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) return -1;
    const std::string path =
        "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + "/stat";
    std::ifstream in(path);
    std::int64_t readIos = 0, merged = 0, sectors = -1;
    if (!(in >> readIos >> merged >> sectors)) return -1;
    return sectors * 512;
}

const char* Verdict(bool ok) { return ok ? "ok" : "MISSED"; }

// The best (least) of the repetitions by one measure, and the largest peak memory seen.
struct TBest {
    TChildResult Run;
    bool Any = false;
    long MaxRss = 0;
    std::int64_t Device = -1;
    void Take(const TChildResult& r, bool byCpu, std::int64_t device = -1) {
        MaxRss = std::max(MaxRss, r.MaxRssKiB);
        const double v = byCpu ? r.Cpu : r.Elapsed;
        const double best = byCpu ? Run.Cpu : Run.Elapsed;
        if (!Any || v < best) {
            Run = r;
            Device = device;
            Any = true;
        }
    }
};

int MillionMain(const std::string& self, const std::string& root, int reps, int depth) {
    MakeMillion(root, 1000, 1000);
    const std::string tree = root + "/";
    const std::string list = root + ".CRCFileData.dat";
    const std::string reference = kelvaro::platform::ExeDirOf(self) + "nftw_reference";
    const std::vector<std::string> refArgs = {reference, tree};
    RunChild(refArgs);  // brings the tree into the cache
    TBest ref, recAuto, recDeep;
    for (int i = 0; i < reps; ++i) {
        ref.Take(RunChild(refArgs), true);
        recAuto.Take(RunChild({self, "--child", "record", tree, list, "0"}), true);
        recDeep.Take(RunChild({self, "--child", "record", tree, list, std::to_string(depth)}), true);
    }
    std::printf("tree: %" PRId64 " files of 0-4 KiB in 1000 folders, cached; %d repetitions (best of each)\n",
                ref.Run.Files, reps);
    std::printf("same work: files %" PRId64 "/%" PRId64 "/%" PRId64 ", crc sums %08X/%08X/%08X\n", recAuto.Run.Files,
                recDeep.Run.Files, ref.Run.Files, recAuto.Run.CrcSum, recDeep.Run.CrcSum, ref.Run.CrcSum);
    for (const TBest* rec : {&recAuto, &recDeep}) {
        const double ratio = rec->Run.Cpu / ref.Run.Cpu;
        std::printf("recording, cached, depth %2d: kelvaro %.3f s CPU  nftw reference %.3f s CPU  ratio %.2f (<= 1.00) %s"
                    "  [wall %.3f s / %.3f s, peak RSS %.1f MiB]\n",
                    rec->Run.Depth, rec->Run.Cpu, ref.Run.Cpu, ratio, Verdict(ratio <= 1.0), rec->Run.Elapsed,
                    ref.Run.Elapsed, rec->MaxRss / 1024.0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0)
        return ChildMain(argv[2], argv[3], argv[4], std::atoi(argv[5]));

    std::string root = "/var/tmp/kelvaro-bench";
    double scale = 0.25;
    int reps = 3;
    int depth = 32;
    bool million = false;
    const std::string self = kelvaro::platform::ExePath();
    std::string reference = kelvaro::platform::ExeDirOf(self) + "sample_reference";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--million") million = true;
        else if (a == "--root" && hasValue) root = argv[++i];
        else if (a == "--scale" && hasValue) scale = std::atof(argv[++i]);
        else if (a == "--reps" && hasValue) reps = std::max(1, std::atoi(argv[++i]));
        else if (a == "--depth" && hasValue) depth = std::max(1, std::atoi(argv[++i]));
        else if (a == "--reference" && hasValue) reference = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--root DIR] [--scale F] [--reps N] [--depth N] [--million] [--reference PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    if (million) return MillionMain(self, root + "-million", reps, depth);

    auto scaled = [scale](int n) { return std::max(1, static_cast<int>(n * scale + 0.5)); };
    const TShape shape{scaled(20000), scaled(200), scaled(300), scaled(150)};
    const std::int64_t treeBytes = MakeTree(root, shape);
    const std::string list = root + ".CRCFileData.dat";
    const std::string tree = root + "/";
    const std::string deep = std::to_string(depth);

    const std::vector<std::string> refArgs = {reference, tree};
    auto kelvaroArgs = [&](const char* mode, const std::string& d) {
        return std::vector<std::string>{self, "--child", mode, tree, list, d};
    };

    // Recording with the tree's samples in the page cache (the first reference run warms it).
    // Judged by CPU time: with the tree cached a run waits for nothing but the machine's
    // other processes, and wall time on this shared machine swings by tens of percent.
    RunChild(refArgs);
    TBest hotRef, hotAuto, hotDeep;
    for (int i = 0; i < reps; ++i) {
        hotRef.Take(RunChild(refArgs), true);
        hotAuto.Take(RunChild(kelvaroArgs("record", "0")), true);
        hotDeep.Take(RunChild(kelvaroArgs("record", deep)), true);
    }

    // Cold runs: the tree's pages dropped before each. Wall time.
    TBest coldRef, coldPar, verAuto, verDeep, recAuto, recDeep;
    auto cold = [&](TBest& best, const std::vector<std::string>& args) {
        DropTree(root);
        const std::int64_t d0 = DeviceBytesRead(root);
        const TChildResult r = RunChild(args);
        const std::int64_t d1 = DeviceBytesRead(root);
        best.Take(r, false, d0 >= 0 && d1 >= 0 ? d1 - d0 : -1);
    };
    for (int i = 0; i < reps; ++i) {
        cold(coldRef, refArgs);
        DropTree(root);
        coldPar.Take(RunParallel(reference, tree, 16), false);
        cold(verAuto, kelvaroArgs("verify", "0"));
        cold(verDeep, kelvaroArgs("verify", deep));
        cold(recAuto, kelvaroArgs("record", "0"));
        cold(recDeep, kelvaroArgs("record", deep));
    }

    const std::int64_t entries = hotAuto.Run.Files;
    const double rssLimitMiB = 64.0 + 200.0 * static_cast<double>(entries) / MiB;
    std::printf("tree: %" PRId64 " files, %.2f GB of sizes, %.2f GB of samples, scale %.3g, %d repetitions (best of each);"
                " cold: pages dropped per file (POSIX_FADV_DONTNEED)\n",
                entries, static_cast<double>(treeBytes) / 1e9, static_cast<double>(hotRef.Run.SampleBytes) / 1e9, scale,
                reps);
    std::printf("same work: files %" PRId64 "/%" PRId64 "/%" PRId64 ", crc sums ref %08X, 16 parts %08X, record %08X/%08X,"
                " verify %08X/%08X; entries not OK: record %d/%d, verify %d/%d\n",
                hotAuto.Run.Files, hotRef.Run.Files, coldPar.Run.Files, hotRef.Run.CrcSum, coldPar.Run.CrcSum,
                hotAuto.Run.CrcSum, hotDeep.Run.CrcSum, verAuto.Run.CrcSum, verDeep.Run.CrcSum, hotAuto.Run.Bad,
                hotDeep.Run.Bad, verAuto.Run.Bad, verDeep.Run.Bad);
    std::printf("references, cold:     one at a time %.3f s, 16 processes in parallel %.3f s (%.2fx faster)\n",
                coldRef.Run.Elapsed, coldPar.Run.Elapsed, coldRef.Run.Elapsed / coldPar.Run.Elapsed);
    for (const TBest* hot : {&hotAuto, &hotDeep}) {
        const double ratio = hot->Run.Cpu / hotRef.Run.Cpu;
        std::printf("recording, cached,    depth %2d: kelvaro %.3f s CPU  reference %.3f s CPU  ratio %.2f (<= 0.80) %s"
                    "  [wall %.3f s / %.3f s]\n",
                    hot->Run.Depth, hot->Run.Cpu, hotRef.Run.Cpu, ratio, Verdict(ratio <= 0.8), hot->Run.Elapsed,
                    hotRef.Run.Elapsed);
    }
    for (const TBest* ver : {&verAuto, &verDeep}) {
        const double ratio = ver->Run.Elapsed / coldRef.Run.Elapsed;
        const double parRatio = ver->Run.Elapsed / coldPar.Run.Elapsed;
        std::printf("verification, cold,  depth %2d: kelvaro %.3f s  reference %.3f s  ratio %.2f (<= 0.60) %s;"
                    "  against 16 parallel %.2f (<= 1.10) %s\n",
                    ver->Run.Depth, ver->Run.Elapsed, coldRef.Run.Elapsed, ratio, Verdict(ratio <= 0.6), parRatio,
                    Verdict(parRatio <= 1.1));
    }
    for (const TBest* rec : {&recAuto, &recDeep}) {
        const double ratio = rec->Run.Elapsed / coldRef.Run.Elapsed;
        std::printf("recording, cold,     depth %2d: kelvaro %.3f s  reference %.3f s  ratio %.2f (<= 0.60) %s\n",
                    rec->Run.Depth, rec->Run.Elapsed, coldRef.Run.Elapsed, ratio, Verdict(ratio <= 0.6));
    }
    for (const TBest* ver : {&verAuto, &verDeep}) {
        if (ver->Device < 0) {
            std::printf("device bytes, verify: block device statistics not available\n");
            continue;
        }
        const double devRatio = static_cast<double>(ver->Device) / static_cast<double>(ver->Run.SampleBytes);
        std::printf("device bytes, verify, depth %2d: %.1f MB read for %.1f MB of samples: ratio %.3f (<= 1.10) %s"
                    "  [reference read %.1f MB]\n",
                    ver->Run.Depth, ver->Device / 1e6, ver->Run.SampleBytes / 1e6, devRatio, Verdict(devRatio <= 1.1),
                    coldRef.Device / 1e6);
    }
    long maxRss = 0;
    for (const TBest* b : {&hotAuto, &hotDeep, &verAuto, &verDeep, &recAuto, &recDeep}) maxRss = std::max(maxRss, b->MaxRss);
    std::printf("peak RSS:             record %.1f/%.1f MiB, verify %.1f/%.1f MiB (depth %d/%d); limit %.1f MiB %s\n",
                std::max(hotAuto.MaxRss, recAuto.MaxRss) / 1024.0, std::max(hotDeep.MaxRss, recDeep.MaxRss) / 1024.0,
                verAuto.MaxRss / 1024.0, verDeep.MaxRss / 1024.0, verAuto.Run.Depth, verDeep.Run.Depth, rssLimitMiB,
                Verdict(maxRss / 1024.0 <= rssLimitMiB));
    return 0;
}
