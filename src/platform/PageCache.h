// Whether a file has pages in the page cache, so that a verification drops them only where
// there are any: writing back a file's pending pages (fdatasync) makes the device flush its
// own cache as well, which costs milliseconds per file on many devices even when nothing was
// pending.
#pragma once

#include <string>

namespace kelvaro::platform {

// True when at least one page of the regular file `path` is in the page cache, and also when
// that cannot be told (the file cannot be opened or mapped), so that a caller errs on the side
// of dropping. False for an empty file and for a file none of whose pages is cached.
// Example: a file just written or read gives true; after posix_fadvise(POSIX_FADV_DONTNEED)
// of the clean file, false.
bool FileHasCachedPages(const std::string& path) noexcept;

}  // namespace kelvaro::platform
