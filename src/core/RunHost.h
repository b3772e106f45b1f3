// All that the list operations, the scanner and the runs may ask of the window, and nothing
// else. The window logic (window::TWindowLogic) implements it for both front ends; the tests
// and the command line have their own small implementations. No toolkit here.
#pragma once

#include <cstdint>
#include <string>

#include "core/FileData.h"
#include "core/ListFileError.h"

namespace kelvaro {

// Dialog kinds (8-bit codes).
enum class TMsgKind : std::uint8_t {
    Warning = 0,      // "Warnung"
    Error = 1,        // "Fehler"
    Information = 2,  // "Informationen"
    Confirmation = 3, // "Bestätigen"
    Custom = 4,       // the application's title, no icon
};

// Button sets: bit n stands for button n; shown left to right in bit order.
using TMsgButtons = std::uint16_t;
inline constexpr TMsgButtons mbYes = 1u << 0;     // "&Ja"
inline constexpr TMsgButtons mbNo = 1u << 1;      // "&Nein"
inline constexpr TMsgButtons mbOK = 1u << 2;      // "OK"
inline constexpr TMsgButtons mbCancel = 1u << 3;  // "Abbrechen"
inline constexpr TMsgButtons mbYesNo = mbYes | mbNo;          // 3
inline constexpr TMsgButtons mbYesCancel = mbYes | mbCancel;  // 9

// Answer codes.
inline constexpr std::int32_t mrOk = 1;
inline constexpr std::int32_t mrCancel = 2;  // also the dialog's close button
inline constexpr std::int32_t mrYes = 6;
inline constexpr std::int32_t mrNo = 7;

// Where a verification that reads every byte stands: the file being read, the bytes of the
// whole walk read so far of all its files hold, and the seconds still to go at the rate so
// far, rounded up (-1 while not known).
struct TReadAllProgress {
    std::string Path;
    std::int64_t Done = 0;
    std::int64_t Total = 0;
    int SecondsLeft = -1;
};

class TRunHost {
public:
    virtual ~TRunHost() = default;

    // Modal message; returns the answer code of the pressed button. A line break in
    // `text` is one carriage return (13).
    virtual std::int32_t ShowMsg(const std::string& text, TMsgKind kind, TMsgButtons buttons) = 0;

    // A run's per-file status line ("Lese: " / "Prüfe: " + path). The window shortens it
    // to the line's width and shows it literally (an "&" of the path stays one "&").
    virtual void SetStatusText(const std::string& text) = 0;
    // An idle text in label markup: "&&" shows as one "&".
    virtual void SetStatusLabel(const std::string& labelText) = 0;

    // Progress bar: minimum 0, step 1; a step past the maximum starts again at 0.
    virtual void ProgressSetMax(int max) = 0;
    virtual int ProgressMax() const = 0;
    virtual void ProgressStep() = 0;
    virtual void ProgressSetPosition(int position) = 0;

    // List view: update blocks nest; while one lasts the view does not repaint.
    virtual void ListBeginUpdate() = 0;
    virtual void ListEndUpdate() = 0;
    virtual void ListSetItemCount(int count) = 0;
    virtual void ListInvalidate() = 0;

    // Run buttons: running disables the three run buttons and sets the cancel button's
    // caption to "Abbrechen"; idle enables them and sets "Schließen".
    virtual void SetRunning(bool running) = 0;

    // During a verification that reads every byte, a few times a second: the host words the
    // status line and moves its progress bar by bytes (the run itself does not step it then).
    // Nothing by default.
    virtual void ReadAllProgress(const TReadAllProgress& progress) { (void)progress; }

    // An entry's status was just decided: a verification compared a file it found (or could
    // not open it), a recording read one. A later file of the same walk may decide the same
    // entry again (two copies of one file). Nothing by default; the command line prints the
    // row at once when asked to (--stream).
    virtual void EntryDecided(const std::string& name, const TFileData& record) {
        (void)name;
        (void)record;
    }

    // A folder that a run's walk could not list: its path (final separator) and the system's
    // reason as an errno value. The run also keeps them (TCheckRuns::FUnreadFolders). Nothing
    // by default.
    virtual void FolderUnreadable(const std::string& folder, int error) {
        (void)folder;
        (void)error;
    }

    // An operation on the list file failed (error.Failed()): the host shows what it shows for
    // it (the window its error box, the command line the file and the reason).
    virtual void ListFileFailed(const TListFileError& error) = 0;

    // Lets the platform dispatch pending window messages once.
    virtual void ProcessMessages() = 0;
};

// Hands a failed list-file operation to the host; true when `error` is one.
inline bool ReportListFileError(TRunHost& host, const TListFileError& error) {
    if (!error.Failed()) return false;
    host.ListFileFailed(error);
    return true;
}

// Holds the list view's update block for one scope (try ... finally EndUpdate).
class TListUpdate {
public:
    explicit TListUpdate(TRunHost& host) : FHost(host) { FHost.ListBeginUpdate(); }
    ~TListUpdate() { FHost.ListEndUpdate(); }
    TListUpdate(const TListUpdate&) = delete;
    TListUpdate& operator=(const TListUpdate&) = delete;

private:
    TRunHost& FHost;
};

}  // namespace kelvaro
