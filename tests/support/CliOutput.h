// How kelvaro-cli shows a path: "\" is escaped like every escape character, so on Windows,
// where it is the separator, each one appears doubled.
#pragma once

#include <string>

namespace kelvaro::testsupport {

inline std::string Shown(const std::string& path) {
    std::string out;
    for (const char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

}  // namespace kelvaro::testsupport
