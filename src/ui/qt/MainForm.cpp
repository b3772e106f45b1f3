#include "ui/qt/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "ui/qt/FolderDialog.h"
#include "ui/qt/FileListModel.h"
#include "ui/qt/MessageDialog.h"
#include "ui/qt/RateWindow.h"
#include "window/Decisions.h"
#include "window/ListRows.h"

namespace kelvaro::ui {

using window::TControl;

// What the list view showed when the outermost update block began, laid over the view while
// the block lasts: the view itself does not repaint, and resizes and exposes of the window
// show this picture (white where the view has grown) instead of stale or unpainted pixels.
// Mouse events pass through to the view underneath (tips, scrolling).
class TFrozenView : public QWidget {
public:
    explicit TFrozenView(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("LVFrozen"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    void Freeze(QPixmap picture) {
        FPicture = std::move(picture);
        show();
        raise();
    }
    void Thaw() {
        hide();
        FPicture = QPixmap();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.drawPixmap(0, 0, FPicture);
    }

private:
    QPixmap FPicture;
};

namespace {

QRect ToQRect(const window::TRect& r) { return {r.Left, r.Top, r.Width, r.Height}; }
window::TRect FromQRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The window's font where installed, else the desktop's sans-serif at its height.
QFont WindowFont() {
    QFont font;
    const QString family = QString::fromUtf8(window::kWindowFont.Family);
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        font = QFont(family);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPixelSize(window::kWindowFont.PixelHeight);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

// The selection marks a row by its first column only, so that the status colours of the other
// columns stay readable, and it is hidden while the view has no focus.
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

// The view paints each cell's row panel before the delegate paints the cell; styles that
// highlight the panel of a selected row would colour the whole row, with or without the
// focus. The panel is painted as not selected: the delegate alone decides.
class TListStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelItemViewRow) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
                QStyleOptionViewItem plain(*item);
                plain.state &= ~State_Selected;
                QProxyStyle::drawPrimitive(element, &plain, painter, widget);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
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

QPushButton* MakeButton(const window::TControlDef& def, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(def.Caption), parent);
    b->setObjectName(QString::fromUtf8(def.Name));
    if (def.Hint) b->setToolTip(QString::fromUtf8(def.Hint));
    // No default or cancel button, no accelerator keys; Enter presses the focused button
    // (an auto-default button outside a dialog does only that).
    b->setAutoDefault(true);
    b->setDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

}  // namespace

QPoint SnapToWorkArea(const QRect& frame, const QRect& workArea, int distance) {
    const window::TPoint p = window::SnapToWorkArea(FromQRect(frame), FromQRect(workArea), distance);
    return {p.X, p.Y};
}

TForm1::TForm1(TFormOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      window::TWindowLogic(static_cast<window::TWindowView&>(*this), std::move(options)) {
    // The program's icon from the icon theme of an installed program, else the copy built
    // into the program (a portable build).
    setWindowIcon(QIcon::fromTheme(QStringLiteral("kelvaro"), QIcon(QStringLiteral(":/kelvaro/kelvaro.png"))));
    CreateControls();
    ShowInitialState();
    FormCreate();
}

TForm1::~TForm1() {
    try {
        FormDestroy();
    } catch (...) {
        // Shut-down goes on; nothing is reported any more.
    }
    // The view and its model go before the list they read (the list goes with the logic).
    LV->removeEventFilter(this);
    delete LV;
    LV = nullptr;
    delete FModel;
    FModel = nullptr;
}

void TForm1::CreateControls() {
    setWindowTitle(QString::fromUtf8(window::kAppTitle));
    setFont(WindowFont());
    resize(window::kClientWidth, window::kClientHeight);
    UpdateMinimumSize();

    FModel = new TFileListModel(List(), this);
    FModel->SetOrder(&ViewOrder());
    // A table view rather than a tree view: it lays out rows by arithmetic and keeps nothing
    // per row, so a list of a million entries costs no more than its visible rows.
    LV = new QTableView(this);
    LV->setObjectName(QStringLiteral("LV"));
    LV->setModel(FModel);
    LV->setItemDelegate(new TFirstColumnSelection(LV));
    auto* listStyle = new TListStyle;
    listStyle->setParent(LV);
    LV->setStyle(listStyle);
    LV->setShowGrid(false);
    LV->setWordWrap(false);
    LV->setCornerButtonEnabled(false);
    LV->setSelectionMode(QAbstractItemView::ExtendedSelection);  // Ctrl+A, Shift and Ctrl clicks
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
    columns->setSectionsClickable(true);  // the logic sorts the view by the clicked column
    columns->setHighlightSections(false);
    columns->setSortIndicatorShown(false);
    columns->setStretchLastSection(false);
    columns->setSectionsMovable(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < window::kColumnCount; ++c) columns->resizeSection(c, window::kColumns[c].Width);
    QPalette lvPalette = LV->palette();
    lvPalette.setColor(QPalette::Base, Qt::white);
    lvPalette.setColor(QPalette::AlternateBase, Qt::white);
    lvPalette.setColor(QPalette::Text, Qt::black);
    LV->setPalette(lvPalette);
    LV->setAutoFillBackground(true);
    LV->setTabKeyNavigation(false);  // Tab leaves the list for the buttons
    LV->installEventFilter(this);    // focus changes show or hide the selection; Home and End
    FFrozen = new TFrozenView(this);

    BtnRun = MakeButton(window::ControlDef(TControl::BtnRun), this);
    BtnCancel = MakeButton(window::ControlDef(TControl::BtnCancel), this);
    Btn1 = MakeButton(window::ControlDef(TControl::Btn1), this);
    PR = new QProgressBar(this);
    PR->setObjectName(QStringLiteral("PR"));
    PR->setTextVisible(false);
    PR->setFocusPolicy(Qt::NoFocus);
    BtnClear = MakeButton(window::ControlDef(TControl::BtnClear), this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);  // an "&" of a path stays as it is
    Label1->setWordWrap(false);
    Label1->setContentsMargins(0, 0, 0, 0);
    Label1->setIndent(0);
    Label1->setMargin(0);

    // Tab order: the layout table's, controls that take no focus left out.
    QWidget* previous = nullptr;
    for (const window::TControlDef* def : window::TabOrder()) {
        QWidget* w = Control(def->Id);
        if (previous) setTabOrder(previous, w);
        previous = w;
    }

    connect(Btn1, &QPushButton::clicked, this, [this] { Btn1Click(std::exchange(FBtn1Shift, false)); });
    connect(BtnRun, &QPushButton::clicked, this, [this] { BtnRunClick(std::exchange(FRunShift, false)); });
    Btn1->installEventFilter(this);    // Shift at the click
    BtnRun->installEventFilter(this);
    Btn1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Btn1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowContextMenu(TMenuPlace::Btn1, Btn1->mapToGlobal(at)); });
    BtnRun->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(BtnRun, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowContextMenu(TMenuPlace::BtnRun, BtnRun->mapToGlobal(at)); });
    LV->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LV, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowContextMenu(TMenuPlace::List, LV->viewport()->mapToGlobal(at)); });
    connect(columns, &QHeaderView::sectionClicked, this, [this](int section) { HeaderClick(section); });
    auto* save = new QShortcut(QKeySequence::Save, this);
    save->setContext(Qt::WindowShortcut);
    connect(save, &QShortcut::activated, this, [this] { SaveReportClick(); });
    connect(BtnClear, &QPushButton::clicked, this, [this] { BtnClearClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
    // F1 anywhere in the window: the help.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] { HelpRequested(); });

    LayoutControls();
    LV->setFocus(Qt::OtherFocusReason);
}

QString TForm1::StatusLine() const { return Label1->text(); }

// ---- Events -----------------------------------------------------------------------------

void TForm1::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();  // refused silently during a run
}

// Whether the logic would take these items now (window::TWindowLogic::AcceptsDrops).
void TForm1::AnswerDrag(QDragMoveEvent* event) {
    if (AcceptsDrops() && !LocalPaths(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) { AnswerDrag(event); }

void TForm1::dragMoveEvent(QDragMoveEvent* event) { AnswerDrag(event); }

void TForm1::dropEvent(QDropEvent* event) {
    std::vector<std::string> items = LocalPaths(event->mimeData());
    if (items.empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    // The run starts once the drop has been answered, so the source is not kept waiting;
    // the logic refuses it should a run have begun meanwhile.
    QTimer::singleShot(0, this, [this, items = std::move(items), shift] { DropFiles(items, shift); });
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
    // by its frame) is no move of the user's: a stored position is used unchanged. By then
    // the window manager has framed the window.
    const bool byUser = !FAnswerPending;
    if (FAnswerPending) {
        FAnswerPending = false;
        FrameKnown();
        return;
    }
    QScreen* s = screen();
    if (!s) return;
    const QRect frame = frameGeometry();
    const window::TPoint p = window::MoveResult(FromQRect(frame), FromQRect(s->availableGeometry()), byUser,
                                                IsWindowNormal());
    if (QPoint(p.X, p.Y) != frame.topLeft()) move(p.X, p.Y);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FAnswerPending = true;
    UpdateMinimumSize();
    LayoutControls();
}

void TForm1::ShowContextMenu(TMenuPlace place, const QPoint& global) {
    const std::vector<std::string> items = ContextMenuItems(place);
    if (items.empty()) return;
    QMenu menu(this);
    for (std::size_t i = 0; i < items.size(); ++i) {
        QAction* action = menu.addAction(QString::fromStdString(items[i]));
        const TMenuCheck check = ContextMenuItemCheck(place, i);
        action->setCheckable(check != TMenuCheck::None);
        action->setChecked(check == TMenuCheck::On);
    }
    const QAction* chosen = menu.exec(global);
    if (!chosen) return;
    const QList<QAction*> actions = menu.actions();
    const auto index = static_cast<std::size_t>(actions.indexOf(const_cast<QAction*>(chosen)));
    if (index < items.size()) ContextMenuChosen(place, index);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == BtnRun || watched == Btn1) {
        // The button clicks on a release of the mouse or of Space: Shift as it is then.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
            event->type() == QEvent::KeyRelease)
            (watched == BtnRun ? FRunShift : FBtn1Shift) =
                (static_cast<QInputEvent*>(event)->modifiers() & Qt::ShiftModifier) != 0;
        return QWidget::eventFilter(watched, event);
    }
    if (watched == LV && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        LV->viewport()->update();
    if (watched == LV && event->type() == QEvent::KeyPress) {
        // Home and End go to the first and the last row, as in a list; a table's would go
        // to the first and the last column.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            CopyRows(SelectedRows());
            return true;
        }
        if (key->matches(QKeySequence::SelectAll)) {
            LV->selectAll();
            return true;
        }
        if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End) &&
            !(key->modifiers() & ~Qt::KeypadModifier)) {
            const int rows = FModel->rowCount();
            if (rows > 0) {
                const QModelIndex target = FModel->index(key->key() == Qt::Key_Home ? 0 : rows - 1, 0);
                LV->setCurrentIndex(target);
                LV->scrollTo(target);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Layout -----------------------------------------------------------------------------

void TForm1::LayoutControls() {
    auto place = [this](QWidget* w, TControl id) {
        w->setGeometry(ToQRect(window::Anchored(window::ControlDef(id), width(), height())));
    };
    place(LV, TControl::LV);
    FFrozen->setGeometry(LV->geometry());
    place(BtnRun, TControl::BtnRun);
    place(BtnCancel, TControl::BtnCancel);
    place(Btn1, TControl::Btn1);
    place(PR, TControl::PR);
    place(BtnClear, TControl::BtnClear);
    const window::TRect label = window::Anchored(window::ControlDef(TControl::Label1), width(), height());
    Label1->move(label.Left, label.Top);
}

QMargins TForm1::FrameMargins() const {
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    if (outer.width() - inner.width() <= 0 && outer.height() - inner.height() <= 0) {
        const int side = window::kAssumedFrameSide;
        return {side, window::kAssumedFrameHeight - side, side, side};
    }
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

void TForm1::UpdateMinimumSize() {
    const QMargins frame = FrameMargins();
    const window::TSize least =
        window::MinimumClientSize({frame.left() + frame.right(), frame.top() + frame.bottom()});
    const QSize wanted(least.Width, least.Height);
    if (minimumSize() != wanted) setMinimumSize(wanted);
}

QWidget* TForm1::Control(window::TControl control) const {
    switch (control) {
    case TControl::LV: return LV;
    case TControl::BtnRun: return BtnRun;
    case TControl::BtnCancel: return BtnCancel;
    case TControl::Btn1: return Btn1;
    case TControl::PR: return PR;
    case TControl::BtnClear: return BtnClear;
    case TControl::Label1: return Label1;
    }
    return nullptr;
}

QPushButton* TForm1::Button(window::TButton button) const {
    switch (button) {
    case window::TButton::BtnRun: return BtnRun;
    case window::TButton::BtnCancel: return BtnCancel;
    case window::TButton::Btn1: return Btn1;
    case window::TButton::BtnClear: return BtnClear;
    }
    return nullptr;
}

// ---- window::TWindowView ----------------------------------------------------------------

void TForm1::SetButtonEnabled(window::TButton button, bool enabled) {
    if (QPushButton* b = Button(button)) b->setEnabled(enabled);
}

void TForm1::SetButtonCaption(window::TButton button, const std::string& caption) {
    if (QPushButton* b = Button(button)) b->setText(QString::fromUtf8(caption.c_str()));
}

bool TForm1::FocusedButton(window::TButton& button) const {
    for (window::TButton b : {window::TButton::BtnRun, window::TButton::BtnCancel, window::TButton::Btn1,
                              window::TButton::BtnClear}) {
        if (Button(b)->hasFocus()) {
            button = b;
            return true;
        }
    }
    return false;
}

void TForm1::FocusButton(window::TButton button) {
    if (QPushButton* b = Button(button)) b->setFocus(Qt::OtherFocusReason);
}

int TForm1::DoubleClickTime() const { return QApplication::doubleClickInterval(); }

void TForm1::SetStatusLine(const std::string& text) {
    const QString shown = DisplayText(text);
    Label1->setText(shown);
    // The label is as wide as its text, so that the width the status line was shortened to
    // is the width it takes.
    const QFontMetrics fm(Label1->font());
    Label1->resize(std::max(1, fm.horizontalAdvance(shown)), std::max(13, fm.height()));
}

int TForm1::StatusTextWidth(const std::string& text) const {
    return QFontMetrics(Label1->font()).horizontalAdvance(DisplayText(text));
}

int TForm1::StatusLineLeft() const { return Label1->x(); }

void TForm1::SetProgress(int max, int position) {
    const window::TProgressShown shown = window::ShownProgress(max, position);
    PR->setRange(0, shown.Max);
    PR->setValue(shown.Position);
}

void TForm1::FreezeList() {
    // The picture is taken before anything of the block changes the list; a hidden window
    // shows nothing and needs none.
    if (LV->isVisible()) FFrozen->Freeze(LV->grab());
    LV->setUpdatesEnabled(false);
}

void TForm1::ThawList() {
    LV->setUpdatesEnabled(true);
    FFrozen->Thaw();
    LV->viewport()->update();
    LV->horizontalHeader()->viewport()->update();
}

void TForm1::SetListRowCount(int count) { FModel->SetItemCount(count); }

void TForm1::RepaintListRows() {
    FModel->Invalidate();
    LV->viewport()->update();
}

std::int32_t TForm1::ShowMessageBox(const std::string& text, TMsgKind kind, TMsgButtons buttons) {
    return ShowMessageDialog(this, text, kind, buttons, QString::fromUtf8(window::kAppTitle));
}

std::string TForm1::ChooseFolder(const std::string& title, const std::string& start) {
    return BrowseForDirectory(title, start);
}

std::string TForm1::ChooseSaveFile(const std::string& title, const std::string& folder, const std::string& name,
                                   const std::vector<window::TFileType>& types, std::size_t& type) {
    return ChooseFileToSave(title, folder, name, types, type);
}

std::string TForm1::ChooseOpenFile(const std::string& title, const std::vector<window::TFileType>& types) {
    return ChooseFileToOpen(title, types);
}

void TForm1::DispatchMessages() { QCoreApplication::processEvents(); }

void TForm1::RequestClose() { close(); }

void TForm1::AcceptDroppedFiles() { setAcceptDrops(true); }

window::TSize TForm1::ClientSize() const { return {width(), height()}; }

// Start-up and shut-down speak in screen pixels (the settings file's unit); Qt places the
// window in logical pixels, which differ on a scaled screen.
double TForm1::ScreenRatio() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->devicePixelRatio() : 1.0;
}

window::TSize TForm1::OuterSize() const {
    const QSize outer = size().grownBy(FrameMargins());
    const double r = ScreenRatio();
    return {window::ToScreenPixels(outer.width(), r), window::ToScreenPixels(outer.height(), r)};
}

bool TForm1::PrimaryScreen(window::TScreenAreas& areas) const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const double r = screen->devicePixelRatio();
    auto toScreen = [r](const QRect& q) {
        return window::TRect{window::ToScreenPixels(q.x(), r), window::ToScreenPixels(q.y(), r),
                             window::ToScreenPixels(q.width(), r), window::ToScreenPixels(q.height(), r)};
    };
    areas.Screen = toScreen(screen->geometry());
    areas.WorkArea = toScreen(screen->availableGeometry());
    return true;
}

std::vector<window::TRect> TForm1::WorkAreas() const {
    std::vector<window::TRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const double r = screen->devicePixelRatio();
        const QRect q = screen->availableGeometry();
        areas.push_back({window::ToScreenPixels(q.x(), r), window::ToScreenPixels(q.y(), r),
                         window::ToScreenPixels(q.width(), r), window::ToScreenPixels(q.height(), r)});
    }
    return areas;
}

window::TPoint TForm1::WindowPosition() const {
    const double r = ScreenRatio();
    return {window::ToScreenPixels(pos().x(), r), window::ToScreenPixels(pos().y(), r)};
}

void TForm1::MoveWindow(window::TPoint position) {
    FAnswerPending = isVisible();
    const double r = ScreenRatio();
    move(window::ToLogicalPixels(position.X, r), window::ToLogicalPixels(position.Y, r));
}

bool TForm1::IsWindowNormal() const {
    return !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

bool TForm1::ChooseReportFile(const std::string& title, const std::string& suggested, std::string& path,
                              window::TReportFormat& format) {
    const QString html = QStringLiteral("HTML-Seite (*.html)");
    const QString csv = QStringLiteral("CSV-Tabelle (*.csv)");
    QString filter = html;
    const QString chosen = QFileDialog::getSaveFileName(this, QString::fromUtf8(title), QDir::home().filePath(DisplayText(suggested)),
                                                        html + QStringLiteral(";;") + csv, &filter);
    if (chosen.isEmpty()) return false;
    path = chosen.toStdString();
    format = filter == csv ? window::TReportFormat::Csv : window::TReportFormat::Html;
    return true;
}

void TForm1::SetClipboardText(const std::string& text) { QGuiApplication::clipboard()->setText(DisplayText(text)); }

void TForm1::ShowRateWindow() {
    if (!FRateWindow) FRateWindow = new TRateWindow(RateCurve(), this);
    FRateWindow->show();
    FRateWindow->raise();
}

void TForm1::RepaintRateWindow() {
    if (FRateWindow && FRateWindow->isVisible()) FRateWindow->update();
}

void TForm1::ShowSortIndicator(int column, bool descending) {
    QHeaderView* header = LV->horizontalHeader();
    header->setSortIndicatorShown(column >= 0);
    header->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

std::vector<int> TForm1::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : LV->selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace kelvaro::ui
