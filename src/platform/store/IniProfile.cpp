#include "platform/store/IniProfile.h"

#include <vector>

#include "platform/fs/FileSystem.h"

namespace kelvaro::platform {
namespace {

// One line of the file: [Begin, End) is its text, [End, Next) its line ending (may be empty
// on the last line).
struct TLine {
    std::size_t Begin;
    std::size_t End;
    std::size_t Next;
};

std::vector<TLine> SplitLines(const std::string& text) {
    std::vector<TLine> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::size_t next;
        if (end == std::string::npos) {
            end = text.size();
            next = end;
        } else {
            next = end + 1;
        }
        std::size_t textEnd = end;
        if (textEnd > pos && text[textEnd - 1] == '\r') --textEnd;
        lines.push_back({pos, textEnd, next});
        pos = next;
    }
    return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

// "[name]" (blanks around and inside the brackets ignored): true and the name.
bool SectionName(std::string_view line, std::string_view& name) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return false;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    name = Trim(line.substr(1, close - 1));
    return true;
}

// "key = value": splits at the first "="; false for a line without one.
bool KeyLine(std::string_view line, std::string_view& key, std::size_t& equalsAt) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(line.substr(0, eq));
    equalsAt = eq;
    return true;
}

// Where a key stands, or where a new one goes, in the current text.
struct TLookup {
    bool SectionFound = false;
    bool KeyFound = false;
    std::size_t ValueBegin = 0;  // key found: the value's place in the text (after "=")
    std::size_t ValueEnd = 0;
    std::size_t InsertAt = 0;    // section found, key missing: behind the section's last key line
    bool InsertNeedsBreak = false;  // that line has no line ending of its own
};

TLookup Find(const std::string& text, std::string_view section, std::string_view key) {
    TLookup r;
    const auto lines = SplitLines(text);
    bool inSection = false;
    for (const auto& ln : lines) {
        const std::string_view line(text.data() + ln.Begin, ln.End - ln.Begin);
        std::string_view name;
        if (SectionName(line, name)) {
            if (inSection) break;  // only the first section of that name counts
            if (SameName(name, section)) {
                inSection = true;
                r.SectionFound = true;
                r.InsertAt = ln.Next;
                r.InsertNeedsBreak = ln.Next == ln.End;
            }
            continue;
        }
        if (!inSection) continue;
        std::string_view k;
        std::size_t eq = 0;
        if (KeyLine(line, k, eq)) {
            if (SameName(k, key)) {
                r.KeyFound = true;
                r.ValueBegin = ln.Begin + eq + 1;
                r.ValueEnd = ln.End;
                return r;
            }
            r.InsertAt = ln.Next;
            r.InsertNeedsBreak = ln.Next == ln.End;
        }
    }
    return r;
}

// The line break of a file: the one its first line ends with; a file without one gets the
// system's own (CR LF on Windows, as its editors write).
std::string LineBreakOf(const std::string& text) {
    const std::size_t lf = text.find('\n');
    if (lf != std::string::npos) return lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

}  // namespace

std::string TIniProfile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
    std::string text;
    bool exists = false;
    if (!ReadWholeFile(FPath, text, exists, kMostProfileBytes) || !exists) return def;
    const TLookup r = Find(text, section, key);
    if (!r.KeyFound) return def;
    std::string_view value = Trim(std::string_view(text).substr(r.ValueBegin, r.ValueEnd - r.ValueBegin));
    // Like the profile functions: one pair of enclosing quotes is dropped.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

bool ParseProfileInteger(const std::string& text, std::int32_t& value) {
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    bool hex = false;
    if (!s.empty() && (s.front() == '$' || s.front() == 'x' || s.front() == 'X')) {
        hex = true;
        s.remove_prefix(1);
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        hex = true;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    std::uint64_t magnitude = 0;
    for (const char c : s) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        magnitude = magnitude * (hex ? 16u : 10u) + digit;
        if (magnitude > 0xFFFFFFFFull) return false;  // beyond 32 bits
    }
    if (hex) {
        // Hexadecimal spells the 32 bits: $FFFFFFFF is -1.
        std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
        if (negative) bits = 0u - bits;
        value = static_cast<std::int32_t>(bits);
        return true;
    }
    if (negative) {
        if (magnitude > 2147483648ull) return false;
        value = static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    } else {
        if (magnitude > 2147483647ull) return false;
        value = static_cast<std::int32_t>(magnitude);
    }
    return true;
}

std::int32_t TIniProfile::ReadInteger(const std::string& section, const std::string& key,
                                      std::int32_t def) const {
    std::int32_t value = 0;
    if (!ParseProfileInteger(ReadString(section, key, ""), value)) return def;
    return value;
}

bool TIniProfile::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
    std::string text;
    bool exists = false;
    if (!ReadWholeFile(FPath, text, exists, kMostProfileBytes)) return false;
    const std::string br = LineBreakOf(text);
    const TLookup r = Find(text, section, key);
    std::string updated;
    if (r.KeyFound) {
        updated = text.substr(0, r.ValueBegin) + value + text.substr(r.ValueEnd);
    } else if (r.SectionFound) {
        updated = text.substr(0, r.InsertAt);
        if (r.InsertNeedsBreak) updated += br;
        updated += key + "=" + value + br;
        updated += text.substr(r.InsertAt);
    } else {
        updated = text;
        if (!updated.empty() && updated.back() != '\n') updated += br;
        updated += "[" + section + "]" + br + key + "=" + value + br;
    }
    return ReplaceFileContents(FPath, updated, exists);
}

bool TIniProfile::WriteInteger(const std::string& section, const std::string& key, std::int32_t value) {
    return WriteString(section, key, std::to_string(value));
}

}  // namespace kelvaro::platform
