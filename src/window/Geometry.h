// Integer pixel geometry shared by the window logic and its front ends.
#pragma once

namespace kelvaro::window {

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int Right() const { return Left + Width; }    // one past the last column
    int Bottom() const { return Top + Height; }   // one past the last row
    friend bool operator==(const TRect&, const TRect&) = default;
};

// Screen snapping: a window whose outer edge comes within `distance` pixels of an edge of
// the work area moves onto that edge. Example: frame (5, 300, 433, 312) in work area
// (0, 0, 1920, 1040) gives (0, 300).
TPoint SnapToWorkArea(const TRect& frame, const TRect& workArea, int distance);

// ShowMsg's placement: centred over the main window's outer rectangle (integer division
// truncating toward zero), then moved into a work area taken to start at (0, 0): a right
// edge past its width puts the right edge on it, else a negative Left becomes 0; likewise
// vertically. Example: main (1800, 100, 433, 312) on a 1920 x 1040 work area and a dialog
// 300 x 120 gives (1620, 196).
TPoint PlaceMessageDialog(const TRect& mainFrame, const TSize& dialogSize, const TSize& workArea);

}  // namespace kelvaro::window
