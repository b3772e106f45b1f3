/*
 * ShowMessageDialog gathers text, caption, button set and font in one TDialogState on its stack,
 * beeps, and runs an in-memory template without controls as a modal dialog. DialogProc gets the
 * state's address with WM_INITDIALOG and keeps it in DWLP_USER for later clicks; InitDialog
 * measures the text, then derives the size, the controls, the position and the focus from it. A
 * click, a key or the close button ends the dialog with an answer code, which the modal call
 * returns to ShowMessageDialog.
 */
#include "ui/win32/MsgDialog.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "ui/win32/MainWindow.h"
#include "ui/win32/Utf16.h"

namespace kelvaro::ui::win32 {

// Called from WM_INITDIALOG after InitDialog, so controls, position and focus are already set; an
// empty function means no call.
std::function<void(HWND dialog)> gMessageDialogShown;

namespace {

struct TButtonSpec {
    TMsgButtons Bit;
    const wchar_t* Text;
    std::int32_t Answer;
};
// The table's order is the left-to-right order on screen. Answer also serves as the button's
// control id, which lets WM_COMMAND compare the two directly.
const TButtonSpec kButtons[] = {
    {mbYes, L"&Ja", mrYes},
    {mbNo, L"&Nein", mrNo},
    {mbOK, L"OK", mrOk},
    {mbCancel, L"Abbrechen", mrCancel},
};

// Layout of the dialog, in pixels at 96 pixels per inch.
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kIconGap = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 8;
constexpr int kTextButtonGap = 16;
constexpr int kMinTextWidth = 150;

struct TDialogState {
    std::wstring Text;
    std::wstring Caption;
    TMsgKind Kind;
    TMsgButtons Buttons;
    // May be null or no longer a window; InitDialog then centres over the work area.
    HWND Owner;
    // Borrowed from ShowMessageDialog, which must keep it alive while the controls exist:
    // WM_SETFONT hands over the handle, not a copy.
    HFONT Font;
    int Dpi;
    // MulDiv rounds to the nearest pixel: a 75-pixel button at 120 dpi becomes 94 (93.75).
    int Scale(int v) const { return ::MulDiv(v, Dpi, 96); }
};

// A carriage return alone starts a new line; the static control wants CR LF for that.
std::wstring WithLineBreaks(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // "a\rb" becomes "a\r\nb"; an existing CR LF stays as it is, and a CR at the very end gets
        // its LF too.
        if (text[i] == L'\r' && (i + 1 >= text.size() || text[i + 1] != L'\n')) out += L'\n';
    }
    return out;
}

RECT WorkArea() {
    RECT work{};
    // On failure the whole primary screen counts as the work area, with left and top still 0.
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work.right = ::GetSystemMetrics(SM_CXSCREEN);
        work.bottom = ::GetSystemMetrics(SM_CYSCREEN);
    }
    return work;
}

HWND AddControl(HWND dialog, const wchar_t* cls, const wchar_t* text, DWORD style, int id,
                const RECT& r, HFONT font) {
    HWND h = ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, dialog,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               ::GetModuleHandleW(nullptr), nullptr);
    // No redraw is asked for, as the controls are made before the dialog is shown.
    if (h) ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return h;
}

void InitDialog(HWND dialog, const TDialogState& s) {
    ::SetWindowTextW(dialog, s.Caption.c_str());
    const RECT work = WorkArea();
    const int workWidth = work.right - work.left;
    const int workHeight = work.bottom - work.top;

    // The text's extent, word-wrapped to at most half the work area's width.
    RECT textRect{0, 0, std::max(s.Scale(kMinTextWidth), workWidth / 2), 0};
    HDC dc = ::GetDC(dialog);
    // The measuring must use the controls' own font, or the text would be clipped or leave a gap.
    HGDIOBJ old = ::SelectObject(dc, s.Font);
    ::DrawTextW(dc, s.Text.c_str(), static_cast<int>(s.Text.size()), &textRect,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    ::SelectObject(dc, old);
    ::ReleaseDC(dialog, dc);
    // DT_CALCRECT draws nothing and sets the rectangle to the text's extent: narrower than the
    // limit for a short text, wider when a single word does not fit.
    const int textWidth = textRect.right - textRect.left;
    const int textHeight = textRect.bottom - textRect.top;

    const int iconId = MessageIconId(s.Kind);
    const int margin = s.Scale(kMargin);
    // Without an icon both its size and its gap vanish, so the text starts at the margin; with
    // one, at 96 dpi, it starts at 12 + 32 + 12 = 56.
    const int iconSize = iconId ? s.Scale(kIconSize) : 0;
    const int textLeft = margin + (iconId ? iconSize + s.Scale(kIconGap) : 0);
    const int bodyHeight = std::max(iconSize, textHeight);

    int buttonCount = 0;
    for (const TButtonSpec& b : kButtons)
        if (s.Buttons & b.Bit) ++buttonCount;
    const int bw = s.Scale(kButtonWidth);
    const int bh = s.Scale(kButtonHeight);
    const int gap = s.Scale(kButtonGap);
    // n buttons have n - 1 gaps: two at 96 dpi take 2 * 75 + 8 = 158. The test for none avoids a
    // negative width.
    const int rowWidth = buttonCount > 0 ? buttonCount * bw + (buttonCount - 1) * gap : 0;

    // The wider of body and button row decides: a 200-pixel text beside an icon needs 56 + 200 +
    // 12 = 268, two buttons only 158 + 24 = 182.
    const int clientWidth = std::max(textLeft + textWidth + margin, rowWidth + 2 * margin);
    const int buttonTop = margin + bodyHeight + s.Scale(kTextButtonGap);
    const int clientHeight = buttonTop + (buttonCount > 0 ? bh : 0) + margin;

    if (iconId) {
        // The icon is a shared system one, so nothing here has to destroy it.
        HWND icon = AddControl(dialog, L"STATIC", nullptr, SS_ICON, -1,
                               RECT{margin, margin, margin + iconSize, margin + iconSize}, s.Font);
        ::SendMessageW(icon, STM_SETICON,
                       reinterpret_cast<WPARAM>(::LoadIconW(nullptr, MAKEINTRESOURCEW(iconId))), 0);
    }
    // A text lower than the icon is centred beside it: 13 pixels against 32 give 12 + 9 = 21. A
    // taller text makes bodyHeight its own height and starts at the margin.
    const int textTop = margin + (bodyHeight - textHeight) / 2;
    AddControl(dialog, L"STATIC", s.Text.c_str(), SS_LEFT | SS_NOPREFIX, -1,
               RECT{textLeft, textTop, textLeft + textWidth, textTop + textHeight}, s.Font);

    const std::int32_t enter = EnterAnswer(s.Buttons);
    HWND defaultButton = nullptr;
    int left = (clientWidth - rowWidth) / 2;
    for (const TButtonSpec& b : kButtons) {
        if (!(s.Buttons & b.Bit)) continue;
        const bool isDefault = b.Answer == enter;
        HWND h = AddControl(dialog, L"BUTTON", b.Text,
                            WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), b.Answer,
                            RECT{left, buttonTop, left + bw, buttonTop + bh}, s.Font);
        if (isDefault) defaultButton = h;
        left += bw + gap;
    }
    // The button style alone gives the look; this message tells the dialog manager which id Enter
    // stands for. With no Enter answer, no default is set.
    if (enter) ::SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(enter), 0);

    // Outer size, then steps 3 to 5 and 6: centred, into the work area, stay-on-top.
    RECT outer{0, 0, clientWidth, clientHeight};
    ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    // AdjustWindowRectEx moves left and top below zero, so the outer size is the difference of the
    // edges, not right and bottom.
    const SIZE size{outer.right - outer.left, outer.bottom - outer.top};
    RECT mainFrame{};
    if (!s.Owner || !::GetWindowRect(s.Owner, &mainFrame))
        mainFrame = RECT{0, 0, workWidth, workHeight};
    const POINT at = PlaceMessageDialog(mainFrame, size, SIZE{workWidth, workHeight});
    ::SetWindowPos(dialog, HWND_TOPMOST, at.x, at.y, size.cx, size.cy, SWP_NOACTIVATE);
    // Without a default button, as in a set of Abbrechen alone, the first tab stop takes the
    // focus.
    if (defaultButton)
        ::SetFocus(defaultButton);
    else if (HWND first = ::GetNextDlgTabItem(dialog, nullptr, FALSE))
        ::SetFocus(first);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        auto* s = reinterpret_cast<TDialogState*>(lp);
        ::SetWindowLongPtrW(dialog, DWLP_USER, lp);
        InitDialog(dialog, *s);
        if (gMessageDialogShown) gMessageDialogShown(dialog);
        return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
        // The pointer is null for messages that come before WM_INITDIALOG. Enter and Escape pass
        // the BN_CLICKED test as well, since the dialog manager sends them as WM_COMMAND with a
        // high word of 0.
        const auto* s = reinterpret_cast<const TDialogState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
        if (!s || HIWORD(wp) != BN_CLICKED) return FALSE;
        const int id = LOWORD(wp);
        std::int32_t answer = 0;
        // Escape arrives as IDCANCEL even when the set has no such button; for Yes and No,
        // EscapeAnswer turns it into mrNo.
        if (id == IDCANCEL)
            answer = (s->Buttons & mbCancel) ? mrCancel : EscapeAnswer(s->Buttons);
        else if (id == IDOK)
            answer = (s->Buttons & mbOK) ? mrOk : EnterAnswer(s->Buttons);
        else
            for (const TButtonSpec& b : kButtons)
                if (b.Answer == id && (s->Buttons & b.Bit)) answer = b.Answer;
        // With 0 the dialog stays open, for example on Escape when mbYes is the only button.
        if (answer) ::EndDialog(dialog, answer);
        return TRUE;
    }
    // Handled here because the default handling would turn it into IDCANCEL, which answers mrNo
    // for a Yes and No set.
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
    // The three extra zero words are the menu, class and title entries that must follow the
    // structure. No font entry follows, as the style lacks DS_SETFONT.
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD) + 3, 0);
    auto* t = reinterpret_cast<DLGTEMPLATE*>(words.data());
    t->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t->dwExtendedStyle = WS_EX_TOPMOST | WS_EX_DLGMODALFRAME;
    t->cdit = 0;
    t->x = t->y = 0;
    // A provisional size in dialog units; InitDialog replaces it with one in pixels.
    t->cx = 200;
    t->cy = 80;
    return words;
}

}  // namespace

std::string MessageCaption(TMsgKind kind, const std::string& appTitle) {
    switch (kind) {
    case TMsgKind::Warning: return "Warnung";
    case TMsgKind::Error: return "Fehler";
    case TMsgKind::Information: return "Informationen";
    case TMsgKind::Confirmation: return "Best\xC3\xA4tigen";
    default: return appTitle;
    }
}

int MessageIconId(TMsgKind kind) {
    switch (kind) {
    case TMsgKind::Warning: return 32515;       // IDI_EXCLAMATION
    case TMsgKind::Error: return 32513;         // IDI_HAND
    case TMsgKind::Information: return 32516;   // IDI_ASTERISK
    case TMsgKind::Confirmation: return 32514;  // IDI_QUESTION
    default: return 0;
    }
}

UINT MessageBeepOf(TMsgKind kind) {
    switch (kind) {
    case TMsgKind::Error: return MB_ICONERROR;
    case TMsgKind::Information:
    case TMsgKind::Confirmation: return MB_ICONINFORMATION;
    default: return MB_ICONWARNING;
    }
}

// OK goes before Yes. A set with neither, such as No and Cancel, gives 0 and so no default button.
std::int32_t EnterAnswer(TMsgButtons buttons) {
    if (buttons & mbOK) return mrOk;
    if (buttons & mbYes) return mrYes;
    return 0;
}

// The most cautious button wins: Yes, No and Cancel give mrCancel, Yes and No give mrNo, OK alone
// gives mrOk.
std::int32_t EscapeAnswer(TMsgButtons buttons) {
    if (buttons & mbCancel) return mrCancel;
    if (buttons & mbNo) return mrNo;
    if (buttons & mbOK) return mrOk;
    return 0;
}

// Example: a main window at left -300, 433 wide, and a dialog 300 wide give -300 + 66 = -234,
// which becomes 0.
POINT PlaceMessageDialog(const RECT& mainFrame, SIZE dialog, SIZE workArea) {
    const LONG mainWidth = mainFrame.right - mainFrame.left;
    const LONG mainHeight = mainFrame.bottom - mainFrame.top;
    POINT p{mainFrame.left + (mainWidth - dialog.cx) / 2, mainFrame.top + (mainHeight - dialog.cy) / 2};
    if (p.x + dialog.cx > workArea.cx)
        p.x = workArea.cx - dialog.cx;
    else if (p.x < 0)
        p.x = 0;
    if (p.y + dialog.cy > workArea.cy)
        p.y = workArea.cy - dialog.cy;
    else if (p.y < 0)
        p.y = 0;
    return p;
}

std::int32_t ShowMessageDialog(HWND owner, const std::string& text, TMsgKind kind,
                               TMsgButtons buttons, const std::string& appTitle) {
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ::ReleaseDC(nullptr, screen);
    TDialogState state{WithLineBreaks(Widen(text)), Widen(MessageCaption(kind, appTitle)), kind,
                       buttons, owner, nullptr, dpi > 0 ? dpi : 96};
    // Owns the dialog's font for the call (the same face as the main window's).
    struct TFont {
        // Freed on return and on the throw alike, in both cases after the modal call has ended and
        // the controls are gone.
        HFONT Handle;
        ~TFont() {
            if (Handle) ::DeleteObject(Handle);
        }
    } font{::CreateFontW(-state.Scale(11), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, L"Tahoma")};
    // Set only now because the font's height needs the state's Scale. The height is negative to
    // ask for the character height without internal leading: 11 at 144 dpi gives -17.
    state.Font = font.Handle;

    ::MessageBeep(MessageBeepOf(kind));
    TWinMainWindow::ProcessMessages();
    const std::vector<WORD> tmpl = DialogTemplate();
    const INT_PTR answer = ::DialogBoxIndirectParamW(
        ::GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(tmpl.data()),
        owner && ::IsWindow(owner) ? owner : nullptr, DialogProc, reinterpret_cast<LPARAM>(&state));
    // The call returns 0 for an invalid owner and -1 for other failures. Neither can be an answer,
    // since DialogProc ends the dialog only with a nonzero code.
    if (answer == -1 || answer == 0) throw std::runtime_error("Der Dialog konnte nicht angezeigt werden.");
    return static_cast<std::int32_t>(answer);
}

}  // namespace kelvaro::ui::win32
