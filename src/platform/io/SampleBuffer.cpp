/*
 * Keeps the process-wide hook that can veto allocations; with none set, nothing is refused.
 */
#include "platform/io/SampleBuffer.h"

#include <utility>

namespace kelvaro::platform {
namespace {

TSampleBuffer::TAllocationSeam GAllocationSeam;

}  // namespace

TSampleBuffer::TAllocationSeam TSampleBuffer::SetAllocationSeam(TAllocationSeam replacement) {
    return std::exchange(GAllocationSeam, std::move(replacement));
}

bool TSampleBuffer::Refused(std::size_t size) noexcept {
    if (!GAllocationSeam) return false;
    try {
        return GAllocationSeam(size);
    } catch (...) {
        // A throwing hook counts as a refusal, so no exception leaves this noexcept function.
        return true;
    }
}

}  // namespace kelvaro::platform
