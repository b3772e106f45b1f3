// The run suites are registered twice (tests/CMakeLists.txt): as they are, where every walk
// takes the depth of its medium, and with KELVARO_TEST_QUEUE_DEPTH set, where every walk
// whose depth is not given reads its samples ahead at that depth. Include this header in
// such a suite.
#pragma once

#include <cstdlib>

#include "platform/ReadQueue.h"

namespace kelvaro::testsupport {

inline const bool kQueueDepthFromEnvironment = [] {
    const char* text = std::getenv("KELVARO_TEST_QUEUE_DEPTH");
    const int depth = text ? std::atoi(text) : 0;
    if (depth > 0) platform::SetQueueDepthSeam([depth](const std::string&) { return depth; });
    return true;
}();

}  // namespace kelvaro::testsupport
