// Files of reproducible pseudo-random bytes: the same on every system.
#include "support/TempDir.h"

#include <cstdint>
#include <string>

namespace kelvaro::testsupport {

std::string PatternBytes(std::int64_t size, std::uint32_t seed) {
    std::string bytes(static_cast<size_t>(size), '\0');
    // Seed 0 starts at state 1; without the + 1 it would start at 0, which xorshift never leaves,
    // and all bytes would be zero.
    std::uint32_t x = seed * 2654435761u + 1u;
    for (auto& b : bytes) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;  // xorshift32
        b = static_cast<char>(x & 0xFF);
    }
    return bytes;
}

// A test can recompute the expected content with PatternBytes from the same size and seed.
std::string TTempDir::WritePatternFile(const std::string& relative, std::int64_t size,
                                       std::uint32_t seed) const {
    return WriteFile(relative, PatternBytes(size, seed));
}

}  // namespace kelvaro::testsupport
