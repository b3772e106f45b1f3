// TForm1, the main window: the list view, the status line, the
// progress bar and four buttons; it turns clicks and drops into the runs of TCheckRuns and
// implements the window interface TRunHost that the runs use.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/RunHost.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace kelvaro {
class TCheckRuns;
}

namespace kelvaro::ui {

class TFileListModel;

inline constexpr const char* kAppTitle = "Kelvaro";
// The idle texts of the status line, in label markup ("&&" shows as one "&").
inline constexpr const char* kIdleTextStart = "Bereit:  Mehrere Datein mit Drag && Drop hinzufügen";
inline constexpr const char* kIdleTextRecord = "Bereit: Mehrere Dateien mit Drag && Drop hinzufügen";
inline constexpr const char* kIdleTextVerify = "Bereit";
inline constexpr const char* kCaptionIdle = "Schließen";
inline constexpr const char* kCaptionRunning = "Abbrechen";

// Designed client size and the minimum outer size.
inline constexpr int kClientWidth = 425;
inline constexpr int kClientHeight = 285;
inline constexpr int kMinOuterWidth = 433;
inline constexpr int kMinOuterHeight = 200;
inline constexpr int kSnapDistance = 10;
// Frame height assumed while the real frame is unknown (4-pixel borders, 23-pixel caption).
inline constexpr int kAssumedFrameHeight = 31;

struct TFormOptions {
    std::string ExeDir;    // with a final "/": the picker component lies here
    std::string IniPath;   // the settings file
    std::string ListFile{};  // the checksum list file; "" means ExeDir + "CRCFileData.dat"
};

// Screen snapping: a window whose outer edge comes within `distance` pixels of an edge of
// the work area moves onto that edge. Example: frame (5, 300, 433, 312) in work area
// (0, 0, 1920, 1040) gives (0, 300).
QPoint SnapToWorkArea(const QRect& frame, const QRect& workArea, int distance = kSnapDistance);

class TForm1 : public QWidget, public TRunHost {
    Q_OBJECT
public:
    // Runs FormCreate: B and M, the list, the settings file (position, B, M, clamps),
    // ClearList and LoadList (whose error box shows before the window).
    explicit TForm1(TFormOptions options, QWidget* parent = nullptr);
    // Runs FormDestroy: ClearList, and the position stored when the window is normal.
    ~TForm1() override;

    // The controls (named as in the design).
    QTableView* LV = nullptr;
    QPushButton* BtnRun = nullptr;
    QPushButton* BtnCancel = nullptr;
    QPushButton* Btn1 = nullptr;
    QProgressBar* PR = nullptr;
    QPushButton* BtnClear = nullptr;
    QLabel* Label1 = nullptr;

    TFileListModel& Model() { return *FModel; }
    TCheckRuns& Runs() { return *FRuns; }
    const TFormOptions& Options() const { return FOptions; }

    // Idle exactly while BtnCancel reads "Schließen".
    bool IsRunning() const;
    // What the status line shows.
    QString StatusLine() const;
    // W of the MinimizeName rule: client width - Label1's left - 10.
    int StatusWidth() const;
    int ProgressPosition() const { return FProgressPos; }
    int ListUpdateDepth() const { return FUpdateDepth; }

    // The folder dialog; tests replace it. Default: BrowseForDirectory.
    std::function<std::string(const std::string& title, const std::string& root)> BrowseHook;
    // "The drive of the chosen folder" handed to VerifyMedium; tests replace it.
    // Default: MountPointOf.
    std::function<std::string(const std::string& folder)> MediumRootHook;

    // The window's handlers.
    void Btn1Click();
    void BtnRunClick();
    void BtnClearClick();
    void BtnCancelClick();
    bool FormCloseQuery();
    // The drop intake with the dropped items in the order of the drop (WMDropFiles): files
    // as they are, folders expanded, sorted, each path once; nothing collected, no run. A
    // drop that arrives during a run is refused and starts nothing; answers whether a run
    // was made.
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
    void CreateControls();
    void FormCreate();
    void FormDestroy();
    void LayoutControls();
    void UpdateMinimumSize();
    void UpdateProgressBar();
    void SetLabelText(const QString& text);
    void MoveProgrammatically(const QPoint& pos);
    void ReportException(const char* what);
    void RecordFoldersClick();
    void VerifyClick();

    TFormOptions FOptions;
    std::unique_ptr<TCheckRuns> FRuns;
    TFileListModel* FModel = nullptr;
    int FProgressMax = 100;
    int FProgressPos = 0;
    int FUpdateDepth = 0;
    bool FAnswerPending = false;  // the next spontaneous move answers one of the program's
};

}  // namespace kelvaro::ui
