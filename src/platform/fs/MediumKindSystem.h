// Inside the platform layer: what the shared part of the medium's depth (MediumKind.cpp)
// asks of each system (MediumKind_linux.cpp, MediumKind_win.cpp).
#pragma once

#include <string>

namespace kelvaro::platform {

// The depth QueueDepthForMedium answers when no test seam is set.
int SystemQueueDepthForMedium(const std::string& path);

}  // namespace kelvaro::platform
