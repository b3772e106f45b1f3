#include "runs/ReadTiming.h"

#include <chrono>

#include "core/FileData.h"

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
    const std::int64_t tenths = (ms + 50) / 100;
    return std::to_string(tenths / 10) + (decimalComma ? ',' : '.') + std::to_string(tenths % 10);
}

std::string SlowReadsLine(std::int64_t count) {
    if (count <= 0) return {};
    if (count == 1)
        return "\r1 Datei lie\xC3\x9F sich nur langsam lesen: der Datentr\xC3\xA4ger k\xC3\xB6nnte nachlassen. "
               "Daten jetzt sichern.";
    return "\r" + std::to_string(count) +
           " Dateien lie\xC3\x9F" "en sich nur langsam lesen: der Datentr\xC3\xA4ger k\xC3\xB6nnte nachlassen. "
           "Daten jetzt sichern.";
}

}  // namespace kelvaro
