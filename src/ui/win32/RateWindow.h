// The small window of the read-rate curve on Win32: paints what window::DrawRateCurve says
// (GDI lines, bars and text) and names the file under the mouse as window::RateCurveHover
// words it, in a tooltip that follows the mouse.
#pragma once

#include <windows.h>

#include <string>

#include "runs/RateCurve.h"

namespace kelvaro::ui::win32 {

class TRateWindow {
public:
    // `curve` outlives the window (the main window's runs); `owner` the main window.
    TRateWindow(const TRateCurve& curve, HWND owner);
    ~TRateWindow();
    TRateWindow(const TRateWindow&) = delete;
    TRateWindow& operator=(const TRateWindow&) = delete;

    // Shows the window (made at the first call) and brings it to the front.
    void Show();
    // Paints again, where shown.
    void Repaint();
    HWND Handle() const { return FHwnd; }
    // The text under the mouse, as the tooltip shows it (UTF-8); empty where there is none.
    const std::string& Hover() const { return FHover; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void Paint(HDC dc);
    void MouseMoved(int x, int y);
    int LineHeight(HDC dc) const;

    const TRateCurve& FCurve;
    HWND FOwner;
    HWND FHwnd = nullptr;
    HWND FTip = nullptr;
    std::wstring FTipText;
    std::string FHover;
};

}  // namespace kelvaro::ui::win32
