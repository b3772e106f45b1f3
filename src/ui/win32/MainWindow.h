// The main window on Windows, written directly against Win32 and the common controls: the
// list view LV (SysListView32, report view, owner data), the status line Label1, the progress
// bar PR and the four buttons, at the designed positions with their anchors, in "Tahoma" at
// height -11. The window knows nothing of runs or lists: it creates and lays out the controls,
// turns window messages into calls on its client, and offers setters for what the client
// shows. One thread, the one that created it.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "window/Geometry.h"
#include "window/Layout.h"

namespace kelvaro::ui::win32 {

// The text of a window (caption of a button, the label, the title bar) as UTF-8.
std::string WindowTextOf(HWND hwnd);

// Control identifiers (the creation order follows the layout table's tab order).
enum TControlId : int {
    idLV = 100,
    idBtnRun = 101,
    idBtnCancel = 102,
    idBtn1 = 103,
    idPR = 104,
    idBtnClear = 105,
    idLabel1 = 106,
};

// The window's font (window::kWindowFont) at `dpi`; the caller deletes it.
HFONT CreateWindowFont(int dpi);

// The control of a layout entry.
int ControlIdOf(window::TControl control);

// What the window asks of the program behind it.
class TWinWindowClient {
public:
    virtual ~TWinWindowClient() = default;
    // A click on one of the buttons (BN_CLICKED, also BM_CLICK); shiftHeld: the Shift key
    // was down at the click.
    virtual void ButtonClicked(int id, bool shiftHeld) = 0;
    // WM_CONTEXTMENU over the control `id`: the items of its menu (none: no menu), and the
    // index of the one chosen.
    virtual std::vector<std::string> ContextMenuItems(int id) = 0;
    virtual void ContextMenuChosen(int id, std::size_t index) = 0;
    // WM_CLOSE: true lets the window close.
    virtual bool CloseQuery() = 0;
    // WM_DROPFILES: the dropped items, full paths in UTF-8, in the order of the drop.
    virtual void FilesDropped(const std::vector<std::string>& items, bool shiftHeld) = 0;
    // LVN_GETDISPINFO: the text of a cell (UTF-8); empty for a row past the list.
    virtual std::string CellText(int row, int column) = 0;
    // NM_CUSTOMDRAW: the row's text colour; false keeps the view's colour.
    virtual bool RowColour(int row, COLORREF& colour) = 0;
    // LVN_GETINFOTIP: the row's tip (empty shows none); false leaves the view's text as it is.
    virtual bool RowTip(int row, std::string& tip) = 0;
    // WM_QUERYENDSESSION: true lets the session end. WM_ENDSESSION: whether it ends.
    virtual bool QueryEndSession() = 0;
    virtual void EndSession(bool ending) = 0;
    // WM_DESTROY, while the window and its position still exist.
    virtual void Destroying() = 0;
    // Whether item `index` of the control's menu shows a tick. Default: none.
    virtual bool ContextMenuItemChecked(int id, std::size_t index) {
        (void)id, (void)index;
        return false;
    }
    // LVN_COLUMNCLICK: a click on the list's header of `column`. Default: nothing.
    virtual void HeaderClicked(int column) { (void)column; }
    // The window's keys: Ctrl+C and Ctrl+A in the list, Ctrl+S anywhere in the window.
    enum class TKeyCommand { Copy, SelectAll, Save };
    virtual void KeyCommand(TKeyCommand command) { (void)command; }
};

class TWinMainWindow {
public:
    // Creates the window (hidden, stay-on-top, accepting no drops until AcceptDrops) and its
    // controls at the designed client size.
    TWinMainWindow(TWinWindowClient& client, const std::string& title);
    ~TWinMainWindow();
    TWinMainWindow(const TWinMainWindow&) = delete;
    TWinMainWindow& operator=(const TWinMainWindow&) = delete;

    HWND Handle() const { return FHwnd; }
    HWND Control(int id) const;
    HFONT Font() const { return FFont; }
    HWND Tooltip() const { return FTooltip; }
    bool Exists() const { return FHwnd != nullptr && ::IsWindow(FHwnd); }

    // Design pixels to device pixels at the screen's resolution.
    int Scale(int designPixels) const;

    void Show(int showCommand);
    void AcceptDrops(bool accept);

    void SetCaption(int id, const std::string& utf8);
    std::string Caption(int id) const;
    void SetEnabled(int id, bool enabled);

    // The status line shows `text` as it is (an "&" is an "&") and is sized to it.
    void SetStatusLine(const std::string& text);
    std::string StatusLine() const;
    // Width in pixels of `text` in the status line's font.
    int TextWidth(const std::string& text) const;
    // Label1's left edge in client coordinates.
    int StatusLineLeft() const;

    // Progress bar: range 0..max and position.
    void SetProgress(int max, int position);

    // The list view's update block: Freeze stops its repainting (WM_SETREDRAW), Thaw
    // repaints the whole view. The logic nests the blocks and calls these at the outermost.
    void FreezeList();
    void ThawList();
    void ListSetItemCount(int count);
    int ListItemCount() const;
    void ListInvalidate();
    // The rows selected in the list, ascending; selecting every row.
    std::vector<int> SelectedRows() const;
    void SelectAllRows();
    // The header's arrow at `column` (-1: none), pointing down when descending.
    void SetSortArrow(int column, bool descending);
    // Puts UTF-8 text on the clipboard as Unicode text (line breaks as CR LF); false when
    // the clipboard cannot be had.
    bool SetClipboardText(const std::string& text);

    // The outer rectangle and a move of it, unchanged (no snapping: a stored position is
    // used as it is).
    RECT OuterRect() const;
    void MoveTo(int left, int top);
    // Neither minimised nor maximised.
    bool IsNormalState() const;
    // Asks the window to close (WM_CLOSE), as the close button does.
    void Close();
    // Whether closing the window ends the message loop (WM_QUIT); on by default. Tests that
    // make several windows on one thread turn it off.
    void SetQuitOnDestroy(bool quit) { FQuitOnDestroy = quit; }

    // Dispatches the pending messages of this thread once and returns (a WM_QUIT is put back
    // for the message loop).
    static void ProcessMessages();
    // The message loop until WM_QUIT; answers its exit code.
    static int RunMessageLoop();

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnNotify(NMHDR* header);
    void CreateControls();
    void AddTooltip(HWND control, const std::wstring& text);
    void LayoutControls();
    void OnDropFiles(HDROP drop);

    TWinWindowClient& FClient;
    HWND FHwnd = nullptr;
    HWND FControls[7] = {};
    HWND FTooltip = nullptr;
    HFONT FFont = nullptr;
    int FDpi = 96;
    bool FFrozen = false;
    bool FInMoveSize = false;
    HWND FSavedFocus = nullptr;  // the focused control while another window is active
    bool FQuitOnDestroy = true;
};

}  // namespace kelvaro::ui::win32
