// A path in the tests' "/" spelling with the separator of this system ("\" on Windows).
#pragma once

#include <string>
#include <vector>

namespace kelvaro::testsupport {

inline std::string P(std::string path) {
#ifdef _WIN32
    for (auto& c : path)
        if (c == '/') c = '\\';
#endif
    return path;
}

inline std::vector<std::string> P(std::vector<std::string> paths) {
    for (auto& p : paths) p = P(std::move(p));
    return paths;
}

}  // namespace kelvaro::testsupport
