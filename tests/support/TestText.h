// Small text helpers the tests of several layers use.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace kelvaro::testsupport {

// The lines of `text` sorted, without empty ones and without comment lines (";" first), so
// that two checksum files compare whatever order their tools wrote them in.
inline std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != ';') lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A text measure of ten pixels per byte, for the window's shortening rules.
inline int TenPerChar(const std::string& s) { return static_cast<int>(s.size()) * 10; }

}  // namespace kelvaro::testsupport
