// The main window's controls as designed: position and size at the designed client size,
// anchors, caption, hint and tab order, and where each stands after a resize.
#pragma once

#include <vector>

#include "window/Geometry.h"

namespace kelvaro::window {

inline constexpr const char* kAppTitle = "Kelvaro";

// Designed client size and the minimum outer size.
inline constexpr int kClientWidth = 425;
inline constexpr int kClientHeight = 285;
inline constexpr int kMinOuterWidth = 433;
inline constexpr int kMinOuterHeight = 200;
inline constexpr int kSnapDistance = 10;
// The frame assumed while the real one is unknown: 4 pixels at the sides and the bottom,
// a 23-pixel caption above (8 across, 31 down).
inline constexpr int kAssumedFrameSide = 4;
inline constexpr int kAssumedFrameHeight = 31;
// The status line's text ends this far from the client area's right edge.
inline constexpr int kStatusRightMargin = 10;

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

enum class TControl { LV, BtnRun, BtnCancel, Btn1, PR, BtnClear, Label1 };

struct TControlDef {
    TControl Id;
    const char* Name;     // the control's name in both front ends
    TRect Design;         // at the designed client size
    unsigned Anchors;
    const char* Caption;  // UTF-8; nullptr: none
    const char* Hint;     // UTF-8; nullptr: none
    int TabOrder;         // -1: takes no focus
};

inline constexpr TControlDef kControls[] = {
    {TControl::LV, "LV", {7, 8, 410, 211}, akLeft | akTop | akRight | akBottom, nullptr, nullptr, 0},
    {TControl::BtnRun, "BtnRun", {321, 247, 75, 25}, akRight | akBottom, "Vergleichen", "Nach dem brennen", 1},
    {TControl::BtnCancel, "BtnCancel", {239, 247, 75, 25}, akRight | akBottom, "Schlie\xC3\x9F" "en", nullptr, 2},
    {TControl::Btn1, "Btn1", {30, 247, 103, 25}, akLeft | akBottom, "Ordner \xC3\xB6" "ffnen...", "Vor dem brennen", 3},
    {TControl::PR, "PR", {7, 224, 114, 13}, akLeft | akBottom, nullptr, nullptr, -1},
    {TControl::BtnClear, "BtnClear", {149, 247, 75, 25}, akLeft | akBottom, "Leeren", nullptr, 5},
    {TControl::Label1, "Label1", {127, 224, 247, 13}, akLeft | akBottom, nullptr, nullptr, -1},
};

const TControlDef& ControlDef(TControl id);
// The controls that take the focus, in their tab order.
std::vector<const TControlDef*> TabOrder();

// The font of the window and of its message boxes: "Tahoma" (else the desktop's
// sans-serif) at a height of 11 pixels at 96 pixels per inch, not bold, not italic.
struct TFontSpec {
    const char* Family;
    int PixelHeight;
};
inline constexpr TFontSpec kWindowFont{"Tahoma", 11};

// Where a control stands at the given client size: a control anchored left and right (or
// top and bottom) grows with the window, one anchored right (bottom) only moves with it.
TRect Anchored(const TControlDef& control, int clientWidth, int clientHeight);

}  // namespace kelvaro::window
