// How many files may be held open at once to read ahead, beside the descriptors the rest of
// the program needs.
#pragma once

namespace kelvaro::platform {

// How many files a walk may hold open at once to read ahead: the soft limit of open
// descriptors (RLIMIT_NOFILE) less those open now and less a reserve for the rest of the
// program (the window toolkit, the list file and its save, a folder being listed): the larger
// of kDescriptorReserve and a quarter of the limit. 0 when nothing is left to spare. Windows
// counts handles against no small limit: there it answers 2^20.
inline constexpr unsigned kDescriptorReserve = 32;
unsigned DescriptorsForReadingAhead() noexcept;

}  // namespace kelvaro::platform
