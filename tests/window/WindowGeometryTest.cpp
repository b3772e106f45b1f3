// The window's pure geometry and colours without a toolkit, on Linux and under wine: screen
// snapping, the message dialog's placement and the colour of each status.
#include <gtest/gtest.h>

#include <ostream>

#include "core/FileData.h"
#include "window/Geometry.h"
#include "window/Layout.h"
#include "window/ListRows.h"
#include "support/CaseName.h"

namespace kelvaro::window {
namespace {

// Each row of the two case tables becomes one test: the parameterised bodies pass its rectangles
// to SnapToWorkArea or PlaceMessageDialog and compare the returned top-left point. What labels the
// row in test names and failure output, so it must differ within a suite. The status colours need
// no table and are checked directly. No state is shared, so order is irrelevant.
struct TSnapCase {
    // Left, top, width, height.
    TRect Frame;
    TRect WorkArea;
    TPoint Expected;
    const char* What;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of TSnapCase;
// otherwise failures print raw bytes.
void PrintTo(const TSnapCase& c, std::ostream* os) { *os << c.What; }
class TSnapTest : public ::testing::TestWithParam<TSnapCase> {};

TEST_P(TSnapTest, WithinTenPixelsOfAnEdge) {
    // The rows assume a distance of 10: exactly 10 snaps, 11 does not.
    EXPECT_EQ(SnapToWorkArea(GetParam().Frame, GetParam().WorkArea, kSnapDistance), GetParam().Expected);
}

constexpr TRect kWork{0, 0, 1920, 1040};
// Right edge: Left 1480 + 433 = 1913, 7 short of 1920, so Left becomes 1487. The last row snaps
// both axes in one call.
INSTANTIATE_TEST_SUITE_P(Snapping, TSnapTest, ::testing::Values(
    TSnapCase{{5, 300, 433, 312}, kWork, {0, 300}, "5 from the left edge"},
    TSnapCase{{-10, 300, 433, 312}, kWork, {0, 300}, "10 beyond the left edge"},
    TSnapCase{{-11, 300, 433, 312}, kWork, {-11, 300}, "11 beyond: stays"},
    TSnapCase{{11, 300, 433, 312}, kWork, {11, 300}, "11 inside: stays"},
    TSnapCase{{1920 - 433 - 7, 300, 433, 312}, kWork, {1920 - 433, 300}, "near the right edge"},
    TSnapCase{{300, 1040 - 312 + 9, 433, 312}, kWork, {300, 1040 - 312}, "near the bottom"},
    TSnapCase{{300, 8, 433, 312}, kWork, {300, 0}, "near the top"},
    TSnapCase{{1925, 25, 433, 312}, {1920, 30, 1280, 994}, {1920, 30}, "a work area not at 0, 0"}),
    testsupport::TNamedBy<&TSnapCase::What>());

struct TPlaceCase {
    TRect Main;
    TSize Dialog;
    TPoint Expected;
    const char* What;
};
void PrintTo(const TPlaceCase& c, std::ostream* os) { *os << c.What; }
class TPlaceTest : public ::testing::TestWithParam<TPlaceCase> {};

TEST_P(TPlaceTest, CentredThenMovedIntoTheWorkArea) {
    EXPECT_EQ(PlaceMessageDialog(GetParam().Main, GetParam().Dialog, {1920, 1040}), GetParam().Expected);
}

// Second row: 1800 + (433 - 300) / 2 = 1866, whose right edge 2166 exceeds 1920, so Left = 1920 -
// 300 = 1620. The 2000-wide dialog ends at 1920 - 2000 = -80, which is not raised to 0.
INSTANTIATE_TEST_SUITE_P(DialogPlacement, TPlaceTest, ::testing::Values(
    TPlaceCase{{100, 100, 433, 312}, {301, 121}, {100 + 132 / 2, 100 + 191 / 2}, "centred, truncated"},
    TPlaceCase{{1800, 100, 433, 312}, {300, 120}, {1620, 196}, "partly off to the right"},
    TPlaceCase{{100, -400, 433, 312}, {300, 120}, {166, 0}, "above the top edge: Top 0"},
    TPlaceCase{{-400, 100, 433, 312}, {300, 120}, {0, 196}, "off to the left: Left 0"},
    TPlaceCase{{100, 1000, 433, 312}, {300, 120}, {166, 920}, "below: bottom edge on the work area's"},
    TPlaceCase{{800, -300, 433, 312}, {2000, 120}, {-80, 0}, "wider than the work area: the first test wins"},
    TPlaceCase{{500, 500, 100, 100}, {103, 103}, {499, 499}, "-3 / 2 truncates toward zero"}),
    testsupport::TNamedBy<&TPlaceCase::What>());

TEST(TStatusColours, OneColourAStatus) {
    EXPECT_EQ(StatusColour(stRecorded), (TColour{0, 0, 0}));
    EXPECT_EQ(StatusColour(stMatch), (TColour{0, 128, 0}));
    EXPECT_EQ(StatusColour(stNewFile), (TColour{0, 0, 255}));
    // Failures share one red; only the status text distinguishes them.
    for (std::int16_t s : {stCRCError, stReadError, stUnreadable}) EXPECT_EQ(StatusColour(s), (TColour{255, 0, 0}));
    EXPECT_EQ(StatusColour(99), (TColour{0, 0, 0}));  // an unknown code
}

}  // namespace
}  // namespace kelvaro::window
