// Where the running program lies: the list file and the settings file are kept beside it.
#pragma once

#include <string>

namespace kelvaro::platform {

// Full path of the running executable (/proc/self/exe); empty if it cannot be read.
std::string ExePath();
// The executable's folder with a final "/", or "" when the path holds no "/".
// Example: "/opt/kelvaro/kelvaro" gives "/opt/kelvaro/".
std::string ExeDirOf(const std::string& exePath);
// ExeDirOf(ExePath()), worked out once.
const std::string& ExeDir();
// The executable's path with its extension replaced by ".ini" (added when it has none).
// Example: "/opt/kelvaro/kelvaro" gives "/opt/kelvaro/kelvaro.ini".
std::string IniPathOf(const std::string& exePath);

}  // namespace kelvaro::platform
