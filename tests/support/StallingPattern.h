// What the stalling medium holds, shared by its server (which serves it) and the tests (which
// check what was read against it): the files, and the pattern byte at each offset.
#pragma once

#include <cstdint>
#include <string>

namespace kelvaro::testsupport {

struct TStallingFile {
    std::string Name;
    std::int64_t Size;
};

// The byte at `offset` of file number `file`.
inline unsigned char StallingByteOf(int file, std::int64_t offset) {
    return static_cast<unsigned char>((static_cast<std::uint64_t>(offset) * 2654435761u + file * 7919u) >> 13);
}

}  // namespace kelvaro::testsupport
