#include "platform/ExePath.h"

#include <windows.h>

#include "platform/WinText.h"

namespace kelvaro::platform {

// GetModuleFileName of the running program, UTF-8; empty if it cannot be told.
std::string ExePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return "";
        if (n < buf.size()) return win::Narrow(std::wstring_view(buf.data(), n));
        if (buf.size() >= 32768) return "";
        buf.resize(buf.size() * 2);
    }
}

// Up to and including the last backslash. Example: "C:\Tools\kelvaro.exe" gives "C:\Tools\".
std::string ExeDirOf(const std::string& exePath) {
    const auto slash = exePath.rfind('\\');
    if (slash == std::string::npos) return "";
    return exePath.substr(0, slash + 1);
}

const std::string& ExeDir() {
    static const std::string dir = ExeDirOf(ExePath());
    return dir;
}

// Example: "C:\Tools\kelvaro.exe" gives "C:\Tools\kelvaro.ini".
std::string IniPathOf(const std::string& exePath) {
    const auto slash = exePath.rfind('\\');
    const auto dot = exePath.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return exePath.substr(0, dot) + ".ini";
    return exePath + ".ini";
}

}  // namespace kelvaro::platform
