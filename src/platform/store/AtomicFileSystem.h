// What TAtomicFile needs of each system beyond its member functions Claim, SyncFolder and
// ReleaseLock (AtomicFile_posix.cpp, AtomicFile_win.cpp); the rest of it is the
// same everywhere (AtomicFile.cpp).
#pragma once

#include <cstdint>

#include "platform/store/AtomicFile.h"

namespace kelvaro::platform::atomicfile {

// The system's own calls behind the test seam.
const TFileSysCalls& SystemCalls();
// Mixed into the temporary names, so that two processes draw different ones.
std::uint64_t ProcessId();
// The characters that end the folder part of a path.
extern const char* const kFolderEnds;
// The flags that create a temporary file (exclusively: never an existing one).
extern const int kCreateFlags;

}  // namespace kelvaro::platform::atomicfile
