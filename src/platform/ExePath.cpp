/*
 * Reads the running program's path from /proc and derives its folder and settings file from it by
 * text search alone.
 */
#include "platform/ExePath.h"

#include <unistd.h>

#include <vector>

namespace kelvaro::platform {

std::string ExePath() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return "";
        // readlink cuts a long path silently, so a full buffer counts as cut and is retried at
        // 8192 bytes, then 16384.
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string ExeDirOf(const std::string& exePath) {
    const auto slash = exePath.rfind('/');
    if (slash == std::string::npos) return "";
    return exePath.substr(0, slash + 1);
}

const std::string& ExeDir() {
    static const std::string dir = ExeDirOf(ExePath());
    return dir;
}

std::string IniPathOf(const std::string& exePath) {
    const auto slash = exePath.rfind('/');
    const auto dot = exePath.rfind('.');
    // A dot before the last slash belongs to a folder: "/opt/k.1/app" gives "/opt/k.1/app.ini".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return exePath.substr(0, dot) + ".ini";
    return exePath + ".ini";
}

}  // namespace kelvaro::platform
