// The paths a drop (or `kelvaro-cli add`) hands to AddFiles.
#pragma once

#include <string>
#include <vector>

#include "scan/TreeScan.h"

namespace kelvaro {

// For each item: an existing file is taken as it is; otherwise every file below it,
// recursively, with its full path ("*.*"); a missing path adds nothing. The result is sorted
// by the user's collation with case ignored and holds each path once. The folders below the
// items that could not be listed are appended to `unreadFolders` when given (they add no
// path); a caller that does not ask passes over them.
std::vector<std::string> CollectDroppedPaths(const std::vector<std::string>& items,
                                             std::vector<TUnreadFolder>* unreadFolders = nullptr);

}  // namespace kelvaro
