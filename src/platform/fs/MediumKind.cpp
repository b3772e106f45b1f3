/*
 * Answers how many reads a path should have in flight, from the replacement function while one is
 * set and from the system query otherwise.
 */
#include "platform/fs/MediumKind.h"

#include <utility>

#include "platform/fs/MediumKindSystem.h"

namespace kelvaro::platform {
namespace {

TQueueDepthSeam GQueueDepthSeam;

}  // namespace

TQueueDepthSeam SetQueueDepthSeam(TQueueDepthSeam replacement) {
    return std::exchange(GQueueDepthSeam, std::move(replacement));
}

int QueueDepthForMedium(const std::string& path) {
    if (GQueueDepthSeam) return GQueueDepthSeam(path);
    return SystemQueueDepthForMedium(path);
}

}  // namespace kelvaro::platform
