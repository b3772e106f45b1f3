// What the read-rate curve shows, decided once for the window's curve (both front ends) and
// the report's picture: the curve as lines, the failed (red) and weak (orange) files as bars
// on the position axis, the axis labels, and the text for the place under the mouse. The
// front ends and the report only paint what this says.
#pragma once

#include <string>
#include <vector>

#include "runs/RateCurve.h"
#include "window/Geometry.h"
#include "window/ListRows.h"

namespace kelvaro::window {

inline constexpr const char* kRateCurveItem = "Lesegeschwindigkeit anzeigen...";
inline constexpr const char* kRateCurveTitle = "Lesegeschwindigkeit";
inline constexpr const char* kRateCurveEmpty = "Noch keine Messung: \"Vergleichen und alle Daten lesen...\" misst sie.";
inline constexpr TSize kRateWindowSize{480, 260};

struct TRateLine {
    TPoint From;
    TPoint To;
    TColour Colour;
};
struct TRateBar {
    TRect Rect;
    TColour Colour;
    std::string Tip;  // the file's name (and how many more where marks merged)
};
struct TRateLabel {
    TPoint At;  // the text's top left
    std::string Text;
};

struct TRateDrawing {
    TRect Plot;                    // the area of the curve; the axes run along its left and bottom
    std::vector<TRateLine> Lines;  // axes first, then the curve
    std::vector<TRateBar> Bars;    // the marked files, below the position axis
    std::vector<TRateLabel> Labels;
};

// The drawing for a client area of `size`, with text `lineHeight` pixels high. An empty curve
// gives the axes and kRateCurveEmpty.
TRateDrawing DrawRateCurve(const TRateCurve& curve, TSize size, int lineHeight);
// What the place at `x` of the drawing shows: "NAME: 12,3 MB/s bei 1,2 GB", or a marked
// file's tip; empty outside the plot or for an empty curve.
std::string RateCurveHover(const TRateCurve& curve, const TRateDrawing& drawing, TPoint at);
// MB/s (10^6 bytes per second) and positions in the German way: "12,3 MB/s", "1,2 GB".
std::string RateText(double bytesPerMicrosecond);
std::string PositionText(std::int64_t bytes);

// The curve as an inline SVG for the report: lines, the marked files' bars with their names as
// tooltips (<title>), the labels. Empty for an empty curve.
std::string RateCurveSvg(const TRateCurve& curve);

}  // namespace kelvaro::window
