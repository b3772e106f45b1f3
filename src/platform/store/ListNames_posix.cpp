/*
 * Passes names through without a check, so invalid UTF-8 survives here.
 */
#include "platform/store/ListNames.h"

namespace kelvaro::platform {

std::string NameFromListFile(std::string name) { return name; }

}  // namespace kelvaro::platform
