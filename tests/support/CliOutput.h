// How kelvaro-cli shows a path: on Linux "\" is escaped like every escape character, so it
// appears doubled; on Windows, where it is the separator, it is shown as it is.
#pragma once

#include <string>

namespace kelvaro::testsupport {

inline std::string Shown(const std::string& path) {
#ifdef _WIN32
    return path;
#else
    std::string out;
    for (const char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
#endif
}

}  // namespace kelvaro::testsupport
