// Small decisions of the window that both front ends follow: where the folder dialogs open,
// the smallest client area, when a move snaps, screen pixels against a toolkit's logical
// ones, and what the progress bar shows of an empty range.
#pragma once

#include <functional>
#include <string>

#include "platform/store/AppPaths.h"
#include "window/Geometry.h"
#include "window/Layout.h"

namespace kelvaro::window {

enum class TFolderDialog { Record, Verify };

// The folder a dialog opens in: a recording in the user's home folder, a verification in
// the first existing folder where removable media are mounted, else home. Never "/": one
// click on the dialog's accept button must not choose the whole system. Example: Verify
// with /run/media/ann/ missing and /media/ann/ present gives "/media/ann/".
std::string FolderDialogStart(TFolderDialog dialog, const platform::TUserFolders& folders,
                              const std::function<bool(const std::string&)>& exists);

// The smallest client area for a frame of `frame` (outer minus client): the minimum outer
// size less the frame, but never more than the designed client size, so that the window
// can always be as designed under a thin frame. Example: frame 8 x 31 gives 425 x 169.
TSize MinimumClientSize(const TSize& frame);

// Where a move leaves the window: snapped to the work area when the user moved a normal
// window, as asked otherwise (a position the program sets, a maximised window).
// `distance`: the snapping distance in the caller's pixels.
TPoint MoveResult(const TRect& frame, const TRect& workArea, bool byUser, bool normalState,
                  int distance = kSnapDistance);

// Screen pixels (the settings file's unit) from a toolkit's logical pixels at `ratio`
// device pixels per logical pixel, and back; rounded to the nearest pixel.
// Example: 200 at 1.5 gives 300, and 300 gives 200.
int ToScreenPixels(int logical, double ratio);
int ToLogicalPixels(int screen, double ratio);

// What the progress bar shows for the logic's range: an empty range (max 0) as 0 of 1,
// since a toolkit shows 0 of 0 as busy or not at all.
struct TProgressShown {
    int Max = 1;
    int Position = 0;
};
TProgressShown ShownProgress(int max, int position);

// An installed program makes its per-user folders at start, so that the first save finds
// them (the settings folder's failure is ignored, as all settings failures are). Answers the
// error box's text when the list's folder is unknown or cannot be made, else "". A portable
// program makes nothing.
std::string CreateUserFolders(const platform::TAppPaths& paths);

}  // namespace kelvaro::window
