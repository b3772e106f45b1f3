// Inside the platform layer: what the shared part of TFileHandle (FileHandle.cpp) offers
// the system parts (FileHandle_posix.cpp, FileHandle_win.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvaro::platform {

// Reads through the read seam until `count` bytes, end of file or an error; EINTR is
// retried. One call is made even for count 0. Gives the number of bytes that arrived.
std::size_t PreadFully(int fd, unsigned char* out, std::size_t count, std::int64_t offset) noexcept;

}  // namespace kelvaro::platform
