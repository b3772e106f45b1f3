// TForm1's logic without a toolkit: the run states, the handlers of the four buttons, the
// close request and the drop intake, the status line and the progress bar, start-up and
// shut-down with the settings file. It is the window interface TRunHost that the runs use,
// and it reaches the screen only through a TWindowView.
#pragma once

#include <chrono>
#include <ctime>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/RunHost.h"
#include "window/StartTask.h"
#include "window/ViewOrder.h"
#include "window/WindowView.h"

namespace kelvaro {
class TCheckRuns;
class TFileList;
class TRateCurve;
}

namespace kelvaro::window {

// The idle texts of the status line, in label markup ("&&" shows as one "&").
inline constexpr const char* kIdleTextStart = "Bereit:  Mehrere Datein mit Drag && Drop hinzuf\xC3\xBCgen";
inline constexpr const char* kIdleTextRecord = "Bereit: Mehrere Dateien mit Drag && Drop hinzuf\xC3\xBCgen";
inline constexpr const char* kIdleTextVerify = "Bereit";
inline constexpr const char* kCaptionIdle = "Schlie\xC3\x9F" "en";
inline constexpr const char* kCaptionRunning = "Abbrechen";
inline constexpr const char* kTitleRecord = "Ordner mit Unterordnern \xC3\xB6" "ffnen...";
inline constexpr const char* kTitleVerify = "Medium \xC3\xB6" "ffnen";
inline constexpr const char* kStartPathMissing = "Nicht gefunden:";

// PickFoldersByPlugin: offers the picker component exeDir + its file name (Linux:
// "dirChooserX.so"). True when its entry point was called, whatever it chose; false when
// the component or its entry point is missing, and `list` is then untouched.
bool PickFoldersByPlugin(std::vector<std::string>& list, const std::string& exeDir);

struct TFormOptions {
    std::string ExeDir;      // with a final separator: the picker component lies here
    std::string IniPath;     // the settings file
    std::string ListFile{};  // the checksum list file; "" means ExeDir + "CRCFileData.dat"
    std::string PickerFile{};  // the picker component; "" means ExeDir + its file name
};

class TWindowLogic : public TRunHost {
public:
    // Nothing is shown yet: the front end creates its controls, then calls FormCreate.
    TWindowLogic(TWindowView& view, TFormOptions options);
    ~TWindowLogic() override;
    TWindowLogic(const TWindowLogic&) = delete;
    TWindowLogic& operator=(const TWindowLogic&) = delete;

    // The first state of the controls: idle captions, the start text, an empty bar.
    void ShowInitialState();
    // B and M, the list, the settings file (position, B, M, clamps), ClearList and
    // LoadList (whose error box shows before the window).
    void FormCreate();
    // ClearList, and the position stored when the window is normal.
    void FormDestroy();

    TCheckRuns& Runs() { return *FRuns; }
    // The checksum list that the view's rows show.
    const TFileList& List() const;
    const TFormOptions& Options() const { return FOptions; }

    // Idle exactly while BtnCancel reads "Schließen".
    bool IsRunning() const;
    // Whether a drop would be taken now (runs do not nest); DropFiles checks it again.
    bool AcceptsDrops() const { return !IsRunning(); }
    // W of the MinimizeName rule: client width - Label1's left - 10.
    int StatusWidth() const;
    int ProgressPosition() const { return FProgressPos; }
    int ListUpdateDepth() const { return FUpdateDepth; }

    // Test seams (platform/Seam.h), each answering the one it replaces; empty: the default.
    // The folder dialog. Default: the view's ChooseFolder.
    using TBrowseSeam = std::function<std::string(const std::string& title, const std::string& root)>;
    TBrowseSeam SetBrowseSeam(TBrowseSeam replacement) { return std::exchange(FBrowseSeam, std::move(replacement)); }
    // "The drive of the chosen folder" handed to VerifyMedium. Default: the mount point of
    // the folder's file system.
    using TMediumRootSeam = std::function<std::string(const std::string& folder)>;
    TMediumRootSeam SetMediumRootSeam(TMediumRootSeam replacement) {
        return std::exchange(FMediumRootSeam, std::move(replacement));
    }
    // The save and open dialogs of the checksum files. Default: the view's.
    using TSaveFileSeam = std::function<std::string(const std::string& folder, const std::string& name,
                                                    const std::vector<TFileType>& types, std::size_t& type)>;
    TSaveFileSeam SetSaveFileSeam(TSaveFileSeam replacement) { return std::exchange(FSaveFileSeam, std::move(replacement)); }
    using TOpenFileSeam = std::function<std::string(const std::vector<TFileType>& types)>;
    TOpenFileSeam SetOpenFileSeam(TOpenFileSeam replacement) { return std::exchange(FOpenFileSeam, std::move(replacement)); }

    // The window's handlers.
    void Btn1Click();
    // A click on "Ordner öffnen..." with Shift held or not: with Shift (or the setting
    // ReadAll), the recording reads every byte of every file and keeps a CRC over each whole file.
    void Btn1Click(bool shiftHeld);
    void BtnRunClick();
    // A click on "Vergleichen" with the keyboard's Shift key held or not: with Shift, the
    // verification also reads every byte of every file (as the context menu's item).
    void BtnRunClick(bool shiftHeld);
    // The context menu over "Vergleichen" and over the list: its items, in order; none while
    // a run is under way (no menu then). The front end shows them and hands back the index of
    // the chosen one.
    static constexpr const char* kReadAllItem = "Vergleichen und alle Daten lesen...";
    std::vector<std::string> ContextMenuItems() const;
    void ContextMenuChosen(std::size_t index);
    // The context menu over a control: "Ordner öffnen..." offers the recording that reads
    // everything, "Vergleichen" and the list the verification that does (as above).
    enum class TMenuPlace : std::uint8_t { Btn1, BtnRun, List };
    static constexpr const char* kRecordReadAllItem = "Ordner \xC3\xB6" "ffnen und alle Daten lesen...";
    std::vector<std::string> ContextMenuItems(TMenuPlace place) const;
    void ContextMenuChosen(TMenuPlace place, std::size_t index);
    // The list's own items, after the read-all one: the report and the filter, a toggle.
    static constexpr const char* kSaveReportItem = "Ergebnis speichern...";
    static constexpr const char* kOnlyDeviationsItem = "Nur Abweichungen zeigen";
    static constexpr const char* kSaveReportTitle = "Ergebnis speichern";
    // The list's last item opens the read-rate curve's window (window/RateView.h).
    // The curve the window shows: the running or the last walk that read every byte.
    const TRateCurve& RateCurve() const;
    // Whether an item is a toggle, and whether it is on.
    enum class TMenuCheck : std::uint8_t { None, Off, On };
    TMenuCheck ContextMenuItemCheck(TMenuPlace place, std::size_t index) const;

    // The view's order: the view's rows map to the list's entries through it (sorted by a
    // header, filtered); the list and the list file keep their own order.
    const TViewOrder& ViewOrder() const { return FOrder; }
    // The list's entry shown in view row `row`; -1 past the view's rows.
    int ListIndexOfRow(int row) const { return FOrder.ListIndex(row); }
    // A click on the header of `column`: sorts by it, a second click reverses. Not during a run.
    void HeaderClick(int column);
    // "Nur Abweichungen zeigen": shows only the entries that are not OK, or all again.
    void ToggleOnlyDeviations();
    // Ctrl+C: the view rows `rows` to the clipboard (CopyText). Nothing for no rows.
    void CopyRows(const std::vector<int>& rows);
    // Ctrl+S and "Ergebnis speichern...": asks for a file and writes the report of the list
    // (HTML or CSV by the type chosen); an error box when it cannot be written. Not during a run.
    void SaveReportClick();
    // What the report says of the last run: its place, its time and its messages.
    TReportHead ReportHead() const;
    // Test seam for the save dialog; empty: the view's ChooseReportFile.
    using TReportFileSeam = std::function<bool(std::string& path, TReportFormat& format)>;
    TReportFileSeam SetReportFileSeam(TReportFileSeam replacement) {
        return std::exchange(FReportFileSeam, std::move(replacement));
    }

    // The list's context menu also offers the checksum files: "Prüfsummendatei prüfen..."
    // always, "Prüfsummendatei schreiben..." after a recording that read every byte of one
    // folder, until the next run or "Liste löschen".
    static constexpr const char* kCheckChecksumsItem = "Pr\xC3\xBC" "fsummendatei pr\xC3\xBC" "fen...";
    static constexpr const char* kWriteChecksumsItem = "Pr\xC3\xBC" "fsummendatei schreiben...";
    // The save dialog in the recorded folder, SHA-256 or SFV by the chosen type, then the file
    // written (names relative to that folder) and a message of what it holds.
    void WriteChecksumFileClick();
    // The open dialog, then every file it names read in full and compared, the rows and the
    // summary as a verification shows them; the list file is not touched.
    void CheckChecksumFileClick();
    // The folder whose checksums a recording kept for "Prüfsummendatei schreiben...", with its
    // final separator; empty when there is none.
    const std::string& ChecksumFolder() const { return FChecksumFolder; }
    void BtnClearClick();
    // F1, or the list's context menu item "Hilfe": the short help in a message, while idle
    // (a run waits for no box that the user reads at leisure).
    void HelpRequested();
    void BtnCancelClick();
    bool FormCloseQuery();
    // The drop intake with the dropped items in the order of the drop (WMDropFiles): files
    // as they are, folders expanded, sorted, each path once; nothing collected, no run. A
    // drop that arrives during a run is refused and starts nothing; answers whether a run
    // was made.
    bool DropFiles(const std::vector<std::string>& items);
    // The same with the Shift key as it was at the drop: held (or the setting ReadAll), every
    // byte of every dropped file is read and a CRC over each whole file kept.
    bool DropFiles(const std::vector<std::string>& items, bool shiftHeld);
    // The task the program was started with, once the window is shown: Record as a drop of
    // those paths, Verify as "Vergleichen" after the folder dialog chose that path; the
    // other kinds do nothing. Relative paths are taken from the working folder; a path
    // that does not exist is reported in an error box and nothing is run.
    void RunStartTask(const TStartTask& task);
    // The setting [MaxReadCRC] ReadAll as FormCreate read it: every run reads every byte.
    bool ReadsAllByDefault() const { return FReadAllByDefault; }

    // The real frame is known now (the window manager has framed the shown window): a
    // window placed at the default position is centred again with it. Once only.
    void FrameKnown();
    // The session ends (logging off, shutting down). QueryEndSession: a run is cancelled,
    // and until the session goes on no message is shown (each answers as Escape would), so
    // nothing half-done is saved; always agrees. EndSession(true): the position is stored as
    // at shut-down; EndSession(false): the session goes on.
    bool QueryEndSession();
    void EndSession(bool ending);

    // Offers the picker component beside the executable (PickFoldersByPlugin).
    bool PickFoldersByPlugin(std::vector<std::string>& list) const;

    // TRunHost
    std::int32_t ShowMsg(const std::string& text, TMsgKind kind, TMsgButtons buttons) override;
    // The designed error box (ListFileErrorText).
    void ListFileFailed(const TListFileError& error) override;
    void SetStatusText(const std::string& text) override;
    void SetStatusLabel(const std::string& labelText) override;
    void ProgressSetMax(int max) override;
    int ProgressMax() const override { return FProgressMax; }
    void ProgressStep() override;
    void ProgressSetPosition(int position) override;
    void ReadAllProgress(const TReadAllProgress& progress) override;
    void ListBeginUpdate() override;
    void ListEndUpdate() override;
    void ListSetItemCount(int count) override;
    void ListInvalidate() override;
    void SetRunning(bool running) override;
    void ProcessMessages() override;

private:
    void RecordFoldersClick(bool readAll);
    void VerifyClick(bool readAll = false);
    // The verification of the medium that holds `dir`, as after the folder dialog.
    void VerifyFolder(const std::string& dir, bool readAll);
    void ReportException(const char* what);
    // After a recording or verification: the folders its walk could not read, listed in one
    // message; nothing when there were none.
    void ShowUnreadFolders();
    std::string Browse(const std::string& title, bool medium);
    void StorePosition();
    TPoint DefaultPosition() const;

    TWindowView& FView;
    TFormOptions FOptions;
    TViewOrder FOrder;
    int FItemCount = 0;  // the view's item count as the list operations set it
    TReportFileSeam FReportFileSeam;
    // The last run's place ("the medium or folder checked"), kind, start and messages.
    std::string FRunPlace;
    bool FRunVerified = false;
    std::time_t FRunStarted = 0;
    std::vector<std::string> FRunMessages;
    std::uint64_t FRateShown = 0;  // the curve's version the rate window last painted
    void ShowOrder();
    TBrowseSeam FBrowseSeam;
    TMediumRootSeam FMediumRootSeam;
    TSaveFileSeam FSaveFileSeam;
    TOpenFileSeam FOpenFileSeam;
    std::string FChecksumFolder;  // see ChecksumFolder()
    std::unique_ptr<TCheckRuns> FRuns;
    std::string FCancelCaption = kCaptionIdle;
    int FProgressMax = 100;
    int FProgressPos = 0;
    int FUpdateDepth = 0;
    // The button that gets the focus back when the run ends.
    bool FHasFocusAfterRun = false;
    TButton FFocusAfterRun = TButton::Btn1;
    // When "Abbrechen" last cancelled a run: a click on "Schließen" within the double-click
    // time after it belongs to that double click and is ignored.
    bool FCancelledRun = false;
    std::chrono::steady_clock::time_point FCancelledRunAt{};
    bool FSessionEnding = false;
    bool FReadAllByDefault = false;  // [MaxReadCRC] ReadAll
    // FormCreate placed the window at the default position, for this outer size.
    bool FPlacedByDefault = false;
    TSize FPlacedOuter{};
};

}  // namespace kelvaro::window
