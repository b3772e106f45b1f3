// The message dialog's text layout: lines break between sentences only where a line would
// be wider than a share of the screen, and the width a caption needs.
#include <gtest/gtest.h>

#include <string>

#include "window/MessageLayout.h"
#include "support/CaseName.h"

namespace kelvaro::window {
namespace {

// Ten pixels a byte keeps the table readable.
int TenPerByte(const std::string& s) { return static_cast<int>(s.size()) * 10; }

// One row of the table. What goes to the name generator as well as to failure messages, and
// GoogleTest needs distinct names within an instantiation, so give each row its own wording.
struct TLayoutCase {
    const char* Text;
    // Inclusive limit in pixels: in the row capped at 110, "Efghijklmn." measures exactly 110 and
    // keeps its line, while adding " Op." would make 150 and so breaks.
    int Cap;
    const char* Shown;
    // Width of the widest line, not of the whole text: "Erster Satz." is 120 and "Zweiter Satz ist
    // lang." 220, so 220 is expected. A sentence wider than the cap reports the cap, 200 instead
    // of 380.
    int Width;
    const char* What;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TLayoutCase.
void PrintTo(const TLayoutCase& c, std::ostream* os) { *os << c.What; }

class TMessageLayoutTest : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(TMessageLayoutTest, BreaksOnlyBetweenSentences) {
    const TMessageLayout layout = LayoutMessageText(GetParam().Text, TenPerByte, GetParam().Cap);
    EXPECT_EQ(layout.Text, GetParam().Shown) << GetParam().What;
    EXPECT_EQ(layout.Width, GetParam().Width) << GetParam().What;
}

// Widths count bytes, so the two-byte "\xC3\xA4" adds 20 and that row comes to 590.
INSTANTIATE_TEST_SUITE_P(Sentences, TMessageLayoutTest, ::testing::Values(
    TLayoutCase{"Abbruch durch User", 500, "Abbruch durch User", 180, "one short line stays whole"},
    TLayoutCase{"Erster Satz. Zweiter Satz ist lang.", 300, "Erster Satz.\nZweiter Satz ist lang.", 220,
                "two sentences wider together than the cap: one a line"},
    TLayoutCase{"Erster Satz. Zweiter Satz ist lang.", 500, "Erster Satz. Zweiter Satz ist lang.", 350,
                "two sentences that fit together stay on one line"},
    TLayoutCase{"Keine lesbaren Dateien gefunden. Datentr\xC3\xA4ger nicht bereit?", 1280,
                "Keine lesbaren Dateien gefunden. Datentr\xC3\xA4ger nicht bereit?", 590,
                "the summary of an empty medium is not broken after its first sentence"},
    TLayoutCase{"Ab. Cd. Efghijklmn. Op.", 110, "Ab. Cd.\nEfghijklmn.\nOp.", 110,
                "short sentences share a line up to the cap"},
    TLayoutCase{"Keine CRC Differenzen gefunden.\r\r", 500, "Keine CRC Differenzen gefunden.\n\n", 310,
                "carriage returns end lines, empty lines stay"},
    TLayoutCase{"a\r\nb\nc", 500, "a\nb\nc", 10, "CR LF and LF end lines as well"},
    TLayoutCase{"Das ist ein sehr langer Satz ohne Ende", 200, "Das ist ein sehr langer Satz ohne Ende", 200,
                "a sentence wider than the cap is left whole for the dialog to wrap by words"},
    TLayoutCase{"Kurz. Das ist ein sehr langer Satz ohne Ende", 200, "Kurz.\nDas ist ein sehr langer Satz ohne Ende", 200,
                "at the cap, sentences still go on lines of their own"},
    TLayoutCase{"Version 1.5 ist da.", 500, "Version 1.5 ist da.", 190, "a full stop inside a word ends no sentence"},
    TLayoutCase{"", 500, "", 0, "empty text"}),
    testsupport::TNamedBy<&TLayoutCase::What>());

TEST(TCaptionWidth, LeavesRoomForTheIconAndTheCloseButton) {
    EXPECT_GE(MinimumWidthForCaption(90), 90 + 64);
    EXPECT_GT(MinimumWidthForCaption(200), MinimumWidthForCaption(90));
    // A negative text width must not give a negative window width.
    EXPECT_GE(MinimumWidthForCaption(-5), 0);
}

TEST(TCaptionWidth, CountsEveryButtonOfTheTitleBar) {
    // 100 + 16 + 1 * 20 + 12 = 148; the third value is the button count, so three buttons below
    // add 40.
    EXPECT_EQ(MinimumWidthForCaption(100, {16, 20, 1, 12}), 148);
    EXPECT_EQ(MinimumWidthForCaption(100, {16, 20, 3, 12}), 188);
    // "Informationen" at about 7 pixels a character with three buttons of 24: more than the
    // 196 pixels that cut it.
    EXPECT_GT(MinimumWidthForCaption(13 * 7, kCommonTitleBar), 196);
}

TEST(TWidthCap, TwoThirdsOfTheWorkAreaButNotTooNarrow) {
    EXPECT_EQ(MessageWidthCap(1920), 1280);
    // Two thirds of 300 would be 200, so the lower bound of 240 applies.
    EXPECT_EQ(MessageWidthCap(300), 240);
}

}  // namespace
}  // namespace kelvaro::window
