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

namespace kelvaro::ui::win32 {

// Control identifiers, in tab order (the creation order is the tab order; PR takes no focus).
enum TControlId : int {
    idLV = 100,
    idBtnRun = 101,
    idBtnCancel = 102,
    idBtn1 = 103,
    idPR = 104,
    idBtnClear = 105,
    idLabel1 = 106,
};

enum TAnchors : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// A control's rectangle at the designed client size (96 pixels per inch) and its anchors.
struct TDesignRect {
    int Left, Top, Width, Height;
    unsigned Anchors;
};

inline constexpr int kClientWidth = 425;
inline constexpr int kClientHeight = 285;
inline constexpr int kMinOuterWidth = 433;
inline constexpr int kMinOuterHeight = 200;
inline constexpr int kSnapDistance = 10;

// The designed rectangle of a control (its width is the designed one for Label1, which is
// sized to its text).
TDesignRect DesignRectOf(int id);

// The rectangle of a control when the client area is dw wider and dh higher than designed:
// a control anchored left and right grows with the width, one anchored right only moves;
// likewise vertically. Example: BtnRun (321, 247, 75 x 25, right and bottom) with dw = 100,
// dh = 50 lies at (421, 297).
RECT AnchoredRect(const TDesignRect& design, int dw, int dh);

// Screen snapping: a frame that comes within `distance` pixels of an edge of the work area
// moves onto that edge. Example: frame (5, 300)-(438, 612) in work area (0, 0)-(1920, 1040)
// gives the top-left corner (0, 300).
POINT SnapToWorkArea(const RECT& frame, const RECT& workArea, int distance);

// What the window asks of the program behind it.
class TWinWindowClient {
public:
    virtual ~TWinWindowClient() = default;
    // A click on one of the buttons (BN_CLICKED, also BM_CLICK).
    virtual void ButtonClicked(int id) = 0;
    // WM_CLOSE: true lets the window close.
    virtual bool CloseQuery() = 0;
    // WM_DROPFILES: the dropped items, full paths in UTF-8, in the order of the drop.
    virtual void FilesDropped(const std::vector<std::string>& items) = 0;
    // LVN_GETDISPINFO: the text of a cell (UTF-8); empty for a row past the list.
    virtual std::string CellText(int row, int column) = 0;
    // NM_CUSTOMDRAW: the row's text colour; false keeps the view's colour.
    virtual bool RowColour(int row, COLORREF& colour) = 0;
    // LVN_GETINFOTIP: the row's tip (empty shows none); false leaves the view's text as it is.
    virtual bool RowTip(int row, std::string& tip) = 0;
    // WM_DESTROY, while the window and its position still exist.
    virtual void Destroying() = 0;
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
    // The width the status line may take: client width - Label1's left - 10.
    int StatusWidth() const;

    // Progress bar: range 0..max and position.
    void SetProgress(int max, int position);

    // Update block of the list view: nested; the outermost begin stops repainting
    // (WM_SETREDRAW), the outermost end repaints the whole view.
    void ListBeginUpdate();
    void ListEndUpdate();
    int ListUpdateDepth() const { return FUpdateDepth; }
    void ListSetItemCount(int count);
    int ListItemCount() const;
    void ListInvalidate();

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
    void AddTooltip(HWND control, const wchar_t* text);
    void LayoutControls();
    void OnDropFiles(HDROP drop);

    TWinWindowClient& FClient;
    HWND FHwnd = nullptr;
    HWND FControls[7] = {};
    HWND FTooltip = nullptr;
    HFONT FFont = nullptr;
    int FDpi = 96;
    int FUpdateDepth = 0;
    bool FInMoveSize = false;
    bool FQuitOnDestroy = true;
};

}  // namespace kelvaro::ui::win32
