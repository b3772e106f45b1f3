/*
 * Corrects a stored window position against the present screens and picks the start folder of the
 * folder dialogs. PlaceOnScreens filters the work areas, leaves a wholly visible frame alone, and
 * otherwise chooses one target area by overlap or, failing that, by distance, then shifts the
 * frame into it axis by axis. The functions keep no state between calls.
 */
#include "window/Placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kelvaro::window {
namespace {

std::int64_t Overlap(const TRect& a, const TRect& b) {
    // Both extents are tested before multiplying, since two negative ones would give a positive
    // area. Rectangles that only touch have an extent of 0 and do not overlap.
    const std::int64_t w = std::min(a.Right(), b.Right()) - std::max(a.Left, b.Left);
    const std::int64_t h = std::min(a.Bottom(), b.Bottom()) - std::max(a.Top, b.Top);
    return w > 0 && h > 0 ? w * h : 0;
}

std::int64_t DistanceSquared(const TRect& area, std::int64_t x, std::int64_t y) {
    // The right and bottom edges are exclusive, hence the + 1: for an area from 0 to 100, x = 99
    // is at distance 0 and x = 100 at distance 1.
    const std::int64_t dx = x < area.Left ? area.Left - x : (x >= area.Right() ? x - area.Right() + 1 : 0);
    const std::int64_t dy = y < area.Top ? area.Top - y : (y >= area.Bottom() ? y - area.Bottom() + 1 : 0);
    return dx * dx + dy * dy;
}

int IntoRange(int start, int length, int areaStart, int areaLength) {
    // This also keeps clamp's lower bound from exceeding its upper one, which would be undefined.
    if (length >= areaLength) return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

}  // namespace

TPoint PlaceOnScreens(const TRect& frame, const std::vector<TRect>& workAreas) {
    std::vector<TRect> areas;
    // An area listed twice would add its overlap twice below, and a half visible frame would pass
    // as wholly shown.
    for (const TRect& a : workAreas)
        if (a.Width > 0 && a.Height > 0 && std::find(areas.begin(), areas.end(), a) == areas.end()) areas.push_back(a);
    if (areas.empty() || frame.Width <= 0 || frame.Height <= 0) return {frame.Left, frame.Top};
    // Screens side by side do not overlap: the frame is wholly shown when the parts of it on
    // each add up to all of it.
    std::int64_t shown = 0;
    for (const TRect& a : areas) shown += Overlap(frame, a);
    if (shown >= static_cast<std::int64_t>(frame.Width) * frame.Height) return {frame.Left, frame.Top};

    const TRect* nearest = nullptr;
    std::int64_t bestOverlap = 0;
    for (const TRect& a : areas) {
        const std::int64_t o = Overlap(frame, a);
        if (o > bestOverlap) {
            bestOverlap = o;
            nearest = &a;
        }
    }
    if (!nearest) {
        const std::int64_t cx = frame.Left + frame.Width / 2;
        const std::int64_t cy = frame.Top + frame.Height / 2;
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (const TRect& a : areas) {
            const std::int64_t d = DistanceSquared(a, cx, cy);
            if (d < best) {
                best = d;
                nearest = &a;
            }
        }
    }
    return {IntoRange(frame.Left, frame.Width, nearest->Left, nearest->Width),
            IntoRange(frame.Top, frame.Height, nearest->Top, nearest->Height)};
}

const char* FolderKey(TFolderDialog dialog) { return dialog == TFolderDialog::Verify ? "Verify" : "Record"; }

std::string RememberedFolderStart(const std::string& remembered, const std::string& designed,
                                  const std::function<bool(const std::string&)>& exists) {
    // The designed folder is handed back without asking whether it exists.
    if (!remembered.empty() && exists(remembered)) return remembered;
    return designed;
}

}  // namespace kelvaro::window
