// How ShowMsg's dialog lays out its text and how wide it must be, without a toolkit: the
// front ends measure texts in their own fonts and hand the widths in.
#pragma once

#include <string>

#include "window/Texts.h"

namespace kelvaro::window {

struct TMessageLayout {
    std::string Text;  // the lines to show, separated by "\n"
    int Width = 0;     // the widest of them, at most the cap (a longer sentence wraps by words)
};

// Breaks the message only between sentences: each line of `text` (lines end at "\n", at a
// carriage return or at CR LF) is split into sentences after ". ", "? " or "! ", and the
// sentences are packed greedily into lines no wider than `cap`: a line that fits stays
// whole. A sentence is never split here; one wider than the cap is left for the dialog to
// wrap by words. Example at 10 pixels a character, cap 300:
// "Erster Satz. Zweiter Satz ist lang." -> "Erster Satz.\nZweiter Satz ist lang." (width 220).
TMessageLayout LayoutMessageText(const std::string& text, const TTextWidth& width, int cap);

// What a title bar holds besides its caption, in pixels: the window icon, each button
// (close, and whatever else the system puts there) and the padding around them.
struct TTitleBar {
    int IconWidth = 0;
    int ButtonWidth = 0;
    int ButtonCount = 0;
    int Padding = 0;
};
// A title bar of the common desktops when the system does not tell its measures: a small
// icon, three buttons of 24 pixels and the frame's padding.
inline constexpr TTitleBar kCommonTitleBar{20, 24, 3, 24};

// The narrowest outer width at which a caption of `captionWidth` pixels (measured in the
// title bar's font) shows whole beside the icon and the buttons of `bar`.
// Example: caption 100 with {16, 20, 1, 12} gives 148.
int MinimumWidthForCaption(int captionWidth, const TTitleBar& bar = kCommonTitleBar);

// The message dialog's measures at 96 pixels per inch, for both front ends.
struct TMessageDialogMetrics {
    int Margin;         // around the contents
    int IconSize;       // the kind's icon, square
    int IconGap;        // between the icon and the text
    int ButtonWidth;    // at least
    int ButtonHeight;
    int ButtonGap;      // between two buttons
    int TextButtonGap;  // between the text (or icon) and the buttons
};
inline constexpr TMessageDialogMetrics kMessageDialog{12, 32, 12, 75, 25, 8, 14};

// A sensible share of the work area for the widest line of a message: two thirds of its
// width, and never less than 240 pixels.
int MessageWidthCap(int workAreaWidth);

}  // namespace kelvaro::window
