// The main window: controls, run states and texts around each run, cancel
// and close, "Leeren", drops, and the settings file at start and shut-down.
#include "support/QtSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QToolTip>
#include <QUrl>

#include <fstream>

#include "core/FileData.h"
#include "core/FileList.h"
#include "runs/Runs.h"
#include "support/DesignedRects.h"
#include "support/ExpectedTexts.h"
#include "support/TempDir.h"
#include "support/TestForm.h"
#include "ui/qt/MainForm.h"
#include "ui/qt/FileListModel.h"
#include "window/Explain.h"
#include "ui/qt/RateWindow.h"
#include "window/RateView.h"
#include "window/Texts.h"
#include "support/CaseName.h"

namespace kelvaro::uitest {
namespace {

using testsupport::ReadWholeFile;
using testsupport::TTempDir;
using testsupport::TTestForm;
using ui::TForm1;

// The idle status line rests on one of three texts: this one after the start, kAfterRecord once a
// recording has ended or its folder choice was cancelled, and kAfterVerify after a verification,
// cancelled ones included. The tests tell from the text which path ended last.
const QString kStart = QStringLiteral("Bereit:  Mehrere Datein mit Drag & Drop hinzufügen");
const QString kAfterRecord = QString::fromStdString(testsupport::kIdleDropShown);
const QString kAfterVerify = QStringLiteral("Bereit");

// Any failure of stat counts as "not there", a folder on the path that cannot be searched
// included, and a folder counts as existing just like a file.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// What the window looked like at one pass of the event loop during a run.
struct TSnapshot {
    // Snap fills these fields by position, and the four flags share one type, so a changed order
    // here would compile and silently swap them.
    bool Running;
    bool Btn1Enabled, BtnRunEnabled, BtnClearEnabled;
    QString CancelCaption;
    QString Status;
};

// A test's form is a local of its body and so is destroyed before these members. That order
// matters, because the form stores its position when it goes and needs the Exe folder for that.
class TWindowTest : public ::testing::Test {
protected:
    TTempDir Exe;    // the executable's folder: list file, settings, picker
    TTempDir Data;   // folders to record and verify
    // Collects the message boxes in Seen and answers them from Script in order. Boxes beyond the
    // script are still answered, so tests with an empty script get past their summary box.
    TDialogAnswerer Answerer;

    // Both paths lie in the fresh Exe folder, so a form starts without settings and list unless
    // the test writes them first. A second form in the same test finds what the first one left,
    // which is how a restart is played.
    ui::TFormOptions Options() const { return {Exe.Path(), Exe / "kelvaro.ini"}; }
    std::string ListFile() const { return Exe / "CRCFileData.dat"; }

    // The qualified name is needed: inside the class, plain MakeForm would find this member, which
    // hides the free function of the same name.
    std::unique_ptr<TTestForm> MakeForm() { return uitest::MakeForm(Options(), Answerer); }

    static TSnapshot Snap(TForm1& f) {
        return {f.IsRunning(), f.Btn1->isEnabled(), f.BtnRun->isEnabled(), f.BtnClear->isEnabled(),
                f.BtnCancel->text(), f.StatusLine()};
    }

    // Reads the names from the recorded list itself and not from the table model, so a test can
    // compare the two separately.
    static std::vector<std::string> Names(TForm1& f) {
        std::vector<std::string> out;
        const TFileList& list = f.Runs().List().FFileList;
        for (int i = 0; i < list.Count(); ++i) out.push_back(list.Name(i));
        return out;
    }

    // Sends a drag-enter and a drop of `paths` (local files) and lets a started run finish.
    static std::pair<bool, bool> Drop(TForm1& f, const std::vector<std::string>& paths,
                                      bool pump = true, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The events hold a bare pointer to this object, so it has to live until both have been
        // delivered.
        QMimeData mime;
        QList<QUrl> urls;
        for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
        mime.setUrls(urls);
        // The drag-enter carries no modifiers even when the drop does; a held Shift is looked at
        // in the drop alone.
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f, &enter);
        // The drop is sent even if the drag-enter was refused, so a test sees both answers on
        // their own. A real drag would normally end at the refusal.
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(&f, &drop);
        // Callers that are already inside a pass of the event loop, or that pump for themselves,
        // pass false here.
        if (pump) Pump();
        // The first value tells whether the window took the drag-enter, the second whether it took
        // the drop.
        return {enter.isAccepted(), drop.isAccepted()};
    }
};

// ---- Controls --------------------------------------------------------------------------

TEST_F(TWindowTest, ControlsStandWhereTheDesignPutsThem) {
    auto f = MakeForm();
    EXPECT_EQ(f->windowTitle(), "Kelvaro");
    EXPECT_EQ(f->size(), QSize(425, 285));
    EXPECT_TRUE(f->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(f->windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
    EXPECT_EQ(f->font().pixelSize(), 11);
    // 433 x 200 with the frame: without a known frame, the assumed one (8 across, 31 down).
    EXPECT_EQ(f->minimumSize(), QSize(425, 169));
    // QWIDGETSIZE_MAX is Qt's value for "no limit", so the window may grow freely and has a lower
    // bound only.
    EXPECT_EQ(f->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    // The list ends at 7 + 410 = 417, which leaves 8 pixels to the right edge of the 425 wide
    // client area. The anchors keep such distances when the window grows.
    EXPECT_EQ(f->LV->geometry(), QRect(7, 8, 410, 211));
    EXPECT_EQ(f->BtnRun->geometry(), QRect(321, 247, 75, 25));
    EXPECT_EQ(f->BtnCancel->geometry(), QRect(239, 247, 75, 25));
    EXPECT_EQ(f->Btn1->geometry(), QRect(30, 247, 103, 25));
    EXPECT_EQ(f->PR->geometry(), QRect(7, 224, 114, 13));
    EXPECT_EQ(f->BtnClear->geometry(), QRect(149, 247, 75, 25));
    EXPECT_EQ(f->Label1->pos(), QPoint(127, 224));

    EXPECT_EQ(f->BtnRun->text(), "Vergleichen");
    EXPECT_EQ(f->BtnCancel->text(), "Schließen");
    EXPECT_EQ(f->Btn1->text(), "Ordner öffnen...");
    EXPECT_EQ(f->BtnClear->text(), "Leeren");
    EXPECT_EQ(f->StatusLine(), kStart);
    EXPECT_EQ(f->BtnRun->toolTip(), "Nach dem brennen");
    EXPECT_EQ(f->Btn1->toolTip(), "Vor dem brennen");
    EXPECT_TRUE(f->BtnCancel->toolTip().isEmpty());
    EXPECT_TRUE(f->BtnClear->toolTip().isEmpty());
    for (QPushButton* b : {f->BtnRun, f->BtnCancel, f->Btn1, f->BtnClear}) {
        EXPECT_FALSE(b->isDefault());
        EXPECT_TRUE(b->autoDefault());  // Enter presses the focused button; no default button
    }

    // Tab order: LV, BtnRun, BtnCancel, Btn1, BtnClear (the progress bar takes no focus).
    const QList<QWidget*> controls{f->LV, f->BtnRun, f->BtnCancel, f->Btn1, f->PR, f->BtnClear};
    // The focus chain is a ring that also runs through inner widgets such as a table's viewport
    // and headers. The walk keeps the listed controls that Tab can reach. The progress bar is
    // listed on purpose: if it took the focus, it would turn up in the chain and fail the
    // comparison.
    QList<QWidget*> chain;
    QWidget* w = f->LV;
    do {
        // TabFocus is one bit of the policy, and StrongFocus and WheelFocus contain it. A control
        // with ClickFocus alone is left out.
        if (controls.contains(w) && (w->focusPolicy() & Qt::TabFocus)) chain << w;
        w = w->nextInFocusChain();
    } while (w != f->LV && chain.size() < 10);
    EXPECT_EQ(chain, (QList<QWidget*>{f->LV, f->BtnRun, f->BtnCancel, f->Btn1, f->BtnClear}));
    EXPECT_EQ(f->PR->focusPolicy(), Qt::NoFocus);

    EXPECT_EQ(f->PR->minimum(), 0);
    EXPECT_EQ(f->ProgressMax(), 100);
    EXPECT_EQ(f->ProgressPosition(), 0);
    EXPECT_FALSE(f->IsRunning());
    EXPECT_TRUE(f->acceptDrops());
}

TEST_F(TWindowTest, ListViewHasThreeFixedColumnsAndAWhiteBackground) {
    auto f = MakeForm();
    QHeaderView* h = f->LV->horizontalHeader();
    ASSERT_EQ(f->Model().columnCount(), 3);
    EXPECT_EQ(f->Model().headerData(0, Qt::Horizontal).toString(), "Dateiname");
    EXPECT_EQ(f->Model().headerData(1, Qt::Horizontal).toString(), "Status");
    EXPECT_EQ(f->Model().headerData(2, Qt::Horizontal).toString(), "Größe");
    // The columns take 200 + 90 + 90 = 380 of the list's 410 pixels.
    EXPECT_EQ(h->sectionSize(0), 200);
    EXPECT_EQ(h->sectionSize(1), 90);
    EXPECT_EQ(h->sectionSize(2), 90);
    EXPECT_TRUE(h->sectionsClickable());      // the window logic sorts the view
    EXPECT_FALSE(f->LV->isSortingEnabled());  // not the view itself
    // The rows are drawn in green and red on this background, and the screen tests below look for
    // pure white where the view has grown, so the base colour must not follow the desktop's theme.
    EXPECT_EQ(f->LV->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_FALSE(f->LV->verticalHeader()->isVisible());
    EXPECT_EQ(f->LV->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);  // no per-row layout
    EXPECT_EQ(f->LV->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(f->LV->selectionMode(), QAbstractItemView::ExtendedSelection);  // Ctrl+A and the like
    EXPECT_EQ(f->LV->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(TWindowTest, ControlsFollowTheirAnchorsOnResize) {
    auto f = MakeForm();
    f->show();
    // The expected values show three kinds of anchoring. The list grows by 100 both ways (410 to
    // 510, 211 to 311), BtnRun and BtnCancel move right and down (321 to 421, 247 to 347), and the
    // controls on the left only move down.
    f->resize(525, 385);  // 100 wider and higher
    Pump();
    EXPECT_EQ(f->LV->geometry(), QRect(7, 8, 510, 311));
    EXPECT_EQ(f->BtnRun->geometry(), QRect(421, 347, 75, 25));
    EXPECT_EQ(f->BtnCancel->geometry(), QRect(339, 347, 75, 25));
    EXPECT_EQ(f->Btn1->geometry(), QRect(30, 347, 103, 25));
    EXPECT_EQ(f->PR->geometry(), QRect(7, 324, 114, 13));
    EXPECT_EQ(f->BtnClear->geometry(), QRect(149, 347, 75, 25));
    EXPECT_EQ(f->Label1->pos(), QPoint(127, 324));
    // The room for the status text runs from the label's left edge at 127 to 10 pixels before the
    // right edge, here 388 pixels.
    EXPECT_EQ(f->StatusWidth(), 525 - 127 - 10);
}

// The shared table of designed rectangles (tests/support), as the Win32 window's test reads it.
class TDesignedRectTest : public TWindowTest,
                          public ::testing::WithParamInterface<testsupport::TDesignedRect> {};

TEST_P(TDesignedRectTest, SitsAtTheDesignAndFollowsItsAnchors) {
    const testsupport::TDesignedRect& c = GetParam();
    auto f = MakeForm();
    // The control is looked up by its object name, so the names the form gives its widgets must
    // match the ones in the shared control table.
    QWidget* w = f->findChild<QWidget*>(QString::fromUtf8(window::ControlDef(c.Control).Name));
    // Must be an ASSERT: the lambda below uses w without a further look, so a renamed control has
    // to end the test here.
    ASSERT_NE(w, nullptr);
    // Compares position and size separately, because the size of a control that fits itself to its
    // text depends on the font and has no fixed value in the table.
    auto check = [&](const window::TRect& want) {
        EXPECT_EQ(w->pos(), QPoint(want.Left, want.Top));
        if (!c.SizedToText) {
            EXPECT_EQ(w->size(), QSize(want.Width, want.Height));
        }
    };
    check(c.Designed);
    f->show();
    // The grown rectangles in the table belong to exactly this growth; changing one of the two
    // constants means changing that column too.
    f->resize(425 + testsupport::kGrowWidth, 285 + testsupport::kGrowHeight);
    Pump();
    check(c.Grown);
}

INSTANTIATE_TEST_SUITE_P(Window, TDesignedRectTest, ::testing::ValuesIn(testsupport::kDesignedRects),
                         [](const ::testing::TestParamInfo<testsupport::TDesignedRect>& info) {
                             // GoogleTest builds the test's name from this text, so the names in
                             // the table must be unique and made of letters, digits and
                             // underscores.
                             return std::string(info.param.Name);
                         });

TEST_F(TWindowTest, StatusWidthAtTheDesignedSizeIs288) {
    auto f = MakeForm();
    // 425 wide, less 127 for the label's left edge and 10 for the margin on the right. The
    // shortening test below passes the same 288 by hand.
    EXPECT_EQ(f->StatusWidth(), 288);
}

// The function is plain arithmetic on an outer frame and a work area, so no window is needed. Both
// the inner and the outer side of an edge are tried.
TEST(TSnap, WindowsWithinTenPixelsOfAnEdgeSnapToIt) {
    const QRect area(0, 0, 1920, 1040);
    EXPECT_EQ(ui::SnapToWorkArea({5, 300, 433, 312}, area), QPoint(0, 300));
    // Ten pixels still snap and eleven do not, on either side of the edge. A window further out
    // stays where it is, so it can be parked partly off the screen.
    EXPECT_EQ(ui::SnapToWorkArea({-10, 300, 433, 312}, area), QPoint(0, 300));
    EXPECT_EQ(ui::SnapToWorkArea({-11, 300, 433, 312}, area), QPoint(-11, 300));
    EXPECT_EQ(ui::SnapToWorkArea({11, 300, 433, 312}, area), QPoint(11, 300));
    // The right side counts here: at x = 1480 the frame ends at 1913, 7 pixels short of 1920, and
    // moves to x = 1487 so that it ends on the edge.
    EXPECT_EQ(ui::SnapToWorkArea({1920 - 433 - 7, 300, 433, 312}, area), QPoint(1920 - 433, 300));
    // The bottom lies 9 pixels below the work area: y = 737 plus 312 gives 1049 against 1040, so
    // the window moves up to 728.
    EXPECT_EQ(ui::SnapToWorkArea({300, 1040 - 312 + 9, 433, 312}, area), QPoint(300, 1040 - 312));
    EXPECT_EQ(ui::SnapToWorkArea({300, 8, 433, 312}, area), QPoint(300, 0));
    // A work area that does not start at 0, 0 (a task bar on the left or a second screen).
    EXPECT_EQ(ui::SnapToWorkArea({1925, 25, 433, 312}, QRect(1920, 30, 1280, 994)), QPoint(1920, 30));
}

// ---- Status line and progress bar ---------------------------------------------------------

TEST_F(TWindowTest, StatusTextsAreShortenedToTheLineAndShownLiterally) {
    auto f = MakeForm();
    // Two long folder names make the text far wider than the line, and the "&" in the file name
    // would vanish as a mnemonic mark if the text went to the label unescaped.
    const std::string path = "Lese: /" + std::string(60, 'a') + "/" + std::string(40, 'b') + "/bild & ton.jpg";
    f->SetStatusText(path);
    const QFontMetrics fm(f->Label1->font());
    // The expectation comes from the shared shortening function with the label's own font, so it
    // agrees with the form in any font. The literal text two lines on then pins the result itself.
    const QString expected = QString::fromStdString(window::ShortenStatusText(
        path, [&fm](const std::string& s) { return fm.horizontalAdvance(QString::fromStdString(s)); }, 288));
    EXPECT_EQ(f->StatusLine(), expected);
    EXPECT_EQ(f->StatusLine(), "Lese: /.../bild & ton.jpg");  // the words stay, the folders go
    // The label's right end must keep the 10 pixel margin, so at the designed width it ends at 415
    // or before.
    EXPECT_LE(f->Label1->x() + f->Label1->width(), f->width() - 10);

    f->SetStatusText("Lese: /a/b & c.txt");  // narrow enough: whole, the "&" as it is
    EXPECT_EQ(f->StatusLine(), "Lese: /a/b & c.txt");
    // Set is kIdleDropLabel, read back is kIdleDropShown, so this line also holds the two shared
    // constants together.
    f->SetStatusLabel(testsupport::kIdleDropLabel);
    EXPECT_EQ(f->StatusLine(), kAfterRecord);
}

// Folders are dropped from the left, together with the "Lese: " words, until the text fits. This
// differs from ShortenStatusText, which keeps those words.
TEST(TMinimizeNameFont, UsesTheFontMetrics) {
    QFont font;
    font.setPixelSize(11);
    const QFontMetrics fm(font);
    // Measures with real font metrics, as the window does, so kerning and uneven letter widths
    // enter the comparison.
    const window::TTextWidth width = [&fm](const std::string& s) {
        return fm.horizontalAdvance(QString::fromStdString(s));
    };
    const std::string text = "Lese: /Daten/Foto/bild.jpg";
    // Each limit is the exact width of the expected text, so a result exactly as wide as the limit
    // must count as fitting. The last step gives up the ".../" too and leaves the bare file name.
    for (const std::string expected : {".../Daten/Foto/bild.jpg", ".../Foto/bild.jpg", ".../bild.jpg", "bild.jpg"})
        EXPECT_EQ(window::MinimizeName(text, width, width(expected)), expected);
    EXPECT_EQ(window::MinimizeName(text, width, width(text)), text);
}

TEST_F(TWindowTest, StatusTextWithInvalidUtf8ShowsReplacementCharacters) {
    auto f = MakeForm();
    // The literal is split after \xff because a hex escape takes in all hex digits that follow,
    // and the "b" of the file name is one. The byte 0xFF cannot occur in valid UTF-8.
    f->SetStatusText("Lese: /x/a\xff" "b.txt");
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. One bad byte becomes one
    // such character, and the text after it is kept.
    EXPECT_EQ(f->StatusLine(), QString::fromUtf8("Lese: /x/a\xEF\xBF\xBD" "b.txt"));
}

TEST_F(TWindowTest, ProgressStepsByOneAndStartsOverPastTheMaximum) {
    auto f = MakeForm();
    f->ProgressSetMax(10);
    // Ten steps fill the bar from 1 to 10 without starting over; the full position itself is still
    // shown.
    for (int i = 1; i <= 10; ++i) {
        f->ProgressStep();
        EXPECT_EQ(f->ProgressPosition(), i);
    }
    // The step after the maximum goes to 0 and not to 1, so one round takes eleven steps.
    f->ProgressStep();
    EXPECT_EQ(f->ProgressPosition(), 0);
    f->ProgressStep();
    EXPECT_EQ(f->ProgressPosition(), 1);
    // Checked on the bar as well, since the form's own position and what the widget holds are
    // asked for separately.
    EXPECT_EQ(f->PR->value(), 1);
    EXPECT_EQ(f->PR->maximum(), 10);
    // A maximum of 0 (a verification of an empty list) shows an empty bar, not a busy one.
    f->ProgressSetMax(0);
    EXPECT_EQ(f->ProgressPosition(), 0);
    // QProgressBar shows a moving busy indicator when minimum and maximum are both 0, so the
    // widget has to be given another maximum although the form was told 0.
    EXPECT_NE(f->PR->maximum(), 0);
    EXPECT_EQ(f->PR->value(), 0);
}

// Blocks are counted: the view paints again when the outermost one ends, so a routine may open its
// own block inside a caller's.
TEST_F(TWindowTest, UpdateBlocksNest) {
    auto f = MakeForm();
    f->ListBeginUpdate();
    f->ListBeginUpdate();
    EXPECT_FALSE(f->LV->updatesEnabled());
    f->ListEndUpdate();
    EXPECT_FALSE(f->LV->updatesEnabled());
    f->ListEndUpdate();
    EXPECT_TRUE(f->LV->updatesEnabled());
    f->ListEndUpdate();  // unbalanced: harmless
    // The depth must stop at 0. At -1, the next begin would merely bring it back to 0 and leave
    // the view painting inside a block.
    EXPECT_EQ(f->ListUpdateDepth(), 0);
}

// ---- What the list view shows ---------------------------------------------------------------

// The list area as it is on the screen (the window's backing store), not as it would paint now.
QImage ScreenOfList(TForm1& f) {
    // Pending paint events have to go through first, otherwise the picture would show an earlier
    // state than the one the test has just set up.
    QCoreApplication::processEvents();
    const QRect r = f.LV->geometry();
    // Takes the pixels from the screen by window id, with the list's rectangle in window
    // coordinates. Grabbing the widget would make it paint afresh and so hide what the update
    // block held back.
    return f.screen()->grabWindow(f.winId(), r.x(), r.y(), r.width(), r.height()).toImage();
}

// Counts exact matches. Blended pixels at the edges of smoothed letters do not count, so the tests
// ask for zero or more than zero and not for a certain number.
int PixelsOf(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) ++n;
    return n;
}

class TListViewWindowTest : public TWindowTest {
protected:
    // Set before the form asks for a folder; the browse seam returns it for recordings and
    // verifications alike.
    std::string Src;
    std::unique_ptr<TTestForm> F;

    // A shown window with three recorded (black) rows.
    void SetUp() override {
        Src = Data.MakeDir("src");
        // Sizes of 1000 to 1002 bytes and a different seed for each file keep the three from being
        // copies of one another.
        for (int i = 0; i < 3; ++i) Data.WritePatternFile("src/f" + std::to_string(i) + ".bin", 1000 + i, i + 1);
        F = MakeForm();
        // Stands in for the folder dialog, which would otherwise wait for a user. It captures the
        // fixture, and a test can replace it later.
        F->SetBrowseSeam([this](const std::string&, const std::string&) { return Src; });
        F->show();
        // The call returns when the recording is done; messages are processed in between, which is
        // what lets the watchers look at a running form.
        F->Btn1Click();
        Pump();
    }
    // Ends the form before the fixture's own destruction begins, while the Exe folder for its
    // settings is still there.
    void TearDown() override { F.reset(); }
    // Changes the records behind the window's back, so nothing is painted by itself;
    // ListInvalidate tells the view. Inside an update block that request must wait for the block's
    // end.
    void MakeAllRed() {
        TFileList& list = F->Runs().List().FFileList;
        for (int i = 0; i < list.Count(); ++i) list.Record(i).Status = stUnreadable;
        F->ListInvalidate();
    }
};

// The exact colour of rows that are unreadable. Recorded rows are black, so one pixel of it proves
// that a changed status reached the screen.
const QColor kRowRed(255, 0, 0);

TEST_F(TListViewWindowTest, DuringAnUpdateBlockTheViewKeepsWhatItShowedAlsoAfterResizeAndExpose) {
    const QImage before = ScreenOfList(*F);
    ASSERT_EQ(PixelsOf(before, kRowRed), 0);
    // Two levels, so that the inner end further down can be told from the outermost one.
    F->ListBeginUpdate();
    F->ListBeginUpdate();
    MakeAllRed();
    F->ListEndUpdate();  // an inner end repaints nothing
    F->ProcessMessages();
    EXPECT_EQ(ScreenOfList(*F), before);
    F->resize(F->width() + 60, F->height() + 40);
    F->repaint();  // an expose of the whole window
    const QImage grown = ScreenOfList(*F);
    // The list grew by 60 by 40 pixels. Its old part, at the top left, must match the first
    // picture pixel for pixel, although the records behind it are red by now.
    EXPECT_EQ(grown.copy(0, 0, before.width(), before.height()), before);
    EXPECT_EQ(PixelsOf(grown, kRowRed), 0);
    // White where the view has grown, no stale pixels.
    EXPECT_EQ(grown.pixelColor(grown.width() - 2, grown.height() - 2), QColor(Qt::white));
    F->ListEndUpdate();  // the outermost end: the whole view from the list
    EXPECT_GT(PixelsOf(ScreenOfList(*F), kRowRed), 0);
}

TEST_F(TListViewWindowTest, AVerificationShowsNoStatusBeforeItsEnd) {
    int redDuring = 0;
    int passes = 0;
    {
        TEveryPass watch([&] {
            // Passes with the summary box open are left out: by then the files have been read and
            // the results may be on view.
            if (!F->IsRunning() || !Answerer.Seen.empty()) return;
            ++passes;
            redDuring += PixelsOf(ScreenOfList(*F), kRowRed);
        });
        F->BtnRunClick();
    }
    // Guards the next check, which would also hold if the watcher had not looked once during the
    // run.
    EXPECT_GT(passes, 0);
    EXPECT_EQ(redDuring, 0);  // not "nicht lesbar" in red while the files are read
    EXPECT_GT(PixelsOf(ScreenOfList(*F), QColor(0, 128, 0)), 0);  // all OK, in green
}

// What a run started by a click, a context menu or a drop showed: the items of the menu that
// came up (answered with its first item), whether a run went, and whether it read every byte.
struct TRunWatch {
    // Has to be noted during the run, since the setting is back to false when the run is over.
    bool ReadAll = false;
    bool Ran = false;
    QStringList MenuItems;
};

// The returned function keeps references to both arguments, so the form and the record must
// outlive the watch it is given to.
std::function<void()> WatchRun(TTestForm& form, TRunWatch& seen) {
    return [&form, &seen] {
        // An open menu is dealt with first, because its run cannot start before an item has been
        // chosen.
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* a : menu->actions()) seen.MenuItems << a->text();
            if (!menu->actions().isEmpty()) menu->setActiveAction(menu->actions().first());
            // Return picks the active item and closes the menu within this pass. If it stayed
            // open, the next pass would add its items to the list a second time.
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
        if (!form.IsRunning()) return;
        seen.Ran = true;
        // Once seen, it stays true: later passes of the same run cannot take it back.
        seen.ReadAll = seen.ReadAll || form.Runs().Settings().ReadAllData;
    };
}

// "Lesegeschwindigkeit anzeigen..." opens the rate window; it paints again when the curve has
// news during a run, and names the file under the mouse as the window logic words it.
TEST_F(TListViewWindowTest, TheRateWindowFollowsTheCurveAndNamesTheFileUnderTheMouse) {
    // The rate window does not exist until it is asked for, so a null pointer is the normal state.
    EXPECT_EQ(F->RateWindow(), nullptr);
    // Counted from 0, entry 3 is the fourth of the list's menu, after the full verification, the
    // report and the filter. A new item placed before it would shift this number.
    F->ContextMenuChosen(kelvaro::window::TWindowLogic::TMenuPlace::List, 3);
    Pump();
    kelvaro::ui::TRateWindow* w = F->RateWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Lesegeschwindigkeit");
    // Two samples of one million bytes each, at 100 MB/s and at 1 MB/s: the expected "1,0 MB/s"
    // for the second shows that the middle value counts microseconds and that MB means a million
    // bytes.
    F->Runs().RateCurve.Add(1000000, 10000, "eins.bin");
    F->Runs().RateCurve.Add(1000000, 1000000, "zwei.bin");
    F->ReadAllProgress({});  // as a run tells its progress
    Pump();
    // Worked out from the same curve, size and font height as the window has, so the plot's place
    // here matches the one on the screen.
    const kelvaro::window::TRateDrawing d =
        kelvaro::window::DrawRateCurve(F->Runs().RateCurve, {w->width(), w->height()}, w->fontMetrics().height());
    // Three quarters across lies in the second half of the plot, which belongs to the second
    // sample, since both have the same number of bytes.
    const QPoint at(d.Plot.Left + d.Plot.Width * 3 / 4, d.Plot.Top + d.Plot.Height / 2);
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // Sent straight to the window, so the test needs neither a real pointer nor mouse tracking.
    QApplication::sendEvent(w, &move);
    EXPECT_EQ(w->Hover(), QString::fromUtf8("zwei.bin: 1,0 MB/s bei 1,0 MB"));
    // Painted from the drawing: the curve's colour is on the picture.
    const QImage shot = w->grab().toImage();
    // The curve's height at this column is not worked out. The column at a quarter of the width,
    // inside the first sample, is searched from top to bottom for one pixel of the curve's colour.
    bool curveSeen = false;
    for (int y = d.Plot.Top; y <= d.Plot.Bottom() && !curveSeen; ++y)
        curveSeen = shot.pixelColor(d.Plot.Left + d.Plot.Width / 4, y) == QColor(0, 0, 192);
    EXPECT_TRUE(curveSeen);
    F->Runs().RateCurve.Clear();
}

// A right click's menu request on `widget`, as the mouse sends it.
void OpenContextMenu(QWidget* widget) {
    // The event needs both positions: the local one finds the place in the widget, and the global
    // one is where a menu is opened.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(widget, &event);
}

// Shift+click on "Vergleichen" and the context menu of the list and of the button start a
// verification that reads every byte; a plain click does not. The button's menu has the one
// item; the list's first item is the same.
TEST_F(TListViewWindowTest, AFullReadByShiftClickAndByTheContextMenus) {
    enum class TWay { Click, ShiftClick, ListMenu, ButtonMenu };
    // The four ways run one after another on the same form, so a full read that left its setting
    // switched on would show up in a later way.
    for (const TWay way : {TWay::Click, TWay::ShiftClick, TWay::ListMenu, TWay::ButtonMenu}) {
        SCOPED_TRACE(static_cast<int>(way));
        // A fresh record for each way, since its flags stay set once they are true and its menu
        // items add up.
        TRunWatch seen;
        {
            TEveryPass watch(WatchRun(*F, seen));
            switch (way) {
                case TWay::Click: QTest::mouseClick(F->BtnRun, Qt::LeftButton); break;
                case TWay::ShiftClick: QTest::mouseClick(F->BtnRun, Qt::LeftButton, Qt::ShiftModifier); break;
                // Goes to the viewport, because in a Qt scroll area that is the widget lying under
                // the mouse, not the table itself.
                case TWay::ListMenu: OpenContextMenu(F->LV->viewport()); break;
                case TWay::ButtonMenu: OpenContextMenu(F->BtnRun); break;
            }
            // Still inside the watch, so a run that starts from a later message is seen as well.
            Pump();
        }
        // The list's menu offers the report, the filter, the read rate, the check of a checksum
        // file (no recording kept checksums) and the help too.
        const QStringList menu = way == TWay::ListMenu
                                     ? QStringList{"Vergleichen und alle Daten lesen...", "Ergebnis speichern...",
                                                   "Nur Abweichungen zeigen", "Lesegeschwindigkeit anzeigen...",
                                                   "Prüfsummendatei prüfen...", "Hilfe"}
                                 : way == TWay::ButtonMenu ? QStringList{"Vergleichen und alle Daten lesen..."}
                                                           : QStringList{};
        EXPECT_EQ(seen.MenuItems, menu);
        EXPECT_TRUE(seen.Ran);
        EXPECT_EQ(seen.ReadAll, way != TWay::Click);
        EXPECT_FALSE(F->IsRunning());
        // Reading every byte is a choice for one run; it must not stick to the next plain click.
        EXPECT_FALSE(F->Runs().Settings().ReadAllData);
    }
}

// Shift+click on "Ordner öffnen...", the item of its context menu and a drop with Shift held
// record reading every byte (the entries then carry a whole-file CRC); a plain click and a
// plain drop do not.
TEST_F(TListViewWindowTest, ARecordingThatReadsEveryByteByShiftClickTheMenuAndAShiftDrop) {
    // A file outside the recorded folder, so its entry can be told from f0.bin to f2.bin by name.
    const std::string dropped = Data.WriteFile("drop.txt", "dropped");
    enum class TWay { Click, ShiftClick, ButtonMenu, Drop, ShiftDrop };
    for (const TWay way : {TWay::Click, TWay::ShiftClick, TWay::ButtonMenu, TWay::Drop, TWay::ShiftDrop}) {
        SCOPED_TRACE(static_cast<int>(way));
        TRunWatch seen;
        {
            TEveryPass watch(WatchRun(*F, seen));
            switch (way) {
                case TWay::Click: QTest::mouseClick(F->Btn1, Qt::LeftButton); break;
                case TWay::ShiftClick: QTest::mouseClick(F->Btn1, Qt::LeftButton, Qt::ShiftModifier); break;
                case TWay::ButtonMenu: OpenContextMenu(F->Btn1); break;
                case TWay::Drop: Drop(*F, {dropped}, false); break;
                case TWay::ShiftDrop: Drop(*F, {dropped}, false, Qt::ShiftModifier); break;
            }
            Pump();
        }
        // The button's context menu counts as shifted: its single item asks for the same full read
        // as Shift+click.
        const bool shifted = way == TWay::ShiftClick || way == TWay::ButtonMenu || way == TWay::ShiftDrop;
        EXPECT_EQ(seen.MenuItems, way == TWay::ButtonMenu ? QStringList{"Ordner öffnen und alle Daten lesen..."} : QStringList{});
        EXPECT_TRUE(seen.Ran);
        EXPECT_EQ(seen.ReadAll, shifted);
        EXPECT_FALSE(F->IsRunning());
        EXPECT_FALSE(F->Runs().Settings().ReadAllData);
        const TFileList& list = F->Runs().List().FFileList;
        // An empty list would let the loop below pass without having checked anything.
        ASSERT_GT(list.Count(), 0);
        const bool dropWay = way == TWay::Drop || way == TWay::ShiftDrop;
        for (int i = 0; i < list.Count(); ++i) {
            // After a drop just the dropped file is judged. At the plain drop, the list still
            // holds the three files that the menu way before it read in full, and their whole-file
            // CRC says nothing about the drop.
            if (!dropWay || list.Name(i) == "drop.txt") {
                EXPECT_EQ(list.Record(i).HasCRCWhole, shifted) << list.Name(i);
            }
        }
        if (dropWay) F->BtnClearClick();  // the next drop starts on an empty list
    }
}

// The first column's cell of the current row, and the status cell beside it.
int HighlightIn(TForm1& f, int column) {
    // Looks at row 0, so a caller has to select that row first.
    const QRect cell = f.LV->visualRect(f.Model().index(0, column));
    const QImage image = f.LV->viewport()->grab(cell).toImage();
    // Qt has a highlight colour for the active window and one for an inactive window, and either
    // counts. Where both are the same colour the pixels count twice, so the result is good for
    // zero or not zero only.
    return PixelsOf(image, f.LV->palette().color(QPalette::Active, QPalette::Highlight)) +
           PixelsOf(image, f.LV->palette().color(QPalette::Inactive, QPalette::Highlight));
}

// F1, wherever the focus is, and the list's context menu item "Hilfe" show the help in a
// message box.
TEST_F(TListViewWindowTest, F1AndTheMenuItemHilfeShowTheHelp) {
    F->activateWindow();
    // Keyboard focus needs an active window. Going on without it would turn a slow window system
    // into failures of the focus checks.
    ASSERT_TRUE(QTest::qWaitForWindowActive(F.get()));
    F->LV->setFocus();
    QTest::keyClick(F->LV, Qt::Key_F1);
    Pump();
    EXPECT_EQ(Answerer.Seen.size(), 1u);
    F->activateWindow();  // back from the message box
    ASSERT_TRUE(QTest::qWaitForWindowActive(F.get()));
    // The second try starts from a button, since F1 must not depend on the list having the focus.
    F->BtnRun->setFocus();
    QTest::keyClick(F->BtnRun, Qt::Key_F1);
    Pump();
    EXPECT_EQ(Answerer.Seen.size(), 2u);
    QStringList menuItems;
    {
        // A watcher of its own is needed here, because WatchRun would choose the first item, which
        // starts a verification.
        TEveryPass watch([&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions()) {
                menuItems << a->text();
                // Picked by its text, so items added to the menu do not change what the test
                // presses. The loop goes on in order to collect the whole menu.
                if (a->text() == "Hilfe") menu->setActiveAction(a);
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        OpenContextMenu(F->LV->viewport());
        Pump();
    }
    ASSERT_FALSE(menuItems.isEmpty());
    EXPECT_EQ(menuItems.back(), "Hilfe");
    ASSERT_EQ(Answerer.Seen.size(), 3u);
    // The three ways must lead to the same help. It explains the red status and names the list
    // file of this very form, so the path cannot be a fixed text.
    for (const TSeenDialog& d : Answerer.Seen) {
        EXPECT_EQ(d.Kind, TMsgKind::Information);
        EXPECT_TRUE(d.Text.contains("nicht lesbar (rot)")) << d.Text.toStdString();
        EXPECT_TRUE(d.Text.contains(QString::fromStdString(F->Runs().ListFilePath()))) << d.Text.toStdString();
    }
    EXPECT_FALSE(F->IsRunning());
}

// The tip of a row under the resting mouse pointer: its folder and why it is not OK.
TEST_F(TListViewWindowTest, TheRowsTipIsShownWithWhyTheEntryIsNotOk) {
    // The status says that a row is unreadable, and the note beside it says why; the tip is worded
    // from the note. Both are set by hand here, without a run.
    TFileList& list = F->Runs().List().FFileList;
    list.Record(1).Status = stUnreadable;
    list.Record(1).Note = TEntryNote::NotFound;
    F->ListInvalidate();
    Pump();
    const QRect row = F->LV->visualRect(F->Model().index(1, 0));
    const QPoint at = row.center();
    // Item views handle the tip request on their viewport, so the position is in viewport
    // coordinates.
    QHelpEvent help(QEvent::ToolTip, at, F->LV->viewport()->mapToGlobal(at));
    QApplication::sendEvent(F->LV->viewport(), &help);
    Pump();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QString::fromUtf8(window::kTipNotFound));
    // The tip is shared by the whole program and would otherwise stay up into the next test.
    QToolTip::hideText();
}

TEST_F(TListViewWindowTest, OnlyTheFirstColumnIsHighlightedAndOnlyWithTheFocus) {
    F->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(F.get()));
    F->LV->setFocus(Qt::TabFocusReason);
    // Selects the cells of the whole row. That columns 1 and 2 show no highlight is therefore a
    // matter of painting, not of the selection.
    F->LV->selectRow(0);
    Pump();
    ASSERT_TRUE(F->LV->hasFocus());
    EXPECT_GT(HighlightIn(*F, 0), 0);
    EXPECT_EQ(HighlightIn(*F, 1), 0);
    EXPECT_EQ(HighlightIn(*F, 2), 0);
    F->BtnRun->setFocus(Qt::TabFocusReason);
    Pump();
    EXPECT_EQ(HighlightIn(*F, 0), 0);  // hidden without the focus
    F->LV->setFocus(Qt::TabFocusReason);
    Pump();
    // The highlight is back without a new selection, so losing the focus hid it and did not clear
    // it.
    EXPECT_GT(HighlightIn(*F, 0), 0);
}

TEST_F(TListViewWindowTest, TabLeavesANonEmptyListForTheButtonsInTheirOrder) {
    F->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(F.get()));
    F->LV->setFocus(Qt::TabFocusReason);
    // With a current cell a QTableView would by default use Tab to go from cell to cell, which
    // would trap the focus in the list.
    F->LV->setCurrentIndex(F->Model().index(0, 0));
    Pump();
    QList<QWidget*> reached;
    // Five steps are one full round: four buttons, then the list again.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    EXPECT_EQ(reached, (QList<QWidget*>{F->BtnRun, F->BtnCancel, F->Btn1, F->BtnClear, F->LV}));
}

// Home and End go to the first and the last row, not to the first and last column.
TEST_F(TListViewWindowTest, HomeAndEndGoToTheFirstAndTheLastRow) {
    F->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(F.get()));
    F->LV->setFocus(Qt::TabFocusReason);
    // Starts on the middle one of three rows, so that End and Home both have to move.
    F->LV->setCurrentIndex(F->Model().index(1, 0));
    QTest::keyClick(F->LV, Qt::Key_End);
    EXPECT_EQ(F->LV->currentIndex().row(), 2);
    EXPECT_EQ(F->LV->currentIndex().column(), 0);
    QTest::keyClick(F->LV, Qt::Key_Home);
    EXPECT_EQ(F->LV->currentIndex().row(), 0);
    EXPECT_EQ(F->LV->currentIndex().column(), 0);
}

// Enter presses the focused button, as Space does; no button is the default.
TEST_F(TListViewWindowTest, EnterPressesTheFocusedButton) {
    F->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(F.get()));
    // Key_Return is the main key and Key_Enter the one on the number pad; Qt reports them as
    // different keys.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        ASSERT_GT(F->Model().rowCount(), 0);
        F->BtnClear->setFocus(Qt::TabFocusReason);
        QTest::keyClick(F->BtnClear, key);
        EXPECT_EQ(F->Model().rowCount(), 0) << key;  // "Leeren" was pressed
        // Records the folder again, so the second key finds a filled list to empty.
        F->Btn1Click();
        Pump();
    }
}

// After a run the focus is back on the button that started it; on "Schließen" the next
// Space would close the program.
TEST_F(TListViewWindowTest, AfterARunTheFocusIsBackOnItsButton) {
    F->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(F.get()));
    F->Btn1->setFocus(Qt::TabFocusReason);
    // The button is disabled while its run goes on, and Qt moves the focus away from a disabled
    // widget. The form therefore has to give it back afterwards.
    QTest::keyClick(F->Btn1, Qt::Key_Space);
    Pump();
    EXPECT_TRUE(F->Btn1->hasFocus());
    Answerer.Script = {TAnswer::Ok};
    // Takes the chosen folder itself as the medium, so the verification stays within the three
    // test files.
    F->SetMediumRootSeam([](const std::string& folder) { return folder; });
    F->BtnRun->setFocus(Qt::TabFocusReason);
    QTest::keyClick(F->BtnRun, Qt::Key_Space);
    Pump();
    ASSERT_EQ(Answerer.Seen.size(), 1u);  // the summary box took the focus for a while
    // The window's focus widget is the one that gets the focus when it is active again.
    EXPECT_EQ(F->focusWidget(), F->BtnRun);
    F->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(F.get()));
    EXPECT_TRUE(F->BtnRun->hasFocus());
}

// A portable build knows no icon theme: the window shows the icon built into the program.
TEST_F(TWindowTest, TheWindowShowsTheProgramsIconWithoutAnIconTheme) {
    auto f = MakeForm();
    ASSERT_FALSE(f->windowIcon().isNull());
    // An icon can be there and yet yield no picture, so one is drawn at a common size.
    EXPECT_FALSE(f->windowIcon().pixmap(32, 32).isNull());
    EXPECT_FALSE(QIcon(QStringLiteral(":/kelvaro/kelvaro.png")).isNull());
}

// ---- Folder recording ------------------------------------------------------------------

TEST_F(TWindowTest, FolderRecordingRunsBetweenRunningAndIdle) {
    // The returned path ends with a slash; the expected texts below append file names to it
    // directly.
    const std::string src = Data.MakeDir("src");
    // Written in the order b, a, c, so the sorted result cannot come from the order of creation.
    Data.WritePatternFile("src/b.bin", 3000, 2);
    Data.WritePatternFile("src/a.bin", 2000, 1);
    Data.WritePatternFile("src/sub/c.bin", 5000, 3);
    auto f = MakeForm();
    std::vector<std::string> titles;
    f->SetBrowseSeam([&](const std::string& title, const std::string& start) {
        titles.push_back(title);
        EXPECT_NE(start, "/");  // at home: one click must not record the whole system
        EXPECT_FALSE(start.empty());
        return src;
    });
    std::vector<TSnapshot> during;
    {
        // Records every pass without looking at the state first. The checks below thus also
        // require that no pass of the event loop goes by before the form is in its running state.
        TEveryPass watch([&] { during.push_back(Snap(*f)); });
        f->Btn1Click();
    }
    ASSERT_EQ(titles, std::vector<std::string>{"Ordner mit Unterordnern öffnen..."});
    ASSERT_FALSE(during.empty());
    for (const auto& s : during) {
        EXPECT_TRUE(s.Running);
        EXPECT_FALSE(s.Btn1Enabled);
        EXPECT_FALSE(s.BtnRunEnabled);
        EXPECT_FALSE(s.BtnClearEnabled);
        EXPECT_EQ(s.CancelCaption, "Abbrechen");
    }
    // A folder recording uses a fixed-looking range of 10 for its three files, while the drop of
    // three files further down gives a maximum of 3.
    EXPECT_EQ(f->ProgressMax(), 10);
    // These are the texts as handed to the form, with full paths, before they are shortened for
    // the line. Files in the folder itself come before those in its subfolders.
    EXPECT_EQ(f->StatusTexts, (std::vector<std::string>{"Lese: " + src + "a.bin", "Lese: " + src + "b.bin",
                                                        "Lese: " + src + "sub/c.bin"}));
    // Idle again.
    const TSnapshot after = Snap(*f);
    EXPECT_FALSE(after.Running);
    EXPECT_TRUE(after.Btn1Enabled && after.BtnRunEnabled && after.BtnClearEnabled);
    EXPECT_EQ(after.CancelCaption, "Schließen");
    EXPECT_EQ(after.Status, kAfterRecord);
    EXPECT_EQ(f->ProgressPosition(), 0);
    EXPECT_EQ(f->Model().rowCount(), 3);
    EXPECT_EQ(Names(*f), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
    EXPECT_TRUE(FileExists(ListFile()));
    // A recording ends without a message box, unlike a verification.
    EXPECT_TRUE(Answerer.Seen.empty());
}

TEST_F(TWindowTest, CancelledFolderChoiceStillSetsTheIdleTexts) {
    auto f = MakeForm();
    f->ProgressSetMax(10);
    // Puts the bar in the middle, so that a reset to 0 can be seen.
    f->ProgressSetPosition(4);
    bool sawRunning = false;
    // An empty string is how a cancelled folder dialog is reported.
    f->SetBrowseSeam([&](const std::string&, const std::string&) { return std::string(); });
    {
        TEveryPass watch([&] { sawRunning |= f->IsRunning(); });
        f->Btn1Click();
    }
    EXPECT_FALSE(sawRunning);
    // The idle text changes although nothing ran. A cancelled choice for a verification behaves
    // differently and leaves text and bar alone.
    EXPECT_EQ(f->StatusLine(), kAfterRecord);
    EXPECT_EQ(f->ProgressPosition(), 0);
    EXPECT_FALSE(FileExists(ListFile()));
}

TEST_F(TWindowTest, CancelDuringAFolderRecordingEmptiesTheListAndSavesNothing) {
    const std::string src = Data.MakeDir("src");
    // Ten files in each of the folders d0 to d2, enough for the run to be still going when the
    // click comes.
    for (int i = 0; i < 30; ++i) Data.WritePatternFile("src/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin", 1000 + i, i + 1);
    auto f = MakeForm();
    f->SetBrowseSeam([&](const std::string&, const std::string&) { return src; });
    bool clicked = false;
    {
        TEveryPass watch([&] {
            // Waits for the second file, so the list already has content when the run is stopped.
            // The flag allows one click only: when idle the same button closes the window, and a
            // second click could do that.
            if (!clicked && f->StatusTexts.size() >= 2) {
                clicked = true;
                QTest::mouseClick(f->BtnCancel, Qt::LeftButton);
            }
        });
        f->show();
        f->Btn1Click();
    }
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(f->isVisible());  // "Abbrechen" does not close
    // Fewer than 30 texts prove that the run stopped early instead of ending and then being thrown
    // away.
    EXPECT_LT(f->StatusTexts.size(), 30u);
    EXPECT_EQ(f->Runs().List().FFileList.Count(), 0);
    EXPECT_EQ(f->Model().rowCount(), 0);
    EXPECT_FALSE(FileExists(ListFile()));
    EXPECT_FALSE(f->IsRunning());
    EXPECT_EQ(f->StatusLine(), kAfterRecord);
    EXPECT_TRUE(Answerer.Seen.empty());
}

TEST_F(TWindowTest, CloseIsRefusedDuringARunWithoutSettingTheCancelRequest) {
    const std::string src = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 1000, 1);
    Data.WritePatternFile("src/b.bin", 1000, 2);
    auto f = MakeForm();
    f->show();
    f->SetBrowseSeam([&](const std::string&, const std::string&) { return src; });
    int attempts = 0;
    bool closedDuringRun = false;
    bool cancelRequested = false;
    {
        TEveryPass watch([&] {
            // A few attempts are enough, and the limit keeps the watcher from calling close at
            // each pass of the run.
            if (f->IsRunning() && attempts < 3) {
                ++attempts;
                // close() returns false when the window refuses, so the flag becomes true if one
                // attempt gets through.
                closedDuringRun |= f->close();
                // Refusing to close must not stop the run by the back door; this request belongs
                // to the "Abbrechen" button.
                cancelRequested |= f->Runs().Cancelled();
            }
        });
        f->Btn1Click();
    }
    EXPECT_GT(attempts, 0);
    EXPECT_FALSE(closedDuringRun);
    EXPECT_FALSE(cancelRequested);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->Runs().List().FFileList.Count(), 2);  // the run went on to its end
    EXPECT_TRUE(f->close());                     // idle: allowed
    EXPECT_FALSE(f->isVisible());
}

TEST_F(TWindowTest, SchliessenWhenIdleClosesTheWindow) {
    auto f = MakeForm();
    f->show();
    ASSERT_TRUE(f->isVisible());
    QTest::mouseClick(f->BtnCancel, Qt::LeftButton);
    EXPECT_FALSE(f->isVisible());
    // The button sets the cancel request even when no run is there to be stopped.
    EXPECT_TRUE(f->Runs().Cancelled());
}

// ---- Verification ------------------------------------------------------------------------

TEST_F(TWindowTest, VerificationWalksTheChosenMediumAndEndsWithBereit) {
    const std::string src = Data.MakeDir("medium/deep/inside");
    Data.WritePatternFile("medium/top.bin", 4000, 7);
    Data.WritePatternFile("medium/deep/inside/x.bin", 4000, 8);
    auto f = MakeForm();
    // Keeps its slash at the end, since the expected status texts append relative paths to it.
    const std::string medium = Data / "medium/";
    f->SetBrowseSeam([&](const std::string&, const std::string&) { return medium; });
    f->Btn1Click();  // record the medium first
    ASSERT_EQ(f->Runs().List().FFileList.Count(), 2);

    std::vector<std::string> titles;
    std::vector<std::string> rootsAsked;
    // From here on the choice is a folder deep inside the medium. If the form verified just that
    // folder, top.bin would be missing from the texts.
    f->SetBrowseSeam([&](const std::string& title, const std::string&) {
        titles.push_back(title);
        return src;  // a folder deep inside the medium
    });
    f->SetMediumRootSeam([&](const std::string& folder) {
        rootsAsked.push_back(folder);
        return medium;  // "its drive"
    });
    // Drops the "Lese:" texts of the recording, so that the list compared below belongs to the
    // verification.
    f->StatusTexts.clear();
    std::vector<TSnapshot> during;
    {
        TEveryPass watch([&] {
            // Stops at the summary box, because the checks below expect the running state in each
            // snapshot.
            if (Answerer.Seen.empty()) during.push_back(Snap(*f));
        });
        f->BtnRunClick();
    }
    EXPECT_EQ(titles, std::vector<std::string>{"Medium öffnen"});
    // The root is asked for once, with the folder as chosen.
    EXPECT_EQ(rootsAsked, std::vector<std::string>{src});
    ASSERT_FALSE(during.empty());
    for (const auto& s : during) {
        EXPECT_TRUE(s.Running);
        EXPECT_EQ(s.CancelCaption, "Abbrechen");
        EXPECT_FALSE(s.Btn1Enabled || s.BtnRunEnabled || s.BtnClearEnabled);
    }
    // The whole "drive" was walked, not only the chosen folder.
    EXPECT_EQ(f->StatusTexts, (std::vector<std::string>{"Prüfe: " + medium + "top.bin",
                                                        "Prüfe: " + medium + "deep/inside/x.bin"}));
    ASSERT_EQ(Answerer.Seen.size(), 1u);
    EXPECT_EQ(Answerer.Seen[0].Caption, "Informationen");
    EXPECT_TRUE(Answerer.Seen[0].Text.startsWith("Keine CRC Differenzen gefunden."));
    EXPECT_FALSE(f->IsRunning());
    EXPECT_EQ(f->StatusLine(), kAfterVerify);
    // A verification leaves its bar full, whereas a recording puts it back to 0.
    EXPECT_EQ(f->ProgressPosition(), f->ProgressMax());  // left full
    EXPECT_EQ(f->ProgressMax(), 2);
    ASSERT_EQ(f->Model().rowCount(), 2);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(f->Model().index(r, 1).data().toString(), "OK");
        EXPECT_EQ(f->Model().index(r, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 128, 0));
        // The tip of an entry starts with the place where it was checked, here the medium and not
        // the chosen subfolder.
        EXPECT_TRUE(f->Model().index(r, 0).data(Qt::ToolTipRole).toString().startsWith(QString::fromStdString(medium)));
    }
}

TEST_F(TWindowTest, CancelledMediumChoiceChangesNothing) {
    auto f = MakeForm();
    // An unusual text and a bar at 3 of 10 make a silent reset visible.
    f->SetStatusLabel("vorher");
    f->ProgressSetMax(10);
    f->ProgressSetPosition(3);
    bool sawRunning = false;
    f->SetBrowseSeam([&](const std::string&, const std::string&) { return std::string(); });
    f->SetMediumRootSeam([&](const std::string& folder) {
        // Being asked for the root after a cancelled choice is a failure in itself; the return
        // value only serves the lambda's type.
        ADD_FAILURE() << "no medium was chosen";
        return folder;
    });
    {
        TEveryPass watch([&] { sawRunning |= f->IsRunning(); });
        f->BtnRunClick();
    }
    EXPECT_FALSE(sawRunning);
    EXPECT_EQ(f->StatusLine(), "vorher");
    EXPECT_EQ(f->ProgressPosition(), 3);
    EXPECT_TRUE(Answerer.Seen.empty());
}

TEST_F(TWindowTest, CancelDuringAVerificationReportsAbbruchDurchUser) {
    Data.MakeDir("medium");
    for (int i = 0; i < 20; ++i) Data.WritePatternFile("medium/d" + std::to_string(i) + "/f.bin", 500 + i, i + 1);
    auto f = MakeForm();
    const std::string medium = Data / "medium/";
    f->SetBrowseSeam([&](const std::string&, const std::string&) { return medium; });
    // Answers the first box, the question about the missing list. The closing message has no entry
    // in the script.
    Answerer.Script = {TAnswer::Yes};  // no list file: verify without one
    bool clicked = false;
    {
        TEveryPass watch([&] {
            // One text is enough here: the walk has begun, and 19 of the 20 files are still ahead.
            if (!clicked && f->StatusTexts.size() >= 1) {
                clicked = true;
                f->BtnCancelClick();
            }
        });
        f->show();
        f->BtnRunClick();
    }
    ASSERT_EQ(Answerer.Seen.size(), 2u);
    EXPECT_EQ(Answerer.Seen[0].Caption, "Bestätigen");
    EXPECT_EQ(Answerer.Seen[0].Text.toStdString(), "Es wurde keine Vergleichsliste gefunden,\nohne Vergleichsliste prüfen?");
    EXPECT_EQ(Answerer.Seen[1].Text, "Abbruch durch User");
    EXPECT_TRUE(f->isVisible());
    // Without a stored list there was nothing to compare with, and the aborted run must not leave
    // entries behind.
    EXPECT_EQ(f->Runs().List().FFileList.Count(), 0);
    EXPECT_EQ(f->StatusLine(), kAfterVerify);
}

// ---- Leeren ------------------------------------------------------------------------------

TEST_F(TWindowTest, LeerenEmptiesTheListAndDeletesTheListFile) {
    const std::string src = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 1000, 1);
    auto f = MakeForm();
    f->SetBrowseSeam([&](const std::string&, const std::string&) { return src; });
    f->Btn1Click();
    ASSERT_TRUE(FileExists(ListFile()));
    // A marker text: emptying the list resets the bar but leaves the status line as it is.
    f->SetStatusLabel("unverändert");
    f->ProgressSetPosition(5);
    QTest::mouseClick(f->BtnClear, Qt::LeftButton);
    EXPECT_FALSE(FileExists(ListFile()));
    EXPECT_EQ(f->Runs().List().FFileList.Count(), 0);
    EXPECT_EQ(f->Model().rowCount(), 0);
    EXPECT_EQ(f->ProgressPosition(), 0);
    EXPECT_EQ(f->StatusLine(), "unverändert");
    EXPECT_FALSE(f->IsRunning());
    EXPECT_TRUE(Answerer.Seen.empty());
}

TEST_F(TWindowTest, LeerenWithoutAListFileReportsNothing) {
    auto f = MakeForm();
    // Pressed twice, as there is no list file to delete in either case, and that must not count as
    // an error.
    f->BtnClearClick();
    f->BtnClearClick();
    EXPECT_FALSE(FileExists(ListFile()));
    EXPECT_EQ(f->Model().rowCount(), 0);
    EXPECT_EQ(f->StatusLine(), kStart);
    EXPECT_TRUE(Answerer.Seen.empty());
}

// ---- Drops -------------------------------------------------------------------------------

TEST_F(TWindowTest, AFileDroppedWithItsFolderIsRecordedOnce) {
    const std::string dir = Data.MakeDir("drop");
    const std::string file = Data.WritePatternFile("drop/a.bin", 1200, 1);
    auto f = MakeForm();
    std::vector<TSnapshot> during;
    std::pair<bool, bool> accepted;
    {
        TEveryPass watch([&] {
            // The texts stay filled after the run, so later snapshots may already be idle ones.
            // That is why just the first one is checked for the running state.
            if (!f->StatusTexts.empty()) during.push_back(Snap(*f));
        });
        // The file is named directly and comes up again through its folder. One status text and
        // one entry show that the double is removed before reading.
        accepted = Drop(*f, {file, dir});
    }
    EXPECT_TRUE(accepted.first);
    EXPECT_TRUE(accepted.second);
    ASSERT_FALSE(during.empty());
    EXPECT_TRUE(during.front().Running);  // AddFiles enters the running state itself
    EXPECT_EQ(during.front().CancelCaption, "Abbrechen");
    EXPECT_FALSE(during.front().Btn1Enabled || during.front().BtnRunEnabled || during.front().BtnClearEnabled);
    EXPECT_EQ(f->StatusTexts, std::vector<std::string>{"Lese: " + file});
    EXPECT_EQ(Names(*f), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(f->Model().rowCount(), 1);
    EXPECT_EQ(f->StatusLine(), kAfterRecord);
    EXPECT_EQ(f->ProgressPosition(), 0);
    EXPECT_FALSE(f->IsRunning());
    EXPECT_TRUE(FileExists(ListFile()));
}

TEST_F(TWindowTest, DroppedPathsAreRecordedInSortedOrder) {
    const std::string c = Data.WritePatternFile("c.bin", 100, 3);
    const std::string a = Data.WritePatternFile("A.bin", 100, 1);
    const std::string b = Data.WritePatternFile("sub/b.bin", 100, 2);
    auto f = MakeForm();
    // Given as c, sub, A and recorded as A, c, sub/b, so neither the order of the drop nor the
    // file names alone decide.
    Drop(*f, {c, Data / "sub", a});
    EXPECT_EQ(f->StatusTexts, (std::vector<std::string>{"Lese: " + a, "Lese: " + c, "Lese: " + b}));
    EXPECT_EQ(f->ProgressMax(), 3);
}

TEST_F(TWindowTest, OnlyEmptyFoldersOrMissingPathsStartNoRun) {
    // A folder without files, one that holds just another empty folder, and a path that does not
    // exist: three ways to end up with nothing to record.
    const std::string e1 = Data.MakeDir("empty1");
    const std::string e2 = Data.MakeDir("empty2/inner");
    auto f = MakeForm();
    bool sawRunning = false;
    {
        TEveryPass watch([&] { sawRunning |= f->IsRunning(); });
        Drop(*f, {e1, e2, Data / "missing.bin"});
    }
    EXPECT_FALSE(sawRunning);
    EXPECT_TRUE(f->StatusTexts.empty());
    EXPECT_EQ(f->StatusLine(), kStart);  // the window does not change
    EXPECT_FALSE(FileExists(ListFile()));
    // The return value tells whether a run was started, without going through the events.
    EXPECT_FALSE(f->DropFiles({e1}));
}

TEST_F(TWindowTest, DroppedFilesAddToTheEntriesOfARecording) {
    const std::string src = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 1000, 1);
    const std::string extra = Data.WritePatternFile("other/z.bin", 1000, 2);
    auto f = MakeForm();
    f->SetBrowseSeam([&](const std::string&, const std::string&) { return src; });
    f->Btn1Click();
    // A drop adds to the list, so the entry of the folder recording before it must still be there.
    Drop(*f, {extra});
    EXPECT_EQ(Names(*f), (std::vector<std::string>{"a.bin", "z.bin"}));
    EXPECT_EQ(f->Model().rowCount(), 2);
}

TEST_F(TWindowTest, ADropDuringARunIsRefused) {
    const std::string src = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 1000, 1);
    Data.WritePatternFile("src/b.bin", 1000, 2);
    const std::string late = Data.WritePatternFile("late/l.bin", 1000, 3);
    auto f = MakeForm();
    f->SetBrowseSeam([&](const std::string&, const std::string&) { return src; });
    bool tried = false;
    // Both results start as true, so the checks would fail if the watcher had not tried the drop.
    std::pair<bool, bool> accepted{true, true};
    bool directRun = true;
    {
        TEveryPass watch([&] {
            if (!tried && f->IsRunning()) {
                tried = true;
                // Without pumping, because this already happens inside the event loop of the
                // running recording.
                accepted = Drop(*f, {late}, false);
                // Goes past the drag events, so the refusal must also sit in the form's own
                // routine and not just in the event handlers.
                directRun = f->DropFiles({late});
            }
        });
        f->Btn1Click();
    }
    // Gives a drop that was put off instead of refused the chance to start and be noticed.
    Pump(10);
    EXPECT_TRUE(tried);
    EXPECT_FALSE(accepted.first);
    EXPECT_FALSE(accepted.second);
    EXPECT_FALSE(directRun);
    EXPECT_EQ(Names(*f), (std::vector<std::string>{"a.bin", "b.bin"}));
    for (const auto& t : f->StatusTexts) EXPECT_EQ(t.find("l.bin"), std::string::npos) << t;
}

// ---- Start-up and shut-down ----------------------------------------------------

// The outer size before the frame is known: an assumed frame of 8 pixels across, 31 down.
const QSize kAssumedOuter(425 + 8, 285 + 31);

TEST_F(TWindowTest, WithoutSettingsTheWindowIsCentredAndBAndMHaveTheirDefaults) {
    auto f = MakeForm();
    QScreen* s = QGuiApplication::primaryScreen();
    ASSERT_NE(s, nullptr);
    // Before the window is shown Qt reports no frame, so the centring has to work with the assumed
    // one.
    ASSERT_EQ(f->frameGeometry(), f->geometry());  // no frame known yet
    // Across, the full screen width counts, but down only the height without task bars. On a 1920
    // wide screen with 1040 available pixels this gives (1920 - 433) / 2 = 743 and (1040 - 316) /
    // 2 = 362.
    EXPECT_EQ(f->pos().x(), (s->geometry().width() - kAssumedOuter.width()) / 2);
    EXPECT_EQ(f->pos().y(), (s->availableGeometry().height() - kAssumedOuter.height()) / 2);
    EXPECT_EQ(f->Runs().BlockSize(), 2 * 1048576);
    EXPECT_EQ(f->Runs().MiddleMinSize(), 20 * 1048576);
}

TEST_F(TWindowTest, PositionRoundTripsWithNegativeCoordinates) {
    // A comment, a foreign section and Windows line ends: content that the program does not own
    // and must hand back when it stores the position.
    Exe.WriteFile("kelvaro.ini", "; mine\r\n[Other]\r\nkeep=1\r\n[MaxReadCRC]\r\nRead_MB=4\r\n");
    {
        auto f = MakeForm();
        f->move(-37, -12);
        f->show();
        Pump();
        ASSERT_EQ(f->pos(), QPoint(-37, -12));
    }
    // Read after the block has ended, because the position is written when the form is destroyed.
    const std::string ini = ReadWholeFile(Exe / "kelvaro.ini");
    EXPECT_NE(ini.find("X=-37"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Y=-12"), std::string::npos) << ini;
    EXPECT_NE(ini.find("; mine"), std::string::npos) << ini;
    EXPECT_NE(ini.find("keep=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Read_MB=4"), std::string::npos) << ini;
    // Read back on the one screen there is, the part off it is moved onto it (not snapped).
    auto again = MakeForm();
    // Both negative values become 0, while the file keeps -37 and -12 until the next form stores
    // its own position.
    EXPECT_EQ(again->pos(), QPoint(0, 0));
    EXPECT_EQ(again->Runs().BlockSize(), 4 * 1048576);
    again->show();
    Pump();
    EXPECT_EQ(again->pos(), QPoint(0, 0));
}

TEST_F(TWindowTest, WritingThePositionKeepsEveryOtherLineOfAMessySettingsFile) {
    const char raw[] =
        "garbage \x01\xfe line\n"
        "[WindowPos]\n"
        "X = 1\n"
        "[windowpos]\n"
        "X=2\n"
        "foo=bar\n"
        "[MaxReadCRC]\n"
        "Read_MB=99999999999";  // out of 32 bits, and no final line break
    // The size less one leaves out the closing zero byte. The text has no line break at its end,
    // which the writer has to cope with when it adds Y.
    const std::string before(raw, sizeof raw - 1);
    Exe.WriteFile("kelvaro.ini", before);
    {
        auto f = MakeForm();
        // The file has no Y, so the second value is compared with itself and only X is tested.
        EXPECT_EQ(f->pos(), QPoint(1, f->pos().y()));  // the first X of the first section
        // 99999999999 is above 2147483647, so it does not count as a number at all. A readable but
        // too large value such as 4096 is cut to the limit instead.
        EXPECT_EQ(f->Runs().BlockSize(), 2 * 1048576);  // not an integer: the default
        // Moved without having been shown; the position is stored all the same.
        f->move(-200, 77);
    }
    const std::string after = ReadWholeFile(Exe / "kelvaro.ini");
    // The list leaves out "X = 1", since that is the line the new position replaces. The later
    // "X=2" in the section of the same name must survive.
    for (const char* kept : {"garbage \x01\xfe line", "[WindowPos]", "[windowpos]", "X=2", "foo=bar",
                             "[MaxReadCRC]", "Read_MB=99999999999"})
        EXPECT_NE(after.find(kept), std::string::npos) << kept << " lost in:\n" << after;
    auto again = MakeForm();
    EXPECT_EQ(again->pos(), QPoint(0, 77));  // moved onto the screen
}

TEST_F(TWindowTest, PositionIsNotStoredWhenMaximised) {
    {
        auto f = MakeForm();
        f->showMaximized();
        Pump();
        ASSERT_TRUE(f->windowState() & Qt::WindowMaximized);
    }
    // Not even an empty settings file may be left behind. Storing the maximised place would lose
    // the normal one.
    EXPECT_FALSE(FileExists(Exe / "kelvaro.ini"));
    Exe.WriteFile("kelvaro.ini", "[WindowPos]\nX=5\nY=6\n");
    {
        auto f = MakeForm();
        f->showMinimized();
        Pump();
        // A move while minimised must not reach the file, which is compared byte for byte below.
        f->move(100, 100);
    }
    EXPECT_EQ(ReadWholeFile(Exe / "kelvaro.ini"), "[WindowPos]\nX=5\nY=6\n");
}

TEST_F(TWindowTest, GarbageSettingsGiveTheDefaults) {
    const char raw[] = "\x01\xff[WindowPos\nX=abc\n[MaxReadCRC]\nRead_MB=zz\0\nMinFileSize_MB=99999999999";
    // The length is passed because the text has a zero byte in its middle; taken as a plain C
    // string it would end there and lose the MinFileSize_MB line.
    Exe.WriteFile("kelvaro.ini", std::string(raw, sizeof raw - 1));
    auto f = MakeForm();
    QScreen* s = QGuiApplication::primaryScreen();
    EXPECT_EQ(f->pos().x(), (s->geometry().width() - kAssumedOuter.width()) / 2);
    EXPECT_EQ(f->Runs().BlockSize(), 2 * 1048576);
    EXPECT_EQ(f->Runs().MiddleMinSize(), 20 * 1048576);
}

// One settings file and the two sizes expected from it, both in MiB.
struct TSettingsCase {
    const char* Ini;
    std::int32_t BlockMiB;
    std::int32_t MiddleMiB;
};

// GoogleTest finds this function by the argument's type and uses it to print the case in messages.
// Line breaks become blanks so that a case stays on one line.
void PrintTo(const TSettingsCase& c, std::ostream* os) {
    std::string ini = c.Ini;
    for (char& ch : ini)
        if (ch == '\n') ch = ' ';
    *os << ini << "-> B " << c.BlockMiB << " MiB, M " << c.MiddleMiB << " MiB";
}

class TSettingsTest : public TWindowTest, public ::testing::WithParamInterface<TSettingsCase> {};

TEST_P(TSettingsTest, BAndMAreReadAndClampedAtStart) {
    Exe.WriteFile("kelvaro.ini", GetParam().Ini);
    auto f = MakeForm();
    // The product fits in 32 bits: the largest value in the table, 900 MiB, is 943718400 bytes.
    EXPECT_EQ(f->Runs().BlockSize(), GetParam().BlockMiB * 1048576) << GetParam().Ini;
    EXPECT_EQ(f->Runs().MiddleMinSize(), GetParam().MiddleMiB * 1048576) << GetParam().Ini;
}

// Read_MB is held between 1 and 20, and text that is no number gives 2. With a block of 20 the M
// of 20 becomes 80, a given 6 stays beside a block of 2, and 2000 is cut to 900. 0x4 is read as
// hexadecimal, and section and key names match in any case, with blanks around the value.
INSTANTIATE_TEST_SUITE_P(SettingsClamps, TSettingsTest, ::testing::Values(
    TSettingsCase{"[MaxReadCRC]\nRead_MB=0\n", 1, 20},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=-3\n", 1, 20},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=21\n", 20, 80},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=4096\n", 20, 80},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=20\n", 20, 80},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=0x4\n", 4, 20},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=abc\n", 2, 20},
    TSettingsCase{"[MaxReadCRC]\nRead_MB=2\nMinFileSize_MB=6\n", 2, 6},
    TSettingsCase{"[maxreadcrc]\nMINFILESIZE_MB = 2000 \n", 2, 900}),
    [](const ::testing::TestParamInfo<TSettingsCase>& info) { return testsupport::IniName(info.param.Ini); });

TEST_F(TWindowTest, AnUnreadableListShowsItsErrorBoxBeforeTheWindow) {
    Exe.WriteFile("CRCFileData.dat", "garbage");
    // A stored place away from the centre of the screen, so the box can only stand right if the
    // settings were read before the list.
    Exe.WriteFile("kelvaro.ini", "[WindowPos]\nX=40\nY=50\n");
    auto f = MakeForm();
    // The box has already been answered when MakeForm returns, so reading the list belongs to
    // building the form.
    ASSERT_EQ(Answerer.Seen.size(), 1u);
    EXPECT_EQ(Answerer.Seen[0].Caption, "Fehler");
    EXPECT_TRUE(Answerer.Seen[0].Text.startsWith("Kann CRCFileData.dat nicht lesen."));
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->Model().rowCount(), 0);
    // Centred over the place where the window will appear (the window's frame is not known
    // yet, so the two centres may differ by the dialog's frame).
    const QRect d = Answerer.Seen[0].Frame;
    // The middle of that rectangle is 252, 192 in whole pixels; 3 pixels either way are allowed.
    EXPECT_NEAR(d.center().x(), QRect(40, 50, 425, 285).center().x(), 3);
    EXPECT_NEAR(d.center().y(), QRect(40, 50, 425, 285).center().y(), 3);
}

TEST_F(TWindowTest, TheStoredListIsShownAtStart) {
    const std::string src = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 1000, 1);
    Data.WritePatternFile("src/b.bin", 1000, 2);
    {
        auto f = MakeForm();
        f->SetBrowseSeam([&](const std::string&, const std::string&) { return src; });
        f->Btn1Click();
    }
    // A new form plays the restart. The first one is gone by then, so the two rows can come from
    // the list file alone.
    auto f = MakeForm();
    EXPECT_EQ(f->Model().rowCount(), 2);
    EXPECT_EQ(f->Model().index(1, 0).data().toString(), "b.bin");
    // A loaded list does not change the greeting; the text for the time after a recording appears
    // after a recording in this session.
    EXPECT_EQ(f->StatusLine(), kStart);
    EXPECT_TRUE(Answerer.Seen.empty());
}

// An installed program's list lies in the user's data folder: the window loads and saves
// that file and writes nothing beside the program.
TEST_F(TWindowTest, ListFileOfTheOptionsIsTheOneLoadedAndSaved) {
    const std::string src = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 1000, 1);
    // MakeDir makes the folder beforehand and returns it with its slash, so the file name can
    // follow directly.
    const std::string userList = Data.MakeDir("share/kelvaro") + "CRCFileData.dat";
    ui::TFormOptions options = Options();
    options.ListFile = userList;
    {
        // Built directly, since the fixture's MakeForm works with the plain options, without a
        // list file of their own. The answerer must then be told its main window by hand.
        TTestForm f(options);
        Answerer.MainWindow = &f;
        f.SetBrowseSeam([&](const std::string&, const std::string&) { return src; });
        f.Btn1Click();
    }
    EXPECT_TRUE(FileExists(userList));
    // The place beside the program is where the list goes without the option, so a form that
    // ignored it would be caught here.
    EXPECT_FALSE(FileExists(ListFile()));
    TTestForm again(options);
    // The second form gets the same options and shows the one entry, which proves that loading
    // uses the given path as well as saving.
    EXPECT_EQ(again.Model().rowCount(), 1);
    EXPECT_TRUE(Answerer.Seen.empty());
}

}  // namespace
}  // namespace kelvaro::uitest
