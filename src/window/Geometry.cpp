#include "window/Geometry.h"

#include <cstdlib>

namespace kelvaro::window {

TPoint SnapToWorkArea(const TRect& frame, const TRect& workArea, int distance) {
    int x = frame.Left;
    int y = frame.Top;
    if (std::abs(frame.Left - workArea.Left) <= distance)
        x = workArea.Left;
    else if (std::abs(frame.Right() - workArea.Right()) <= distance)
        x = workArea.Right() - frame.Width;
    if (std::abs(frame.Top - workArea.Top) <= distance)
        y = workArea.Top;
    else if (std::abs(frame.Bottom() - workArea.Bottom()) <= distance)
        y = workArea.Bottom() - frame.Height;
    return {x, y};
}

TPoint PlaceMessageDialog(const TRect& mainFrame, const TSize& dialogSize, const TSize& workArea) {
    // Integer division truncates toward zero: a dialog wider than the window sits one pixel
    // further right than a rounding down would put it, the same on every front end.
    int left = mainFrame.Left + (mainFrame.Width - dialogSize.Width) / 2;
    int top = mainFrame.Top + (mainFrame.Height - dialogSize.Height) / 2;
    if (left + dialogSize.Width > workArea.Width)
        left = workArea.Width - dialogSize.Width;
    else if (left < 0)
        left = 0;
    if (top + dialogSize.Height > workArea.Height)
        top = workArea.Height - dialogSize.Height;
    else if (top < 0)
        top = 0;
    return {left, top};
}

}  // namespace kelvaro::window
