/*
 * Reads the program's path from its /proc link.
 */
#include "platform/process/ExePath.h"

#include <unistd.h>

#include <vector>

namespace kelvaro::platform {

std::string ExePath() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return "";
        // readlink truncates silently: 4096 bytes in a 4096-byte buffer may be incomplete, so
        // retry doubled.
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

}  // namespace kelvaro::platform
