#include "platform/io/DescriptorBudget.h"

namespace kelvaro::platform {

// Handles are not counted against a small limit here.
unsigned DescriptorsForReadingAhead() noexcept { return 1u << 20; }

}  // namespace kelvaro::platform
