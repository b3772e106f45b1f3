// The run suites are registered twice (tests/CMakeLists.txt): as they are, where every walk
// takes the depth of its medium, and with KELVARO_TEST_QUEUE_DEPTH set, where every walk
// whose depth is not given reads its samples ahead at that depth. Include this header in
// such a suite. KELVARO_TEST_NO_IO_URING (support/NoIoUring.h) sets the depth the same way.
#pragma once

#include <cstdlib>

#include "platform/fs/MediumKind.h"
#include "support/NoIoUring.h"

namespace kelvaro::testsupport {

inline const bool kQueueDepthFromEnvironment = [] {
    const char* text = std::getenv("KELVARO_TEST_QUEUE_DEPTH");
    if (!text) text = std::getenv("KELVARO_TEST_NO_IO_URING");
    const int depth = text ? std::atoi(text) : 0;
    if (depth > 0) platform::SetQueueDepthSeam([depth](const std::string&) { return depth; });
    return true;
}();

}  // namespace kelvaro::testsupport
