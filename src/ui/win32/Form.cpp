/*
 * Connects the main window with the recording and verifying runs and with the settings file. A
 * click or a drop arrives as a client call, goes through a handler that catches exceptions, and
 * ends in a method of FRuns; the run reports back through the status, progress and list calls
 * further down. The view asks CellText, RowColour and RowTip for its rows, so the list in FRuns
 * has to outlive the window. Whether a run is going is read from the caption of the cancel button,
 * which SetRunning writes. The shut-down work belongs either to the closing window or to the
 * destructor, and FDestroyed keeps it from running twice.
 */
#include "ui/win32/Form.h"

#include <windows.h>

#include <algorithm>
#include <exception>

#include "core/CheckList.h"
#include "core/FileData.h"
#include "platform/IniProfile.h"
#include "platform/MountPoint.h"
#include "runs/DropIntake.h"
#include "runs/Runs.h"
#include "runs/Settings.h"
#include "scan/FileUtils.h"
#include "scan/StringList.h"
#include "ui/win32/FolderPicker.h"
#include "ui/win32/MsgDialog.h"
#include "ui/win32/StatusText.h"
#include "ui/win32/Utf16.h"

namespace kelvaro::ui::win32 {

// Picks the largest unit that gives at least 1 and drops the remainder: 1572864 bytes show as "1
// MB", 1048575 as "1023 KB", 1023 as "1023 Byte". Zero and negative sizes both end at "0 Byte".
std::string SizeText(std::int64_t size) {
    const std::int64_t mb = (size / 1024) / 1024;  // truncates toward zero
    if (mb > 0) return std::to_string(mb) + " MB";
    const std::int64_t kb = size / 1024;
    if (kb > 0) return std::to_string(kb) + " KB";
    if (size > 0) return std::to_string(size) + " Byte";
    return "0 Byte";
}

// The three error states share red; a status without a case of its own is drawn black.
COLORREF StatusColour(std::int16_t status) {
    switch (status) {
    case stMatch: return RGB(0, 128, 0);
    case stNewFile: return RGB(0, 0, 255);
    case stCRCError:
    case stReadError:
    case stUnreadable: return RGB(255, 0, 0);
    default: return RGB(0, 0, 0);
    }
}

// The order matters: the hook is in place before FormCreate, because LoadList may already show a
// message, and both FRuns and FWindow exist before FormCreate uses them.
TForm1::TForm1(TFormOptions options) : FOptions(std::move(options)) {
    ShowMsgHook = FOptions.ShowMsgHook;
    FRuns = std::make_unique<TCheckRuns>(*this, FOptions.ExeDir + kListFileName);
    FWindow = std::make_unique<TWinMainWindow>(*this, kAppTitle);
    SetStatusLabel(kIdleTextStart);
    FormCreate();
}

TForm1::~TForm1() {
    // A window that closed by itself has already run FormDestroy through Destroying, so this
    // covers only a form that goes while its window still exists.
    if (!FDestroyed && FWindow && FWindow->Exists()) {
        try {
            FormDestroy();
        } catch (...) {
            // Shut-down goes on; nothing is reported any more.
        }
    }
    FWindow.reset();  // the view goes before the list it reads
    FRuns.reset();
}

void TForm1::FormCreate() {
    // 1-3: B and M at their defaults; the list sorted, equal names accepted; the reader.
    FRuns->FBlockSize = kDefaultBlockSize;
    FRuns->FMiddleMinSize = kDefaultMiddleMinSize;
    FRuns->FFileList.SetSorted(true);
    // 4-5: the view draws double-buffered (LVS_EX_DOUBLEBUFFER); files may be dropped.
    FWindow->AcceptDrops(true);
    // 6-8: position, B and M from the settings file, the clamps; failures leave the defaults.
    const RECT outer = FWindow->OuterRect();
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Centres the window: a 600 pixel wide window on a 1920 pixel screen starts at 660. The height
    // is taken from the work area instead, so 400 pixels in a work area of 1040 start at 320.
    int left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int top = ((work.bottom - work.top) - height) / 2;
    // The centred position and the default sizes are set beforehand, so an exception anywhere in
    // this block leaves usable values; what was assigned before it stays.
    try {
        const platform::TIniProfile ini(FOptions.IniPath);
        left = ini.ReadInteger("WindowPos", "X", left);
        top = ini.ReadInteger("WindowPos", "Y", top);
        const TFingerprintSettings fp = LoadFingerprintSettings(FOptions.IniPath);
        FRuns->FBlockSize = fp.BlockSize;
        FRuns->FMiddleMinSize = fp.MiddleMinSize;
    } catch (...) {
        // Errors of the settings file are ignored.
    }
    FWindow->MoveTo(left, top);
    // 9-10: the stored list; its error box shows now, before the window.
    FRuns->ClearList();
    FRuns->LoadList();
}

// Runs while the window still exists, because its state and rectangle are read here.
void TForm1::FormDestroy() {
    FRuns->ClearList();
    // The rectangle of a minimized or maximized window is not a position to come back to, so the
    // stored one is left as it is.
    if (!FWindow->IsNormalState()) return;
    try {
        platform::TIniProfile ini(FOptions.IniPath);
        const RECT r = FWindow->OuterRect();
        ini.WriteInteger("WindowPos", "X", r.left);
        ini.WriteInteger("WindowPos", "Y", r.top);
    } catch (...) {
        // A write-protected settings file and the like are ignored.
    }
}

// The button's caption is the run state itself; changing that caption outside SetRunning would
// change this answer too.
bool TForm1::IsRunning() const { return FWindow->Caption(idBtnCancel) != kCaptionIdle; }

// ---- Handlers ---------------------------------------------------------------------------

void TForm1::Btn1Click() {
    // The call comes from the window procedure, and an exception must not travel through the
    // system's frames, so it ends here as an error box.
    try {
        RecordFoldersClick();
    } catch (const std::exception& e) {
        ReportException(e.what());
    } catch (...) {
        ReportException("Unbekannter Fehler");
    }
}

void TForm1::RecordFoldersClick() {
    std::vector<std::string> folders;
    // Step 7, on every path: the idle window with the recording's idle text.
    struct TRestore {
        // Declared before the picker opens, so a cancelled choice, a finished run and an exception
        // all pass through the destructor. An exception is reported by Btn1Click only after the
        // buttons are enabled again.
        TForm1& Form;
        ~TRestore() {
            Form.SetRunning(false);
            Form.SetStatusLabel(kIdleTextRecord);
            Form.ProgressSetPosition(0);
        }
    } restore{*this};

    // A true answer settles the choice even when no folder was picked; the plain folder dialog
    // follows only on false.
    if (PickFoldersByPlugin(folders, FOptions.ExeDir, FWindow->Handle())) {
        if (!folders.empty()) {
            // Folders inside another chosen folder are walked with it.
            TStringList source;
            for (const std::string& f : folders) source.Add(f);
            TStringList target = source;
            RemoveNestedDirs(source, target, false);
            folders = target.ToVector();
        }
        if (folders.empty()) return;
    } else {
        // The literal is split after \xB6 because a hex escape takes in every hex digit that
        // follows, and the "f" of "ffnen" is one.
        const std::string title = "Ordner mit Unterordnern \xC3\xB6" "ffnen...";
        const std::string dir = BrowseHook ? BrowseHook(title, "") : BrowseForDirectory(title, "");
        if (dir.empty()) return;
        folders.push_back(dir);
    }
    // The buttons are disabled before waiting messages are handled, so a second click already in
    // the queue cannot start another run.
    SetRunning(true);
    ProgressSetMax(10);
    ProcessMessages();
    FRuns->RecordFolders(folders);
}

void TForm1::BtnRunClick() {
    try {
        VerifyClick();
    } catch (const std::exception& e) {
        ReportException(e.what());
    } catch (...) {
        ReportException("Unbekannter Fehler");
    }
}

void TForm1::VerifyClick() {
    const std::string title = "Medium \xC3\xB6" "ffnen";
    const std::string dir = BrowseHook ? BrowseHook(title, "") : BrowseForDirectory(title, "");
    // Leaves before the restore object exists, so a cancelled dialog keeps the status line as it
    // was.
    if (dir.empty()) return;
    SetRunning(true);
    // Ends the running state on return and on exception alike. The progress position is not
    // touched here, unlike after a recording.
    struct TRestore {
        TForm1& Form;
        ~TRestore() {
            Form.SetRunning(false);
            Form.SetStatusLabel(kIdleTextVerify);
        }
    } restore{*this};
    ProcessMessages();
    // The whole drive of the chosen folder is verified.
    std::string root = MediumRootHook ? MediumRootHook(dir) : platform::MountPointOf(dir);
    if (root.empty()) root = dir;  // vanished meanwhile: the walk finds nothing
    FRuns->VerifyMedium(root);
}

void TForm1::BtnClearClick() {
    try {
        // The list in memory is emptied first; if that throws, the stored file is not deleted.
        FRuns->ClearList();
        ::DeleteFileW(Widen(FRuns->ListFilePath()).c_str());  // every failure is ignored
    } catch (...) {
    }
}

void TForm1::BtnCancelClick() {
    // One button, two meanings: during a run the click only sets the flag, in the idle state it
    // closes the window as well. Close goes through the close query before it returns.
    FRuns->FCancelled = true;
    if (FWindow->Caption(idBtnCancel) == kCaptionIdle) FWindow->Close();
}

// Handling the waiting messages can itself destroy the window or change the run state, so Exists
// is asked afterwards and before the caption is read. The window may close only in the idle state.
bool TForm1::FormCloseQuery() {
    ProcessMessages();
    return FWindow->Exists() && FWindow->Caption(idBtnCancel) == kCaptionIdle;
}

bool TForm1::DropFiles(const std::vector<std::string>& items) {
    if (IsRunning()) return false;  // refused: runs do not nest
    try {
        const std::vector<std::string> paths = CollectDroppedPaths(items);
        if (paths.empty()) return false;
        FRuns->AddFiles(paths);
        return true;
    } catch (const std::exception& e) {
        ReportException(e.what());
    } catch (...) {
        ReportException("Unbekannter Fehler");
    }
    // Reached only after a reported exception, which answers true like a completed call.
    return true;
}

// May be called from a catch block of a handler, so a failure of the error box itself is swallowed
// rather than thrown out of it. A null message shows as an empty text.
void TForm1::ReportException(const char* what) {
    // The default exception report: one error box with the message.
    try {
        ShowMsg(what ? what : "", TMsgKind::Error, mbOK);
    } catch (...) {
    }
}

// ---- TWinWindowClient -------------------------------------------------------------------

void TForm1::ButtonClicked(int id) {
    switch (id) {
    case idBtn1: Btn1Click(); break;
    case idBtnRun: BtnRunClick(); break;
    case idBtnClear: BtnClearClick(); break;
    case idBtnCancel: BtnCancelClick(); break;
    default: break;
    }
}

bool TForm1::CloseQuery() { return FormCloseQuery(); }

void TForm1::FilesDropped(const std::vector<std::string>& items) { DropFiles(items); }

std::string TForm1::CellText(int row, int column) {
    // The guard of LVData: a row past the list's count shows nothing.
    if (row < 0 || row >= FRuns->FFileList.Count()) return {};
    const TFileData& rec = FRuns->FFileList.Record(row);
    switch (column) {
    case 0: return FRuns->FFileList.Name(row);
    case 1: return StatusText(rec.Status);
    case 2: return SizeText(rec.Size);
    default: return {};
    }
}

// On false the colour is left untouched and the caller keeps its default drawing.
bool TForm1::RowColour(int row, COLORREF& colour) {
    if (row < 0 || row >= FRuns->FFileList.Count()) return false;
    colour = StatusColour(FRuns->FFileList.Record(row).Status);
    return true;
}

bool TForm1::RowTip(int row, std::string& tip) {
    if (row < 0 || row >= FRuns->FFileList.Count()) return false;
    tip = FRuns->FFileList.Record(row).Path;
    return true;
}

void TForm1::Destroying() {
    if (FDestroyed) return;
    // Set before the work starts, so neither a repeated call nor the destructor runs FormDestroy
    // again, even if it throws.
    FDestroyed = true;
    try {
        FormDestroy();
    } catch (...) {
    }
}

// ---- TRunHost ---------------------------------------------------------------------------

std::int32_t TForm1::ShowMsg(const std::string& text, TMsgKind kind, TMsgButtons buttons) {
    // A set hook replaces the dialog completely, and its return value is taken as the user's
    // answer.
    if (ShowMsgHook) return ShowMsgHook(text, kind, buttons);
    return ShowMessageDialog(FWindow->Handle(), text, kind, buttons, kAppTitle);
}

// For plain texts such as paths: MinimizeName gets the label's width and a way to measure text in
// the window's font. Texts with label markup go through SetStatusLabel instead.
void TForm1::SetStatusText(const std::string& text) {
    TWinMainWindow& w = *FWindow;
    FWindow->SetStatusLine(MinimizeName(
        text, [&w](const std::string& s) { return w.TextWidth(s); }, w.StatusWidth()));
}

void TForm1::SetStatusLabel(const std::string& labelText) {
    FWindow->SetStatusLine(LabelMarkupToText(labelText));
}

void TForm1::ProgressSetMax(int max) {
    // Keeps 0 <= FProgressPos <= FProgressMax: with the position at 80, a new maximum of 10 moves
    // it to 10, and a negative maximum counts as 0.
    FProgressMax = std::max(0, max);
    if (FProgressPos > FProgressMax) FProgressPos = FProgressMax;
    FWindow->SetProgress(FProgressMax, FProgressPos);
}

void TForm1::ProgressStep() {
    // Step 1; a step past the maximum starts the bar again at its minimum.
    int next = FProgressPos + 1;
    // With a maximum of 10, the step after 10 gives 11 and so 0. With a maximum of 0 the position
    // stays at 0.
    if (next > FProgressMax) next = 0;
    FProgressPos = next;
    FWindow->SetProgress(FProgressMax, FProgressPos);
}

void TForm1::ProgressSetPosition(int position) {
    // The clamp needs an upper bound that is not negative, which ProgressSetMax guarantees.
    FProgressPos = std::clamp(position, 0, FProgressMax);
    FWindow->SetProgress(FProgressMax, FProgressPos);
}

void TForm1::ListBeginUpdate() { FWindow->ListBeginUpdate(); }
void TForm1::ListEndUpdate() { FWindow->ListEndUpdate(); }
void TForm1::ListSetItemCount(int count) { FWindow->ListSetItemCount(count); }
void TForm1::ListInvalidate() { FWindow->ListInvalidate(); }

// The cancel button stays enabled in both states; its caption tells the other methods which state
// holds, so it has to change together with the buttons.
void TForm1::SetRunning(bool running) {
    FWindow->SetEnabled(idBtn1, !running);
    FWindow->SetEnabled(idBtnRun, !running);
    FWindow->SetEnabled(idBtnClear, !running);
    FWindow->SetCaption(idBtnCancel, running ? kCaptionRunning : kCaptionIdle);
}

void TForm1::ProcessMessages() { TWinMainWindow::ProcessMessages(); }

}  // namespace kelvaro::ui::win32
