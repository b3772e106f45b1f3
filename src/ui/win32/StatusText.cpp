/*
 * Shortens a path text until the caller's width function finds it narrow enough, and turns label
 * markup into plain text. MinimizeName keeps the name whole and shortens what stands before it,
 * calling CutFirstDirectory once per pass and measuring again.
 */
#include "ui/win32/StatusText.h"

#include <algorithm>

namespace kelvaro::ui::win32 {

std::string CutFirstDirectory(const std::string& dir) {
    if (dir == "\\") return {};
    std::string s = dir;
    const bool root = !s.empty() && s.front() == '\\';
    if (root) s.erase(0, 1);
    // An earlier cut: the rule drops four characters for any leading full stop.
    if (!s.empty() && s.front() == '.') s.erase(0, std::min<std::size_t>(4, s.size()));
    // Example: "\...\Foto\" is "Foto\" by now; the cut leaves "...\", and with the root back
    // "\...\". Without a further backslash nothing remains.
    const std::size_t p = s.find('\\');
    s = p == std::string::npos ? std::string() : "...\\" + s.substr(p + 1);
    if (root) s.insert(0, 1, '\\');
    return s;
}

std::string MinimizeName(const std::string& text, const TTextWidth& textWidth, int maxWidth) {
    const std::size_t split = text.find_last_of("\\:");
    std::string dir = split == std::string::npos ? std::string() : text.substr(0, split + 1);
    const std::string name = split == std::string::npos ? text : text.substr(split + 1);
    std::string drive;
    if (dir.size() >= 2 && dir[1] == ':') {
        drive = dir.substr(0, 2);
        dir.erase(0, 2);
    }
    std::string result = drive + dir + name;
    while ((!dir.empty() || !drive.empty()) && textWidth(result) > maxWidth) {
        if (dir == "\\...\\") {
            drive.clear();
            dir = "...\\";
        } else if (!dir.empty()) {
            // A lone "...\" becomes empty here, which lets the loop end with the bare name.
            dir = CutFirstDirectory(dir);
        } else {
            drive.clear();
        }
        result = drive + dir + name;
    }
    return result;
}

std::string LabelMarkupToText(const std::string& markup) {
    std::string out;
    out.reserve(markup.size());
    for (std::size_t i = 0; i < markup.size(); ++i) {
        // A "&" at the very end has nothing to mark and is kept.
        if (markup[i] == '&' && i + 1 < markup.size()) ++i;  // "&&" gives "&", "&x" gives "x"
        out += markup[i];
    }
    return out;
}

}  // namespace kelvaro::ui::win32
