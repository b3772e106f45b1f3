// How long a file's reads took, and which files count as read only slowly (weak): read
// correctly, but only after long waits, the early sign of a medium that begins to fail.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace kelvaro
