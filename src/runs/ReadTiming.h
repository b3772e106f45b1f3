// How long a file's reads took, and which files count as read only slowly (weak): read
// correctly, but only after long waits, the early sign of a medium that begins to fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro {

// Milliseconds on the steady clock.
std::int64_t ReadClockMs() noexcept;
std::int64_t ReadClockUs() noexcept;

// Whether a file with this status and read time is weak: its reads succeeded (recorded, OK,
// new, or a CRC difference) and took longer than `thresholdMs` (0: never weak).
bool IsSlowRead(std::int16_t status, std::int64_t readMs, std::int64_t thresholdMs) noexcept;

// Seconds with one decimal, rounded half up: 12400 ms gives "12,4" with decimalComma, "12.4"
// without.
std::string SlowReadSeconds(std::int64_t ms, bool decimalComma);

// The sentence a run's message gains when files read only slowly, with its line break in
// front: "\r3 Dateien ließen sich nur langsam lesen: ..."; empty for none.
std::string SlowReadsLine(std::int64_t count);

// Reading every byte, a file can also be weak by its rate: far below that of the run's other
// files of its size. One file of a full read: its size and the milliseconds its reads took.
struct TFileReadTime {
    std::int64_t Size = 0;
    std::int64_t Ms = 0;
};
// The rule: files of 1 MiB or more are compared within their size class (sizes within a
// factor of 4); a class needs at least 8 files for its median rate to mean anything. A file is
// weak when its rate is below an eighth of its class's median and its reads took at least a
// second. The first file of the run is never weak by its rate: its reads wait for a drive to
// spin up and for the cold caches of the system. A busy machine slows all files alike and
// leaves the median with them; a healthy disk's files differ by far less than a factor of 8.
// Answers the indexes into `files` (in the walk's order) that are weak by this rule.
std::vector<std::size_t> RateOutliers(const std::vector<TFileReadTime>& files);

}  // namespace kelvaro
