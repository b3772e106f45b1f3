#include "ui/win32/MessageDialog.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ui/win32/MainWindow.h"
#include "platform/text/WinText_win.h"
#include "window/Geometry.h"
#include "window/MessageLayout.h"
#include "window/Messages.h"

namespace kelvaro::ui::win32 {

using platform::win::Widen;

namespace {
// Called by DialogProc at the end of WM_INITDIALOG; while empty, it is skipped.
TDialogShownSeam GDialogShownSeam;
}  // namespace

// Returns the seam that was set before, so that a caller can put it back afterwards.
TDialogShownSeam SetDialogShownSeam(TDialogShownSeam replacement) {
    return std::exchange(GDialogShownSeam, std::move(replacement));
}

namespace {

using window::EnterAnswer;

// Layout of the dialog, in pixels at 96 pixels per inch.
constexpr const window::TMessageDialogMetrics& kM = window::kMessageDialog;

// The caption's width in the title bar's own font.
int CaptionTextWidth(HWND dialog, const std::wstring& caption) {
    NONCLIENTMETRICSW ncm{};
    // The system reads cbSize to learn the structure's version, so it has to be set before the
    // call.
    ncm.cbSize = sizeof(ncm);
    HFONT font = nullptr;
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(ncm), &ncm, 0))
        font = ::CreateFontIndirectW(&ncm.lfCaptionFont);
    HDC dc = ::GetDC(dialog);
    // Without a device context the caption counts as 0 wide, and the minimum width then rests on
    // the title bar's other parts alone.
    if (!dc) {
        if (font) ::DeleteObject(font);
        return 0;
    }
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    SIZE size{};
    ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    // A font still selected into a device context must not be deleted, so the old one goes back
    // first.
    if (old) ::SelectObject(dc, old);
    ::ReleaseDC(dialog, dc);
    if (font) ::DeleteObject(font);
    return size.cx;
}

// The title bar of a dialog with a system menu: the icon, the close button, the frame.
window::TTitleBar DialogTitleBar() {
    // The frame counts on both sides: with a fixed frame of 3 and a padded border of 4, frame is 7
    // and the last value is 2 * 7 + 16 = 30.
    const int frame = ::GetSystemMetrics(SM_CXFIXEDFRAME) + ::GetSystemMetrics(SM_CXPADDEDBORDER);
    return {::GetSystemMetrics(SM_CXSMICON) + 8, ::GetSystemMetrics(SM_CXSIZE), 1, 2 * frame + 16};
}

// Lives on ShowMessageDialog's stack and reaches the dialog as a bare pointer. Font is borrowed;
// the TFont guard there deletes it.
struct TDialogState {
    std::string Text;     // UTF-8
    std::string Caption;  // UTF-8
    TMsgKind Kind;
    TMsgButtons Buttons;
    HWND Owner;
    HFONT Font;
    int Dpi;
    // MulDiv rounds to the nearest pixel: 10 at 120 dpi is 12.5 and gives 13.
    int Scale(int v) const { return ::MulDiv(v, Dpi, 96); }
};

// The primary monitor's area without the taskbar, or its full screen size if the query fails.
RECT WorkArea() {
    RECT work{};
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work.right = ::GetSystemMetrics(SM_CXSCREEN);
        work.bottom = ::GetSystemMetrics(SM_CYSCREEN);
    }
    return work;
}

// Takes client coordinates in device pixels. The control doesn't own the font it is sent, so the
// font must stay alive as long as the dialog. Returns null if creation fails.
HWND AddControl(HWND dialog, const wchar_t* cls, const wchar_t* text, DWORD style, int id,
                const RECT& r, HFONT font) {
    HWND h = ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, dialog,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               ::GetModuleHandleW(nullptr), nullptr);
    if (h) ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return h;
}

void InitDialog(HWND dialog, const TDialogState& s) {
    ::SetWindowTextW(dialog, Widen(s.Caption).c_str());
    const RECT work = WorkArea();
    const int workWidth = work.right - work.left;
    const int workHeight = work.bottom - work.top;

    // The text broken between sentences (a sentence wider than the cap wraps by words), its
    // extent measured in the dialog's font.
    HDC dc = ::GetDC(dialog);
    // The extents below are those of the font selected here, so all measuring has to happen before
    // the old object is restored.
    HGDIOBJ old = ::SelectObject(dc, s.Font);
    auto width = [dc](const std::string& t) {
        const std::wstring w = Widen(t);
        SIZE size{};
        ::GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
        return static_cast<int>(size.cx);
    };
    const int cap = window::MessageWidthCap(workWidth);
    const window::TMessageLayout layout = window::LayoutMessageText(s.Text, width, cap);
    std::wstring text = Widen(layout.Text);
    // Each line feed becomes CR LF. The same string is measured and later given to the static
    // control, so both see the same breaks.
    std::wstring shown;
    for (wchar_t c : text) {
        if (c == L'\n') shown += L'\r';
        shown += c;
    }
    // DT_CALCRECT draws nothing: it takes this width as the wrapping limit, extends the height to
    // the last line and may adjust the width, widening it for a single word that doesn't fit. At
    // least 1 keeps the limit positive for an empty text.
    RECT textRect{0, 0, std::max(1, std::min(layout.Width, cap)), 0};
    ::DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &textRect,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    ::SelectObject(dc, old);
    ::ReleaseDC(dialog, dc);
    const int textWidth = textRect.right - textRect.left;
    const int textHeight = textRect.bottom - textRect.top;

    // 0 means no icon: its size and gap drop out, and the text starts right at the margin.
    const int iconId = MessageIconId(s.Kind);
    const int margin = s.Scale(kM.Margin);
    const int iconSize = iconId ? s.Scale(kM.IconSize) : 0;
    const int textLeft = margin + (iconId ? iconSize + s.Scale(kM.IconGap) : 0);
    const int bodyHeight = std::max(iconSize, textHeight);

    const std::vector<window::TMessageButton> buttons = window::MessageButtons(s.Buttons);
    const int buttonCount = static_cast<int>(buttons.size());
    const int bw = s.Scale(kM.ButtonWidth);
    const int bh = s.Scale(kM.ButtonHeight);
    const int gap = s.Scale(kM.ButtonGap);
    // Gaps lie only between buttons: three of 75 with a gap of 6 take 3 * 75 + 2 * 6 = 237. The
    // test for zero buttons avoids a negative gap.
    const int rowWidth = buttonCount > 0 ? buttonCount * bw + (buttonCount - 1) * gap : 0;

    int clientWidth = std::max(textLeft + textWidth + margin, rowWidth + 2 * margin);
    const int buttonTop = margin + bodyHeight + s.Scale(kM.TextButtonGap);
    const int clientHeight = buttonTop + (buttonCount > 0 ? bh : 0) + margin;

    // The outer size, at least as wide as the caption needs.
    RECT outer{0, 0, clientWidth, clientHeight};
    ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    const int minOuter =
        window::MinimumWidthForCaption(CaptionTextWidth(dialog, Widen(s.Caption)), DialogTitleBar());
    if (outer.right - outer.left < minOuter) {
        // Client and outer width grow by the same amount, as the frame stays constant. With 300
        // outer and 340 needed both gain 40, and the button row, centred below from clientWidth,
        // moves 20 to the right.
        const int grow = minOuter - (outer.right - outer.left);
        outer.right += grow;
        clientWidth += grow;
    }

    if (iconId) {
        HWND icon = AddControl(dialog, L"STATIC", nullptr, SS_ICON, -1,
                               RECT{margin, margin, margin + iconSize, margin + iconSize}, s.Font);
        ::SendMessageW(icon, STM_SETICON,
                       reinterpret_cast<WPARAM>(::LoadIconW(nullptr, MAKEINTRESOURCEW(iconId))), 0);
    }
    // Centres a text shorter than the icon beside it: heights 16 and 32 give an offset of 8. A
    // taller text sets bodyHeight itself and starts at the margin.
    const int textTop = margin + (bodyHeight - textHeight) / 2;
    AddControl(dialog, L"STATIC", shown.c_str(), SS_LEFT | SS_NOPREFIX, -1,
               RECT{textLeft, textTop, textLeft + textWidth, textTop + textHeight}, s.Font);

    // 0 stands for no default answer; then DM_SETDEFID is left out.
    const std::int32_t enter = EnterAnswer(s.Buttons);
    HWND defaultButton = nullptr;
    int left = (clientWidth - rowWidth) / 2;
    for (const window::TMessageButton& b : buttons) {
        const bool isDefault = b.Code == enter;
        // The answer code doubles as the control id, which is how WM_COMMAND later tells which
        // button was clicked. BS_DEFPUSHBUTTON gives the look of the default button, while
        // DM_SETDEFID below tells the dialog manager its id.
        HWND h = AddControl(dialog, L"BUTTON", Widen(b.Text).c_str(),
                            WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), b.Code,
                            RECT{left, buttonTop, left + bw, buttonTop + bh}, s.Font);
        if (isDefault) defaultButton = h;
        left += bw + gap;
    }
    if (enter) ::SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(enter), 0);

    // Centred over the main window, kept inside the work area, and on top.
    const SIZE size{outer.right - outer.left, outer.bottom - outer.top};
    RECT mainFrame{};
    // GetWindowRect also fails for an owner destroyed in the meantime; the dialog is then centred
    // in a rectangle of the work area's size.
    if (!s.Owner || !::GetWindowRect(s.Owner, &mainFrame))
        mainFrame = RECT{0, 0, workWidth, workHeight};
    const window::TPoint at = window::PlaceMessageDialog(
        {mainFrame.left, mainFrame.top, mainFrame.right - mainFrame.left, mainFrame.bottom - mainFrame.top},
        {size.cx, size.cy}, {workWidth, workHeight});
    ::SetWindowPos(dialog, HWND_TOPMOST, at.X, at.Y, size.cx, size.cy, SWP_NOACTIVATE);
    // Without a default button the focus goes to the first tab stop; icon and text have no
    // WS_TABSTOP and are passed over.
    if (defaultButton)
        ::SetFocus(defaultButton);
    else if (HWND first = ::GetNextDlgTabItem(dialog, nullptr, FALSE))
        ::SetFocus(first);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        // The pointer given to DialogBoxIndirectParamW arrives only with this message, so it is
        // stored in DWLP_USER for the later WM_COMMAND.
        auto* s = reinterpret_cast<TDialogState*>(lp);
        ::SetWindowLongPtrW(dialog, DWLP_USER, lp);
        InitDialog(dialog, *s);
        // Controls, position and focus are settled here, but the system shows the window only
        // after this message returns.
        if (GDialogShownSeam) GDialogShownSeam(dialog);
        // TRUE would make the dialog manager set the focus itself and override InitDialog's
        // choice.
        return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
        const auto* s = reinterpret_cast<const TDialogState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
        if (!s || HIWORD(wp) != BN_CLICKED) return FALSE;
        // Enter arrives as IDOK, Escape as IDCANCEL: the logic says what they answer.
        const std::int32_t answer = window::CommandAnswer(s->Buttons, LOWORD(wp));
        // An answer of 0 means the command has no meaning for this set of buttons, and the dialog
        // stays open.
        if (answer) ::EndDialog(dialog, answer);
        return TRUE;
    }
    case WM_CLOSE:
        ::EndDialog(dialog, mrCancel);  // the title bar's close button answers 2
        return TRUE;
    default:
        return FALSE;
    }
}

// The dialog's frame as an in-memory template: no controls (they are made at WM_INITDIALOG,
// in pixels), no menu, the standard dialog class, an empty title.
std::vector<WORD> DialogTemplate() {
    // DLGTEMPLATE takes 18 bytes, or 9 words; the 3 zero words after it are read as no menu, the
    // default class and an empty title. Without DS_SETFONT in the style no font data is expected
    // behind them.
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD) + 3, 0);
    auto* t = reinterpret_cast<DLGTEMPLATE*>(words.data());
    t->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t->dwExtendedStyle = WS_EX_TOPMOST | WS_EX_DLGMODALFRAME;
    t->cdit = 0;
    t->x = t->y = 0;
    // Dialog units, and only provisional: InitDialog sets the real size and position in pixels.
    t->cx = 200;
    t->cy = 80;
    return words;
}

}  // namespace

// The result is a system icon's resource number, loaded with a null instance; 0 tells InitDialog
// to leave the icon out.
int MessageIconId(TMsgKind kind) {
    switch (window::MessageIcon(kind)) {
    case window::TMsgIcon::Warning: return 32515;      // IDI_EXCLAMATION
    case window::TMsgIcon::Error: return 32513;        // IDI_HAND
    case window::TMsgIcon::Information: return 32516;  // IDI_ASTERISK
    case window::TMsgIcon::Question: return 32514;     // IDI_QUESTION
    case window::TMsgIcon::None: break;
    }
    return 0;
}

// The warning sound is also the fallback for a value the switch doesn't name.
UINT MessageBeepOf(TMsgKind kind) {
    switch (window::MessageSound(kind)) {
    case window::TMsgSound::Error: return MB_ICONERROR;
    case window::TMsgSound::Information: return MB_ICONINFORMATION;
    case window::TMsgSound::Warning: break;
    }
    return MB_ICONWARNING;
}

// Blocks until the dialog is answered and throws std::runtime_error if it can't be shown.
std::int32_t ShowMessageDialog(HWND owner, const std::string& text, TMsgKind kind,
                               TMsgButtons buttons, const std::string& appTitle) {
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ::ReleaseDC(nullptr, screen);
    // A resolution that can't be read, or isn't positive, counts as 96, so that Scale leaves the
    // design sizes unchanged.
    TDialogState state{text, window::MessageCaption(kind, appTitle), kind,
                       buttons, owner, nullptr, dpi > 0 ? dpi : 96};
    // Owns the dialog's font for the call (the same face as the main window's).
    struct TFont {
        HFONT Handle;
        ~TFont() {
            if (Handle) ::DeleteObject(Handle);
        }
    } font{CreateWindowFont(state.Dpi)};
    state.Font = font.Handle;

    ::MessageBeep(MessageBeepOf(kind));
    // Pending messages are handled before the modal loop starts. Their handlers may destroy the
    // owner, so IsWindow is asked only afterwards.
    TWinMainWindow::ProcessMessages();
    const std::vector<WORD> tmpl = DialogTemplate();
    const INT_PTR answer = ::DialogBoxIndirectParamW(
        ::GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(tmpl.data()),
        owner && ::IsWindow(owner) ? owner : nullptr, DialogProc, reinterpret_cast<LPARAM>(&state));
    // DialogBoxIndirectParamW reports failure as -1, or 0 for an invalid owner. Neither collides
    // with an answer, because the procedure ends the dialog only with a nonzero answer or
    // mrCancel.
    if (answer == -1 || answer == 0) throw std::runtime_error("Der Dialog konnte nicht angezeigt werden.");
    return static_cast<std::int32_t>(answer);
}

}  // namespace kelvaro::ui::win32
