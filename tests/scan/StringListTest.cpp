/*
 * Pins down TStringList as a plain list, as a sorted set and as comma text. Unsorted, it appends
 * and keeps duplicates. Sorted, it places a string by collation without case, lets the bytes
 * decide where collation sees no difference, and refuses only byte-identical copies; the object
 * added with a string stays with it. The comma text tests run from two tables, and a joined text
 * is split again to show that nothing was lost.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "scan/StringList.h"
#include "support/RootCollation.h"
#include "support/CaseName.h"

namespace kelvaro {
namespace {

using Strings = std::vector<std::string>;

TEST(StringList, UnsortedKeepsOrderAndDuplicates) {
    TStringList list;
    EXPECT_FALSE(list.Sorted());
    EXPECT_EQ(list.Add("b", 1), 0);
    EXPECT_EQ(list.Add("a", 2), 1);
    EXPECT_EQ(list.Add("b", 3), 2);
    EXPECT_EQ(list.ToVector(), (Strings{"b", "a", "b"}));
    EXPECT_EQ(list.Object(2), 3);
    EXPECT_EQ(list.IndexOf("b"), 0);
    EXPECT_EQ(list.IndexOf("B"), -1);  // exact bytes
}

TEST(StringList, SortedOrdersByCollationWithCaseIgnored) {
    TStringList list(true);
    for (const char* s : {"b.txt", "A.txt", "c", "a-b", "Ab"}) list.Add(s);
#ifdef _WIN32
    // Windows differs: CompareString's word sort passes over the hyphen, so "a-b" sorts as "ab".
    EXPECT_EQ(list.ToVector(), (Strings{"A.txt", "Ab", "a-b", "b.txt", "c"}));
#else
    // The hyphen sorts before the full stop and both before letters, so "a-b" leads; byte order
    // would put "A.txt" and "Ab" first.
    EXPECT_EQ(list.ToVector(), (Strings{"a-b", "A.txt", "Ab", "b.txt", "c"}));
#endif
}

TEST(StringList, SortedKeepsCollationEqualButDifferentStringsInByteOrder) {
    // The fault mended on Linux: one folder can hold Foto.jpg and foto.jpg; neither may go.
    TStringList list(true);
    list.Add("foto.jpg", 1);
    list.Add("Foto.jpg", 2);
    list.Add("FOTO.JPG", 3);
    // Collation calls the three equal, so their bytes decide: "F" is below "f", and "O" (0x4F)
    // below "o" (0x6F).
    EXPECT_EQ(list.ToVector(), (Strings{"FOTO.JPG", "Foto.jpg", "foto.jpg"}));
    EXPECT_EQ(list.IndexOf("Foto.jpg"), 1);
    // Equal to all three entries by collation but to none by bytes; a lookup that stopped at
    // collation would return an index.
    EXPECT_EQ(list.IndexOf("fOTO.jpg"), -1);
}

TEST(StringList, SortedDropsOnlyByteIdenticalStringsKeepingTheFirst) {
    TStringList list(true);
    EXPECT_EQ(list.Add("m", 1), 0);
    // Goes in front of "m", whose index becomes 1: in a sorted list, an index from an earlier Add
    // can be out of date after the next.
    EXPECT_EQ(list.Add("a", 2), 0);
    EXPECT_EQ(list.Add("m", 3), 1);  // present: index of the one there
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Object(1), 1);  // the first stays, with its object
}

TEST(StringList, SortedKeepsInvalidUtf8ApartByBytes) {
    TStringList list(true);
    list.Add("x\xff");
    list.Add("x\xfe");  // both read as x + U+FFFD for collation
    list.Add("x\xff");
    EXPECT_EQ(list.ToVector(), (Strings{"x\xfe", "x\xff"}));
}

TEST(StringList, SetSortedSortsWhatIsThereAndDropsIdenticalCopies) {
    TStringList list;
    list.Add("b", 1);
    list.Add("B", 2);
    list.Add("a", 3);
    list.Add("b", 4);
    // Of the two "b" entries the one added first stays, with object 1 rather than 4.
    list.SetSorted(true);
    EXPECT_EQ(list.ToVector(), (Strings{"a", "B", "b"}));
    EXPECT_EQ(list.Object(2), 1);
    list.SetSorted(false);
    // With sorting off again the order stays as it is, and "0" goes to the end although it would
    // sort first.
    list.Add("0");
    EXPECT_EQ(list.ToVector(), (Strings{"a", "B", "b", "0"}));
}

TEST(StringList, DeletePutClearAndCopy) {
    TStringList list;
    list.Add("a", 7);
    list.Add("b");
    list.Put(0, "z");
    EXPECT_EQ(list[0], "z");
    EXPECT_EQ(list.Object(0), 7);
    TStringList copy(list);
    list.Delete(0);
    list.Delete(5);  // out of range: nothing
    EXPECT_EQ(list.ToVector(), (Strings{"b"}));
    EXPECT_EQ(copy.ToVector(), (Strings{"z", "b"}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);

    TStringList sorted(true);
    sorted.Add("a");
    sorted.Add("m");
    sorted.Put(0, "z");  // moves to its place
    EXPECT_EQ(sorted.ToVector(), (Strings{"m", "z"}));
}

TEST(StringList, ManySortedInsertionsStayOrdered) {
    TStringList list(true);
    // 7919 and 2000 share no factor, so the remainders run through 0 to 1999 once each in
    // scattered order: 0, 1919, 1838 and so on. That gives 2000 different names, inserted all over
    // the list.
    for (int i = 0; i < 2000; ++i) list.Add("n" + std::to_string((i * 7919) % 2000));
    ASSERT_EQ(list.Count(), 2000);
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(list.IndexOf(list[i]), i);
}

struct TSplitCase {
    const char* Text;
    Strings Parts;
    const char* What;
};

// Test names show what a case is about, not its bytes.
void PrintTo(const TSplitCase& c, std::ostream* os) { *os << c.What; }

class TCommaTextSplit : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(TCommaTextSplit, SplitsLikeThePlatform) {
    const auto& c = GetParam();
    TStringList list;
    list.SetCommaText(c.Text);
    EXPECT_EQ(list.ToVector(), c.Parts) << c.What;
}

// A comma as the very last character leaves an empty part behind it, so "a," gives two parts; with
// a blank after the comma there is just the one. A quoted part ends at its closing quote even when
// no comma follows.
INSTANTIATE_TEST_SUITE_P(Cases, TCommaTextSplit, ::testing::Values(
    TSplitCase{"", {}, "empty text: nothing"},
    TSplitCase{"   ", {}, "only blanks: nothing"},
    TSplitCase{"*.*", {"*.*"}, "one mask"},
    TSplitCase{"*.txt,*.doc", {"*.txt", "*.doc"}, "two masks"},
    TSplitCase{"*.txt, *.doc", {"*.txt", "*.doc"}, "comma and blank"},
    TSplitCase{"a b", {"a", "b"}, "a blank separates outside quotes"},
    TSplitCase{"a\tb\nc", {"a", "b", "c"}, "control characters separate"},
    TSplitCase{"  a  ,  b  ", {"a", "b"}, "runs of blanks are skipped"},
    TSplitCase{",a", {"", "a"}, "leading comma: empty part"},
    TSplitCase{"a,,b", {"a", "", "b"}, "doubled comma: empty part"},
    TSplitCase{"a,", {"a", ""}, "trailing comma: empty part"},
    TSplitCase{"a, ", {"a"}, "comma then blanks at the end: no empty part"},
    TSplitCase{",", {"", ""}, "a lone comma"},
    TSplitCase{"\"my file.txt\",b", {"my file.txt", "b"}, "quotes hold blanks"},
    TSplitCase{"\"a,b\"", {"a,b"}, "quotes hold commas"},
    TSplitCase{"\"say \"\"hi\"\"\"", {"say \"hi\""}, "doubled quote stands for one"},
    TSplitCase{"\"\"", {""}, "empty quotes: one empty part"},
    TSplitCase{"\"a\"b", {"a", "b"}, "text right after a closing quote starts a new part"},
    TSplitCase{"\"open", {"open"}, "unclosed quote: the rest of the text"},
    TSplitCase{"\xc3\xa4.txt,\xff", {"\xc3\xa4.txt", "\xff"}, "bytes above 127 are name bytes"}),
    testsupport::TNamedBy<&TSplitCase::What>());

TEST(StringList, CommaTextStopsAtAnEmbeddedNul) {
    TStringList list;
    // The length 6 is needed: built from the literal alone, the string would itself end before the
    // NUL, and the list would never be given the ",c".
    list.SetCommaText(std::string("a,b\0,c", 6));
    EXPECT_EQ(list.ToVector(), (Strings{"a", "b"}));
}

struct TJoinCase {
    Strings Parts;
    const char* Text;
    const char* What;
};

// Test names show what a case is about, not its bytes.
void PrintTo(const TJoinCase& c, std::ostream* os) { *os << c.What; }

class TCommaTextJoin : public ::testing::TestWithParam<TJoinCase> {};

TEST_P(TCommaTextJoin, JoinsLikeThePlatform) {
    const auto& c = GetParam();
    TStringList list;
    for (const auto& p : c.Parts) list.Add(p);
    EXPECT_EQ(list.CommaText(), c.Text) << c.What;
    // Reading it back gives the same parts.
    TStringList back;
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(back.ToVector(), c.Parts) << c.What;
}

// A lone empty string is written as a pair of quotes because empty text reads back as no strings
// at all; in a,,b the commas already mark it. Bytes such as 0xff are negative where char is
// signed, so a plain comparison with the blank would put them in quotes.
INSTANTIATE_TEST_SUITE_P(Cases, TCommaTextJoin, ::testing::Values(
    TJoinCase{{}, "", "no strings"},
    TJoinCase{{""}, "\"\"", "one empty string"},
    TJoinCase{{"*.txt", "*.doc"}, "*.txt,*.doc", "plain"},
    TJoinCase{{"a b"}, "\"a b\"", "blank quoted"},
    TJoinCase{{"a,b"}, "\"a,b\"", "comma quoted"},
    TJoinCase{{"say \"hi\""}, "\"say \"\"hi\"\"\"", "quotes doubled"},
    TJoinCase{{"tab\there", "x"}, "\"tab\there\",x", "control character quoted"},
    TJoinCase{{"a", "", "b"}, "a,,b", "empty among others stays bare"},
    TJoinCase{{"\xc3\xa4", "\xff"}, "\xc3\xa4,\xff", "high bytes need no quotes"}),
    testsupport::TNamedBy<&TJoinCase::What>());

}  // namespace
}  // namespace kelvaro
