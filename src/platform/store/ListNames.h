// How names read from a checksum list file enter the program.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro::platform {

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsValidUtf8(std::string_view s);

// A name as read from a list file, in the form the file functions of this system take.
// Linux: the bytes unchanged (names are raw bytes). Windows: a valid UTF-8 name unchanged;
// anything else was written in the system's ANSI code page (by a program that spoke it) and
// is converted from it to UTF-8, so that it still matches the file on the medium.
// Example (Windows, code page 1252): "Gr\xFC\xDF" gives "Gr\xC3\xBC\xC3\x9F".
std::string NameFromListFile(std::string name);

}  // namespace kelvaro::platform
