// The paths a drop (or `kelvaro-cli add`) hands to AddFiles.
#pragma once

#include <string>
#include <vector>

namespace kelvaro {

// For each item: an existing file is taken as it is; otherwise every file below it,
// recursively, with its full path ("*.*"); a missing path adds nothing. The result is sorted
// by the user's collation with case ignored and holds each path once.
std::vector<std::string> CollectDroppedPaths(const std::vector<std::string>& items);

}  // namespace kelvaro
