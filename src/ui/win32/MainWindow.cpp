/*
 * Creates the main window with its controls, pumps messages and turns them into calls on the
 * client. Dispatch first takes Ctrl+S, F1 and dialog navigation; what is left reaches WndProc,
 * which finds the object through the window's user data and passes to Handle and OnNotify. The
 * list view stores no rows: it is told a count and asks the client for text, colour and tips as
 * needed. Design sizes are for 96 pixels per inch and go through Scale. Once WM_DESTROY has cut
 * the link in the user data, window messages no longer reach the client.
 */
#include "ui/win32/MainWindow.h"

#include <cstring>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>

#include "platform/text/WinText_win.h"
#include "ui/win32/WindowClass.h"
#include "window/Decisions.h"
#include "window/ListRows.h"

namespace kelvaro::ui::win32 {

using platform::win::Widen;
using platform::win::Narrow;

namespace {

const wchar_t* const kWindowClass = L"KelvaroMainWindow";
constexpr int kLabelHeight = 13;  // the label's height for one line

// The index into FControls, which relies on the control ids following one another from idLV.
int SlotOf(int id) { return id - idLV; }

// Falls back to 96, that is no scaling, when the screen can't be asked. The result has to be above
// 0 because it becomes FDpi, by which LayoutControls divides.
int ScreenDpi() {
    HDC dc = ::GetDC(nullptr);
    const int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ::ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

// The window that takes Tab and arrow navigation between its controls.
HWND gNavigationWindow = nullptr;

// Ctrl+S is the window's, wherever its focus is: handed to the window before any control
// sees the key.
constexpr UINT kSaveKeyMessage = WM_APP + 41;

// Reads the key state that belongs to the message being handled, not the state at this instant;
// the high bit means the key is down.
bool ControlHeld() { return (::GetKeyState(VK_CONTROL) & 0x8000) != 0; }

void Dispatch(MSG& msg) {
    // A message counts as the window's when the top-level ancestor of its target is
    // gNavigationWindow, so messages for other top-level windows get plain dispatch.
    const bool ours = gNavigationWindow && ::IsWindow(gNavigationWindow) &&
                      ::GetAncestor(msg.hwnd, GA_ROOT) == gNavigationWindow;
    if (ours && msg.message == WM_KEYDOWN && msg.wParam == 'S' && ControlHeld()) {
        ::SendMessageW(gNavigationWindow, kSaveKeyMessage, 0, 0);
        // Not dispatched further, so the focused control never sees the S and the list's own
        // Ctrl+S case does not save a second time.
        return;
    }
    // F1 on any control of the window asks the window for help, once (the dialog manager
    // would otherwise hand the key to the focused control, which may or may not pass it on).
    if (ours && msg.message == WM_KEYDOWN && msg.wParam == VK_F1) {
        HELPINFO help{};
        help.cbSize = sizeof(help);
        help.iContextType = HELPINFO_WINDOW;
        help.hItemHandle = msg.hwnd;
        help.MousePos = msg.pt;
        ::SendMessageW(gNavigationWindow, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        return;
    }
    // When IsDialogMessageW returns true it has already translated and dispatched the message, so
    // passing it on would handle the key twice.
    if (ours && ::IsDialogMessageW(gNavigationWindow, &msg)) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

}  // namespace

// The minus sign asks for a character height instead of a cell height: a PixelHeight of 12 at 144
// dpi gives -18. The caller owns the font and has to delete it.
HFONT CreateWindowFont(int dpi) {
    const std::wstring family = Widen(window::kWindowFont.Family);
    return ::CreateFontW(-::MulDiv(window::kWindowFont.PixelHeight, dpi, 96), 0, 0, 0, FW_NORMAL, FALSE,
                         FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, family.c_str());
}

int ControlIdOf(window::TControl control) {
    switch (control) {
    case window::TControl::LV: return idLV;
    case window::TControl::BtnRun: return idBtnRun;
    case window::TControl::BtnCancel: return idBtnCancel;
    case window::TControl::Btn1: return idBtn1;
    case window::TControl::PR: return idPR;
    case window::TControl::BtnClear: return idBtnClear;
    case window::TControl::Label1: return idLabel1;
    }
    return 0;
}

TWinMainWindow::TWinMainWindow(TWinWindowClient& client, const std::string& title)
    : FClient(client) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                              ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);
    RegisterWindowClass(instance, kWindowClass, &TWinMainWindow::WndProc,
                        reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), true);
    // Needed before the window is made: its size goes through Scale, and CreateControls hands the
    // font to each control.
    FDpi = ScreenDpi();
    FFont = CreateWindowFont(FDpi);

    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_TOPMOST | WS_EX_CONTROLPARENT;
    // AdjustWindowRectEx grows this outward around the client area, so left and top turn negative
    // and the window's size is the difference of the edges. A client of 600 by 400 with borders of
    // 8 and a top of 31 gives -8, -31, 608, 408, which is 616 by 439.
    RECT outer{0, 0, Scale(window::kClientWidth), Scale(window::kClientHeight)};
    ::AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    const std::wstring wtitle = Widen(title);
    // The last argument travels to WM_NCCREATE, so Handle already receives messages while this
    // call is still running and no control exists yet.
    FHwnd = ::CreateWindowExW(exStyle, kWindowClass, wtitle.c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top,
                              nullptr, nullptr, instance, this);
    if (!FHwnd) return;
    CreateControls();
    LayoutControls();
    gNavigationWindow = FHwnd;
}

TWinMainWindow::~TWinMainWindow() {
    // FHwnd keeps its value after WM_DESTROY, so IsWindow tells whether the user has closed the
    // window already.
    if (FHwnd && ::IsWindow(FHwnd)) {
        // The client is going: the window closes without asking it anything.
        ::SetWindowLongPtrW(FHwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(FHwnd);
    }
    if (gNavigationWindow == FHwnd) gNavigationWindow = nullptr;
    // Comes after the window's end, because the controls draw with this font but do not own it.
    if (FFont) ::DeleteObject(FFont);
}

// There are seven slots, one for each control that ControlIdOf lists; an id outside them gives
// null instead of reading past the array.
HWND TWinMainWindow::Control(int id) const {
    const int slot = SlotOf(id);
    return slot >= 0 && slot < 7 ? FControls[slot] : nullptr;
}

// MulDiv rounds to the nearest pixel instead of cutting off: 13 at 144 dpi is 19.5 and becomes 20.
int TWinMainWindow::Scale(int designPixels) const { return ::MulDiv(designPixels, FDpi, 96); }

void TWinMainWindow::CreateControls() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // Position and size are placeholders until LayoutControls runs. For a child window the menu
    // argument is its control id, which comes back in WM_COMMAND and from GetDlgCtrlID.
    auto make = [&](int id, const wchar_t* cls, const wchar_t* text, DWORD style, DWORD exStyle) {
        HWND h = ::CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10,
                                   FHwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   instance, nullptr);
        ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
        FControls[SlotOf(id)] = h;
        return h;
    };
    // The creation order is the tab order: first the layout table's focusable controls in
    // their order, then the others.
    auto makeControl = [&](const window::TControlDef& def) {
        const std::wstring caption = def.Caption ? Widen(def.Caption) : std::wstring();
        switch (def.Id) {
        case window::TControl::LV:
            // LVS_OWNERDATA makes the list virtual: it gets its row count from ListSetItemCount
            // and asks for the text of a cell with LVN_GETDISPINFOW.
            make(idLV, WC_LISTVIEWW, L"",
                 WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA, WS_EX_CLIENTEDGE);
            break;
        case window::TControl::PR: make(idPR, PROGRESS_CLASSW, L"", 0, 0); break;
        case window::TControl::Label1: make(idLabel1, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0); break;
        default:
            make(ControlIdOf(def.Id), L"BUTTON", caption.c_str(), WS_TABSTOP | BS_PUSHBUTTON, 0);
            break;
        }
    };
    for (const window::TControlDef* def : window::TabOrder()) makeControl(*def);
    for (const window::TControlDef& def : window::kControls)
        if (def.TabOrder < 0) makeControl(def);
    HWND lv = Control(idLV);
    HWND pr = Control(idPR);

    // Rows selected as in any list (Ctrl+A, Shift and Ctrl clicks), only the first column
    // highlighted (no full-row select), the selection hidden while the view has no focus (no
    // LVS_SHOWSELALWAYS); a header click sorts the view (the logic decides). The rows' tips
    // come from a tool tip of the window's own (CreateListTip), not from the view's info tips,
    // which not every implementation of the common controls shows (wine's list view never does).
    ListView_SetExtendedListViewStyle(lv, LVS_EX_DOUBLEBUFFER);
    ListView_SetBkColor(lv, RGB(255, 255, 255));
    ListView_SetTextBkColor(lv, RGB(255, 255, 255));
    ListView_SetTextColor(lv, RGB(0, 0, 0));
    for (int i = 0; i < window::kColumnCount; ++i) {
        // A modifiable copy, since pszText is not const; it has to live until the column has been
        // inserted.
        std::wstring header = Widen(window::kColumns[i].Header);
        LVCOLUMNW col{};
        col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        col.fmt = LVCFMT_LEFT;
        col.cx = Scale(window::kColumns[i].Width);
        col.pszText = header.data();
        col.iSubItem = i;
        ::SendMessageW(lv, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&col));
    }

    ::SendMessageW(pr, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(pr, PBM_SETSTEP, 1, 0);
    ::SendMessageW(pr, PBM_SETPOS, 0, 0);

    // Hints where the layout table gives one (BtnRun and Btn1).
    FTooltip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                 WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FHwnd, nullptr,
                                 instance, nullptr);
    if (FTooltip) ::SendMessageW(FTooltip, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    // The controls must exist by now, because a tool is known by its control's handle.
    for (const window::TControlDef& def : window::kControls)
        if (def.Hint) AddTooltip(Control(ControlIdOf(def.Id)), Widen(def.Hint));
    CreateListTip(instance);
}

// The list's tip: one tool over the whole view whose text is asked for (TTN_GETDISPINFO) for
// the row under the pointer; when the pointer reaches another row the tip goes and comes back
// with that row's text after the usual delay. Lines break at "\n".
void TWinMainWindow::CreateListTip(HINSTANCE instance) {
    HWND lv = Control(idLV);
    FListTip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FHwnd, nullptr,
                                 instance, nullptr);
    // A tip window breaks lines only once it has a maximum width, so the TTM_SETMAXTIPWIDTH below
    // is what lets a row's tip have several lines.
    if (!FListTip || !lv) return;
    ::SendMessageW(FListTip, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    ::SendMessageW(FListTip, TTM_SETMAXTIPWIDTH, 0, Scale(600));
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    // TTF_IDISHWND says that uId is a window handle, which makes the whole control the tool's
    // area; TTF_SUBCLASS lets the tip watch the mouse itself, so no mouse messages have to be
    // relayed.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = FHwnd;
    ti.uId = reinterpret_cast<UINT_PTR>(lv);
    // Stands in for a text: the tip window sends TTN_GETDISPINFO to ti.hwnd when it needs one, and
    // OnNotify answers.
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    ::SendMessageW(FListTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    ::SetWindowSubclass(lv, &TWinMainWindow::ListMouseProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

// Asks for the pointer's present place instead of taking one from a message, so ListMouseProc and
// the tip's text request use the same test. The result is -1 when the pointer is on no row or its
// place can't be read.
int TWinMainWindow::RowAtCursor() const {
    HWND lv = Control(idLV);
    LVHITTESTINFO hit{};
    if (!::GetCursorPos(&hit.pt) || !::ScreenToClient(lv, &hit.pt)) return -1;
    const int row = static_cast<int>(::SendMessageW(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    return (hit.flags & LVHT_ONITEM) ? row : -1;
}

// Sits in front of the list's own procedure and only watches: whatever it does with a message, the
// list still gets it.
LRESULT CALLBACK TWinMainWindow::ListMouseProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<TWinMainWindow*>(data);
    if (msg == WM_MOUSEMOVE && self && self->FListTip) {
        const int row = self->RowAtCursor();
        // FTipRow is the row the tip was last set for; comparing with it keeps movements inside
        // one row from hiding the tip and restarting its delay.
        if (row != self->FTipRow) {
            self->FTipRow = row;
            // Another row: the shown tip goes, and the next rest shows this row's.
            ::SendMessageW(self->FListTip, TTM_POP, 0, 0);
            ::SendMessageW(self->FListTip, TTM_ACTIVATE, FALSE, 0);
            ::SendMessageW(self->FListTip, TTM_ACTIVATE, TRUE, 0);
        }
    } else if (msg == WM_NCDESTROY) {
        ::RemoveWindowSubclass(hwnd, &TWinMainWindow::ListMouseProc, 1);
    }
    // Reached for the last message too: at WM_NCDESTROY the subclass has just been removed, and
    // the list still has to see the message.
    return ::DefSubclassProc(hwnd, msg, wp, lp);
}

void TWinMainWindow::AddTooltip(HWND control, const std::wstring& text) {
    if (!FTooltip || !control) return;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = FHwnd;
    ti.uId = reinterpret_cast<UINT_PTR>(control);
    std::wstring copy = text;  // the tool tip copies the text when it is added
    ti.lpszText = copy.data();
    ::SendMessageW(FTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

// Runs from the constructor and again when the size changes. The client size goes back to design
// pixels, Anchored places each control there, and the result is scaled up: at 144 dpi a client 900
// wide counts as 600, and a control that Anchored puts at 400 lands at 600.
void TWinMainWindow::LayoutControls() {
    RECT client{};
    ::GetClientRect(FHwnd, &client);
    // The layout is designed at 96 pixels per inch: anchored there, then scaled.
    const int width = ::MulDiv(client.right - client.left, 96, FDpi);
    const int height = ::MulDiv(client.bottom - client.top, 96, FDpi);
    // Collects the seven moves so that they show at once instead of one after the other. If no
    // batch can be opened, each control is moved on its own.
    HDWP defer = ::BeginDeferWindowPos(7);
    for (const window::TControlDef& def : window::kControls) {
        const window::TRect r = window::Anchored(def, width, height);
        HWND control = Control(ControlIdOf(def.Id));
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        if (def.Id == window::TControl::Label1) flags |= SWP_NOSIZE;  // sized to its text
        const int left = Scale(r.Left), top = Scale(r.Top);
        // The size comes from the scaled edges, not from the scaled size, so controls that touch
        // in the design still touch after rounding. At 120 dpi the edges 5 and 10 become 6 and 13,
        // a width of 7; scaling the width 5 itself would give 6 and leave a gap of one pixel.
        const int w = Scale(r.Right()) - left, h = Scale(r.Bottom()) - top;
        if (defer)
            defer = ::DeferWindowPos(defer, control, nullptr, left, top, w, h, flags);
        else
            ::SetWindowPos(control, nullptr, left, top, w, h, flags);
    }
    if (defer) ::EndDeferWindowPos(defer);
}

// The focus goes to the list so that Ctrl+C and Ctrl+A, which arrive as the list's key
// notifications, work at once.
void TWinMainWindow::Show(int showCommand) {
    ::ShowWindow(FHwnd, showCommand);
    ::UpdateWindow(FHwnd);
    ::SetFocus(Control(idLV));
}

void TWinMainWindow::AcceptDrops(bool accept) { ::DragAcceptFiles(FHwnd, accept ? TRUE : FALSE); }

void TWinMainWindow::SetCaption(int id, const std::string& utf8) {
    ::SetWindowTextW(Control(id), Widen(utf8).c_str());
}

// The reported length may be more than the text really has, so the string is cut to what
// GetWindowTextW copied. The extra place is for the closing zero.
std::string WindowTextOf(HWND hwnd) {
    const int n = ::GetWindowTextLengthW(hwnd);
    if (n <= 0) return {};
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    const int got = ::GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return Narrow(text);
}

std::string TWinMainWindow::Caption(int id) const { return WindowTextOf(Control(id)); }

void TWinMainWindow::SetEnabled(int id, bool enabled) {
    ::EnableWindow(Control(id), enabled ? TRUE : FALSE);
}

// Sets the label's size but not its place; LayoutControls does the reverse, so neither undoes the
// other.
void TWinMainWindow::SetStatusLine(const std::string& text) {
    HWND label = Control(idLabel1);
    const std::wstring w = Widen(text);
    ::SetWindowTextW(label, w.c_str());
    // Sized to its text, as a label that sizes itself.
    const int width = std::max(1, TextWidth(text));
    ::SetWindowPos(label, nullptr, 0, 0, width, Scale(kLabelHeight),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(FHwnd, nullptr, TRUE);  // the old, longer text's background
}

std::string TWinMainWindow::StatusLine() const { return Caption(idLabel1); }

int TWinMainWindow::TextWidth(const std::string& text) const {
    const std::wstring w = Widen(text);
    HWND label = Control(idLabel1);
    HDC dc = ::GetDC(label);
    if (!dc) return 0;
    // A fresh device context carries the system font, so without this the width would be that of
    // another font. The old one has to be back in place before the context is released.
    HGDIOBJ old = ::SelectObject(dc, FFont);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(label, dc);
    return size.cx;
}

int TWinMainWindow::StatusLineLeft() const {
    RECT label{};
    ::GetWindowRect(Control(idLabel1), &label);
    // GetWindowRect answers in screen coordinates; the caller gets the distance from the client
    // area's left edge, in real and not in design pixels.
    POINT topLeft{label.left, label.top};
    ::ScreenToClient(FHwnd, &topLeft);
    return topLeft.x;
}

// The range goes first: the bar forces a position into the range it has at that moment, so a high
// position sent ahead of its larger maximum would be cut.
void TWinMainWindow::SetProgress(int max, int position) {
    HWND pr = Control(idPR);
    const window::TProgressShown shown = window::ShownProgress(max, position);
    ::SendMessageW(pr, PBM_SETRANGE32, 0, shown.Max);
    ::SendMessageW(pr, PBM_SETPOS, static_cast<WPARAM>(shown.Position), 0);
}

// The flag is no counter: several freezes in a row are undone by one ThawList.
void TWinMainWindow::FreezeList() {
    if (FFrozen) return;
    FFrozen = true;
    ::SendMessageW(Control(idLV), WM_SETREDRAW, FALSE, 0);
}

// What changed during the freeze was not painted, so the whole list is marked for repainting, its
// frame and its header child included.
void TWinMainWindow::ThawList() {
    if (!FFrozen) return;
    FFrozen = false;
    HWND lv = Control(idLV);
    ::SendMessageW(lv, WM_SETREDRAW, TRUE, 0);
    ::RedrawWindow(lv, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// A negative count is raised to 0. The view learns how many rows there are, not what is in them.
void TWinMainWindow::ListSetItemCount(int count) {
    ::SendMessageW(Control(idLV), LVM_SETITEMCOUNT, static_cast<WPARAM>(std::max(0, count)), 0);
}

int TWinMainWindow::ListItemCount() const {
    return static_cast<int>(::SendMessageW(Control(idLV), LVM_GETITEMCOUNT, 0, 0));
}

void TWinMainWindow::ListInvalidate() {
    // Nothing to do while frozen, since ThawList repaints the whole list.
    if (!FFrozen) ::InvalidateRect(Control(idLV), nullptr, TRUE);
}

RECT TWinMainWindow::OuterRect() const {
    RECT r{};
    ::GetWindowRect(FHwnd, &r);
    return r;
}

void TWinMainWindow::MoveTo(int left, int top) {
    ::SetWindowPos(FHwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TWinMainWindow::IsNormalState() const {
    return !::IsIconic(FHwnd) && !::IsZoomed(FHwnd);
}

void TWinMainWindow::Close() { ::SendMessageW(FHwnd, WM_CLOSE, 0, 0); }

void TWinMainWindow::ProcessMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PeekMessageW has taken the quit message off the queue; left at that, RunMessageLoop
        // would go on waiting.
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));  // for the message loop
            return;
        }
        Dispatch(msg);
    }
}

int TWinMainWindow::RunMessageLoop() {
    MSG msg;
    BOOL got;
    while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        // -1 is an error and not a message; without this check the loop would take it for true and
        // dispatch whatever msg holds.
        if (got == -1) break;
        Dispatch(msg);
    }
    return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK TWinMainWindow::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Brings the pointer that the constructor gave to CreateWindowExW. FHwnd is set here because
    // Handle uses it before that call has returned.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        auto* self = static_cast<TWinMainWindow*>(cs->lpCreateParams);
        self->FHwnd = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TWinMainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // There is no object for messages that come before WM_NCCREATE, as WM_GETMINMAXINFO does, nor
    // for those after WM_DESTROY or during the destructor.
    if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
    return self->Handle(msg, wp, lp);
}

LRESULT TWinMainWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_SIZE:
        // WM_SIZE can come before CreateControls has filled the list's slot. A minimised window
        // has no client area worth laying out, so the controls keep their places.
        if (wp != SIZE_MINIMIZED && FControls[0]) LayoutControls();
        return 0;
    case WM_GETMINMAXINFO: {
        // The logic's smallest client area for this frame, with the frame.
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        RECT client{}, outer{};
        ::GetClientRect(FHwnd, &client);
        ::GetWindowRect(FHwnd, &outer);
        // The frame is measured in real pixels, while MinimumClientSize counts in design pixels.
        // At 144 dpi a frame 24 wide is passed as 16; if the answer is 300, it scales to 450 and
        // the unscaled frame makes it 474.
        const int frameW = (outer.right - outer.left) - (client.right - client.left);
        const int frameH = (outer.bottom - outer.top) - (client.bottom - client.top);
        const window::TSize least = window::MinimumClientSize(
            {::MulDiv(frameW, 96, FDpi), ::MulDiv(frameH, 96, FDpi)});
        info->ptMinTrackSize.x = Scale(least.Width) + frameW;
        info->ptMinTrackSize.y = Scale(least.Height) + frameH;
        return 0;
    }
    case WM_ACTIVATE:
        // The focused control is kept while another window (a message box, a folder dialog)
        // is active and given back when the window is active again; else the frame keeps it.
        if (LOWORD(wp) == WA_INACTIVE) {
            HWND focus = ::GetFocus();
            // Only a child of this window is remembered; if the focus is elsewhere, the earlier
            // choice stays.
            if (focus && ::IsChild(FHwnd, focus)) FSavedFocus = focus;
        } else if (FSavedFocus && ::IsWindow(FSavedFocus) && ::IsWindowEnabled(FSavedFocus)) {
            ::SetFocus(FSavedFocus);
            // Returns without DefWindowProcW, which would put the focus on the frame again.
            return 0;
        }
        break;
    case WM_QUERYENDSESSION:
        // FALSE asks the system not to end the session; WM_ENDSESSION then tells in wp whether it
        // really ends.
        return FClient.QueryEndSession() ? TRUE : FALSE;
    case WM_ENDSESSION:
        FClient.EndSession(wp != FALSE);
        return 0;
    case WM_ENTERSIZEMOVE:
        // True while the user drags the window or its border, which lets WM_WINDOWPOSCHANGING tell
        // such a move from a call of MoveTo.
        FInMoveSize = true;
        return 0;
    case WM_EXITSIZEMOVE:
        FInMoveSize = false;
        return 0;
    case WM_WINDOWPOSCHANGING: {
        // A move of the user's may snap (window::MoveResult); the program's own never does.
        auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
        if (FInMoveSize && !(pos->flags & SWP_NOMOVE)) {
            const RECT now = OuterRect();
            // Dragging the left or top border changes the position as well, so a move counts as
            // one only if the size stays the same.
            const bool sizeKept = (pos->flags & SWP_NOSIZE) ||
                                  (pos->cx == now.right - now.left && pos->cy == now.bottom - now.top);
            if (sizeKept) {
                // Where the window is about to be, not where it is now: the monitor is looked up
                // from this, so a drag onto another screen is measured against that screen's work
                // area.
                const RECT frame{pos->x, pos->y, pos->x + (now.right - now.left),
                                 pos->y + (now.bottom - now.top)};
                RECT work{};
                MONITORINFO mi{};
                mi.cbSize = sizeof(mi);
                HMONITOR monitor = ::MonitorFromRect(&frame, MONITOR_DEFAULTTONEAREST);
                if (monitor && ::GetMonitorInfoW(monitor, &mi))
                    work = mi.rcWork;
                else
                    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
                const window::TPoint p = window::MoveResult(
                    {frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top},
                    {work.left, work.top, work.right - work.left, work.bottom - work.top}, true,
                    IsNormalState(), Scale(window::kSnapDistance));
                // Writing into the structure changes the move itself, as the system places the
                // window by these values afterwards.
                pos->x = p.X;
                pos->y = p.Y;
            }
        }
        return ::DefWindowProcW(FHwnd, msg, wp, lp);
    }
    case WM_COMMAND:
        // BN_CLICKED is 0, and a menu command has a zero high word too; lp, the control's handle,
        // is what tells a button from a menu.
        if (HIWORD(wp) == BN_CLICKED && lp != 0) {
            const int id = LOWORD(wp);
            if (id == idBtnRun || id == idBtnCancel || id == idBtn1 || id == idBtnClear)
                FClient.ButtonClicked(id, (::GetKeyState(VK_SHIFT) & 0x8000) != 0);
        }
        return 0;
    case WM_CONTEXTMENU: {
        const HWND over = reinterpret_cast<HWND>(wp);
        const int id = over ? ::GetDlgCtrlID(over) : 0;
        if (id != idBtn1 && id != idBtnRun && id != idLV) break;
        const std::vector<std::string> items = FClient.ContextMenuItems(id);
        if (items.empty()) return 0;
        // The casts to short keep the sign: left of or above the primary monitor coordinates are
        // negative, and 0xFF38 has to be read as -200, not 65336.
        POINT at{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        if (lp == static_cast<LPARAM>(-1)) {  // from the keyboard: at the control's corner
            RECT r{};
            ::GetWindowRect(over, &r);
            at = {r.left, r.bottom};
        }
        HMENU menu = ::CreatePopupMenu();
        if (!menu) return 0;
        for (std::size_t i = 0; i < items.size(); ++i)
            ::AppendMenuW(menu, MF_STRING | (FClient.ContextMenuItemChecked(id, i) ? MF_CHECKED : MF_UNCHECKED),
                          static_cast<UINT_PTR>(i + 1), Widen(items[i]).c_str());
        // TPM_RETURNCMD hands back the chosen id instead of sending WM_COMMAND. A result of 0
        // means nothing was chosen, so the ids start at 1: the third item, index 2, has id 3, and
        // one is taken off again below.
        const int chosen = static_cast<int>(
            ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, FHwnd, nullptr));
        ::DestroyMenu(menu);
        if (chosen > 0) FClient.ContextMenuChosen(id, static_cast<std::size_t>(chosen - 1));
        return 0;
    }
    case WM_NOTIFY:
        return OnNotify(reinterpret_cast<NMHDR*>(lp));
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lp) == Control(idLabel1)) {
            HDC dc = reinterpret_cast<HDC>(wp);
            ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
            ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
            // Windows paints the label's background with this brush. It is a shared system brush
            // and must not be deleted.
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wp));
        return 0;
    case WM_HELP:
        FClient.HelpRequested();
        return TRUE;
    case kSaveKeyMessage:
        FClient.KeyCommand(TWinWindowClient::TKeyCommand::Save);
        return 0;
    case WM_CLOSE:
        // DestroyWindow sends WM_DESTROY before it returns, so the client's Destroying runs inside
        // this call.
        if (FClient.CloseQuery()) ::DestroyWindow(FHwnd);
        return 0;  // refused silently
    case WM_DESTROY:
        // The client hears of it first, while the controls still exist; only then is the link to
        // this object cut, and later messages go to DefWindowProcW.
        FClient.Destroying();
        ::SetWindowLongPtrW(FHwnd, GWLP_USERDATA, 0);
        if (gNavigationWindow == FHwnd) gNavigationWindow = nullptr;
        if (FQuitOnDestroy) ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(FHwnd, msg, wp, lp);
}

LRESULT TWinMainWindow::OnNotify(NMHDR* header) {
    if (header && FListTip && header->hwndFrom == FListTip && header->code == TTN_GETDISPINFOW) {
        auto* di = reinterpret_cast<NMTTDISPINFOW*>(header);
        std::string text;
        // The request names no row, so the pointer decides. FTipRow is brought into step with it,
        // or the next movement within the row would hide the tip again.
        const int row = RowAtCursor();
        FTipRow = row;
        if (row < 0 || !FClient.RowTip(row, text)) text.clear();
        FTipText = Widen(text);  // empty: no tip
        // The tip window gets a pointer and not a copy, so the text has to outlive this call; that
        // is why it is kept in a member.
        di->lpszText = FTipText.data();
        di->szText[0] = L'\0';
        di->hinst = nullptr;
        return 0;
    }
    if (!header || header->hwndFrom != Control(idLV)) return 0;
    switch (header->code) {
    case LVN_GETDISPINFOW: {
        auto* di = reinterpret_cast<NMLVDISPINFOW*>(header);
        if ((di->item.mask & LVIF_TEXT) && di->item.pszText && di->item.cchTextMax > 0) {
            // The buffer is the view's own; lstrcpynW cuts a longer text to cchTextMax characters,
            // the closing zero included.
            const std::wstring text = Widen(FClient.CellText(di->item.iItem, di->item.iSubItem));
            ::lstrcpynW(di->item.pszText, text.c_str(), di->item.cchTextMax);
        }
        return 0;
    }
    case NM_CUSTOMDRAW: {
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
        // Custom drawing has to be asked for step by step: without this answer the view sends no
        // CDDS_ITEMPREPAINT for the rows.
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            // The colour holds for the whole row, all three columns; the view draws the row.
            COLORREF colour = 0;
            if (FClient.RowColour(static_cast<int>(cd->nmcd.dwItemSpec), colour)) {
                cd->clrText = colour;
                return CDRF_NEWFONT;
            }
        }
        return CDRF_DODEFAULT;
    }
    case LVN_GETINFOTIPW: {
        auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(header);
        std::string text;
        if (tip->pszText && tip->cchTextMax > 0 && FClient.RowTip(tip->iItem, text))
            ::lstrcpynW(tip->pszText, Widen(text).c_str(), tip->cchTextMax);  // empty: no tip
        return 0;
    }
    case LVN_COLUMNCLICK:
        FClient.HeaderClicked(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
        return 0;
    case LVN_KEYDOWN: {
        const WORD key = reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey;
        if (ControlHeld() && key == 'C') FClient.KeyCommand(TWinWindowClient::TKeyCommand::Copy);
        if (ControlHeld() && key == 'A') FClient.KeyCommand(TWinWindowClient::TKeyCommand::SelectAll);
        if (ControlHeld() && key == 'S') FClient.KeyCommand(TWinWindowClient::TKeyCommand::Save);
        return 0;
    }
    case LVN_ODFINDITEMW:
        // Means no match: the view has no texts of its own to search, so typing a letter does not
        // jump to a row.
        return -1;
    default:
        return 0;
    }
}

void TWinMainWindow::OnDropFiles(HDROP drop) {
    std::vector<std::string> items;
    // The index 0xFFFFFFFF asks for the number of dropped items instead of a name.
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Without a buffer the call gives the length, closing zero not counted, so the buffer is
        // made one longer.
        const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(static_cast<std::size_t>(length) + 1, L'\0');
        const UINT got = ::DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(got);
        if (!path.empty()) items.push_back(Narrow(path));
    }
    ::DragFinish(drop);
    // The names are copies by now, so the drop handle is already released when the client starts
    // its work. The list can be empty.
    FClient.FilesDropped(items, (::GetKeyState(VK_SHIFT) & 0x8000) != 0);
}

std::vector<int> TWinMainWindow::SelectedRows() const {
    std::vector<int> rows;
    HWND lv = Control(idLV);
    // Each search starts after the row found last, and -1 starts before the first, so the rows
    // come in ascending view order. A result of -1 ends the loop.
    for (int i = ListView_GetNextItem(lv, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(lv, i, LVNI_SELECTED))
        rows.push_back(i);
    return rows;
}

// The index -1 applies the state to all rows with one message.
void TWinMainWindow::SelectAllRows() { ListView_SetItemState(Control(idLV), -1, LVIS_SELECTED, LVIS_SELECTED); }

void TWinMainWindow::SetSortArrow(int column, bool descending) {
    HWND header = ListView_GetHeader(Control(idLV));
    if (!header) return;
    for (int i = 0; i < window::kColumnCount; ++i) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        if (!Header_GetItem(header, i, &item)) continue;
        // Both arrow bits go from each column before one is set, so the column sorted by before
        // loses its arrow, and a column of -1 leaves none. The other format bits, such as the
        // alignment, are written back as read.
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == column) item.fmt |= descending ? HDF_SORTDOWN : HDF_SORTUP;
        Header_SetItem(header, i, &item);
    }
}

bool TWinMainWindow::SetClipboardText(const std::string& text) {
    std::wstring wide;
    for (const wchar_t c : Widen(text)) {
        // Clipboard text has its lines ended by CR and LF, so "a\nb" goes out as four characters.
        if (c == L'\n') wide += L'\r';
        wide += c;
    }
    // Counted in bytes with the closing zero: those four characters take (4 + 1) * 2 = 10.
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    // SetClipboardData needs movable memory, hence GMEM_MOVEABLE and the lock around the copy.
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return false;
    if (void* p = ::GlobalLock(memory)) {
        std::memcpy(p, wide.c_str(), bytes);
        ::GlobalUnlock(memory);
    }
    // The text is ready before the clipboard is opened, which keeps it from other programs only
    // briefly. If another window has it open, the memory is still this method's and is freed here.
    if (!::OpenClipboard(FHwnd)) {
        ::GlobalFree(memory);
        return false;
    }
    ::EmptyClipboard();
    const bool set = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!set) ::GlobalFree(memory);  // the clipboard owns it only once set
    ::CloseClipboard();
    return set;
}

}  // namespace kelvaro::ui::win32
