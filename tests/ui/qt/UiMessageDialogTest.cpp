// ShowMsg's dialog: captions, icons, buttons in bit order, answer codes for
// Enter, Escape, the close button and each button, placement over the main window and into
// the work area.
#include "support/QtSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "ui/qt/MainForm.h"
#include "ui/qt/MessageDialog.h"
#include "support/TempDir.h"
#include "window/MessageLayout.h"
#include "support/CaseName.h"

namespace kelvaro::uitest {
namespace {

using ui::PlaceMessageDialog;
using ui::ShowMessageDialog;

// Checks the message dialog in three steps: the placement arithmetic on plain rectangles, then
// TMessageDialog objects that are built but not shown, then dialogs really run through
// ShowMessageDialog and TForm1::ShowMsg. For the last kind a TDialogAnswerer must exist before the
// call, since the call returns only with an answer; it gives the answers in its Script and records
// in Seen what each dialog showed. Layout checks call adjustSize first and compute their limits
// from the fonts and the screen at hand, so they hold no fixed text widths.
std::string KindName(TMsgKind kind) {
    switch (kind) {
    case TMsgKind::Warning: return "Warning";
    case TMsgKind::Error: return "Error";
    case TMsgKind::Information: return "Information";
    case TMsgKind::Confirmation: return "Confirmation";
    case TMsgKind::Custom: return "Custom";
    }
    return "Kind" + std::to_string(static_cast<int>(kind));
}

// ---- Placement (pure) --------------------------------------------------------------------

struct TPlaceCase {
    QRect Main;
    QSize Dialog;
    QPoint Expected;
    const char* What;
};

void PrintTo(const TPlaceCase& c, std::ostream* os) { *os << c.What; }

class TPlaceTest : public ::testing::TestWithParam<TPlaceCase> {};

TEST_P(TPlaceTest, CentredThenMovedIntoTheWorkArea) {
    EXPECT_EQ(PlaceMessageDialog(GetParam().Main, GetParam().Dialog, QSize(1920, 1040)),
              GetParam().Expected)
        << GetParam().What;
}

// The first case is plain centring: 100 + (433 - 301) / 2 = 166 and 100 + (312 - 121) / 2 = 195,
// the half pixel dropped. In the second, centring gives 1866, and 1866 + 300 passes 1920, so Left
// becomes 1920 - 300 = 1620. In the wide case centring gives 17, the right edge passes 1920 and
// Left becomes 1920 - 2000 = -80; it stays negative, because a Left moved for the right edge is
// not then raised to 0.
INSTANTIATE_TEST_SUITE_P(DialogPlacement, TPlaceTest, ::testing::Values(
    TPlaceCase{{100, 100, 433, 312}, {301, 121}, {100 + 132 / 2, 100 + 191 / 2}, "centred, truncated"},
    TPlaceCase{{1800, 100, 433, 312}, {300, 120}, {1620, 196}, "partly off to the right: right edge on the work area's"},
    TPlaceCase{{100, -400, 433, 312}, {300, 120}, {166, 0}, "above the top edge: Top 0"},
    TPlaceCase{{-400, 100, 433, 312}, {300, 120}, {0, 196}, "off to the left: Left 0"},
    TPlaceCase{{100, 1000, 433, 312}, {300, 120}, {166, 920}, "below: bottom edge on the work area's"},
    TPlaceCase{{800, -300, 433, 312}, {2000, 120}, {-80, 0}, "wider than the work area: the first test wins"},
    TPlaceCase{{-5, -5, 10, 10}, {300, 120}, {0, 0}, "a small window near the corner"}),
    testsupport::TNamedBy<&TPlaceCase::What>());

TEST(TPlaceTruncation, DivisionTruncatesTowardZero) {
    // main width - dialog width = -3: -3 / 2 = -1 (not -2).
    EXPECT_EQ(PlaceMessageDialog({500, 500, 100, 100}, {103, 103}, QSize(1920, 1040)), QPoint(499, 499));
}

// ---- The dialog ----------------------------------------------------------------------------

struct TAnswerCase {
    // The set of buttons as bits, which the cases join with "|".
    TMsgButtons Buttons;
    TAnswer Answer;
    // The code ShowMessageDialog must return for this answer.
    std::int32_t Code;
};

void PrintTo(const TAnswerCase& c, std::ostream* os) {
    // Indexed by the value of TAnswer, so the order must be that of its enumerators; a new answer
    // needs its text at the same place here and in AnswerName.
    static const char* const names[] = {"Enter", "Escape", "close button", "Ja", "Nein", "OK", "Abbrechen"};
    *os << "buttons " << c.Buttons << ", " << names[static_cast<int>(c.Answer)] << " -> " << c.Code;
}

// The case's name for googletest, which takes no spaces and no duplicates: the button bits and the
// answer together tell the cases apart.
std::string AnswerName(const TAnswerCase& c) {
    static const char* const answers[] = {"Enter", "Escape", "CloseButton", "Yes", "No", "Ok", "Cancel"};
    return "Buttons" + std::to_string(c.Buttons) + "_" + answers[static_cast<int>(c.Answer)];
}

class TAnswerTest : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(TAnswerTest, AnswerCodes) {
    // Set up before the dialog opens: ShowMessageDialog blocks until something answers it.
    TDialogAnswerer answerer;
    answerer.Script = {GetParam().Answer};
    QWidget main;
    main.setGeometry(100, 100, 425, 285);
    EXPECT_EQ(ShowMessageDialog(&main, "Frage?", TMsgKind::Confirmation, GetParam().Buttons, "Kelvaro"),
              GetParam().Code);
    // One dialog and no more: an answer must not lead to a second one.
    ASSERT_EQ(answerer.Seen.size(), 1u);
}

// The table fixes which button stands in for a key. Enter takes OK where there is one, else Yes.
// Escape takes Cancel, else No, else OK, so with No and OK it gives mrNo. The close button gives
// mrCancel even for sets without a Cancel button, which lets a caller tell it from Escape: with
// Yes and No, Escape gives mrNo but closing gives mrCancel.
INSTANTIATE_TEST_SUITE_P(ButtonSets, TAnswerTest, ::testing::Values(
    TAnswerCase{mbOK, TAnswer::Enter, mrOk},
    TAnswerCase{mbOK, TAnswer::Escape, mrOk},
    TAnswerCase{mbOK, TAnswer::CloseButton, mrCancel},
    TAnswerCase{mbOK, TAnswer::Ok, mrOk},
    TAnswerCase{mbYesNo, TAnswer::Enter, mrYes},
    TAnswerCase{mbYesNo, TAnswer::Escape, mrNo},
    TAnswerCase{mbYesNo, TAnswer::CloseButton, mrCancel},
    TAnswerCase{mbYesNo, TAnswer::Yes, mrYes},
    TAnswerCase{mbYesNo, TAnswer::No, mrNo},
    TAnswerCase{mbYesCancel, TAnswer::Enter, mrYes},
    TAnswerCase{mbYesCancel, TAnswer::Escape, mrCancel},
    TAnswerCase{mbYesCancel, TAnswer::CloseButton, mrCancel},
    TAnswerCase{mbYesCancel, TAnswer::Yes, mrYes},
    TAnswerCase{mbYesCancel, TAnswer::Cancel, mrCancel},
    TAnswerCase{mbYes | mbNo | mbOK | mbCancel, TAnswer::Enter, mrOk},
    TAnswerCase{mbYes | mbNo | mbOK | mbCancel, TAnswer::Escape, mrCancel},
    TAnswerCase{mbYes | mbNo | mbOK | mbCancel, TAnswer::No, mrNo},
    TAnswerCase{mbNo | mbOK, TAnswer::Escape, mrNo}),
    [](const ::testing::TestParamInfo<TAnswerCase>& info) { return AnswerName(info.param); });

TEST(TMessageDialogTest, ButtonsInBitOrderWithTheirTexts) {
    ui::TMessageDialog all("x", TMsgKind::Warning, mbYes | mbNo | mbOK | mbCancel, "Kelvaro", nullptr);
    QStringList texts;
    // In the order expected on screen; the loop below compares their positions in just this order.
    std::vector<QPushButton*> buttons = {all.Button(mrYes), all.Button(mrNo), all.Button(mrOk), all.Button(mrCancel)};
    // The buttons get their positions from the layout, which has not run before this; without it
    // their x values would say nothing about the order.
    all.adjustSize();
    // Below any position inside the dialog, so that a first button at x = 0 passes.
    int lastX = -1;
    for (QPushButton* b : buttons) {
        ASSERT_NE(b, nullptr);
        texts << b->text();
        EXPECT_GT(b->x(), lastX);  // left to right
        lastX = b->x();
    }
    // "&" marks the letter that works as the Alt shortcut; the OK and Abbrechen buttons have none.
    EXPECT_EQ(texts, (QStringList{"&Ja", "&Nein", "OK", "Abbrechen"}));

    ui::TMessageDialog yesCancel("x", TMsgKind::Confirmation, mbYesCancel, "Kelvaro", nullptr);
    EXPECT_NE(yesCancel.Button(mrYes), nullptr);
    // Button() gives null for a button the dialog was not asked to have.
    EXPECT_EQ(yesCancel.Button(mrNo), nullptr);
    EXPECT_EQ(yesCancel.Button(mrOk), nullptr);
    EXPECT_NE(yesCancel.Button(mrCancel), nullptr);
    EXPECT_TRUE(yesCancel.Button(mrYes)->isDefault());
    // The default button and the code for Enter are checked separately, as they must name the same
    // answer.
    EXPECT_EQ(yesCancel.EnterCode(), mrYes);
    EXPECT_EQ(yesCancel.EscapeCode(), mrCancel);

    ui::TMessageDialog ok("x", TMsgKind::Information, mbOK, "Kelvaro", nullptr);
    EXPECT_TRUE(ok.Button(mrOk)->isDefault());
    // The only button answers Escape too.
    EXPECT_EQ(ok.EscapeCode(), mrOk);
}

// The caption and icon a kind must give. Caption is compared as UTF-8, so the umlaut in
// "Bestätigen" needs this source to be compiled as UTF-8.
struct TKindCase {
    TMsgKind Kind;
    const char* Caption;
    bool Icon;
};

void PrintTo(const TKindCase& c, std::ostream* os) { *os << static_cast<int>(c.Kind) << " " << c.Caption; }

class TKindTest : public ::testing::TestWithParam<TKindCase> {};

TEST_P(TKindTest, CaptionAndIcon) {
    ui::TMessageDialog d("Zeile 1\nZeile 2", GetParam().Kind, mbOK, "Kelvaro", nullptr);
    EXPECT_EQ(d.windowTitle().toStdString(), GetParam().Caption);
    // The icon's label is found by its object name; for a kind without an icon there must be no
    // such label at all, not just an empty one.
    EXPECT_EQ(d.findChild<QLabel*>("MsgIcon") != nullptr, GetParam().Icon);
    EXPECT_TRUE(d.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// Custom is the one kind without a caption of its own: it takes the application name passed in and
// shows no icon.
INSTANTIATE_TEST_SUITE_P(DialogKinds, TKindTest, ::testing::Values(
    TKindCase{TMsgKind::Warning, "Warnung", true},
    TKindCase{TMsgKind::Error, "Fehler", true},
    TKindCase{TMsgKind::Information, "Informationen", true},
    TKindCase{TMsgKind::Confirmation, "Bestätigen", true},
    TKindCase{TMsgKind::Custom, "Kelvaro", false}),
    [](const ::testing::TestParamInfo<TKindCase>& info) { return KindName(info.param.Kind); });

// Messages may separate their lines with "\r", which must reach the label as "\n".
TEST(TMessageDialogTest, CarriageReturnBreaksTheLine) {
    TDialogAnswerer answerer;
    QWidget main;
    ShowMessageDialog(&main, "3 Dateien konnten nicht gelesen werden.\rFehler werden rot hervorgehoben.",
                      TMsgKind::Warning, mbOK, "Kelvaro");
    // Stops the test here when no dialog was seen, as the lines below read Seen[0].
    ASSERT_EQ(answerer.Seen.size(), 1u);
    EXPECT_EQ(answerer.Seen[0].Text,
              "3 Dateien konnten nicht gelesen werden.\nFehler werden rot hervorgehoben.");
    EXPECT_EQ(answerer.Seen[0].Caption, "Warnung");
    EXPECT_TRUE(answerer.Seen[0].StaysOnTop);
    EXPECT_EQ(answerer.Seen[0].Buttons, QStringList{"OK"});
}

// ---- Frame and text layout ------------------------------------------------------------------

TEST(TMessageDialogFrame, OnlyACloseButton) {
    // Never shown, so the flags must already be right after construction.
    ui::TMessageDialog d("x", TMsgKind::Information, mbOK, "Kelvaro", nullptr);
    const Qt::WindowFlags f = d.windowFlags();
    EXPECT_TRUE(f.testFlag(Qt::CustomizeWindowHint));  // else the hints below are ignored
    EXPECT_TRUE(f.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(f.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(f.testFlag(Qt::WindowMaximizeButtonHint));
}

class TMessageDialogWidth : public ::testing::TestWithParam<TMsgKind> {};

TEST_P(TMessageDialogWidth, AShortBoxIsAtLeastAsWideAsItsCaptionNeeds) {
    // The text is as short as it can sensibly be, so that the caption and not the text decides the
    // width.
    ui::TMessageDialog d("OK", GetParam(), mbOK, "Kelvaro", nullptr);
    d.adjustSize();
    QFont bold = d.font();
    bold.setBold(true);
    const int caption = QFontMetrics(bold).horizontalAdvance(d.windowTitle());
    EXPECT_GE(d.width(), window::MinimumWidthForCaption(caption)) << d.windowTitle().toStdString();
}

// Holds for every TEST_P of this suite, also the one further down: googletest joins tests and
// values only when it registers them. Custom is left out.
INSTANTIATE_TEST_SUITE_P(Captions, TMessageDialogWidth,
                         ::testing::Values(TMsgKind::Warning, TMsgKind::Error, TMsgKind::Information,
                                           TMsgKind::Confirmation),
    [](const ::testing::TestParamInfo<TMsgKind>& info) { return KindName(info.param); });

// "Informationen" was cut in a 196-pixel box: the caption is measured in the title bar's
// font and the bar's icon and buttons are counted.
TEST_P(TMessageDialogWidth, TheCaptionIsNeverCut) {
    ui::TMessageDialog d("OK", GetParam(), mbOK, "Kelvaro", nullptr);
    d.adjustSize();
    // Unlike the test above, this measures in CaptionFont() and passes kCommonTitleBar, so the
    // limit also counts the bar's own parts.
    const int caption = QFontMetrics(ui::CaptionFont()).horizontalAdvance(d.windowTitle());
    EXPECT_GE(d.frameGeometry().width(), window::MinimumWidthForCaption(caption, window::kCommonTitleBar))
        << d.windowTitle().toStdString();
    if (GetParam() == TMsgKind::Information) {
        EXPECT_GT(d.frameGeometry().width(), 196);  // "Informationen"
    }
}

TEST(TMessageDialogText, TwoSentencesThatFitStayOnOneLine) {
    const QString text = QStringLiteral("Keine lesbaren Dateien gefunden. Datentr\u00e4ger nicht bereit?");
    ui::TMessageDialog d(text, TMsgKind::Warning, mbOK, "Kelvaro", nullptr);
    d.adjustSize();
    auto* label = d.findChild<QLabel*>("MsgText");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text);
    // At the label's width a wrapped text would need two line heights; one line height with two
    // pixels to spare tells the cases apart.
    EXPECT_LE(label->heightForWidth(label->width()), QFontMetrics(label->font()).lineSpacing() + 2);
}

TEST(TMessageDialogText, TheLongestSentenceStaysOnOneLine) {
    // The summary after a verification with differences: its longest sentence is wider
    // than the old fixed wrapping width.
    const QString advice = QStringLiteral(
        "Das Medium sollte mit einem geeignetem Programm auf Fehler überprüft werden.");
    // Four lines with the advice at the end: two sentences, the empty line from the double "\n",
    // and the advice.
    const QString text = QStringLiteral("Bei 3 Dateien CRC Differenzen gefunden.\n"
                                        "Alle Dateien mit Fehlern werden rot hervorgehoben.\n\n") + advice;
    ui::TMessageDialog d(text, TMsgKind::Warning, mbOK, "Kelvaro", nullptr);
    d.adjustSize();
    auto* label = d.findChild<QLabel*>("MsgText");
    ASSERT_NE(label, nullptr);
    const QFontMetrics fm(label->font());
    const int work = QGuiApplication::primaryScreen()->availableGeometry().width();
    // A condition of the test, not of the dialog: where the cap is narrower than the sentence,
    // wrapping it is right and the checks below would not apply.
    ASSERT_LE(fm.horizontalAdvance(advice), window::MessageWidthCap(work)) << "a screen this narrow wraps it";
    // Finds a line break put into the sentence itself; the width and height checks after it find
    // one made by the label when it wraps.
    EXPECT_TRUE(label->text().split(QLatin1Char('\n')).contains(advice)) << label->text().toStdString();
    EXPECT_GE(label->width(), fm.horizontalAdvance(advice));
    // One line a line of the text: the height of four lines, not more.
    EXPECT_LE(label->heightForWidth(label->width()), 4 * fm.lineSpacing() + 2);
}

TEST(TMessageDialogText, AVeryLongLineWrapsWithinAShareOfTheScreen) {
    // Some 1,400 characters with no line break of their own, so the lines counted below must come
    // from wrapping.
    const QString text = QStringLiteral("Kann ") + QString(QStringLiteral("Ordner ")).repeated(200) +
                         QStringLiteral("nicht lesen");
    ui::TMessageDialog d(text, TMsgKind::Error, mbOK, "Kelvaro", nullptr);
    d.adjustSize();
    const int work = QGuiApplication::primaryScreen()->availableGeometry().width();
    // The cap is for the text alone; the 200 pixels leave room for what else stands in the
    // dialog's width, such as the icon.
    EXPECT_LE(d.width(), window::MessageWidthCap(work) + 200);
    auto* label = d.findChild<QLabel*>("MsgText");
    ASSERT_NE(label, nullptr);
    EXPECT_GT(label->height(), 3 * QFontMetrics(label->font()).lineSpacing());  // wrapped by words
}

// ---- Placement of the real dialog over the main window ----------------------------------------

class TPlacementTest : public ::testing::Test {
protected:
    // A member, so it is in place before ShowOver opens a dialog. googletest builds a new fixture
    // for each test, so Seen starts empty.
    TDialogAnswerer Answerer;
    testsupport::TTempDir Exe;

    // The main window's frame as it was when the dialog opened. Set by ShowOver and of use only
    // after it: the form itself is gone by then.
    QRect MainFrame;

    // Shows a real main window at mainPos, opens a message over it and returns the dialog's frame
    // as the answerer recorded it. Both windows are closed on return.
    QRect ShowOver(const QPoint& mainPos) {
        ui::TForm1 form({Exe.Path(), Exe / "kelvaro.ini"});
        form.move(mainPos);
        form.show();
        // Lets the window system handle the move and the show before the frame is read; otherwise
        // MainFrame could differ from what the dialog is centred on.
        QCoreApplication::processEvents();
        MainFrame = form.frameGeometry();
        form.ShowMsg("Keine CRC Differenzen gefunden.\r\r", TMsgKind::Information, mbOK);
        EXPECT_EQ(Answerer.Seen.size(), 1u);
        // With no dialog seen the check above has already failed; the empty rectangle only avoids
        // back() on an empty vector.
        return Answerer.Seen.empty() ? QRect() : Answerer.Seen.back().Frame;
    }
};

TEST_F(TPlacementTest, AWindowPartlyOffTheRightPutsTheDialogOnTheWorkAreasRightEdge) {
    const QSize area = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Only 100 pixels of the main window are left on the work area, so the centred dialog would
    // pass the right edge.
    const QRect d = ShowOver({area.width() - 100, 100});
    // left() + width() and not right(), which in a QRect is one pixel less.
    EXPECT_EQ(d.left() + d.width(), area.width());
}

TEST_F(TPlacementTest, AWindowAboveTheTopEdgePutsTheDialogAtTopZero) {
    // Centred, the dialog's top would be -250 plus half the difference in height, which is above
    // the screen unless the main window is 500 pixels or more taller than the dialog.
    const QRect d = ShowOver({100, -250});
    EXPECT_EQ(d.top(), 0);
}

TEST_F(TPlacementTest, AWindowOnScreenGetsTheDialogInItsMiddle) {
    const QRect d = ShowOver({50, 60});
    // Same integer division as the placement, on the frames really measured, so the check holds
    // for any font or window style as long as the dialog fits on the screen there.
    EXPECT_EQ(d.left(), MainFrame.left() + (MainFrame.width() - d.width()) / 2);
    EXPECT_EQ(d.top(), MainFrame.top() + (MainFrame.height() - d.height()) / 2);
}

}  // namespace
}  // namespace kelvaro::uitest
