// The names derived from the executable's path; the same rule on every system, with its
// separator.
#include "platform/process/ExePath.h"
#include "platform/fs/FileSystem.h"

namespace kelvaro::platform {

// Up to and including the last separator. Example: "/opt/k/kelvaro" gives "/opt/k/".
std::string ExeDirOf(const std::string& exePath) {
    const auto slash = exePath.rfind(kPathDelim);
    if (slash == std::string::npos) return "";
    return exePath.substr(0, slash + 1);
}

const std::string& ExeDir() {
    static const std::string dir = ExeDirOf(ExePath());
    return dir;
}

// Example: "C:\Tools\kelvaro.exe" gives "C:\Tools\kelvaro.ini", "/opt/k/kelvaro" "/opt/k/kelvaro.ini".
std::string IniPathOf(const std::string& exePath) {
    const auto slash = exePath.rfind(kPathDelim);
    const auto dot = exePath.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return exePath.substr(0, dot) + ".ini";
    return exePath + ".ini";
}

}  // namespace kelvaro::platform
