// B and M from the settings file, with the defaults and the clamps of start-up.
#pragma once

#include <cstdint>
#include <string>

namespace kelvaro {

// Seconds a run waits for the samples of one file before it counts them as a read failure.
inline constexpr std::int32_t kDefaultReadTimeoutSeconds = 60;
inline constexpr std::int32_t kMostReadTimeoutSeconds = 86400;
// Seconds a file's reads may take in all before a run names it as read only slowly.
inline constexpr std::int32_t kDefaultSlowReadSeconds = 2;

struct TFingerprintSettings {
    std::int32_t BlockSize;      // B: whole MiB, 1..20 MiB
    std::int32_t MiddleMinSize;  // M: whole MiB, 3*B..900 MiB
    // Seconds a run waits for the samples of one file: 0 (no limit) to kMostReadTimeoutSeconds.
    std::int32_t ReadTimeoutSeconds = kDefaultReadTimeoutSeconds;
    // Every run reads every byte of every file ("ReadAll" not 0); the window and the command
    // line decide with it, per run, whether to read everything.
    bool ReadAll = false;
    // Seconds after which a file that read correctly counts as read only slowly: 0 names none,
    // at most kMostReadTimeoutSeconds.
    std::int32_t SlowReadSeconds = kDefaultSlowReadSeconds;
};

// Clamps, in this order: B into 1..20 MiB; then M := 4*B if M < 3*B, else at most 900 MiB.
// Arguments in bytes, already multiplied out in 64 bits.
TFingerprintSettings ClampFingerprintSettings(std::int64_t blockBytes, std::int64_t middleBytes);
// "MaxReadCRC": "Read_MB" (default 2) and "MinFileSize_MB" (default 20), then the clamps;
// "ReadTimeout_s" (default 60; 0: no limit; a negative value: the default; at most a day);
// "ReadAll" (absent or 0: off; any other number: on); "SlowRead_s" (default 2; 0: no file is
// named slow; a negative value: the default; at most a day).
TFingerprintSettings LoadFingerprintSettings(const std::string& iniPath);

}  // namespace kelvaro
