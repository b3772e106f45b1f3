/*
 * Keeps one tool window and its tooltip from the first successful Show until destruction; closing
 * only hides them. Proc finds the object through the window's user data and passes painting and
 * mouse messages on to Paint and MouseMoved. Both of these compute the drawing afresh from FCurve,
 * the client size and the line height of the same font, so the hover test works on the layout that
 * is painted. A change to the inputs in one of them must therefore be made in the other too.
 */
#include "ui/win32/RateWindow.h"

#include <commctrl.h>

#include "platform/text/WinText_win.h"
#include "ui/win32/WindowClass.h"
#include "window/RateView.h"

namespace kelvaro::ui::win32 {

using platform::win::Widen;

namespace {

const wchar_t* const kRateClass = L"KelvaroRateWindow";

COLORREF ToRef(const window::TColour& c) { return RGB(c.Red, c.Green, c.Blue); }

// The GUI font for the labels, selected for one scope.
class TSelectFont {
public:
    // SelectObject returns the font it replaces; the destructor puts that one back, so the object
    // must end before its DC is released. The stock font itself needs no deleting.
    explicit TSelectFont(HDC dc) : FDc(dc), FOld(::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT))) {}
    ~TSelectFont() { ::SelectObject(FDc, FOld); }
    TSelectFont(const TSelectFont&) = delete;
    TSelectFont& operator=(const TSelectFont&) = delete;

private:
    HDC FDc;
    HGDIOBJ FOld;
};

}  // namespace

TRateWindow::TRateWindow(const TRateCurve& curve, HWND owner) : FCurve(curve), FOwner(owner) {}

TRateWindow::~TRateWindow() {
    // The tooltip goes first: destroying FHwnd would take the windows it owns with it and leave
    // FTip a stale handle.
    if (FTip) ::DestroyWindow(FTip);
    if (FHwnd) ::DestroyWindow(FHwnd);
}

void TRateWindow::Show() {
    // A failed registration or creation leaves FHwnd null, so the next Show tries again.
    if (!FHwnd) {
        HINSTANCE instance = ::GetModuleHandleW(nullptr);
        if (!RegisterWindowClass(instance, kRateClass, &TRateWindow::Proc,
                                 static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)), false))
            return;
        // The size is meant for the client area; AdjustWindowRectEx grows the rectangle by the
        // frame and can make left and top negative, hence the differences used as width and height
        // below.
        RECT r{0, 0, window::kRateWindowSize.Width, window::kRateWindowSize.Height};
        const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
        const DWORD exStyle = WS_EX_TOOLWINDOW;
        ::AdjustWindowRectEx(&r, style, FALSE, exStyle);
        FHwnd = ::CreateWindowExW(exStyle, kRateClass, Widen(window::kRateCurveTitle).c_str(), style, CW_USEDEFAULT,
                                  CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, FOwner, nullptr, instance, this);
        if (!FHwnd) return;
        FTip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FHwnd, nullptr, instance,
                                 nullptr);
        if (FTip) {
            TOOLINFOW ti{};
            ti.cbSize = sizeof(ti);
            // The tool is the whole window, named by its handle in uId; the tip shows only on
            // TTM_TRACKACTIVATE and stands exactly where TTM_TRACKPOSITION puts it.
            ti.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
            ti.hwnd = FHwnd;
            ti.uId = reinterpret_cast<UINT_PTR>(FHwnd);
            ti.lpszText = const_cast<wchar_t*>(L"");
            ::SendMessageW(FTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        }
    }
    ::ShowWindow(FHwnd, SW_SHOWNORMAL);
    ::SetForegroundWindow(FHwnd);
}

void TRateWindow::Repaint() {
    // UpdateWindow paints at once instead of waiting for the message loop, so a running check can
    // show its progress.
    if (FHwnd && ::IsWindowVisible(FHwnd)) {
        ::InvalidateRect(FHwnd, nullptr, TRUE);
        ::UpdateWindow(FHwnd);
    }
}

// Measures the font selected in `dc`, so callers select theirs first; 13 stands in when the
// metrics cannot be read.
int TRateWindow::LineHeight(HDC dc) const {
    TEXTMETRICW tm{};
    return ::GetTextMetricsW(dc, &tm) ? tm.tmHeight : 13;
}

void TRateWindow::Paint(HDC dc) {
    RECT client{};
    ::GetClientRect(FHwnd, &client);
    const TSelectFont font(dc);
    const window::TRateDrawing d = window::DrawRateCurve(FCurve, {client.right, client.bottom}, LineHeight(dc));
    for (const window::TRateBar& b : d.Bars) {
        HBRUSH brush = ::CreateSolidBrush(ToRef(b.Colour));
        RECT r{b.Rect.Left, b.Rect.Top, b.Rect.Right(), b.Rect.Bottom()};
        ::FillRect(dc, &r, brush);
        ::DeleteObject(brush);
    }
    for (const window::TRateLine& l : d.Lines) {
        HPEN pen = ::CreatePen(PS_SOLID, 1, ToRef(l.Colour));
        // The pen is taken out of the DC again before it is deleted, as GDI does not delete a
        // selected pen.
        HGDIOBJ old = ::SelectObject(dc, pen);
        ::MoveToEx(dc, l.From.X, l.From.Y, nullptr);
        ::LineTo(dc, l.To.X, l.To.Y);
        ::SetPixel(dc, l.To.X, l.To.Y, ToRef(l.Colour));  // LineTo leaves out the last pixel
        ::SelectObject(dc, old);
        ::DeleteObject(pen);
    }
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0, 0, 0));
    for (const window::TRateLabel& t : d.Labels) {
        const std::wstring text = Widen(t.Text);
        ::TextOutW(dc, t.At.X, t.At.Y, text.c_str(), static_cast<int>(text.size()));
    }
}

void TRateWindow::MouseMoved(int x, int y) {
    HDC dc = ::GetDC(FHwnd);
    int lineHeight = 13;
    if (dc) {
        // The inner block restores the old font before ReleaseDC gives the DC back.
        const TSelectFont font(dc);
        lineHeight = LineHeight(dc);
    }
    if (dc) ::ReleaseDC(FHwnd, dc);
    RECT client{};
    ::GetClientRect(FHwnd, &client);
    const window::TRateDrawing d = window::DrawRateCurve(FCurve, {client.right, client.bottom}, lineHeight);
    // Set before the tooltip is looked at, so Hover() answers even if the tooltip could not be
    // created.
    FHover = window::RateCurveHover(FCurve, d, {x, y});
    if (!FTip) return;
    TOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    // hwnd and uId together identify the tool that Show added; other values would address no tool.
    ti.hwnd = FHwnd;
    ti.uId = reinterpret_cast<UINT_PTR>(FHwnd);
    if (FHover.empty()) {
        ::SendMessageW(FTip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
        return;
    }
    FTipText = Widen(FHover);
    ti.lpszText = FTipText.data();
    ::SendMessageW(FTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    // Offset so that the tip does not lie under the pointer: a mouse at (100, 40) gives (116, 56),
    // then turned into screen coordinates. Text and position are set before activation.
    POINT at{x + 16, y + 16};
    ::ClientToScreen(FHwnd, &at);
    ::SendMessageW(FTip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
    ::SendMessageW(FTip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
}

LRESULT CALLBACK TRateWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The first message to carry the `this` given to CreateWindowExW. It still goes on to
    // DefWindowProcW, whose result lets the creation continue.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<TRateWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, find no object yet.
    if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd, &ps);
        if (dc) self->Paint(dc);
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_MOUSEMOVE: {
        // The casts to short keep the sign: 0xFFFF means -1, not 65535.
        self->MouseMoved(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
        // A leave request is spent once WM_MOUSELEAVE arrives, so every move asks anew.
        TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, hwnd, 0};
        ::TrackMouseEvent(&tme);
        return 0;
    }
    case WM_MOUSELEAVE:
        // A point outside the client area; an empty hover text for it hides the tip.
        self->MouseMoved(-1, -1);
        return 0;
    case WM_CLOSE:
        ::ShowWindow(hwnd, SW_HIDE);  // kept for the next showing
        return 0;
    default: break;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace kelvaro::ui::win32
