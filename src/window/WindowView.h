// What the window logic asks of a front end (the Qt window on Linux, the Win32 window on
// Windows): show a state, measure a text, ask the user, tell where the window and the
// screen are. Plain UTF-8 texts and integer pixels; no toolkit types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/RunHost.h"
#include "window/Geometry.h"
#include "window/Report.h"

namespace kelvaro::window {

enum class TButton { BtnRun, BtnCancel, Btn1, BtnClear };

// A type of file a file dialog offers: its label ("SFV (*.sfv)") and its name patterns
// ("*.sfv", blank-separated).
struct TFileType {
    std::string Label;
    std::string Patterns;
};

struct TScreenAreas {
    TRect Screen;    // the primary screen
    TRect WorkArea;  // the primary screen less the task bar
};

class TWindowView {
public:
    virtual ~TWindowView() = default;

    // Buttons.
    virtual void SetButtonEnabled(TButton button, bool enabled) = 0;
    virtual void SetButtonCaption(TButton button, const std::string& caption) = 0;
    // The keyboard focus: which button holds it (false: none, or another control), and
    // giving it to a button.
    virtual bool FocusedButton(TButton& button) const = 0;
    virtual void FocusButton(TButton button) = 0;
    // The system's double-click time in milliseconds.
    virtual int DoubleClickTime() const = 0;

    // The status line Label1: `text` is shown literally (no markup) and sized to its text.
    virtual void SetStatusLine(const std::string& text) = 0;
    // Width of `text` in Label1's font, in pixels.
    virtual int StatusTextWidth(const std::string& text) const = 0;
    // Label1's left edge in client coordinates.
    virtual int StatusLineLeft() const = 0;

    // The progress bar PR: minimum 0.
    virtual void SetProgress(int max, int position) = 0;

    // The list view LV. FreezeList: the outermost update block begins; until ThawList the
    // view shows what it showed now and repaints nothing. ThawList: the whole view is
    // repainted from the list. SetListRowCount is the view's item count.
    virtual void FreezeList() = 0;
    virtual void ThawList() = 0;
    virtual void SetListRowCount(int count) = 0;
    // Every visible row is read again from the list.
    virtual void RepaintListRows() = 0;

    // A modal message (ShowMsg): caption, icon, buttons and beep by kind, placed over the
    // window; answers the code of the button pressed, 2 for the close button.
    virtual std::int32_t ShowMessageBox(const std::string& text, TMsgKind kind,
                                        TMsgButtons buttons) = 0;
    // The folder dialog (BrowseForDirectory), opened at `start` (empty: the dialog's own
    // choice): the chosen folder with a final separator, empty when cancelled.
    virtual std::string ChooseFolder(const std::string& title, const std::string& start) = 0;

    // The save dialog of "Ergebnis speichern...", offering HTML and CSV, opened with the
    // file name `suggested`: false when cancelled; else the chosen path and the type chosen
    // in the dialog. Default: cancelled.
    virtual bool ChooseReportFile(const std::string& title, const std::string& suggested, std::string& path,
                                  TReportFormat& format) {
        (void)title, (void)suggested, (void)path, (void)format;
        return false;
    }
    // Puts `text` (UTF-8) on the clipboard. Default: nothing.
    virtual void SetClipboardText(const std::string& text) { (void)text; }
    // The list's header shows that the view is sorted by `column` (-1: by none), descending or
    // not. Default: nothing.
    virtual void ShowSortIndicator(int column, bool descending) { (void)column, (void)descending; }
    // A save dialog (GetSaveFileName) opened in `folder` with `name` proposed and the types to
    // choose from, `type` the one chosen (in: the proposed one); it asks before it replaces a
    // file. The chosen path, empty when cancelled (the default).
    virtual std::string ChooseSaveFile(const std::string& title, const std::string& folder, const std::string& name,
                                       const std::vector<TFileType>& types, std::size_t& type) {
        (void)title, (void)folder, (void)name, (void)types, (void)type;
        return {};
    }
    // An open dialog (GetOpenFileName) for one existing file: its path, empty when cancelled.
    // Default: cancelled.
    virtual std::string ChooseOpenFile(const std::string& title, const std::vector<TFileType>& types) {
        (void)title, (void)types;
        return {};
    }

    // "Lesegeschwindigkeit anzeigen...": shows the window of the read-rate curve (window/
    // RateView.h: DrawRateCurve and RateCurveHover say what it paints), or brings it to the
    // front. Default: nothing.
    virtual void ShowRateWindow() {}
    // The curve has news: the rate window, where open, paints again. Default: nothing.
    virtual void RepaintRateWindow() {}

    // Dispatches the pending window messages once (ProcessMessages).
    virtual void DispatchMessages() = 0;
    // Asks the window to close; the front end calls FormCloseQuery and closes on consent.
    virtual void RequestClose() = 0;
    // Registers the window for dropped files (DragAcceptFiles).
    virtual void AcceptDroppedFiles() = 0;

    // Geometry for start-up and shut-down.
    virtual TSize ClientSize() const = 0;
    // The outer size: the client size with the frame, or with the assumed frame while the
    // real one is not known yet.
    virtual TSize OuterSize() const = 0;
    // False when there is no screen at all.
    virtual bool PrimaryScreen(TScreenAreas& areas) const = 0;
    // The work areas of all screens (each less its task bar) in screen pixels; empty when
    // unknown. By default the primary screen's only.
    virtual std::vector<TRect> WorkAreas() const {
        TScreenAreas areas;
        if (!PrimaryScreen(areas)) return {};
        return {areas.WorkArea};
    }
    // The outer top-left corner in screen pixels.
    virtual TPoint WindowPosition() const = 0;
    virtual void MoveWindow(TPoint position) = 0;
    // Neither minimised nor maximised (nor full screen).
    virtual bool IsWindowNormal() const = 0;
};

}  // namespace kelvaro::window
