/*
 * Deletes a name with POSIX unlink; processes that already have the file open can keep using it.
 */
#include "platform/RemoveFile.h"

#include <unistd.h>

namespace kelvaro::platform {

bool RemoveFile(const std::string& path) noexcept { return ::unlink(path.c_str()) == 0; }

}  // namespace kelvaro::platform
