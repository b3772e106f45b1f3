/*
 * Joins the window logic to the Win32 window in both directions. What the logic asks of its view
 * goes on to FWindow, the screen or a system dialog, with button names turned into control ids;
 * what the window reports comes back to the logic's handlers, with control ids turned into menu
 * places and view rows into list indexes. Row texts, colours and tips are not kept here but looked
 * up in List() when the window asks. FDestroyed holds FormDestroy to one run, whichever goes
 * first, the window or this object.
 */
#include "ui/win32/MainForm.h"

#include <windows.h>
#include <commdlg.h>

#include <utility>
#include <vector>

#include "platform/text/WinText_win.h"
#include "ui/win32/FileDialog.h"
#include "ui/win32/FolderDialog.h"
#include "ui/win32/MessageDialog.h"
#include "window/Layout.h"
#include "window/ListRows.h"

namespace kelvaro::ui::win32 {

namespace {

TShowMsgSeam GShowMsgSeam;

int ControlOf(window::TButton button) {
    switch (button) {
    case window::TButton::BtnRun: return idBtnRun;
    case window::TButton::BtnCancel: return idBtnCancel;
    case window::TButton::Btn1: return idBtn1;
    case window::TButton::BtnClear: return idBtnClear;
    }
    return 0;
}

}  // namespace

// Bases are built before members, so the logic gets its view while FWindow does not exist yet. The
// body is the first place where calls into the window can work, so ShowInitialState and FormCreate
// have to run there.
TForm1::TForm1(TFormOptions options)
    : window::TWindowLogic(*this, std::move(options.Logic)),
      FWindow(*this, window::kAppTitle) {
    ShowInitialState();
    FormCreate();
}

// Members outlive this body, so FormDestroy can still use FWindow. An exception must not leave a
// destructor, hence the catch. FWindow's own destructor then closes the window without calling
// Destroying.
TForm1::~TForm1() {
    if (!FDestroyed && FWindow.Exists()) {
        FDestroyed = true;
        try {
            FormDestroy();
        } catch (...) {
            // Shut-down goes on; nothing is reported any more.
        }
    }
}

// ---- window::TWindowView ----------------------------------------------------------------

void TForm1::SetButtonEnabled(window::TButton button, bool enabled) {
    FWindow.SetEnabled(ControlOf(button), enabled);
}

void TForm1::SetButtonCaption(window::TButton button, const std::string& caption) {
    FWindow.SetCaption(ControlOf(button), caption);
}

bool TForm1::FocusedButton(window::TButton& button) const {
    HWND focus = ::GetFocus();
    for (window::TButton b : {window::TButton::BtnRun, window::TButton::BtnCancel, window::TButton::Btn1,
                              window::TButton::BtnClear}) {
        // Control may give null too, so a null focus is ruled out first; otherwise two nulls would
        // pass for a match.
        if (focus && focus == FWindow.Control(ControlOf(b))) {
            button = b;
            return true;
        }
    }
    return false;
}

void TForm1::FocusButton(window::TButton button) { ::SetFocus(FWindow.Control(ControlOf(button))); }

int TForm1::DoubleClickTime() const { return static_cast<int>(::GetDoubleClickTime()); }

void TForm1::SetStatusLine(const std::string& text) { FWindow.SetStatusLine(text); }

int TForm1::StatusTextWidth(const std::string& text) const { return FWindow.TextWidth(text); }

int TForm1::StatusLineLeft() const { return FWindow.StatusLineLeft(); }

void TForm1::SetProgress(int max, int position) { FWindow.SetProgress(max, position); }

void TForm1::FreezeList() { FWindow.FreezeList(); }

void TForm1::ThawList() { FWindow.ThawList(); }

void TForm1::SetListRowCount(int count) { FWindow.ListSetItemCount(count); }

void TForm1::RepaintListRows() { FWindow.ListInvalidate(); }

// Hands back the handler that was set before, so the caller can restore it; an empty one brings
// the real dialogs back.
TShowMsgSeam SetShowMsgSeam(TShowMsgSeam replacement) {
    return std::exchange(GShowMsgSeam, std::move(replacement));
}

std::int32_t TForm1::ShowMessageBox(const std::string& text, TMsgKind kind, TMsgButtons buttons) {
    if (GShowMsgSeam) return GShowMsgSeam(text, kind, buttons);
    return ShowMessageDialog(FWindow.Handle(), text, kind, buttons, window::kAppTitle);
}

std::string TForm1::ChooseFolder(const std::string& title, const std::string& start) {
    return PickFolder(title, start);
}

std::string TForm1::ChooseSaveFile(const std::string& title, const std::string& folder, const std::string& name,
                                   const std::vector<window::TFileType>& types, std::size_t& type) {
    return ChooseFileToSave(FWindow.Handle(), title, folder, name, types, type);
}

std::string TForm1::ChooseOpenFile(const std::string& title, const std::vector<window::TFileType>& types) {
    return ChooseFileToOpen(FWindow.Handle(), title, types);
}

// Handles what is queued and returns without waiting. Clicks and even a close can run inside this
// call, so the logic's state must be consistent before it.
void TForm1::DispatchMessages() { TWinMainWindow::ProcessMessages(); }

// Goes through WM_CLOSE, so CloseQuery can still refuse; if it agrees, Destroying has run by the
// time this returns.
void TForm1::RequestClose() { FWindow.Close(); }

void TForm1::AcceptDroppedFiles() { FWindow.AcceptDrops(true); }

window::TSize TForm1::ClientSize() const {
    RECT r{};
    ::GetClientRect(FWindow.Handle(), &r);
    return {r.right - r.left, r.bottom - r.top};
}

window::TSize TForm1::OuterSize() const {
    const RECT r = FWindow.OuterRect();
    return {r.right - r.left, r.bottom - r.top};
}

bool TForm1::PrimaryScreen(window::TScreenAreas& areas) const {
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) return false;
    RECT work{0, 0, width, height};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    areas.Screen = {0, 0, width, height};
    // From edges to sizes: a work area with the edges 40, 0, 1920, 1080 (a taskbar 40 wide on the
    // left) becomes 40, 0, 1880, 1080.
    areas.WorkArea = {work.left, work.top, work.right - work.left, work.bottom - work.top};
    return true;
}

namespace {

// Runs once per monitor; data is the address of the vector in WorkAreas. A monitor that can't be
// read is left out, and TRUE lets the enumeration go on.
BOOL CALLBACK AddWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (::GetMonitorInfoW(monitor, &info)) {
        const RECT& w = info.rcWork;
        reinterpret_cast<std::vector<window::TRect>*>(data)->push_back(
            {w.left, w.top, w.right - w.left, w.bottom - w.top});
    }
    return TRUE;
}

}  // namespace

std::vector<window::TRect> TForm1::WorkAreas() const {
    std::vector<window::TRect> areas;
    ::EnumDisplayMonitors(nullptr, nullptr, &AddWorkArea, reinterpret_cast<LPARAM>(&areas));
    if (areas.empty()) return window::TWindowView::WorkAreas();
    return areas;
}

window::TPoint TForm1::WindowPosition() const {
    const RECT r = FWindow.OuterRect();
    return {r.left, r.top};
}

void TForm1::MoveWindow(window::TPoint position) { FWindow.MoveTo(position.X, position.Y); }

bool TForm1::IsWindowNormal() const { return FWindow.IsNormalState(); }

// ---- TWinWindowClient -------------------------------------------------------------------

void TForm1::ButtonClicked(int id, bool shiftHeld) {
    switch (id) {
    case idBtn1: Btn1Click(shiftHeld); break;
    case idBtnRun: BtnRunClick(shiftHeld); break;
    case idBtnClear: BtnClearClick(); break;
    case idBtnCancel: BtnCancelClick(); break;
    default: break;
    }
}

namespace {

window::TWindowLogic::TMenuPlace MenuPlace(int id) {
    using TPlace = window::TWindowLogic::TMenuPlace;
    return id == idBtn1 ? TPlace::Btn1 : id == idBtnRun ? TPlace::BtnRun : TPlace::List;
}

}  // namespace

std::vector<std::string> TForm1::ContextMenuItems(int id) { return TWindowLogic::ContextMenuItems(MenuPlace(id)); }

void TForm1::ContextMenuChosen(int id, std::size_t index) { TWindowLogic::ContextMenuChosen(MenuPlace(id), index); }

bool TForm1::CloseQuery() { return FormCloseQuery(); }

// The qualified name is needed: without it this override would call itself.
void TForm1::HelpRequested() { TWindowLogic::HelpRequested(); }

void TForm1::FilesDropped(const std::vector<std::string>& items, bool shiftHeld) { DropFiles(items, shiftHeld); }

// A row is a place in the view, which sorting can change; ListIndexOfRow finds the entry behind
// it. Colour and tip go the same way, so all three describe the same entry.
std::string TForm1::CellText(int row, int column) {
    return window::ShownCellText(List(), ListIndexOfRow(row), column);
}

bool TForm1::RowColour(int row, COLORREF& colour) {
    window::TColour c;
    if (!window::ShownRowColour(List(), ListIndexOfRow(row), c)) return false;
    colour = RGB(c.Red, c.Green, c.Blue);
    return true;
}

bool TForm1::RowTip(int row, std::string& tip) { return window::ShownRowTip(List(), ListIndexOfRow(row), tip); }

bool TForm1::ContextMenuItemChecked(int id, std::size_t index) {
    return ContextMenuItemCheck(MenuPlace(id), index) == TMenuCheck::On;
}

void TForm1::HeaderClicked(int column) { HeaderClick(column); }

void TForm1::KeyCommand(TKeyCommand command) {
    switch (command) {
    case TKeyCommand::Copy: CopyRows(FWindow.SelectedRows()); break;
    case TKeyCommand::SelectAll: FWindow.SelectAllRows(); break;
    case TKeyCommand::Save: SaveReportClick(); break;
    }
}

bool TForm1::ChooseReportFile(const std::string& title, const std::string& suggested, std::string& path,
                              window::TReportFormat& format) {
    std::wstring file = platform::win::Widen(suggested);
    // The dialog reads the suggested name from this buffer and writes the chosen path back into
    // it; the zeros filled in after the name end it.
    file.resize(32768, L'\0');
    const std::wstring caption = platform::win::Widen(title);
    // Pairs of label and pattern, each part ended by a zero; the literal's own final zero gives
    // the second one that closes the list.
    static const wchar_t kFilter[] = L"HTML-Seite (*.html)\0*.html\0CSV-Tabelle (*.csv)\0*.csv\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = FWindow.Handle();
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrTitle = caption.c_str();
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!::GetSaveFileNameW(&ofn)) return false;
    path = platform::win::Narrow(file.c_str());
    // The index counts from 1 and now holds the user's choice, so 2 is kFilter's second pair; a
    // new pair there needs a case here.
    format = ofn.nFilterIndex == 2 ? window::TReportFormat::Csv : window::TReportFormat::Html;
    return true;
}

void TForm1::SetClipboardText(const std::string& text) { FWindow.SetClipboardText(text); }

void TForm1::ShowSortIndicator(int column, bool descending) { FWindow.SetSortArrow(column, descending); }

void TForm1::ShowRateWindow() {
    // Built once and kept, so later calls show the same window. Declared after FWindow, it is
    // destroyed before the window whose handle it was given.
    if (!FRateWindow) FRateWindow = std::make_unique<TRateWindow>(RateCurve(), FWindow.Handle());
    FRateWindow->Show();
}

void TForm1::RepaintRateWindow() {
    if (FRateWindow) FRateWindow->Repaint();
}

bool TForm1::QueryEndSession() { return window::TWindowLogic::QueryEndSession(); }

void TForm1::EndSession(bool ending) { window::TWindowLogic::EndSession(ending); }

void TForm1::Destroying() {
    if (FDestroyed) return;
    // Set before FormDestroy runs, so that even after an exception the destructor does not run it
    // again; the exception itself must not pass through the window procedure.
    FDestroyed = true;
    try {
        FormDestroy();
    } catch (...) {
    }
}

}  // namespace kelvaro::ui::win32
