// Deleting one file by name (DeleteFile).
#pragma once

#include <string>

namespace kelvaro::platform {

// Removes the file at `path`; a folder is never removed. False on any failure (missing,
// read-only folder, a folder at the path); the caller may ignore it.
bool RemoveFile(const std::string& path) noexcept;

}  // namespace kelvaro::platform
