/*
 * Checks bytes for well-formed UTF-8 by decoding each sequence in full; on Windows
 * NameFromListFile uses the answer to decide whether a name still has to be converted.
 */
#include "platform/store/ListNames.h"

namespace kelvaro::platform {

bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        unsigned min;
        unsigned cp;
        if ((c & 0xE0) == 0xC0) { more = 1; min = 0x80; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { more = 2; min = 0x800; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { more = 3; min = 0x10000; cp = c & 0x07; }
        else return false;
        // The lead byte counts as well: "\xE2\x82" at the end leaves 2 bytes with more = 2 and is
        // refused before s[i + 2] is read.
        if (s.size() - i <= static_cast<std::size_t>(more)) return false;  // cut off
        for (int k = 1; k <= more; ++k) {
            const auto t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // min catches overlong forms: "\xC0\xAF" decodes to 0x2F, below 0x80.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

}  // namespace kelvaro::platform
