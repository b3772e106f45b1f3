/*
 * Turns a measured read-rate curve into pixel geometry, hover texts and an SVG picture.
 * DrawRateCurve fixes the plot area and scales byte positions to x and rates to y; RateCurveHover
 * maps a mouse position back through that plot, so it needs the drawing made from the same curve.
 * RateCurveSvg calls DrawRateCurve at a fixed size and writes the result as markup. All three
 * treat a curve without points or without bytes as empty before they divide by its length.
 */
#include "window/RateView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvaro::window {
namespace {

constexpr TColour kAxisColour{0, 0, 0};
// A point that held the medium less than this is too short to set the scale.
constexpr std::int64_t kTrustedRateMicros = 1000;
constexpr TColour kCurveColour{0, 0, 192};
constexpr TColour kFailedColour{255, 0, 0};
constexpr TColour kWeakColour{255, 140, 0};

std::string OneDecimal(double v) {
    // snprintf cuts off what does not fit, so an extremely large value loses its tail but cannot
    // overrun the buffer.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    std::string s = buf;
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

// The rate the plot's top stands for: a little above the highest point that held the medium
// long enough to be trusted (bytes read ahead arrive at once and would flatten the rest);
// a point above it is drawn at the top.
double TopRate(const TRateCurve& curve) {
    double top = 0;
    double any = 0;
    for (const TRatePoint& p : curve.Points()) {
        any = std::max(any, p.Rate());
        if (p.Micros >= kTrustedRateMicros) top = std::max(top, p.Rate());
    }
    // When each point was too short to be trusted, the highest of them sets the scale after all.
    // If that is 0 too, the result is 1, because the caller divides by it. Example: a trusted
    // maximum of 50 gives a top of 55.
    if (top <= 0) top = any;
    return top > 0 ? top * 1.1 : 1;
}

std::string Escaped(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // The cast matters where char is signed: bytes of a UTF-8 sequence would be negative
            // there and turn into spaces. Control characters are replaced because XML forbids most
            // of them even in escaped form.
            if (static_cast<unsigned char>(c) < 0x20) out += ' ';
            else out += c;
        }
    }
    return out;
}

std::string Css(const TColour& c) {
    // Room for "#", six hex digits and the final zero, which holds as long as no component exceeds
    // 255.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.Red, c.Green, c.Blue);
    return buf;
}

}  // namespace

// One byte per microsecond is 10^6 bytes per second, so the number needs no conversion.
std::string RateText(double bytesPerMicrosecond) { return OneDecimal(bytesPerMicrosecond) + " MB/s"; }

// The units are decimal: 1500000 gives "1,5 MB", and below 1000 the count is written out in whole
// bytes.
std::string PositionText(std::int64_t bytes) {
    const double b = static_cast<double>(bytes);
    if (b >= 1e9) return OneDecimal(b / 1e9) + " GB";
    if (b >= 1e6) return OneDecimal(b / 1e6) + " MB";
    if (b >= 1e3) return OneDecimal(b / 1e3) + " KB";
    return std::to_string(bytes) + " Byte";
}

TRateDrawing DrawRateCurve(const TRateCurve& curve, TSize size, int lineHeight) {
    TRateDrawing d;
    const int margin = 8;
    const int left = margin + 7 * lineHeight / 2;  // room for "123,4 MB/s" over two lines
    const int barHeight = std::max(4, lineHeight / 2);
    const int bottom = size.Height - margin - lineHeight - barHeight - 4;
    // Example: 720 x 260 with a line height of 14 gives left 57, bar height 7 and bottom 227, so
    // the plot is {57, 15, 655, 212}. The minimum of 10 keeps the plot's width and height positive
    // in a tiny window, and the hover text divides by that width.
    d.Plot = {left, margin + lineHeight / 2, std::max(10, size.Width - left - margin),
              std::max(10, bottom - margin - lineHeight / 2)};
    const TRect& p = d.Plot;
    d.Lines.push_back({{p.Left, p.Top}, {p.Left, p.Bottom()}, kAxisColour});
    d.Lines.push_back({{p.Left, p.Bottom()}, {p.Right(), p.Bottom()}, kAxisColour});
    const std::int64_t total = curve.Position();
    // Must come before the scaling functions are used, as xOf divides by total. The axes are
    // already in the list, so an empty drawing still shows them.
    if (total <= 0 || curve.Points().empty()) {
        d.Labels.push_back({{p.Left + 6, p.Top + p.Height / 2 - lineHeight / 2}, kRateCurveEmpty});
        return d;
    }
    const double top = TopRate(curve);
    // Byte 0 falls on the plot's left edge and byte total on its right edge.
    auto xOf = [&](std::int64_t at) {
        return p.Left + static_cast<int>(std::lround(static_cast<double>(at) / static_cast<double>(total) * p.Width));
    };
    // Pixels count downwards, so the height is subtracted from the bottom. Limiting the rate to
    // top keeps untrusted peaks inside the plot.
    auto yOf = [&](double rate) {
        return p.Bottom() - static_cast<int>(std::lround(std::min(rate, top) / top * p.Height));
    };
    // Each point a level from its start to its end, joined to the next: the rate of a
    // stretch holds over all of its bytes.
    TPoint last{};
    // Without this flag the curve would start with a stray line from the default point.
    bool first = true;
    for (const TRatePoint& pt : curve.Points()) {
        const TPoint a{xOf(pt.Start), yOf(pt.Rate())};
        const TPoint b{xOf(pt.Start + pt.Bytes), a.Y};
        if (!first && !(last == a)) d.Lines.push_back({last, a, kCurveColour});
        // A stretch narrower than a pixel draws no level, but last still moves on to it, so the
        // following joint starts at its rate.
        if (!(a == b)) d.Lines.push_back({a, b, kCurveColour});
        last = b;
        first = false;
    }
    const int barTop = p.Bottom() + 2;
    for (const TRateMark& m : curve.Marks()) {
        const int x1 = xOf(m.Start);
        const int x2 = std::max(x1 + 2, xOf(m.End));  // a file without bytes still shows
        std::string tip = m.Name;
        // Example: a mark of three files reads "NAME und 2 weitere".
        if (m.Files > 1) tip += " und " + std::to_string(m.Files - 1) + " weitere";
        tip += m.Kind == TRateMarkKind::Failed ? " (Fehler)" : " (langsam)";
        d.Bars.push_back({{x1, barTop, x2 - x1, barHeight},
                          m.Kind == TRateMarkKind::Failed ? kFailedColour : kWeakColour, std::move(tip)});
    }
    // Failed files over weak ones where they meet.
    std::stable_partition(d.Bars.begin(), d.Bars.end(), [](const TRateBar& b) { return b.Colour == kWeakColour; });
    // This is the rate at the plot's top edge, headroom included, and not the highest rate
    // measured.
    d.Labels.push_back({{p.Left + 4, p.Top}, RateText(top)});  // inside: it may be wide
    d.Labels.push_back({{margin, p.Bottom() - lineHeight}, "0 MB/s"});
    d.Labels.push_back({{p.Left, barTop + barHeight + 2}, "0"});
    const std::string end = PositionText(total);
    // The text width is estimated at half a line height for each byte: "1,2 GB" at height 14
    // starts 42 pixels left of the plot's right edge.
    d.Labels.push_back({{p.Right() - static_cast<int>(end.size()) * lineHeight / 2, barTop + barHeight + 2}, end});
    return d;
}

std::string RateCurveHover(const TRateCurve& curve, const TRateDrawing& d, TPoint at) {
    const std::int64_t total = curve.Position();
    if (total <= 0 || curve.Points().empty()) return {};
    if (at.X < d.Plot.Left || at.X > d.Plot.Right()) return {};
    // The bars lie below the plot, so they are asked before the test of the plot's height, which
    // would turn their places away.
    for (const TRateBar& b : d.Bars)
        if (at.Y >= b.Rect.Top && at.Y < b.Rect.Bottom() && at.X >= b.Rect.Left && at.X < b.Rect.Right()) return b.Tip;
    if (at.Y < d.Plot.Top || at.Y > d.Plot.Bottom()) return {};
    // The reverse of xOf: in a plot 500 pixels wide over 1000000 bytes, the pixel 250 to the right
    // of the edge stands for byte 500000.
    const auto pos = static_cast<std::int64_t>(static_cast<double>(at.X - d.Plot.Left) / d.Plot.Width *
                                               static_cast<double>(total));
    const auto& points = curve.Points();
    // Finds the last point starting at or before pos, which needs the points in ascending order of
    // Start. With starts 0, 100 and 200, pos 150 finds 200 and steps back to 100. A place ahead of
    // the first point shows the first.
    auto it = std::upper_bound(points.begin(), points.end(), pos,
                               [](std::int64_t v, const TRatePoint& p) { return v < p.Start; });
    if (it != points.begin()) --it;
    return it->Name + ": " + RateText(it->Rate()) + " bei " + PositionText(it->Start);
}

std::string RateCurveSvg(const TRateCurve& curve) {
    if (curve.Position() <= 0 || curve.Points().empty()) return {};
    const TSize size{720, 260};
    const int lineHeight = 14;
    const TRateDrawing d = DrawRateCurve(curve, size, lineHeight);
    std::string s = "<svg id=\"rate\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(size.Width) +
                    "\" height=\"" + std::to_string(size.Height) + "\" viewBox=\"0 0 " + std::to_string(size.Width) +
                    " " + std::to_string(size.Height) + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    for (const TRateLine& l : d.Lines)
        s += "<line x1=\"" + std::to_string(l.From.X) + "\" y1=\"" + std::to_string(l.From.Y) + "\" x2=\"" +
             std::to_string(l.To.X) + "\" y2=\"" + std::to_string(l.To.Y) + "\" stroke=\"" + Css(l.Colour) + "\"/>\n";
    for (const TRateBar& b : d.Bars)
        s += "<rect x=\"" + std::to_string(b.Rect.Left) + "\" y=\"" + std::to_string(b.Rect.Top) + "\" width=\"" +
             std::to_string(b.Rect.Width) + "\" height=\"" + std::to_string(b.Rect.Height) + "\" fill=\"" +
             Css(b.Colour) + "\"><title>" + Escaped(b.Tip) + "</title></rect>\n";
    // The curve's points again, as invisible strips with the slowest file's name as tooltip.
    const std::int64_t total = curve.Position();
    // The fill is transparent and not "none", because a shape without fill would not react to the
    // mouse and its tooltip would not appear.
    for (const TRatePoint& p : curve.Points()) {
        const int x1 = d.Plot.Left + static_cast<int>(static_cast<double>(p.Start) / total * d.Plot.Width);
        const int x2 = d.Plot.Left + static_cast<int>(static_cast<double>(p.Start + p.Bytes) / total * d.Plot.Width);
        // Points that cover less than a pixel may get no strip and so no tooltip; the curve itself
        // is not affected.
        if (x2 <= x1) continue;
        s += "<rect x=\"" + std::to_string(x1) + "\" y=\"" + std::to_string(d.Plot.Top) + "\" width=\"" +
             std::to_string(x2 - x1) + "\" height=\"" + std::to_string(d.Plot.Height) +
             "\" fill=\"transparent\"><title>" + Escaped(p.Name + ": " + RateText(p.Rate()) + " bei " + PositionText(p.Start)) +
             "</title></rect>\n";
    }
    // SVG places text by its baseline while a label gives the top left, so y moves down by 14 - 3
    // = 11 pixels, the font size.
    for (const TRateLabel& l : d.Labels)
        s += "<text x=\"" + std::to_string(l.At.X) + "\" y=\"" + std::to_string(l.At.Y + lineHeight - 3) + "\">" +
             Escaped(l.Text) + "</text>\n";
    return s + "</svg>\n";
}

}  // namespace kelvaro::window
