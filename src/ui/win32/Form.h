// TForm1 on Windows: the window's handlers, its run states and its start-up and shut-down
// over the Win32 window TWinMainWindow, and the window interface TRunHost that the runs use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/RunHost.h"
#include "ui/win32/MainWindow.h"

namespace kelvaro {
class TCheckRuns;
}

namespace kelvaro::ui::win32 {

inline constexpr const char* kAppTitle = "Kelvaro";
// The idle texts of the status line, in label markup ("&&" shows as one "&").
inline constexpr const char* kIdleTextStart = "Bereit:  Mehrere Datein mit Drag && Drop hinzuf\xC3\xBCgen";
inline constexpr const char* kIdleTextRecord = "Bereit: Mehrere Dateien mit Drag && Drop hinzuf\xC3\xBCgen";
inline constexpr const char* kIdleTextVerify = "Bereit";
inline constexpr const char* kCaptionIdle = "Schlie\xC3\x9F" "en";
inline constexpr const char* kCaptionRunning = "Abbrechen";

using TShowMsgHook = std::function<std::int32_t(const std::string& text, TMsgKind kind, TMsgButtons buttons)>;

struct TFormOptions {
    std::string ExeDir;   // with a final "\": the list file and the picker component lie here
    std::string IniPath;  // the settings file
    // Test seam: answers ShowMsg without a dialog, from the first message on (start-up's too).
    TShowMsgHook ShowMsgHook;
};

class TForm1 : public TRunHost, public TWinWindowClient {
public:
    // Creates the window hidden and runs FormCreate: B and M, the list, drops accepted, the
    // settings file (position, B, M, clamps), ClearList and LoadList (whose error box shows
    // before the window).
    explicit TForm1(TFormOptions options);
    // FormDestroy, unless the window has closed already (then it ran on WM_DESTROY).
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    TWinMainWindow& Window() { return *FWindow; }
    TCheckRuns& Runs() { return *FRuns; }
    const TFormOptions& Options() const { return FOptions; }

    bool IsRunning() const;
    int ProgressPosition() const { return FProgressPos; }

    // Test seams. The folder dialog (default BrowseForDirectory); "the drive of the chosen
    // folder" (default MountPointOf); ShowMsg's answer without a dialog (default: the one of
    // the options, else the dialog).
    std::function<std::string(const std::string& title, const std::string& root)> BrowseHook;
    std::function<std::string(const std::string& folder)> MediumRootHook;
    TShowMsgHook ShowMsgHook;

    // The window's handlers.
    void Btn1Click();
    void BtnRunClick();
    void BtnClearClick();
    void BtnCancelClick();
    bool FormCloseQuery();
    // The drop intake (WMDropFiles): items in the order of the drop; a drop during a run is
    // refused. Answers whether a run was made.
    bool DropFiles(const std::vector<std::string>& items);

    // TRunHost
    std::int32_t ShowMsg(const std::string& text, TMsgKind kind, TMsgButtons buttons) override;
    void SetStatusText(const std::string& text) override;
    void SetStatusLabel(const std::string& labelText) override;
    void ProgressSetMax(int max) override;
    int ProgressMax() const override { return FProgressMax; }
    void ProgressStep() override;
    void ProgressSetPosition(int position) override;
    void ListBeginUpdate() override;
    void ListEndUpdate() override;
    void ListSetItemCount(int count) override;
    void ListInvalidate() override;
    void SetRunning(bool running) override;
    void ProcessMessages() override;

    // TWinWindowClient
    void ButtonClicked(int id) override;
    bool CloseQuery() override;
    void FilesDropped(const std::vector<std::string>& items) override;
    std::string CellText(int row, int column) override;
    bool RowColour(int row, COLORREF& colour) override;
    bool RowTip(int row, std::string& tip) override;
    void Destroying() override;

private:
    void FormCreate();
    void FormDestroy();
    void RecordFoldersClick();
    void VerifyClick();
    void ReportException(const char* what);

    TFormOptions FOptions;
    std::unique_ptr<TCheckRuns> FRuns;
    std::unique_ptr<TWinMainWindow> FWindow;
    int FProgressMax = 100;
    int FProgressPos = 0;
    bool FDestroyed = false;
};

// The list view's texts and colours of a record.
std::string SizeText(std::int64_t size);
COLORREF StatusColour(std::int16_t status);

}  // namespace kelvaro::ui::win32
