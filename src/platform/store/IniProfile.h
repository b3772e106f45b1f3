// A settings file with the semantics of the Windows profile functions: sections and keys
// without regard to ASCII case, blanks around values ignored; each read looks at the file's
// current contents, each write updates or adds one key in place, keeps every other line and
// creates the file when missing. Failures never throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvaro::platform {

// A settings file larger than this is taken for a malformed one: every read gives its
// default and no write changes it, so that a file filled by mistake costs neither time nor
// memory.
inline constexpr std::size_t kMostProfileBytes = std::size_t{1} << 20;

class TIniProfile {
public:
    explicit TIniProfile(std::string path) : FPath(std::move(path)) {}

    const std::string& Path() const { return FPath; }

    // The value of the first matching key in the first matching section, or def.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    // Decimal with an optional sign, or hexadecimal after "$", "x", "X", "0x", "0X";
    // anything else (also a value outside 32 bits) gives def.
    std::int32_t ReadInteger(const std::string& section, const std::string& key,
                             std::int32_t def) const;
    // False when the file cannot be written; the old file then stays as it was.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, std::int32_t value);

private:
    std::string FPath;
};

// The integer forms above; false when text is not one of them.
bool ParseProfileInteger(const std::string& text, std::int32_t& value);

}  // namespace kelvaro::platform
