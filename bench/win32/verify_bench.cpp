// Verification on Windows (under wine), one read at a time (depth 1) against queued reads
// (depth 8), side by side in one run, as a ratio. The tree is recorded once, then verified
// alternately at both depths, each run cold where this process may drop the system's cache (as
// root under wine: "3" into Z:\proc\sys\vm\drop_caches; a native Windows has no such switch,
// and FILE_FLAG_NO_BUFFERING keeps the samples from its cache anyway).
// Built by the cross-build with -DKELVARO_BENCH=ON; bench/win32/verify-bench.sh runs it under
// wine and the Linux build over the same tree, for wine's share of the time.
//
//   verify_bench_win32.exe [--root DIR] [--reps N] [--scale F] [--once DEPTH]
//     DIR: where the tree is made (kept and reused when its shape is the same); default: a
//     temporary folder, removed afterwards. --scale 1: 2000 files of 4-64 KiB in 20 folders
//     and 120 files of 2-6 MiB (about 0.5 GB). --once DEPTH: one verification at that depth
//     (the tree recorded first where no list is there yet), its time printed; the script
//     drops the system's cache before each such run.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../BenchDir.h"
#include "../BenchHost.h"
#include "runs/Runs.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool DropSystemCache() {
    // Opened as it is (no truncation, which the kernel's file refuses).
    HANDLE file = ::CreateFileW(L"Z:\\proc\\sys\\vm\\drop_caches", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool done = ::WriteFile(file, "3\n", 2, &written, nullptr) && written == 2;
    ::CloseHandle(file);
    return done;
}

void WriteFileOf(const fs::path& path, std::int64_t size, std::uint32_t seed) {
    if (fs::exists(path) && static_cast<std::int64_t>(fs::file_size(path)) == size) return;
    std::vector<char> block(1 << 16);
    std::uint32_t x = seed * 2654435761u + 1;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::int64_t done = 0; done < size;) {
        for (char& c : block) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        const auto n = static_cast<std::streamsize>(std::min<std::int64_t>(size - done, static_cast<std::int64_t>(block.size())));
        out.write(block.data(), n);
        done += n;
    }
}

struct TRun {
    double Seconds = 0;
    int Files = 0;
    int Bad = 0;
    int Depth = 0;
};

TRun Verify(const std::string& root, const std::string& list, int depth) {
    kelvaro::bench::TQuietHost host(true);
    kelvaro::TCheckRuns runs(host, list);
    kelvaro::Reconfigure(runs, [&](kelvaro::TRunSettings& s) { s.QueueDepth = depth; });
    (void)runs.List().LoadList();
    const auto t0 = Clock::now();
    runs.VerifyMedium(root);
    TRun r;
    r.Seconds = Seconds(Clock::now() - t0);
    r.Files = runs.List().FFileList.Count();
    for (int i = 0; i < r.Files; ++i)
        if (runs.List().FFileList.Record(i).Status != kelvaro::stMatch) ++r.Bad;
    r.Depth = runs.LastQueueDepth();
    return r;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string rootArg;
    int reps = 3;
    int once = 0;
    double scale = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--root") rootArg = argv[i + 1];
        else if (a == "--reps") reps = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--scale") scale = std::max(0.01, std::atof(argv[i + 1]));
        else if (a == "--once") once = std::max(1, std::atoi(argv[i + 1]));
    }
    std::optional<kelvaro::bench::TBenchDir> temp;
    fs::path root;
    if (rootArg.empty()) {
        temp.emplace("verify");
        root = temp->Path();
    } else {
        root = fs::u8path(rootArg);
        fs::create_directories(root);
    }
    const fs::path tree = root / "tree";
    const int small = static_cast<int>(2000 * scale), large = static_cast<int>(120 * scale);
    std::int64_t bytes = 0;
    std::uint32_t seed = 1;
    for (int i = 0; i < small; ++i) {
        const fs::path dir = tree / ("d" + std::to_string(i % 20));
        fs::create_directories(dir);
        const std::int64_t size = 4096 + (static_cast<std::int64_t>(seed * 7919u) % (60 * 1024));
        WriteFileOf(dir / ("s" + std::to_string(i) + ".bin"), size, seed++);
        bytes += size;
    }
    for (int i = 0; i < large; ++i) {
        const fs::path dir = tree / ("big" + std::to_string(i % 4));
        fs::create_directories(dir);
        const std::int64_t size = (2 << 20) + (static_cast<std::int64_t>(seed * 104729u) % (4 << 20));
        WriteFileOf(dir / ("l" + std::to_string(i) + ".bin"), size, seed++);
        bytes += size;
    }
    const std::u8string u8 = (tree / "").u8string();
    const std::string treeText(u8.begin(), u8.end());
    const std::u8string l8 = (root / "CRCFileData.dat").u8string();
    const std::string list(l8.begin(), l8.end());
    if (once > 0 && fs::exists(root / "CRCFileData.dat")) {
        // One verification at depth `once`, the tree recorded before: the caller drops the
        // system's cache between such runs.
        const TRun r = Verify(treeText, list, once);
        std::printf("once depth %d (used %d): %.3f s, %d files, %d not OK\n", once, r.Depth, r.Seconds, r.Files, r.Bad);
        return r.Bad > 0 ? 1 : 0;
    }
    fs::remove(root / "CRCFileData.dat");
    {
        kelvaro::bench::TQuietHost host(true);
        kelvaro::TCheckRuns runs(host, list);
        runs.RecordFolders({treeText});
    }
    std::printf("tree: %d files, %.0f MB, in %s\n", small + large, static_cast<double>(bytes) / 1e6, treeText.c_str());
    if (once > 0) {
        const TRun r = Verify(treeText, list, once);
        std::printf("once depth %d (used %d): %.3f s, %d files, %d not OK\n", once, r.Depth, r.Seconds, r.Files, r.Bad);
        return r.Bad > 0 ? 1 : 0;
    }
    std::vector<double> one, queued;
    bool cold = true;
    for (int rep = 0; rep < reps; ++rep) {
        for (const int depth : {1, 8}) {
            cold = DropSystemCache() && cold;
            const TRun r = Verify(treeText, list, depth);
            if (r.Bad > 0 || r.Files != small + large)
                std::fprintf(stderr, "depth %d: %d of %d files not OK\n", depth, r.Bad, r.Files);
            std::printf("rep %d depth %d (used %d): %.3f s\n", rep + 1, depth, r.Depth, r.Seconds);
            (depth == 1 ? one : queued).push_back(r.Seconds);
        }
    }
    const double a = Median(one), b = Median(queued);
    std::printf("verification %s, median of %d: one at a time %.3f s, queued (depth 8) %.3f s, "
                "queued / one at a time = %.2f (speed-up %.2fx)\n",
                cold ? "cold" : "WARM (the system cache could not be dropped)", reps, a, b, b / a, a / b);
    return 0;
}
