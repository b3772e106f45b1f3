// What both window benchmarks (Qt and Win32) share: the stored list they open, the clock, and
// the reference that loads the list without a window.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "BenchHost.h"
#include "core/CheckList.h"
#include "core/FileData.h"
#include "core/ListFile.h"

namespace kelvaro::bench {

using Clock = std::chrono::steady_clock;

// CRCFileData.dat with `count` entries in name order.
inline void WriteListFile(const std::filesystem::path& path, int count) {
    std::string buf;
    buf.reserve(static_cast<size_t>(count) * 64);
    for (int i = 0; i < count; ++i) {
        char name[40];
        const int len = std::snprintf(name, sizeof name, "datei_%07d.jpg", i);
        TFileData record;
        record.Size = 1000 + static_cast<std::int64_t>(i) * 977;
        record.CRCHead = 0x11111111u + static_cast<std::uint32_t>(i);
        record.CRCMiddle = 0x22222222u + static_cast<std::uint32_t>(i);
        record.CRCTail = 0x33333333u + static_cast<std::uint32_t>(i);
        record.Status = static_cast<std::int16_t>(i % 6 - 3);
        listfile::AppendEntry(buf, std::string_view(name, static_cast<size_t>(len)), record);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(buf.data(), static_cast<std::streamsize>(buf.size()));
}

inline double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The list as start-up loads it, without a window: an empty sorted list, ClearList, LoadList.
inline double LoadWithoutWindow(const std::string& dir, int expected) {
    TQuietHost host(true);
    const auto t0 = Clock::now();
    double elapsed = 0;
    {
        TCheckList list(host, dir + kListFileName);
        list.FFileList.SetSorted(true);
        list.ClearList();
        (void)list.LoadList();
        elapsed = Seconds(t0, Clock::now());
        if (list.FFileList.Count() != expected)
            std::fprintf(stderr, "reference loaded %d entries\n", list.FFileList.Count());
    }
    return elapsed;
}

// Best of three rounds each of the reference and of `openWindow` on the list in `dir`, and
// their ratio against the target.
template <class TOpenWindow>
void CompareAndReport(const std::string& dir, int count, TOpenWindow openWindow) {
    const int rounds = 3;
    double bestRef = 1e30, bestWin = 1e30;
    for (int r = 0; r < rounds; ++r) {
        bestRef = std::min(bestRef, LoadWithoutWindow(dir, count));
        bestWin = std::min(bestWin, openWindow(dir, count));
    }
    const double ratio = bestWin / bestRef;
    std::printf("entries:                       %d\n", count);
    std::printf("load list without a window:    %.3f s (best of %d)\n", bestRef, rounds);
    std::printf("open window, paint view once:  %.3f s (best of %d)\n", bestWin, rounds);
    std::printf("ratio window / no window:      %.2fx (target <= 1.50x) %s\n", ratio,
                ratio <= 1.5 ? "OK" : "OVER");
}

}  // namespace kelvaro::bench
