#include "ui/CRCCheck.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTableView>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <exception>

#include "core/CheckList.h"
#include "platform/IniProfile.h"
#include "platform/MountPoint.h"
#include "runs/DropIntake.h"
#include "runs/Runs.h"
#include "runs/Settings.h"
#include "scan/FileUtils.h"
#include "scan/StringList.h"
#include "ui/BrowsDirectory.h"
#include "ui/FileListModel.h"
#include "ui/MessageDialog.h"
#include "ui/MinimizeName.h"

namespace kelvaro::ui {

namespace {

const QString kWindowPosSection = QStringLiteral("WindowPos");

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Design geometry of a control at the designed client size, with its anchors.
struct TPlacement {
    QRect Design;
    unsigned Anchors;
};

QRect Anchored(const TPlacement& p, int dw, int dh) {
    QRect r = p.Design;
    if (p.Anchors & akRight) {
        if (p.Anchors & akLeft)
            r.setWidth(std::max(0, r.width() + dw));
        else
            r.moveLeft(r.left() + dw);
    }
    if (p.Anchors & akBottom) {
        if (p.Anchors & akTop)
            r.setHeight(std::max(0, r.height() + dh));
        else
            r.moveTop(r.top() + dh);
    }
    return r;
}

const TPlacement kLV{{7, 8, 410, 211}, akLeft | akTop | akRight | akBottom};
const TPlacement kBtnRun{{321, 247, 75, 25}, akRight | akBottom};
const TPlacement kBtnCancel{{239, 247, 75, 25}, akRight | akBottom};
const TPlacement kBtn1{{30, 247, 103, 25}, akLeft | akBottom};
const TPlacement kPR{{7, 224, 114, 13}, akLeft | akBottom};
const TPlacement kBtnClear{{149, 247, 75, 25}, akLeft | akBottom};
const TPlacement kLabel1{{127, 224, 247, 13}, akLeft | akBottom};

// Tahoma at 11 pixels where installed, else the desktop's sans-serif at 11 pixels.
QFont WindowFont() {
    QFont font;
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive)) {
        font = QFont(QStringLiteral("Tahoma"));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPixelSize(11);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

// Selection as in the classic report view: only the first column is highlighted, and the
// selection is hidden while the view has no focus.
class TFirstColumnSelection : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto* view = qobject_cast<const QAbstractItemView*>(option->widget);
        if (index.column() != 0 || (view && !view->hasFocus()))
            option->state &= ~QStyle::State_Selected;
        option->state &= ~QStyle::State_HasFocus;
    }
};

std::vector<std::string> LocalPaths(const QMimeData* mime) {
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        const QString local = url.toLocalFile();
        if (local.isEmpty()) continue;
        paths.push_back(QFile::encodeName(local).toStdString());
    }
    return paths;
}

}  // namespace

QPoint SnapToWorkArea(const QRect& frame, const QRect& workArea, int distance) {
    int x = frame.x();
    int y = frame.y();
    const int frameRight = frame.x() + frame.width();
    const int frameBottom = frame.y() + frame.height();
    const int areaRight = workArea.x() + workArea.width();
    const int areaBottom = workArea.y() + workArea.height();
    if (std::abs(frame.x() - workArea.x()) <= distance)
        x = workArea.x();
    else if (std::abs(frameRight - areaRight) <= distance)
        x = areaRight - frame.width();
    if (std::abs(frame.y() - workArea.y()) <= distance)
        y = workArea.y();
    else if (std::abs(frameBottom - areaBottom) <= distance)
        y = areaBottom - frame.height();
    return {x, y};
}

TForm1::TForm1(TFormOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      FOptions(std::move(options)) {
    FRuns = std::make_unique<TCheckRuns>(
        *this, FOptions.ListFile.empty() ? FOptions.ExeDir + kListFileName : FOptions.ListFile);
    CreateControls();
    FormCreate();
}

TForm1::~TForm1() {
    try {
        FormDestroy();
    } catch (...) {
        // Shut-down goes on; nothing is reported any more.
    }
    // The view and its model go before the list they read (the list is freed with FRuns).
    LV->removeEventFilter(this);
    delete LV;
    LV = nullptr;
    delete FModel;
    FModel = nullptr;
}

void TForm1::CreateControls() {
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setFont(WindowFont());
    resize(kClientWidth, kClientHeight);
    UpdateMinimumSize();

    FModel = new TFileListModel(FRuns->FFileList, this);
    // A table view rather than a tree view: it lays out rows by arithmetic and keeps nothing
    // per row, so a list of a million entries costs no more than its visible rows.
    LV = new QTableView(this);
    LV->setObjectName(QStringLiteral("LV"));
    LV->setModel(FModel);
    LV->setItemDelegate(new TFirstColumnSelection(LV));
    LV->setShowGrid(false);
    LV->setWordWrap(false);
    LV->setCornerButtonEnabled(false);
    LV->setSelectionMode(QAbstractItemView::SingleSelection);
    LV->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV->setSortingEnabled(false);
    LV->setAlternatingRowColors(false);
    LV->setTextElideMode(Qt::ElideRight);
    LV->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* rows = LV->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
    QHeaderView* columns = LV->horizontalHeader();
    columns->setSectionsClickable(false);  // a click on a header does nothing
    columns->setHighlightSections(false);
    columns->setSortIndicatorShown(false);
    columns->setStretchLastSection(false);
    columns->setSectionsMovable(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->resizeSection(0, 200);
    columns->resizeSection(1, 90);
    columns->resizeSection(2, 90);
    QPalette lvPalette = LV->palette();
    lvPalette.setColor(QPalette::Base, Qt::white);
    lvPalette.setColor(QPalette::AlternateBase, Qt::white);
    lvPalette.setColor(QPalette::Text, Qt::black);
    LV->setPalette(lvPalette);
    LV->setAutoFillBackground(true);
    LV->installEventFilter(this);  // focus changes show or hide the selection

    BtnRun = new QPushButton(QStringLiteral("Vergleichen"), this);
    BtnRun->setObjectName(QStringLiteral("BtnRun"));
    BtnRun->setToolTip(QStringLiteral("Nach dem brennen"));
    BtnCancel = new QPushButton(QString::fromUtf8(kCaptionIdle), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    Btn1 = new QPushButton(QStringLiteral("Ordner öffnen..."), this);
    Btn1->setObjectName(QStringLiteral("Btn1"));
    Btn1->setToolTip(QStringLiteral("Vor dem brennen"));
    PR = new QProgressBar(this);
    PR->setObjectName(QStringLiteral("PR"));
    PR->setTextVisible(false);
    PR->setFocusPolicy(Qt::NoFocus);
    BtnClear = new QPushButton(QStringLiteral("Leeren"), this);
    BtnClear->setObjectName(QStringLiteral("BtnClear"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);  // an "&" of a path stays as it is
    Label1->setWordWrap(false);
    Label1->setContentsMargins(0, 0, 0, 0);
    Label1->setIndent(0);
    Label1->setMargin(0);

    // No default or cancel button, no accelerator keys.
    for (QPushButton* b : {BtnRun, BtnCancel, Btn1, BtnClear}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setFocusPolicy(Qt::StrongFocus);
    }
    // Tab order: LV, BtnRun, BtnCancel, Btn1, (PR), BtnClear.
    setTabOrder(LV, BtnRun);
    setTabOrder(BtnRun, BtnCancel);
    setTabOrder(BtnCancel, Btn1);
    setTabOrder(Btn1, BtnClear);

    connect(Btn1, &QPushButton::clicked, this, [this] { Btn1Click(); });
    connect(BtnRun, &QPushButton::clicked, this, [this] { BtnRunClick(); });
    connect(BtnClear, &QPushButton::clicked, this, [this] { BtnClearClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });

    UpdateProgressBar();
    SetLabelText(LabelMarkupToText(QString::fromUtf8(kIdleTextStart)));
    LayoutControls();
    LV->setFocus(Qt::OtherFocusReason);
}

void TForm1::FormCreate() {
    // 1-3: B and M at their defaults; the list sorted, equal names accepted; the reader.
    FRuns->FBlockSize = kDefaultBlockSize;
    FRuns->FMiddleMinSize = kDefaultMiddleMinSize;
    FRuns->FFileList.SetSorted(true);
    // 4-5: the view draws double-buffered (Qt always does); files may be dropped.
    setAcceptDrops(true);
    // 6-8: position, B and M from the settings file, the clamps; failures leave the defaults.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize outer = frameGeometry().size();
    int left = 0;
    int top = 0;
    if (screen) {
        left = (screen->geometry().width() - outer.width()) / 2;
        top = (screen->availableGeometry().height() - outer.height()) / 2;
    }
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
    MoveProgrammatically({left, top});
    // 9-10: the stored list; its error box shows now, before the window.
    FRuns->ClearList();
    FRuns->LoadList();
}

void TForm1::FormDestroy() {
    FRuns->ClearList();
    const Qt::WindowStates state = windowState();
    if (state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    try {
        platform::TIniProfile ini(FOptions.IniPath);
        const QPoint p = pos();
        ini.WriteInteger("WindowPos", "X", p.x());
        ini.WriteInteger("WindowPos", "Y", p.y());
    } catch (...) {
        // A write-protected settings file and the like are ignored.
    }
}

bool TForm1::IsRunning() const { return BtnCancel->text() != QString::fromUtf8(kCaptionIdle); }

QString TForm1::StatusLine() const { return Label1->text(); }

int TForm1::StatusWidth() const { return width() - Label1->x() - 10; }

// ---- Handlers ---------------------------------------------------------------------------

void TForm1::Btn1Click() {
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
        TForm1& Form;
        ~TRestore() {
            Form.SetRunning(false);
            Form.SetStatusLabel(kIdleTextRecord);
            Form.ProgressSetPosition(0);
        }
    } restore{*this};

    if (PickFoldersByPlugin(folders, FOptions.ExeDir)) {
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
        const std::string title = "Ordner mit Unterordnern öffnen...";
        const std::string dir = BrowseHook ? BrowseHook(title, "") : BrowseForDirectory(title, "");
        if (dir.empty()) return;
        folders.push_back(dir);
    }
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
    const std::string title = "Medium öffnen";
    const std::string dir = BrowseHook ? BrowseHook(title, "") : BrowseForDirectory(title, "");
    if (dir.empty()) return;
    SetRunning(true);
    struct TRestore {
        TForm1& Form;
        ~TRestore() {
            Form.SetRunning(false);
            Form.SetStatusLabel(kIdleTextVerify);
        }
    } restore{*this};
    ProcessMessages();
    // "The drive of the chosen folder": the mount point of its file system.
    std::string root = MediumRootHook ? MediumRootHook(dir) : platform::MountPointOf(dir);
    if (root.empty()) root = dir;  // vanished meanwhile: the walk finds nothing
    FRuns->VerifyMedium(root);
}

void TForm1::BtnClearClick() {
    try {
        FRuns->ClearList();
        ::unlink(FRuns->ListFilePath().c_str());  // every failure is ignored
    } catch (...) {
    }
}

void TForm1::BtnCancelClick() {
    FRuns->FCancelled = true;
    if (BtnCancel->text() == QString::fromUtf8(kCaptionIdle)) close();
}

bool TForm1::FormCloseQuery() {
    ProcessMessages();
    return BtnCancel->text() == QString::fromUtf8(kCaptionIdle);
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
    return true;
}

void TForm1::ReportException(const char* what) {
    // The platform's default exception report: one error box with the message.
    try {
        ShowMsg(what ? what : "", TMsgKind::Error, mbOK);
    } catch (...) {
    }
}

// ---- Events -----------------------------------------------------------------------------

void TForm1::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();  // refused silently during a run
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!IsRunning() && !LocalPaths(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (!IsRunning() && !LocalPaths(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dropEvent(QDropEvent* event) {
    std::vector<std::string> items = LocalPaths(event->mimeData());
    if (IsRunning() || items.empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The run starts once the drop has been answered, so the source is not kept waiting;
    // should a run have begun meanwhile, the drop is refused all the same.
    QTimer::singleShot(0, this, [this, items = std::move(items)] { DropFiles(items); });
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutControls();
}

void TForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    UpdateMinimumSize();
    if (!isVisible() || !event->spontaneous()) return;
    // The platform's answer to a move of the program's own (placing a window may shift it
    // by its frame) is no move of the user's: a stored position is used unchanged.
    if (FAnswerPending) {
        FAnswerPending = false;
        return;
    }
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
    QScreen* s = screen();
    if (!s) return;
    const QRect frame = frameGeometry();
    const QPoint snapped = SnapToWorkArea(frame, s->availableGeometry());
    if (snapped != frame.topLeft()) move(snapped);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FAnswerPending = true;
    UpdateMinimumSize();
    LayoutControls();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LV && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        LV->viewport()->update();
    return QWidget::eventFilter(watched, event);
}

// ---- Layout -----------------------------------------------------------------------------

void TForm1::LayoutControls() {
    const int dw = width() - kClientWidth;
    const int dh = height() - kClientHeight;
    LV->setGeometry(Anchored(kLV, dw, dh));
    BtnRun->setGeometry(Anchored(kBtnRun, dw, dh));
    BtnCancel->setGeometry(Anchored(kBtnCancel, dw, dh));
    Btn1->setGeometry(Anchored(kBtn1, dw, dh));
    PR->setGeometry(Anchored(kPR, dw, dh));
    BtnClear->setGeometry(Anchored(kBtnClear, dw, dh));
    const QRect label = Anchored(kLabel1, dw, dh);
    Label1->move(label.topLeft());
}

void TForm1::UpdateMinimumSize() {
    // The minimum counts the frame. Before the frame is known (not shown yet, or a platform
    // without one) the classic frame is assumed: 8 pixels across, 31 down. The designed
    // client width stays allowed under a thinner frame.
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    int frameW = outer.width() - inner.width();
    int frameH = outer.height() - inner.height();
    if (frameW <= 0 && frameH <= 0) {
        frameW = kMinOuterWidth - kClientWidth;
        frameH = kAssumedFrameHeight;
    }
    const QSize wanted(std::clamp(kMinOuterWidth - frameW, 0, kClientWidth),
                       std::clamp(kMinOuterHeight - frameH, 0, kClientHeight));
    if (minimumSize() != wanted) setMinimumSize(wanted);
}

void TForm1::MoveProgrammatically(const QPoint& pos) {
    FAnswerPending = isVisible();
    move(pos);
}

void TForm1::SetLabelText(const QString& text) {
    Label1->setText(text);
    // Sized to its text, like the classic label with AutoSize.
    const QFontMetrics fm(Label1->font());
    Label1->resize(std::max(1, fm.horizontalAdvance(text)), std::max(13, fm.height()));
}

// ---- TRunHost ---------------------------------------------------------------------------

std::int32_t TForm1::ShowMsg(const std::string& text, TMsgKind kind, TMsgButtons buttons) {
    return ShowMessageDialog(this, text, kind, buttons, QString::fromUtf8(kAppTitle));
}

void TForm1::SetStatusText(const std::string& text) {
    const QFontMetrics fm(Label1->font());
    SetLabelText(MinimizeName(DisplayText(text), fm, StatusWidth()));
}

void TForm1::SetStatusLabel(const std::string& labelText) {
    SetLabelText(LabelMarkupToText(QString::fromUtf8(labelText.c_str())));
}

void TForm1::ProgressSetMax(int max) {
    FProgressMax = std::max(0, max);
    if (FProgressPos > FProgressMax) FProgressPos = FProgressMax;
    UpdateProgressBar();
}

void TForm1::ProgressStep() {
    // Step 1; a step past the maximum starts the bar again at its minimum.
    int next = FProgressPos + 1;
    if (next > FProgressMax) next = 0;
    FProgressPos = next;
    UpdateProgressBar();
}

void TForm1::ProgressSetPosition(int position) {
    FProgressPos = std::clamp(position, 0, FProgressMax);
    UpdateProgressBar();
}

void TForm1::UpdateProgressBar() {
    // A range of 0..0 would make QProgressBar show a busy indicator; an empty bar is meant.
    if (FProgressMax <= 0) {
        PR->setRange(0, 1);
        PR->setValue(0);
    } else {
        PR->setRange(0, FProgressMax);
        PR->setValue(FProgressPos);
    }
}

void TForm1::ListBeginUpdate() {
    if (FUpdateDepth++ == 0) LV->setUpdatesEnabled(false);
}

void TForm1::ListEndUpdate() {
    if (FUpdateDepth <= 0) return;
    if (--FUpdateDepth == 0) {
        LV->setUpdatesEnabled(true);
        LV->viewport()->update();
    }
}

void TForm1::ListSetItemCount(int count) { FModel->SetItemCount(count); }

void TForm1::ListInvalidate() {
    FModel->Invalidate();
    LV->viewport()->update();
}

void TForm1::SetRunning(bool running) {
    Btn1->setEnabled(!running);
    BtnRun->setEnabled(!running);
    BtnClear->setEnabled(!running);
    BtnCancel->setText(QString::fromUtf8(running ? kCaptionRunning : kCaptionIdle));
}

void TForm1::ProcessMessages() { QCoreApplication::processEvents(); }

}  // namespace kelvaro::ui
