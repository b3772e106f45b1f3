// The queued reads as the tests find them: whether this system has them, and io_uring refused
// through the queue's seam, so that the reader threads take the reads.
#pragma once

#include <cerrno>

#include "platform/io/ReadQueue.h"

namespace kelvaro::testsupport {

// Whether a queue can be had here; where none can, the runs read one file at a time.
inline bool QueuedReadsHere() { return platform::TReadQueue(2).Ready(); }

#ifdef __linux__
// The answer of a system without io_uring, for SetRingSetupSeam.
inline int NoRing() { return -ENOSYS; }
#endif

}  // namespace kelvaro::testsupport
