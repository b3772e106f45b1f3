// MinimizeName: the example of the design and the cutting steps; the label markup of the
// idle texts.
#include <gtest/gtest.h>

#include <string>

#include "window/Texts.h"
#include "support/CaseName.h"
#include "support/TestText.h"

namespace kelvaro::window {
namespace {

// A width of 10 pixels per character keeps the table readable.
using testsupport::TenPerChar;

struct TMinimizeCase {
    const char* Text;
    int Width;
    const char* Shown;
};

void PrintTo(const TMinimizeCase& c, std::ostream* os) {
    *os << "\"" << c.Text << "\" at " << c.Width << " -> \"" << c.Shown << "\"";
}

class TMinimizeNameTest : public ::testing::TestWithParam<TMinimizeCase> {};

TEST_P(TMinimizeNameTest, ShortensStepByStep) {
    EXPECT_EQ(MinimizeName(GetParam().Text, TenPerChar, GetParam().Width), GetParam().Shown)
        << GetParam().Text << " at " << GetParam().Width;
}

#ifndef _WIN32  // the Linux rule ("/" folders, no drive part); the Win32 window's tests check the Windows one
// The design's example on Linux: "Lese: C:\Daten\Foto\bild.jpg" becomes
// "Lese: /Daten/Foto/bild.jpg" (26 characters); the prefix goes with the first cut.
INSTANTIATE_TEST_SUITE_P(StatusLineExample, TMinimizeNameTest, ::testing::Values(
    TMinimizeCase{"Lese: /Daten/Foto/bild.jpg", 260, "Lese: /Daten/Foto/bild.jpg"},
    TMinimizeCase{"Lese: /Daten/Foto/bild.jpg", 259, ".../Daten/Foto/bild.jpg"},
    TMinimizeCase{"Lese: /Daten/Foto/bild.jpg", 230, ".../Daten/Foto/bild.jpg"},
    TMinimizeCase{"Lese: /Daten/Foto/bild.jpg", 229, ".../Foto/bild.jpg"},
    TMinimizeCase{"Lese: /Daten/Foto/bild.jpg", 170, ".../Foto/bild.jpg"},
    TMinimizeCase{"Lese: /Daten/Foto/bild.jpg", 169, ".../bild.jpg"},
    TMinimizeCase{"Lese: /Daten/Foto/bild.jpg", 120, ".../bild.jpg"},
    TMinimizeCase{"Lese: /Daten/Foto/bild.jpg", 119, "bild.jpg"},
    TMinimizeCase{"Lese: /Daten/Foto/bild.jpg", 10, "bild.jpg"},   // still too wide: whole
    TMinimizeCase{"Prüfe: /media/dvd/a/b.txt", 0, "b.txt"}),
    [](const ::testing::TestParamInfo<TMinimizeCase>& info) {
        return testsupport::CaseName(info.param.Text) + "_Width" + std::to_string(info.param.Width);
    });

INSTANTIATE_TEST_SUITE_P(Rules, TMinimizeNameTest, ::testing::Values(
    // An absolute path keeps its root "/" while folders are cut.
    TMinimizeCase{"/a/b/c/name", 100, "/.../name"},
    TMinimizeCase{"/a/b/c/name", 90, "/.../name"},
    TMinimizeCase{"/a/b/c/name", 89, ".../name"},
    TMinimizeCase{"/a/b/c/name", 70, "name"},
    TMinimizeCase{"/name", 10, "name"},
    TMinimizeCase{"name-only", 10, "name-only"},
    // A colon splits nothing on Linux: no drive part.
    TMinimizeCase{"C:/x/y.txt", 90, ".../y.txt"},
    TMinimizeCase{"a:b:c", 10, "a:b:c"},
    TMinimizeCase{"", 0, ""}),
    [](const ::testing::TestParamInfo<TMinimizeCase>& info) {
        return testsupport::CaseName(info.param.Text) + "_Width" + std::to_string(info.param.Width);
    });

TEST(TCutFirstDirectory, DropsTheFirstFolderAfterTheLead) {
    EXPECT_EQ(CutFirstDirectory("/"), "");
    EXPECT_EQ(CutFirstDirectory("Lese: /Daten/Foto/"), ".../Daten/Foto/");
    EXPECT_EQ(CutFirstDirectory(".../Daten/Foto/"), ".../Foto/");
    EXPECT_EQ(CutFirstDirectory(".../Foto/"), ".../");
    EXPECT_EQ(CutFirstDirectory(".../"), "");
    EXPECT_EQ(CutFirstDirectory("/a/b/"), "/.../b/");
    EXPECT_EQ(CutFirstDirectory("/.../b/"), "/.../");
    EXPECT_EQ(CutFirstDirectory("nofolder"), "");
    // A leading full stop drops four characters, not four bytes.
    EXPECT_EQ(CutFirstDirectory("/.äöü/x/y/"), "/.../x/y/");
    EXPECT_EQ(CutFirstDirectory("/.äöüx/y/"), "/.../y/");
}
#else
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TMinimizeNameTest);
#endif

TEST(TLabelMarkup, DoubledAmpersandShowsAsOne) {
    EXPECT_EQ(LabelMarkupToText("Bereit:  Mehrere Datein mit Drag && Drop hinzufügen"),
              "Bereit:  Mehrere Datein mit Drag & Drop hinzufügen");
    EXPECT_EQ(LabelMarkupToText("&Ja"), "Ja");
    EXPECT_EQ(LabelMarkupToText("a&&&&b"), "a&&b");
    EXPECT_EQ(LabelMarkupToText("Bereit"), "Bereit");
}

}  // namespace
}  // namespace kelvaro::window
