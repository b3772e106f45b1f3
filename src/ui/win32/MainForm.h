// TForm1 on Windows: the Win32 window (TWinMainWindow) as the view of the window logic
// (window::TWindowLogic). What the window does lives in the logic; this class shows it
// (window::TWindowView) and turns window messages into the logic's handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/RunHost.h"
#include "ui/win32/MainWindow.h"
#include "ui/win32/RateWindow.h"
#include "window/MainWindow.h"
#include "window/WindowView.h"

namespace kelvaro::ui::win32 {

// Test seam (platform/Seam.h): while set, it answers every window's ShowMsg without a
// dialog, from the first message on (start-up's too). Process-wide; set it before the window.
using TShowMsgSeam = std::function<std::int32_t(const std::string& text, TMsgKind kind, TMsgButtons buttons)>;
TShowMsgSeam SetShowMsgSeam(TShowMsgSeam replacement);

struct TFormOptions {
    window::TFormOptions Logic;  // ExeDir (final "\"), settings file, list file
};

class TForm1 : private window::TWindowView, public window::TWindowLogic, private TWinWindowClient {
public:
    // Creates the window hidden with its controls in their first state, then runs FormCreate
    // (settings, position, ClearList and LoadList, whose error box shows before the window).
    explicit TForm1(TFormOptions options);
    // FormDestroy, unless the window has closed already (then it ran on WM_DESTROY).
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    TWinMainWindow& Window() { return FWindow; }
    // The read-rate window, once shown; else null.
    TRateWindow* RateWindow() const { return FRateWindow.get(); }
    using window::TWindowLogic::BtnRunClick;
    using window::TWindowLogic::ContextMenuChosen;
    using window::TWindowLogic::ContextMenuItems;

private:
    // window::TWindowView
    void SetButtonEnabled(window::TButton button, bool enabled) override;
    void SetButtonCaption(window::TButton button, const std::string& caption) override;
    bool FocusedButton(window::TButton& button) const override;
    void FocusButton(window::TButton button) override;
    int DoubleClickTime() const override;
    void SetStatusLine(const std::string& text) override;
    int StatusTextWidth(const std::string& text) const override;
    int StatusLineLeft() const override;
    void SetProgress(int max, int position) override;
    void FreezeList() override;
    void ThawList() override;
    void SetListRowCount(int count) override;
    void RepaintListRows() override;
    std::int32_t ShowMessageBox(const std::string& text, TMsgKind kind, TMsgButtons buttons) override;
    std::string ChooseFolder(const std::string& title, const std::string& start) override;
    std::string ChooseSaveFile(const std::string& title, const std::string& folder, const std::string& name,
                               const std::vector<window::TFileType>& types, std::size_t& type) override;
    std::string ChooseOpenFile(const std::string& title, const std::vector<window::TFileType>& types) override;
    void DispatchMessages() override;
    void RequestClose() override;
    void AcceptDroppedFiles() override;
    window::TSize ClientSize() const override;
    window::TSize OuterSize() const override;
    bool PrimaryScreen(window::TScreenAreas& areas) const override;
    std::vector<window::TRect> WorkAreas() const override;
    window::TPoint WindowPosition() const override;
    void MoveWindow(window::TPoint position) override;
    bool IsWindowNormal() const override;
    bool ChooseReportFile(const std::string& title, const std::string& suggested, std::string& path,
                          window::TReportFormat& format) override;
    void SetClipboardText(const std::string& text) override;
    void ShowSortIndicator(int column, bool descending) override;
    void ShowRateWindow() override;
    void RepaintRateWindow() override;

    // TWinWindowClient
    void ButtonClicked(int id, bool shiftHeld) override;
    std::vector<std::string> ContextMenuItems(int id) override;
    void ContextMenuChosen(int id, std::size_t index) override;
    bool CloseQuery() override;
    void HelpRequested() override;
    void FilesDropped(const std::vector<std::string>& items, bool shiftHeld) override;
    std::string CellText(int row, int column) override;
    bool RowColour(int row, COLORREF& colour) override;
    bool RowTip(int row, std::string& tip) override;
    bool QueryEndSession() override;
    void EndSession(bool ending) override;
    void Destroying() override;
    bool ContextMenuItemChecked(int id, std::size_t index) override;
    void HeaderClicked(int column) override;
    void KeyCommand(TKeyCommand command) override;

    TWinMainWindow FWindow;
    std::unique_ptr<TRateWindow> FRateWindow;  // made at its first showing
    bool FDestroyed = false;
};

}  // namespace kelvaro::ui::win32
