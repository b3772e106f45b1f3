// The recording and verification runs against a minimal C program that reads the same
// samples (bench/sample_reference.c), side by side in one run, as ratios:
//   recording, tree in the page cache            : Kelvaro / reference   (target <= 0.8)
//   verification, tree's pages dropped before    : Kelvaro / reference   (target <= 1.15)
//   bytes read from the block device (verify)    : device / sample bytes (target <= 1.1)
//   peak resident memory of either run           : <= 64 MiB + 200 B per entry
// Each run goes in a child process of its own (this program started again with --child),
// so that its time and its peak memory are its own.
//
// usage: runs_bench [--root DIR] [--scale F] [--reps N] [--reference PATH]
//   --scale 1 is the full tree: 20,000 files of 1-64 KiB in 200 folders, 100 files of
//   2-20 MiB and 40 files of 30-90 MiB (about 4 GB of real data); the default 0.25 is a
//   quarter of every count. The tree is kept in DIR and reused while its shape is the same.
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
#include "platform/ExePath.h"
#include "runs/Runs.h"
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

// --child record|verify ROOT LIST: one run, its figures on standard output.
int ChildMain(const std::string& mode, const std::string& root, const std::string& list) {
    TQuietHost host;
    kelvaro::TCheckRuns runs(host, list);
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (mode == "record") runs.RecordFolders({root});
    else runs.VerifyMedium(root);
    const double elapsed = Seconds(std::chrono::steady_clock::now() - t0);
    const double cpu = ProcessCpuSeconds() - cpu0;
    std::uint32_t sum = 0;
    std::int64_t bytes = 0;
    int bad = 0;
    for (int i = 0; i < runs.FFileList.Count(); ++i) {
        const auto& r = runs.FFileList.Record(i);
        sum += r.CRCHead + r.CRCMiddle + r.CRCTail;
        bytes += SampleBytes(r.Size, runs.FBlockSize, runs.FMiddleMinSize);
        if (r.Status != (mode == "record" ? kelvaro::stRecorded : kelvaro::stMatch)) ++bad;
    }
    std::printf("files=%d sample_bytes=%" PRId64 " crcsum=%u elapsed=%.6f cpu=%.6f bad=%d\n",
                runs.FFileList.Count(), bytes, sum, elapsed, cpu, bad);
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
};

TChildResult RunChild(const std::vector<std::string>& argv) {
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
    TChildResult r;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0) r.Out.append(buf, static_cast<size_t>(n));
    ::close(pipeFd[0]);
    int status = 0;
    rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    r.MaxRssKiB = ru.ru_maxrss;
    unsigned sum = 0;
    long long files = 0, bytes = 0;
    if (std::sscanf(r.Out.c_str(), "files=%lld sample_bytes=%lld crcsum=%u elapsed=%lf cpu=%lf bad=%d", &files,
                    &bytes, &sum, &r.Elapsed, &r.Cpu, &r.Bad) < 5 ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child %s failed: %s\n", argv[0].c_str(), r.Out.c_str());
        std::exit(1);
    }
    r.Files = files;
    r.SampleBytes = bytes;
    r.CrcSum = sum;
    return r;
}

// Real data (no holes), different in every file.
void WriteFileOfSize(const std::string& path, std::int64_t size, std::uint64_t seed, std::vector<std::uint64_t>& buf) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    std::int64_t left = size;
    while (left > 0) {
        for (auto& w : buf) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        const std::int64_t chunk = std::min<std::int64_t>(left, static_cast<std::int64_t>(buf.size() * 8));
        if (::write(fd, buf.data(), static_cast<size_t>(chunk)) != chunk) {
            std::perror(path.c_str());
            std::exit(1);
        }
        left -= chunk;
    }
    ::close(fd);
}

struct TShape {
    int SmallFiles, Folders, MediumFiles, LargeFiles;
    std::string Key() const {
        return std::to_string(SmallFiles) + "/" + std::to_string(Folders) + "/" + std::to_string(MediumFiles) + "/" +
               std::to_string(LargeFiles);
    }
};

std::int64_t MakeTree(const std::string& root, const TShape& shape) {
    const std::string stamp = root + ".shape";  // beside the tree, not in it
    std::int64_t total = 0;
    std::uint64_t rng = 12345;
    auto next = [&rng] {
        rng = rng * 6364136223846793005ull + 1442695040888963407ull;
        return rng >> 33;
    };
    auto between = [&](std::int64_t lo, std::int64_t hi) { return lo + static_cast<std::int64_t>(next() % (hi - lo + 1)); };
    std::vector<std::int64_t> sizes;
    for (int i = 0; i < shape.SmallFiles; ++i) sizes.push_back(between(1 * KiB, 64 * KiB));
    for (int i = 0; i < shape.MediumFiles; ++i) sizes.push_back(between(2 * MiB, 20 * MiB));
    for (int i = 0; i < shape.LargeFiles; ++i) sizes.push_back(between(30 * MiB, 90 * MiB));
    for (auto s : sizes) total += s;

    std::ifstream in(stamp);
    std::string have;
    std::getline(in, have);
    if (have == shape.Key()) return total;

    std::printf("generating %d + %d + %d files (%.2f GB) in %s ...\n", shape.SmallFiles, shape.MediumFiles,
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
        WriteFileOfSize(root + dir + name, sizes[k], k, buf);
    }
    fs::create_directories(root + "/medium");
    for (int i = 0; i < shape.MediumFiles; ++i, ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "/medium/m%04d.dat", i);
        WriteFileOfSize(root + name, sizes[k], k, buf);
    }
    fs::create_directories(root + "/large");
    for (int i = 0; i < shape.LargeFiles; ++i, ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "/large/l%03d.dat", i);
        WriteFileOfSize(root + name, sizes[k], k, buf);
    }
    ::sync();
    std::ofstream(stamp) << shape.Key() << "\n";
    return total;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return ChildMain(argv[2], argv[3], argv[4]);

    std::string root = "/var/tmp/kelvaro-bench";
    double scale = 0.25;
    int reps = 3;
    const std::string self = kelvaro::platform::ExePath();
    std::string reference = kelvaro::platform::ExeDirOf(self) + "sample_reference";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--root") root = argv[i + 1];
        else if (a == "--scale") scale = std::atof(argv[i + 1]);
        else if (a == "--reps") reps = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--reference") reference = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: %s [--root DIR] [--scale F] [--reps N] [--reference PATH]\n", argv[0]);
            return 2;
        }
    }
    auto scaled = [scale](int n) { return std::max(1, static_cast<int>(n * scale + 0.5)); };
    const TShape shape{scaled(20000), scaled(200), scaled(100), scaled(40)};
    const std::int64_t treeBytes = MakeTree(root, shape);
    const std::string list = root + ".CRCFileData.dat";
    const std::string tree = root + "/";

    const std::vector<std::string> refArgs = {reference, tree};
    const std::vector<std::string> recordArgs = {self, "--child", "record", tree, list};
    const std::vector<std::string> verifyArgs = {self, "--child", "verify", tree, list};

    // Recording with the tree's samples in the page cache (the first reference run warms it).
    RunChild(refArgs);
    // Judged by CPU time: with the tree cached a run waits for nothing but the machine's
    // other processes, and wall time on this shared machine swings by tens of percent.
    TChildResult bestRef, bestRec;
    bestRef.Cpu = bestRec.Cpu = 1e99;
    long recRss = 0;
    for (int i = 0; i < reps; ++i) {
        const auto ref = RunChild(refArgs);
        const auto rec = RunChild(recordArgs);
        if (ref.Cpu < bestRef.Cpu) bestRef = ref;
        if (rec.Cpu < bestRec.Cpu) bestRec = rec;
        recRss = std::max(recRss, rec.MaxRssKiB);
    }

    // Verification of the dropped tree, against the reference reading the dropped tree.
    TChildResult bestVer, bestRefCold;
    bestVer.Elapsed = bestRefCold.Elapsed = 1e99;
    long verRss = 0;
    std::int64_t verDevice = -1, refDevice = -1;
    for (int i = 0; i < reps; ++i) {
        DropTree(root);
        std::int64_t d0 = DeviceBytesRead(root);
        const auto ver = RunChild(verifyArgs);
        std::int64_t d1 = DeviceBytesRead(root);
        if (ver.Elapsed < bestVer.Elapsed) {
            bestVer = ver;
            verDevice = d0 >= 0 && d1 >= 0 ? d1 - d0 : -1;
        }
        verRss = std::max(verRss, ver.MaxRssKiB);
        DropTree(root);
        d0 = DeviceBytesRead(root);
        const auto ref = RunChild(refArgs);
        d1 = DeviceBytesRead(root);
        if (ref.Elapsed < bestRefCold.Elapsed) {
            bestRefCold = ref;
            refDevice = d0 >= 0 && d1 >= 0 ? d1 - d0 : -1;
        }
    }

    const std::int64_t entries = bestRec.Files;
    const double rssLimitMiB = 64.0 + 200.0 * static_cast<double>(entries) / MiB;
    auto verdict = [](bool ok) { return ok ? "ok" : "MISSED"; };
    const double recRatio = bestRec.Cpu / bestRef.Cpu;
    const double verRatio = bestVer.Elapsed / bestRefCold.Elapsed;
    const double devRatio = verDevice >= 0 ? static_cast<double>(verDevice) / bestVer.SampleBytes : -1;

    std::printf("tree: %" PRId64 " files, %.2f GB, scale %.3g, %d repetitions (best of each); pages dropped per file (POSIX_FADV_DONTNEED)\n",
                entries, static_cast<double>(treeBytes) / 1e9, scale, reps);
    std::printf("same work: files %" PRId64 "/%" PRId64 ", sample bytes %" PRId64 "/%" PRId64
                ", crc sums %08X/%08X, entries not OK: record %d, verify %d\n",
                bestRec.Files, bestRef.Files, bestRec.SampleBytes, bestRef.SampleBytes, bestRec.CrcSum,
                bestRef.CrcSum, bestRec.Bad, bestVer.Bad);
    std::printf("recording, cached:    kelvaro %.3f s CPU  reference %.3f s CPU  ratio %.2f (<= 0.80) %s"
                "  [wall %.3f s / %.3f s]\n",
                bestRec.Cpu, bestRef.Cpu, recRatio, verdict(recRatio <= 0.8), bestRec.Elapsed, bestRef.Elapsed);
    std::printf("verification, cold:   kelvaro %.3f s  reference %.3f s  ratio %.2f (<= 1.15) %s\n", bestVer.Elapsed,
                bestRefCold.Elapsed, verRatio, verdict(verRatio <= 1.15));
    if (verDevice >= 0)
        std::printf("device bytes, verify: %.1f MB read for %.1f MB of samples: ratio %.3f (<= 1.10) %s"
                    "  [reference read %.1f MB]\n",
                    verDevice / 1e6, bestVer.SampleBytes / 1e6, devRatio, verdict(devRatio <= 1.1),
                    refDevice / 1e6);
    else
        std::printf("device bytes, verify: block device statistics not available\n");
    std::printf("peak RSS:             record %.1f MiB, verify %.1f MiB; limit %.1f MiB %s\n", recRss / 1024.0,
                verRss / 1024.0, rssLimitMiB, verdict(std::max(recRss, verRss) / 1024.0 <= rssLimitMiB));
    return 0;
}
