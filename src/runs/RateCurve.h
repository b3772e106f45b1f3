// The read rate of a run that reads every byte, over the bytes read in the walk's order (on
// optical media the disc from the inside out), and where on that axis the failed and the weak
// files lie. Its memory is bounded whatever the medium holds: neighbouring points merge in
// pairs once there are 2 * kMostRatePoints of them, and from then on each new point takes
// twice as many stretches, so that the whole axis keeps one resolution; marks likewise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro {

inline constexpr std::size_t kMostRatePoints = 2048;
inline constexpr std::size_t kMostRateMarks = 1024;
// Stretches shorter than this gather into one point until it holds that much time, so that
// the clock's grain draws fewer spikes; a longer one always begins a point of its own.
inline constexpr std::int64_t kShortRateMicros = 20000;

// One stretch of bytes read: from Start (the bytes read before it) for Bytes bytes, the
// medium busy with them for Micros microseconds (time spent serving the window left out).
struct TRatePoint {
    std::int64_t Start = 0;
    std::int64_t Bytes = 0;
    std::int64_t Micros = 0;
    // The file of the slowest stretch merged into this point, and that stretch's rate.
    std::string Name;
    double NameRate = 0;  // bytes per microsecond (= MB/s with MB = 10^6 bytes)
    std::int32_t Parts = 1;  // stretches merged into it
    double Rate() const noexcept { return Micros > 0 ? static_cast<double>(Bytes) / static_cast<double>(Micros) : 0; }
};

enum class TRateMarkKind : std::uint8_t { Weak, Failed };

// A file, or after merging a run of neighbouring files, marked on the axis.
struct TRateMark {
    std::int64_t Start = 0;
    std::int64_t End = 0;  // bytes read up to its end (may equal Start: nothing read)
    TRateMarkKind Kind = TRateMarkKind::Weak;
    std::string Name;    // the first file's name
    std::int32_t Files = 1;
};

class TRateCurve {
public:
    void Clear();
    // `bytes` more of file `name` arrived, the medium busy for `micros` with them.
    void Add(std::int64_t bytes, std::int64_t micros, const std::string& name);
    // File `name`, read from `start` to the position now, is marked (failed wins over weak
    // where merged marks meet).
    void Mark(std::int64_t start, TRateMarkKind kind, const std::string& name);
    // A file marked after the walk went on: from `start` to `end`.
    void MarkRange(std::int64_t start, std::int64_t end, TRateMarkKind kind, const std::string& name);

    std::int64_t Position() const noexcept { return FPosition; }
    const std::vector<TRatePoint>& Points() const noexcept { return FPoints; }
    const std::vector<TRateMark>& Marks() const noexcept { return FMarks; }
    // Changes with every Add and Mark, so that a view repaints only when there is news.
    std::uint64_t Version() const noexcept { return FVersion; }

private:
    std::vector<TRatePoint> FPoints;
    std::vector<TRateMark> FMarks;
    std::int64_t FPosition = 0;
    std::uint64_t FVersion = 0;
    std::int32_t FPointSpan = 1;  // stretches a point takes before the next one begins
    std::int32_t FMarkSpan = 1;   // files a mark takes likewise
};

}  // namespace kelvaro
