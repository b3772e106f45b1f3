/*
 * Converts names between UTF-8, UTF-16 and other code pages, and builds the path form for the wide
 * file functions. Each conversion asks the system for the length, sizes the string to it and
 * converts in a second call. ToUtf8 goes through UTF-16 and ends in Narrow; FilePath chooses a
 * prefix by the shape of the path and leaves the conversion to Widen.
 */
#include "platform/text/WinText_win.h"

#include <windows.h>

#include <climits>

namespace kelvaro::platform::win {

std::wstring Widen(std::string_view utf8) {
    // The system takes the length as an int and fails on 0, so both cases end here. As the length
    // is explicit, n counts no terminating zero.
    if (utf8.empty() || utf8.size() > INT_MAX) return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty() || utf16.size() > INT_MAX) return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                        nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

std::string ToUtf8(std::string_view text, unsigned codePage) {
    if (text.empty() || text.size() > INT_MAX) return std::string();
    const int n = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // If the system cannot convert from this code page, the bytes come back as they were.
    if (n <= 0) return std::string(text);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return Narrow(wide);
}

namespace {

bool IsDriveRoot(std::string_view p) {
    return p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
           p[1] == ':' && p[2] == '\\';
}

// No "/" and no "." or ".." part: the prefixed form names the same file.
bool IsPlain(std::string_view p) {
    // Behind the "\\?\" prefix Win32 no longer turns "/" into a backslash or resolves "..", so
    // such a path would lead elsewhere.
    if (p.find('/') != std::string_view::npos) return false;
    std::size_t start = 0;
    // "\a\.." has the parts "", "a" and "..", and the last one refuses it. Empty parts pass; start
    // == p.size() is still a valid position for substr.
    while (start <= p.size()) {
        std::size_t end = p.find('\\', start);
        if (end == std::string_view::npos) end = p.size();
        const std::string_view part = p.substr(start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

// Either slash counts in each place, so "//./C:" is a device path as well.
bool IsDevicePath(std::string_view p) {
    return p.size() >= 4 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/') &&
           p[2] == '.' && (p[3] == '\\' || p[3] == '/');
}

std::wstring FilePath(std::string_view path) {
    if (path.substr(0, 4) == "\\\\?\\") return Widen(path);
    if (IsDriveRoot(path) && IsPlain(path.substr(2))) return L"\\\\?\\" + Widen(path);
    // "\\server\share\a.jpg" becomes "\\?\UNC\server\share\a.jpg": substr(2) drops the two leading
    // backslashes. Paths starting with "\\." or "\\?" are kept out, since no server name begins
    // there.
    if (path.size() > 2 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\' && path[2] != '.' &&
        path[2] != '?' && IsPlain(path.substr(2)))
        return L"\\\\?\\UNC\\" + Widen(path.substr(2));
    return Widen(path);
}

}  // namespace kelvaro::platform::win
