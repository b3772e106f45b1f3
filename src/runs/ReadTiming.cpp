/*
 * Provides the steady clocks for timing reads, two separate tests for a slow file, and the text
 * that reports them. IsSlowRead judges one file against a fixed time limit as soon as it is read.
 * RateOutliers needs the whole run's files, since it first builds a median rate for each size
 * class and then holds every file but the first against it.
 */
#include "runs/ReadTiming.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "core/FileData.h"
#include "runs/RunTexts.h"

namespace kelvaro {

std::int64_t ReadClockMs() noexcept {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t ReadClockUs() noexcept {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IsSlowRead(std::int16_t status, std::int64_t readMs, std::int64_t thresholdMs) noexcept {
    if (thresholdMs <= 0 || readMs <= thresholdMs) return false;
    // A failed read is named by its status already.
    return status == stRecorded || status == stMatch || status == stNewFile || status == stCRCError;
}

std::string SlowReadSeconds(std::int64_t ms, bool decimalComma) {
    // Adding 50 before the division rounds to the nearest tenth: 12449 gives 124 (12.4), 12450
    // gives 125 (12.5).
    const std::int64_t tenths = (ms + 50) / 100;
    return std::to_string(tenths / 10) + (decimalComma ? ',' : '.') + std::to_string(tenths % 10);
}

std::vector<std::size_t> RateOutliers(const std::vector<TFileReadTime>& files) {
    constexpr std::int64_t kLeastSize = 1048576;
    constexpr std::size_t kLeastFiles = 8;
    constexpr double kFarBelow = 8;
    constexpr std::int64_t kLeastMs = 1000;
    // Class 0 runs from 1 MiB to just under 4 MiB, class 1 to just under 16 MiB; 5 MiB is divided
    // once and lands in class 1.
    auto classOf = [](std::int64_t size) {
        int c = 0;
        while (size >= 4 * kLeastSize && c < 40) {
            size /= 4;
            ++c;
        }
        return c;
    };
    // Bytes per millisecond; a time of 0 counts as 1, which avoids a division by zero.
    auto rateOf = [](const TFileReadTime& f) { return static_cast<double>(f.Size) / static_cast<double>(std::max<std::int64_t>(f.Ms, 1)); };
    std::map<int, std::vector<double>> rates;
    for (const TFileReadTime& f : files)
        if (f.Size >= kLeastSize) rates[classOf(f.Size)].push_back(rateOf(f));
    std::map<int, double> medians;
    for (auto& [c, r] : rates) {
        if (r.size() < kLeastFiles) continue;
        // Only the middle element has to be in its place, so no full sort is needed. For an even
        // count this is the upper middle: the fifth smallest of 8.
        std::nth_element(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(r.size() / 2), r.end());
        medians[c] = r[r.size() / 2];
    }
    std::vector<std::size_t> weak;
    for (std::size_t i = 1; i < files.size(); ++i) {  // the first file: a cold start
        const TFileReadTime& f = files[i];
        if (f.Size < kLeastSize || f.Ms < kLeastMs) continue;
        const auto m = medians.find(classOf(f.Size));
        // With a median of 80000 bytes per ms, 20 MiB read in 3000 ms gives about 6990; times 8
        // that is about 55900, so the file is weak.
        if (m != medians.end() && rateOf(f) * kFarBelow < m->second) weak.push_back(i);
    }
    return weak;
}

std::string SlowReadsLine(std::int64_t count) {
    if (count <= 0) return {};
    if (count == 1) return runtexts::kOneSlowRead;
    return "\r" + std::to_string(count) + runtexts::kSlowReadsTail;
}

}  // namespace kelvaro
