/*
 * Turns the profile's MiB numbers into bytes, bounds the two sizes together, then lays the time
 * limits and the read-all switch over the defaults that come with the clamped result.
 */
#include "runs/Settings.h"

#include <algorithm>

#include "platform/store/IniProfile.h"

namespace kelvaro {
namespace {

constexpr std::int64_t kOneMiB = 1048576;
constexpr std::int64_t kMinBlock = 1 * kOneMiB;
constexpr std::int64_t kMaxBlock = 20 * kOneMiB;
constexpr std::int64_t kMaxMiddle = 900 * kOneMiB;

}  // namespace

TFingerprintSettings ClampFingerprintSettings(std::int64_t blockBytes, std::int64_t middleBytes) {
    std::int64_t b = blockBytes;
    if (b > kMaxBlock) b = kMaxBlock;
    else if (b < kMinBlock) b = kMinBlock;
    std::int64_t m = middleBytes;
    // Measured against the b already bounded: 30 and 50 MiB give b = 20 and, as 50 < 60, m = 80.
    // The raised value needs no upper check, being at most 80 MiB.
    if (m < 3 * b) m = 4 * b;
    else if (m > kMaxMiddle) m = kMaxMiddle;
    // Both fit 32 bits: 900 MiB is 943718400.
    return {static_cast<std::int32_t>(b), static_cast<std::int32_t>(m)};
}

TFingerprintSettings LoadFingerprintSettings(const std::string& iniPath) {
    const platform::TIniProfile ini(iniPath);
    // The products are taken in 64 bits so that e.g. 4096 MiB clamps instead of wrapping.
    const std::int64_t b = static_cast<std::int64_t>(ini.ReadInteger("MaxReadCRC", "Read_MB", 2)) * kOneMiB;
    const std::int64_t m =
        static_cast<std::int64_t>(ini.ReadInteger("MaxReadCRC", "MinFileSize_MB", 20)) * kOneMiB;
    TFingerprintSettings settings = ClampFingerprintSettings(b, m);
    // The fallback is the member's own initializer, which the two-value return of the clamp left
    // in place.
    const std::int32_t timeout = ini.ReadInteger("MaxReadCRC", "ReadTimeout_s", settings.ReadTimeoutSeconds);
    if (timeout >= 0) settings.ReadTimeoutSeconds = std::min(timeout, kMostReadTimeoutSeconds);
    settings.ReadAll = ini.ReadInteger("MaxReadCRC", "ReadAll", 0) != 0;
    const std::int32_t slow = ini.ReadInteger("MaxReadCRC", "SlowRead_s", settings.SlowReadSeconds);
    if (slow >= 0) settings.SlowReadSeconds = std::min(slow, kMostReadTimeoutSeconds);
    return settings;
}

}  // namespace kelvaro
