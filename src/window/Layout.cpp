/*
 * Looks controls up in the fixed table kControls and computes their places from the design and the
 * change in client size.
 */
#include "window/Layout.h"

#include <algorithm>

namespace kelvaro::window {

const TControlDef& ControlDef(TControl id) {
    for (const TControlDef& c : kControls)
        if (c.Id == id) return c;
    // An id missing from the table falls back to the first entry, LV.
    return kControls[0];
}

std::vector<const TControlDef*> TabOrder() {
    std::vector<const TControlDef*> order;
    // The pointers stay valid, as they point into the constant table.
    for (const TControlDef& c : kControls)
        if (c.TabOrder >= 0) order.push_back(&c);
    std::stable_sort(order.begin(), order.end(),
                     [](const TControlDef* a, const TControlDef* b) { return a->TabOrder < b->TabOrder; });
    return order;
}

// Example: at a client width of 525 instead of 425, LV grows from 410 to 510, while BtnRun moves
// from 321 to 421.
TRect Anchored(const TControlDef& control, int clientWidth, int clientHeight) {
    const int dw = clientWidth - kClientWidth;
    const int dh = clientHeight - kClientHeight;
    TRect r = control.Design;
    if (control.Anchors & akRight) {
        if (control.Anchors & akLeft)
            r.Width = std::max(0, r.Width + dw);
        else
            r.Left += dw;
    }
    if (control.Anchors & akBottom) {
        if (control.Anchors & akTop)
            r.Height = std::max(0, r.Height + dh);
        else
            r.Top += dh;
    }
    return r;
}

}  // namespace kelvaro::window
