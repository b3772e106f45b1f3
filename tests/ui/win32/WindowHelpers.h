// Shared pieces of the Windows window's tests: a form in a fresh folder (the list file and the
// settings file lie there), read-backs through Win32, and built notifications.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Seam.h"
#include "support/TempDir.h"
#include "ui/win32/MainForm.h"
#include "ui/win32/MainWindow.h"
#include "platform/text/WinText_win.h"

namespace kelvaro::testsupport {

struct TShownMessage {
    std::string Text;
    TMsgKind Kind;
    TMsgButtons Buttons;
};

// A form whose folder is a fresh temporary folder; ShowMsg is answered by `Answer` and logged.
class TWinFormFixture {
public:
    TTempDir Dir;
    std::vector<TShownMessage> Messages;
    std::int32_t Answer = mrYes;
    // Set by Open, for as long as the fixture lives (the form goes first).
    std::optional<TScopedSeam<ui::win32::TShowMsgSeam>> MessageSeam;
    std::unique_ptr<ui::win32::TForm1> Form;

    std::string IniPath() const { return Dir / "kelvaro.ini"; }
    std::string ListPath() const { return Dir / "CRCFileData.dat"; }

    ui::win32::TForm1& Open() {
        ui::win32::TFormOptions options{{Dir.Path(), IniPath(), ListPath()}};
        MessageSeam.emplace(&ui::win32::SetShowMsgSeam,
                            [this](const std::string& text, TMsgKind kind, TMsgButtons buttons) {
                                Messages.push_back({text, kind, buttons});
                                if (Answer == mrYes && !(buttons & mbYes))
                                    return (buttons & mbOK) ? mrOk : mrCancel;
                                return Answer;
                            });
        Form = std::make_unique<ui::win32::TForm1>(options);
        Form->Window().SetQuitOnDestroy(false);
        Form->Window().Show(SW_SHOWNOACTIVATE);
        ui::win32::TWinMainWindow::ProcessMessages();
        return *Form;
    }

    HWND Main() const { return Form->Window().Handle(); }
    HWND Control(int id) const { return Form->Window().Control(id); }
    void Click(int id) const { ::SendMessageW(Control(id), BM_CLICK, 0, 0); }
};

// A control's rectangle in its parent's client coordinates.
inline RECT ClientRectOf(HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The text of a list view cell, as the view shows it (LVN_GETDISPINFO behind it).
inline std::string CellText(HWND lv, int row, int column) {
    wchar_t buffer[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 512;
    ::SendMessageW(lv, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return platform::win::Narrow(buffer);
}

// The text colour the window gives a row when the view asks before drawing it.
inline COLORREF RowTextColour(HWND main, HWND lv, int row) {
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.hdr.hwndFrom = lv;
    cd.nmcd.hdr.idFrom = ui::win32::idLV;
    cd.nmcd.hdr.code = NM_CUSTOMDRAW;
    cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    cd.clrText = RGB(1, 2, 3);  // the view's own: kept when the window leaves the row alone
    ::SendMessageW(main, WM_NOTIFY, ui::win32::idLV, reinterpret_cast<LPARAM>(&cd));
    return cd.clrText;
}

// The tip the window gives a row; `caption` is what the view passes in.
inline std::string RowInfoTip(HWND main, HWND lv, int row, const std::string& caption) {
    std::wstring buffer = platform::win::Widen(caption);
    buffer.resize(1024, L'\0');
    NMLVGETINFOTIPW tip{};
    tip.hdr.hwndFrom = lv;
    tip.hdr.idFrom = ui::win32::idLV;
    tip.hdr.code = LVN_GETINFOTIPW;
    tip.pszText = buffer.data();
    tip.cchTextMax = static_cast<int>(buffer.size());
    tip.iItem = row;
    ::SendMessageW(main, WM_NOTIFY, ui::win32::idLV, reinterpret_cast<LPARAM>(&tip));
    return platform::win::Narrow(buffer.c_str());
}

// A WM_DROPFILES as the shell sends it: a DROPFILES block with the wide paths, owned by the
// receiver (DragFinish frees it).
inline void DropOnto(HWND main, const std::vector<std::string>& paths) {
    std::wstring list;
    for (const std::string& p : paths) {
        list += platform::win::Widen(p);
        list += L'\0';
    }
    list += L'\0';
    const std::size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    HGLOBAL block = ::GlobalAlloc(GHND, bytes);
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(block));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(),
                list.size() * sizeof(wchar_t));
    ::GlobalUnlock(block);
    ::SendMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
}

}  // namespace kelvaro::testsupport
