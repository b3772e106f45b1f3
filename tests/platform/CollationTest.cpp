/*
 * Checks the name comparison under a German locale and under the fallback for locales that name no
 * language. Each table row goes through both Compare and SortKey, because a list sorted by stored
 * keys must agree with one sorted by direct comparison.
 */
#include <gtest/gtest.h>

#include "platform/text/Collation.h"
#include "support/CaseName.h"

namespace kelvaro::platform {
namespace {

struct TOrderCase {
    const char* A;
    const char* B;
    int Expected;  // sign of Compare(A, B)
    const char* What;
};

class TCollationOrder : public ::testing::TestWithParam<TOrderCase> {};

TEST_P(TCollationOrder, GermanSecondaryStrength) {
    const TCollation collation("de_DE.UTF-8");
    const auto& c = GetParam();
    const int got = collation.Compare(c.A, c.B);
    // Only the sign is compared, since the size of the result carries no promise.
    EXPECT_EQ((got > 0) - (got < 0), c.Expected) << c.What;
    // The sort key must order the same way.
    const int keys = collation.SortKey(c.A).compare(collation.SortKey(c.B));
    EXPECT_EQ((keys > 0) - (keys < 0), c.Expected) << c.What;
}

// The escapes are UTF-8 for a small and a capital a-umlaut. "Datei10" precedes "datei2" because 1
// sorts before 2 at the first difference, without reading 10 as a number.
INSTANTIATE_TEST_SUITE_P(Names, TCollationOrder, ::testing::Values(
    TOrderCase{"a.txt", "A.TXT", 0, "letter case is ignored"},
    TOrderCase{"\xC3\xA4.txt", "\xC3\x84.TXT", 0, "umlaut case is ignored"},
    TOrderCase{"a", "\xC3\xA4", -1, "accents count"},
    TOrderCase{"b", "A", 1, "linguistic, not byte order"},
    TOrderCase{"Datei10", "datei2", -1, "digits compare as characters"},
    TOrderCase{"\xFF\xFE", "\xFF\xFE", 0, "invalid UTF-8 equals itself"}),
    testsupport::TNamedBy<&TOrderCase::What>());

// Names that Compare calls equal are separated by their bytes: "F" is 0x46 and "f" 0x66, so the
// capital comes first.
TEST(Collation, ThenBytesKeepsCaseVariantsApart) {
    const TCollation collation("de_DE.UTF-8");
    EXPECT_LT(collation.CompareThenBytes("Foto.jpg", "foto.jpg"), 0);
    EXPECT_GT(collation.CompareThenBytes("foto.jpg", "Foto.jpg"), 0);
    EXPECT_EQ(collation.CompareThenBytes("foto.jpg", "foto.jpg"), 0);
}

TEST(Collation, UnknownOrEmptyLocaleFallsBackToRoot) {
    const TCollation root("");
    const TCollation posix("C");
    EXPECT_EQ(root.Compare("a", "A"), 0);
    // By bytes "a" (0x61) would follow "B" (0x42), so this shows that "C" does not mean byte order
    // here.
    EXPECT_LT(posix.Compare("a", "B"), 0);
}

}  // namespace
}  // namespace kelvaro::platform
