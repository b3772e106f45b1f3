// Where the window and its folder dialogs open: a stored position kept on the screens that
// are there now, and each folder dialog at the folder last chosen with it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "window/Decisions.h"
#include "window/Geometry.h"

namespace kelvaro::window {

// A window at `frame` (outer rectangle) stays where it is when every part of it lies on the
// work areas; else it moves onto the nearest one (the one it overlaps most, or, overlapping
// none, the one closest to its centre) by the least shift that puts it wholly there; a window
// larger than the area keeps its top-left corner on the area's. No areas: unchanged.
// Example: (1700, 900, 433, 316) with only (0, 0, 1366, 728) gives (933, 412).
TPoint PlaceOnScreens(const TRect& frame, const std::vector<TRect>& workAreas);

// The settings file's place of the folder last chosen with a dialog: section and key.
inline constexpr const char* kFolderSection = "FolderDialogs";
const char* FolderKey(TFolderDialog dialog);

// The folder a dialog opens in: the one last chosen with it while it exists, else the
// designed one (FolderDialogStart).
std::string RememberedFolderStart(const std::string& remembered, const std::string& designed,
                                  const std::function<bool(const std::string&)>& exists);

}  // namespace kelvaro::window
