#include "window/Texts.h"

namespace kelvaro::window {

namespace {
const char kSep = '/';
const std::string kEllipsisDir = ".../";
const std::string kRootEllipsisDir = "/.../";

// Bytes taken by the first `count` characters of UTF-8 text (continuation bytes belong to
// the character before them).
std::size_t CharactersToBytes(const std::string& s, int count) {
    std::size_t i = 0;
    for (int n = 0; n < count && i < s.size(); ++n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}
}  // namespace

std::string CutFirstDirectory(const std::string& dir) {
    if (dir == std::string(1, kSep)) return {};
    std::string s = dir;
    const bool root = !s.empty() && s.front() == kSep;
    if (root) s.erase(0, 1);
    // An earlier "..." cut: the classic rule drops four characters for any leading full stop.
    if (!s.empty() && s.front() == '.') s.erase(0, CharactersToBytes(s, 4));
    const std::size_t p = s.find(kSep);
    if (p != std::string::npos)
        s = kEllipsisDir + s.substr(p + 1);
    else
        s.clear();
    if (root) s.insert(s.begin(), kSep);
    return s;
}

std::string MinimizeName(const std::string& text, const TTextWidth& textWidth, int maxWidth) {
    std::string result = text;
    const std::size_t slash = text.rfind(kSep);
    std::string dir = slash != std::string::npos ? text.substr(0, slash + 1) : std::string();
    const std::string name = slash != std::string::npos ? text.substr(slash + 1) : text;
    while (!dir.empty() && textWidth(result) > maxWidth) {
        if (dir == kRootEllipsisDir)
            dir = kEllipsisDir;
        else
            dir = CutFirstDirectory(dir);
        result = dir + name;
    }
    return result;
}

std::string LabelMarkupToText(const std::string& markup) {
    std::string out;
    out.reserve(markup.size());
    for (std::size_t i = 0; i < markup.size(); ++i) {
        const char c = markup[i];
        if (c == '&' && i + 1 < markup.size()) {
            ++i;  // "&&" gives "&"; "&x" gives "x"
            out += markup[i];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace kelvaro::window
