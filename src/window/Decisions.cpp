/*
 * Pure calculations on the arguments, except for CreateUserFolders, which makes folders on disk
 * and reports failure as a text for the user.
 */
#include "window/Decisions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "window/Layout.h"

namespace kelvaro::window {

std::string FolderDialogStart(TFolderDialog dialog, const platform::TUserFolders& folders,
                              const std::function<bool(const std::string&)>& exists) {
    if (dialog == TFolderDialog::Verify)
        for (const std::string& f : folders.MediaFolders)
            if (exists(f)) return f;
    return folders.Home;
}

TSize MinimumClientSize(const TSize& frame) {
    // A frame larger than the minimum outer size gives 0, not a negative size.
    return {std::clamp(kMinOuterWidth - frame.Width, 0, kClientWidth),
            std::clamp(kMinOuterHeight - frame.Height, 0, kClientHeight)};
}

TPoint MoveResult(const TRect& frame, const TRect& workArea, bool byUser, bool normalState,
                  int distance) {
    if (!byUser || !normalState) return {frame.Left, frame.Top};
    return SnapToWorkArea(frame, workArea, distance);
}

int ToScreenPixels(int logical, double ratio) {
    // A ratio of 0 or less counts as 1. Halves round away from zero: 15 at 1.5 gives 23.
    return static_cast<int>(std::lround(logical * (ratio > 0 ? ratio : 1.0)));
}

int ToLogicalPixels(int screen, double ratio) {
    return static_cast<int>(std::lround(screen / (ratio > 0 ? ratio : 1.0)));
}

TProgressShown ShownProgress(int max, int position) {
    if (max <= 0) return {1, 0};
    // A position past the range is held at its end: 120 of 100 shows 100.
    return {max, std::clamp(position, 0, max)};
}

std::string CreateUserFolders(const platform::TAppPaths& paths) {
    if (!paths.Installed()) return {};
    int error = 0;
    // The result is dropped on purpose; the error shown below comes from the second call.
    platform::CreateFolders(paths.ConfigDir, error);
    if (!paths.Problem.empty()) return paths.Problem;
    if (platform::CreateFolders(paths.DataDir, error)) return {};
    // The "\r" separators are line breaks, which the Windows dialog expands to CR LF.
    return "Kann Ordner f\xC3\xBCr die Vergleichsliste nicht anlegen:\r" + paths.DataDir + "\r" +
           std::strerror(error);
}

}  // namespace kelvaro::window
