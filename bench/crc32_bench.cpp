// Throughput of TCRC32Calc::Update on a 2 MiB block (the default sample) and a 64 MiB block,
// for every CRC-32 path the processor offers (each forced in turn), side by side in the same
// run with zlib's crc32(), which is the reference of the ratios. zlib is used here only.
//
// Targets on 2 MiB: the fastest path at least 2x zlib; slicing-by-16 at least 0.5x zlib.
// Usage: crc32_bench [rounds]   (default 15; each figure is the best round)
//
// Time is the thread's CPU time, so that time-slices lost to other processes on a shared
// machine do not count; short rounds, round-robin over the candidates, best of all rounds.
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/CRC32Calc.h"
#include "core/CRC32Paths.h"

namespace {

using kelvaro::TCRC32Calc;
using kelvaro::crc32::TPath;

double ThreadSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct TCandidate {
    std::string Name;
    bool IsZlib;
    TPath Path;
    double BestGBs = 0;
    std::uint32_t CRC = 0;
};

std::uint32_t RunOnce(const TCandidate& c, const unsigned char* data, std::size_t len) {
    if (c.IsZlib)
        return static_cast<std::uint32_t>(::crc32(0L, data, static_cast<uInt>(len)));
    TCRC32Calc calc;
    calc.Update(data, static_cast<std::int32_t>(len));
    return calc.GetCRC();
}

// Bytes per second of one round: as many calls as fit in about `minSeconds`.
double MeasureGBs(TCandidate& c, const unsigned char* data, std::size_t len, double minSeconds) {
    if (!c.IsZlib) kelvaro::crc32::SetPathSeam([path = c.Path] { return path; });
    volatile std::uint32_t sink = 0;
    std::size_t calls = 0;
    const double start = ThreadSeconds();
    double elapsed = 0;
    do {
        sink = sink ^ RunOnce(c, data, len);
        ++calls;
        elapsed = ThreadSeconds() - start;
    } while (elapsed < minSeconds);
    return static_cast<double>(len) * static_cast<double>(calls) / elapsed / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::size_t sizes[] = {std::size_t{2} << 20, std::size_t{64} << 20};

    std::vector<TCandidate> candidates;
    candidates.push_back({"zlib crc32()", true, TPath::Bytewise});
    for (const TPath path : kelvaro::crc32::kAllPaths) {
        if (!kelvaro::crc32::PathSupported(path)) {
            std::printf("path %-9s not offered by this processor: skipped\n",
                        kelvaro::crc32::PathName(path));
            continue;
        }
        candidates.push_back({std::string("Update/") + kelvaro::crc32::PathName(path), false, path});
    }
    std::printf("automatic choice: %s; zlib %s; best of %d rounds (thread CPU time)\n\n",
                kelvaro::crc32::PathName(kelvaro::crc32::BestPath()), zlibVersion(), rounds);

    // 64-byte aligned, random contents; the buffer is touched once before timing.
    const std::size_t maxLen = sizes[1];
    std::unique_ptr<unsigned char[]> raw(new unsigned char[maxLen + 64]);
    unsigned char* data = raw.get() + (64 - reinterpret_cast<std::uintptr_t>(raw.get()) % 64) % 64;
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i < maxLen; i += 8) {
        const std::uint64_t v = rng();
        for (int k = 0; k < 8; ++k) data[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }

    bool allAgree = true;
    double fastest2M = 0, slice2M = 0, zlib2M = 0;
    for (const std::size_t len : sizes) {
        for (auto& c : candidates) {
            c.BestGBs = 0;
            if (!c.IsZlib) kelvaro::crc32::SetPathSeam([path = c.Path] { return path; });
            c.CRC = RunOnce(c, data, len);
        }
        // Round-robin, so that drift in clock speed touches every candidate alike.
        for (int r = 0; r < rounds; ++r)
            for (auto& c : candidates) {
                const double minSeconds = (c.IsZlib || c.Path != TPath::Bytewise) ? 0.05 : 0.15;
                c.BestGBs = std::max(c.BestGBs, MeasureGBs(c, data, len, minSeconds));
            }
        const double zlib = candidates.front().BestGBs;
        std::printf("block %zu MiB\n", len >> 20);
        std::printf("  %-18s %10s %12s %12s\n", "", "GB/s", "vs zlib", "CRC-32");
        for (const auto& c : candidates) {
            std::printf("  %-18s %10.2f %11.2fx %12.8X%s\n", c.Name.c_str(), c.BestGBs,
                        c.BestGBs / zlib, c.CRC, c.CRC == candidates.front().CRC ? "" : "  MISMATCH");
            allAgree = allAgree && c.CRC == candidates.front().CRC;
            if (len == sizes[0] && !c.IsZlib) {
                fastest2M = std::max(fastest2M, c.BestGBs);
                if (c.Path == TPath::Slice16) slice2M = c.BestGBs;
            }
        }
        if (len == sizes[0]) zlib2M = zlib;
        std::printf("\n");
    }
    kelvaro::crc32::SetPathSeam(nullptr);

    std::printf("targets on 2 MiB: fastest path %.2fx zlib (want >= 2): %s; "
                "slicing-by-16 %.2fx zlib (want >= 0.5): %s\n",
                fastest2M / zlib2M, fastest2M >= 2 * zlib2M ? "met" : "NOT MET", slice2M / zlib2M,
                slice2M >= 0.5 * zlib2M ? "met" : "NOT MET");
    std::printf("all paths agree with zlib: %s\n", allAgree ? "yes" : "NO");
    return allAgree ? 0 : 1;
}
