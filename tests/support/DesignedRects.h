// The designed rectangles of the main window's controls, written out once for the geometry
// tests of both windows (Qt and Win32): at the designed client size 425 x 285, and after the
// window has grown by 100 x 50. Left, top, width, height in client pixels at 96 dpi. The
// label is sized to its text: only its position is checked.
#pragma once

#include "window/Geometry.h"
#include "window/Layout.h"

namespace kelvaro::testsupport {

struct TDesignedRect {
    window::TControl Control;
    const char* Name;  // the test's name: control and anchors
    window::TRect Designed;
    window::TRect Grown;
    bool SizedToText;
};

inline constexpr int kGrowWidth = 100;
inline constexpr int kGrowHeight = 50;

inline constexpr TDesignedRect kDesignedRects[] = {
    {window::TControl::LV, "LV_all_four_anchors", {7, 8, 410, 211}, {7, 8, 510, 261}, false},
    {window::TControl::BtnRun, "BtnRun_right_bottom", {321, 247, 75, 25}, {421, 297, 75, 25}, false},
    {window::TControl::BtnCancel, "BtnCancel_right_bottom", {239, 247, 75, 25}, {339, 297, 75, 25}, false},
    {window::TControl::Btn1, "Btn1_left_bottom", {30, 247, 103, 25}, {30, 297, 103, 25}, false},
    {window::TControl::PR, "PR_left_bottom", {7, 224, 114, 13}, {7, 274, 114, 13}, false},
    {window::TControl::BtnClear, "BtnClear_left_bottom", {149, 247, 75, 25}, {149, 297, 75, 25}, false},
    {window::TControl::Label1, "Label1_left_bottom", {127, 224, 247, 13}, {127, 274, 247, 13}, true},
};

}  // namespace kelvaro::testsupport
