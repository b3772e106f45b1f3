// TForm1, the main window on Qt: the list view, the status line, the progress bar and
// four buttons. What the window does lives in window::TWindowLogic; this class only shows
// it (window::TWindowView) and turns Qt's events into the logic's handlers.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <string>
#include <vector>

#include "window/Layout.h"
#include "window/MainWindow.h"
#include "window/WindowView.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace kelvaro::ui {

class TFileListModel;
class TRateWindow;
class TFrozenView;

using window::TFormOptions;
inline constexpr const char* kAppTitle = window::kAppTitle;

// Screen snapping with Qt's rectangles (window::SnapToWorkArea).
QPoint SnapToWorkArea(const QRect& frame, const QRect& workArea, int distance = window::kSnapDistance);

class TForm1 : public QWidget, private window::TWindowView, public window::TWindowLogic {
    Q_OBJECT
public:
    // Creates the controls and runs FormCreate.
    explicit TForm1(TFormOptions options, QWidget* parent = nullptr);
    // Runs FormDestroy.
    ~TForm1() override;

    // The controls, named as in window/Layout.h on both front ends.
    QTableView* LV = nullptr;
    QPushButton* BtnRun = nullptr;
    QPushButton* BtnCancel = nullptr;
    QPushButton* Btn1 = nullptr;
    QProgressBar* PR = nullptr;
    QPushButton* BtnClear = nullptr;
    QLabel* Label1 = nullptr;

    TFileListModel& Model() { return *FModel; }
    // The context menu of "Ordner öffnen...", "Vergleichen" or the list at `global`, with the logic's items;
    // what is chosen goes back to the logic. Nothing while the logic offers no items.
    void ShowContextMenu(TMenuPlace place, const QPoint& global);
    // What the status line shows.
    QString StatusLine() const;
    // The read-rate window, once shown; else null.
    TRateWindow* RateWindow() const { return FRateWindow; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool FRunShift = false;  // Shift was held at the last press on "Vergleichen"
    bool FBtn1Shift = false;  // ... on "Ordner öffnen..."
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
    // The view rows selected, in the view's order.
    std::vector<int> SelectedRows() const;

    void AnswerDrag(QDragMoveEvent* event);
    void CreateControls();
    void LayoutControls();
    void UpdateMinimumSize();
    // The frame around the client area: the real one once known, else the assumed one.
    QMargins FrameMargins() const;
    QPushButton* Button(window::TButton button) const;
    QWidget* Control(window::TControl control) const;
    // Device pixels per logical pixel of the window's screen.
    double ScreenRatio() const;

    TFileListModel* FModel = nullptr;
    TRateWindow* FRateWindow = nullptr;  // made at its first showing
    TFrozenView* FFrozen = nullptr;  // the view's picture while an update block lasts
    bool FAnswerPending = false;     // the next spontaneous move answers one of the program's
};

}  // namespace kelvaro::ui
