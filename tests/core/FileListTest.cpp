/*
 * Checks the order a file list keeps and the index its lookups return, first with small fixed
 * lists and then with random operations held against slow, plain reference answers. Sorted lists
 * place a later name in front of those the collation calls equal; unsorted lists append. A lookup
 * cuts the name part from a path, folds ASCII letters, compares the full size and returns the
 * lowest matching index, or -1. As equal names look alike from outside, many tests mark entries
 * through CRCHead or Size and read the marks back to see which entry stands where.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/FileList.h"
#include "platform/text/Collation.h"
#include "platform/fs/FileSystem.h"
#include "support/TestPath.h"

namespace kelvaro {
namespace {

using testsupport::P;

// Built at the first call and kept until the program ends, so every list may refer to the same
// object. The last test relies on that when it compares addresses.
const platform::TCollation& German() {
    static const platform::TCollation collation("de_DE.UTF-8");
    return collation;
}

// The tag goes into CRCHead only as a mark by which a test recognizes the entry again; it has
// nothing to do with file contents.
TFileData Data(std::int64_t size, std::uint32_t tag = 0, std::int16_t status = stRecorded) {
    TFileData d;
    d.Size = size;
    d.CRCHead = tag;
    d.Status = status;
    return d;
}

std::vector<std::string> Names(const TFileList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.Name(i));
    return names;
}

using Strings = std::vector<std::string>;

TEST(FileListSorted, LaterEqualNameGoesInFront) {
    // The collation holds "b" and "B" for equal, so case does not decide between them; the order
    // of adding does.
    TFileList list(German());
    list.Add("b", Data(1));
    list.Add("a", Data(2));
    list.Add("B", Data(3));
    EXPECT_EQ(Names(list), (Strings{"a", "B", "b"}));
}

TEST(FileListSorted, EqualNamesStandInReverseOrderOfAdding) {
    TFileList list(German());
    // With a batch this large the first three entries are still waiting when Count is asked, and
    // they have to be counted all the same.
    list.SetMinMergeBatch(1000);
    for (std::uint32_t tag = 1; tag <= 3; ++tag) list.Add("x.txt", Data(0, tag));
    ASSERT_EQ(list.Count(), 3);
    (void)list.Name(0);  // the batch goes in here; later adds must go in front of it
    list.Add("X.TXT", Data(0, 4));
    list.Add("a", Data(0, 5));
    list.Add("x.txt", Data(0, 6));
    std::vector<std::uint32_t> tags;
    for (int i = 0; i < list.Count(); ++i) tags.push_back(list.Record(i).CRCHead);
    // Tag 5 is "a" and sorts first. The rest are equal names with the latest in front, whether
    // they came in before or after the read.
    EXPECT_EQ(tags, (std::vector<std::uint32_t>{5, 6, 4, 3, 2, 1}));
}

TEST(FileListSorted, LinguisticOrderNotBytes) {
    TFileList list(German());
    // In byte order the umlaut, which starts with 0xC3, would come behind "zebra". Digits are
    // compared one by one, not as numbers, so "10.txt" stands before "2.txt". "apfel" leads
    // "Apfel" only because it was added later.
    for (const char* name : {"zebra", "\xC3\x84rger.txt", "Apfel", "apfel", "10.txt", "2.txt"})
        list.Add(name, Data(0));
    EXPECT_EQ(Names(list),
              (Strings{"10.txt", "2.txt", "apfel", "Apfel", "\xC3\x84rger.txt", "zebra"}));
}

TEST(FileListModes, UnsortedAppendsAndKeepsOrderWhenSwitchedOff) {
    TFileList list(German());
    EXPECT_TRUE(list.Sorted());
    list.Add("c", Data(0));
    list.Add("a", Data(0));
    // Switching off only ends the sorting of new entries; those already in place stay as they are.
    list.SetSorted(false);
    EXPECT_FALSE(list.Sorted());
    EXPECT_EQ(Names(list), (Strings{"a", "c"}));
    list.Add("b", Data(0));
    list.Add("a", Data(0));
    EXPECT_EQ(Names(list), (Strings{"a", "c", "b", "a"}));
    list.SetSorted(false);  // no change
    EXPECT_EQ(Names(list), (Strings{"a", "c", "b", "a"}));
    // Switching on sorts what was appended meanwhile, and later adds follow the rule for equal
    // names again: "B" goes in front of "b".
    list.SetSorted(true);
    EXPECT_EQ(Names(list), (Strings{"a", "a", "b", "c"}));
    list.Add("B", Data(0));
    EXPECT_EQ(Names(list), (Strings{"a", "a", "B", "b", "c"}));
}

TEST(FileListModes, ClearEmptiesAndKeepsMode) {
    TFileList list(German());
    list.SetSorted(false);
    list.Add("a", Data(0));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Sorted());
    // Clear has to empty the lookup as well, or it would still return the index of an entry that
    // is gone.
    EXPECT_EQ(list.FindEntry("a", 0), -1);
    list.Add("b", Data(0));
    EXPECT_EQ(list.FindEntry(P("/x/b"), 0), 0);
}

TEST(FileListModes, RecordsChangeInPlace) {
    TFileList list(German());
    list.Add("a", Data(7));
    list.Record(0).Status = stMatch;
    list.Record(0).Path = "/media/cd/";
    EXPECT_EQ(list.Record(0).Status, stMatch);
    EXPECT_EQ(list.Record(0).Path, "/media/cd/");
    // With one entry the only valid index is 0; reading past the end throws instead of returning
    // something.
    EXPECT_THROW((void)list.Name(1), std::out_of_range);
}

TEST(FindEntry, AsciiCaseFoldedNameAndFullSize) {
    TFileList list(German());
    list.Add("Foto.JPG", Data(100));
    list.Add("foto.jpg", Data(100));
    list.Add("\xC3\x84rger.txt", Data(5));  // Ärger.txt
    list.Add("big.iso", Data(std::int64_t{5} << 30));
    ASSERT_EQ(Names(list), (Strings{"\xC3\x84rger.txt", "big.iso", "foto.jpg", "Foto.JPG"}));
    // "Foto.JPG" matches entry 3 letter for letter, but exact case gives no precedence: "foto.jpg"
    // at index 2 folds to the same name and stands lower.
    EXPECT_EQ(list.FindEntry(P("/media/cd/Foto.JPG"), 100), 2);  // the lower index of the two
    EXPECT_EQ(list.FindEntry(P("/media/cd/foto.jpg"), 100), 2);
    EXPECT_EQ(list.FindEntry(P("/media/cd/FOTO.jpg"), 100), 2);
    EXPECT_EQ(list.FindEntry(P("/media/cd/foto.jpg"), 101), -1);
    // Letters beyond ASCII are not folded: ärger.txt is a new file.
    EXPECT_EQ(list.FindEntry(P("/media/cd/\xC3\xA4rger.txt"), 5), -1);
    EXPECT_EQ(list.FindEntry(P("/media/cd/\xC3\x84RGER.TXT"), 5), 0);
    // All 64 bits of the size count.
    EXPECT_EQ(list.FindEntry("big.iso", std::int64_t{5} << 30), 1);
    // The entry's size is 5368709120, whose low 32 bits are 1073741824, exactly the size asked for
    // here. A comparison cut to 32 bits would find the file.
    EXPECT_EQ(list.FindEntry("big.iso", std::int64_t{1} << 30), -1);
    EXPECT_EQ(list.FindEntry("big.iso", 0), -1);
}

#ifdef _WIN32
// Windows: the name part begins behind the last "\" or a drive's ":" (a name can hold
// neither); "/" is an ordinary character of these paths.
TEST(FindEntry, NamePartIsBehindTheLastBackslashOrDriveColon) {
    TFileList list(German());
    list.Add("b.txt", Data(1));
    list.Add("x/y.txt", Data(1));
    list.Add("", Data(0));
    EXPECT_EQ(list.FindEntry("D:b.txt", 1), list.FindEntry("b.txt", 1));
    EXPECT_NE(list.FindEntry("D:\\m\\x\\b.txt", 1), -1);
    EXPECT_NE(list.FindEntry("D:\\m\\x/y.txt", 1), -1);
    // The entry is called "x/y.txt" as a whole, so "y.txt" alone does not match it.
    EXPECT_EQ(list.FindEntry("D:\\m\\y.txt", 1), -1);
    EXPECT_EQ(list.FindEntry("D:\\m\\folder\\", 0), 0);  // empty name part
}
#else
TEST(FindEntry, NamePartIsBehindTheLastSlashOnly) {
    TFileList list(German());
    list.Add("a:b.txt", Data(1));
    list.Add("c\\d.txt", Data(1));
    list.Add("", Data(0));
    EXPECT_EQ(list.FindEntry(P("/m/x/a:b.txt"), 1), list.FindEntry("a:b.txt", 1));
    // The line above would also hold if both lookups returned -1; this one rules that out.
    EXPECT_NE(list.FindEntry(P("/m/x/a:b.txt"), 1), -1);
    EXPECT_EQ(list.FindEntry(P("/m/b.txt"), 1), -1);
    EXPECT_NE(list.FindEntry(P("/m/c\\d.txt"), 1), -1);
    EXPECT_EQ(list.FindEntry(P("/m/folder/"), 0), 0);  // empty name part
}
#endif

TEST(FindEntry, LowestIndexAlsoAfterStatusChangeAndAppends) {
    TFileList list(German());
    // Unsorted, so that appended entries do not shift the indices the test expects.
    list.SetSorted(false);
    list.Add("other", Data(1));
    list.Add("same.txt", Data(10));
    list.Add("SAME.txt", Data(10));
    EXPECT_EQ(list.FindEntry(P("/a/same.TXT"), 10), 1);
    // The status is not part of what a lookup compares, so changing it leaves the answer alone.
    list.Record(1).Status = stMatch;
    EXPECT_EQ(list.FindEntry(P("/b/same.txt"), 10), 1);
    // Entries appended during a verification are found, behind the older ones.
    EXPECT_EQ(list.FindEntry(P("/b/new.txt"), 3), -1);
    // The same name was just looked up in vain. That miss must not stick: once the entry is added,
    // it has to be found at index 3.
    list.Add("new.txt", Data(3, 0, stNewFile));
    EXPECT_EQ(list.FindEntry(P("/c/NEW.txt"), 3), 3);
    list.Add("new.txt", Data(3));
    EXPECT_EQ(list.FindEntry(P("/d/new.txt"), 3), 3);
}

// The answer of the specified linear pass, to hold the index against.
std::int32_t LinearFind(const TFileList& list, const std::string& name, std::int64_t size) {
    // Only "a" to "z" change. The bytes of UTF-8 letters beyond ASCII lie outside that range and
    // pass as they are.
    auto fold = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
    };
    // Going up from 0 and stopping at the first hit gives the lowest index. The list is const
    // here, so the pass itself does not count as handing out records for change.
    for (int i = 0; i < list.Count(); ++i)
        if (list.Record(i).Size == size && fold(list.Name(i)) == fold(name)) return i;
    return -1;
}

// A Size changed in place through the record moves the entry to another key: its old key
// now answers the next entry that holds it, its new key answers it if it stands first.
TEST(FindEntry, SizeChangedInPlace) {
    TFileList list(German());
    list.SetSorted(false);
    list.Add("a.txt", Data(10));
    list.Add("A.TXT", Data(10));
    list.Add("a.txt", Data(20));
    ASSERT_EQ(list.FindEntry("a.txt", 10), 0);
    ASSERT_EQ(list.FindEntry("a.txt", 20), 2);
    // Entry 0 moves from size 10 to size 20. Size 10 is now answered by entry 1, and size 20 by
    // entry 0 in place of entry 2, which still holds it but stands behind.
    list.Record(0).Size = 20;
    EXPECT_EQ(list.FindEntry("a.txt", 10), 1);
    EXPECT_EQ(list.FindEntry("a.txt", 20), 0);
    list.Record(1).Size = 30;  // the last holder of 10 leaves it
    EXPECT_EQ(list.FindEntry("a.txt", 10), -1);
    EXPECT_EQ(list.FindEntry("a.txt", 30), 1);
    const TFileList& view = list;  // reading through the const record notes nothing
    EXPECT_EQ(view.Record(2).Size, 20);
    EXPECT_EQ(list.FindEntry("a.txt", 20), 0);
}

// Random adds, size and status changes and lookups, in batches small and large (a batch that
// hands out more records than are noted one by one): always the linear pass's answer.
TEST(FindEntry, SameAnswerAsTheLinearPassWhateverChanges) {
    std::mt19937 random(12345);
    for (const int batch : {1, 3, 5000}) {
        TFileList list(German());
        list.SetSorted(false);
        // 3000 entries share 400 names and 5 sizes, at most 2000 different keys, so many keys have
        // several holders and the lowest one matters.
        for (int i = 0; i < 3000; ++i) list.Add("n" + std::to_string(random() % 400), Data(random() % 5));
        for (int round = 0; round < 60; ++round) {
            for (int k = 0; k < batch; ++k) {
                const int i = static_cast<int>(random() % static_cast<unsigned>(list.Count()));
                if (random() % 2)
                    list.Record(i).Size = random() % 5;
                else
                    list.Record(i).Status = stMatch;
            }
            if (round % 7 == 0) list.Add("n" + std::to_string(random() % 400), Data(random() % 5));
            for (int q = 0; q < 40; ++q) {
                // Entries start with "n" and the lookups with "N", so a hit also depends on the
                // folding.
                const std::string name = "N" + std::to_string(random() % 400);
                const std::int64_t size = random() % 5;
                ASSERT_EQ(list.FindEntry(P("/m/") + name, size), LinearFind(list, name, size))
                    << "batch " << batch << " round " << round << " " << name << " " << size;
            }
        }
    }
}

TEST(FindEntry, ManyEntriesAfterResorting) {
    TFileList list(German());
    list.SetSorted(false);
    for (int i = 0; i < 5000; ++i) list.Add("f" + std::to_string(4999 - i), Data(i % 7));
    EXPECT_EQ(list.FindEntry(P("/x/F4999"), 0), 0);
    // The names are all different, so after sorting each entry must answer with its own new index.
    // Positions remembered from the lookup before would be wrong.
    list.SetSorted(true);
    for (int i = 0; i < list.Count(); ++i)
        ASSERT_EQ(list.FindEntry(P("/x/") + list.Name(i), list.Record(i).Size), i) << i;
}

// The list against a plain model of the rules: one-by-one binary insertion with the collator
// in front of equal names, and FindEntry as a pass in index order.
class TModel {
public:
    struct TItem {
        std::string Name;
        std::int64_t Size;
        std::uint32_t Tag;
    };
    std::vector<TItem> Items;
    // Has to be switched together with the list's own mode. Setting it does not reorder Items; the
    // test puts them in order itself.
    bool Sorted = true;

    void Add(const TItem& item) {
        if (!Sorted) {
            Items.push_back(item);
            return;
        }
        // Finds the first item that is not less than the new name, which puts the new one in front
        // of its equals. Adding "B" to "a", "b": "b" is not less, so hi becomes 1; "a" is less, so
        // lo becomes 1; the result is "a", "B", "b".
        std::size_t lo = 0, hi = Items.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (German().Compare(Items[mid].Name, item.Name) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(lo), item);
    }
    std::int32_t Find(const std::string& path, std::int64_t size) const {
        const auto cut = path.find_last_of(platform::kNameDelimiters);
        // Without a delimiter the whole path is the name; a path that ends in one has an empty
        // name, which can match an entry with an empty name.
        const std::string name = path.substr(cut == std::string::npos ? 0 : cut + 1);
        auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
        for (std::size_t i = 0; i < Items.size(); ++i) {
            const std::string& n = Items[i].Name;
            // Equal lengths are made sure of first, so the loop below can use one index for both
            // names.
            if (Items[i].Size != size || n.size() != name.size()) continue;
            bool same = true;
            for (std::size_t j = 0; j < n.size() && same; ++j)
                same = fold(static_cast<unsigned char>(n[j])) == fold(static_cast<unsigned char>(name[j]));
            if (same) return static_cast<std::int32_t>(i);
        }
        return -1;
    }
};

std::string RandomName(std::mt19937& rng) {
    // Few and short pieces make equal names frequent, in differing case too, and zero pieces give
    // the empty name. The byte 0xFF cannot occur in UTF-8, so malformed names are ordered and
    // looked up as well.
    static const char* const pieces[] = {"a", "A", "b", "B", "\xC3\xA4", "\xC3\x84", "\xFF", "1", "."};
    std::string name;
    const int n = static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) name += pieces[rng() % std::size(pieces)];
    return name;
}

std::int64_t RandomSize(std::mt19937& rng) {
    // The third size has the same low 32 bits as 1, so a size cut short would confuse the two.
    static const std::int64_t sizes[] = {0, 1, (std::int64_t{1} << 32) + 1, -1};
    return sizes[rng() % std::size(sizes)];
}

// Returns void because the ASSERT macros need that. A failure leaves this function only; the
// caller goes on.
void ExpectSame(const TFileList& list, const TModel& model, const std::string& where) {
    ASSERT_EQ(list.Count(), static_cast<int>(model.Items.size())) << where;
    for (int i = 0; i < list.Count(); ++i) {
        ASSERT_EQ(list.Name(i), model.Items[static_cast<std::size_t>(i)].Name) << where << " at " << i;
        // Comparing tags shows whether entries with equal names stand in the right order, which
        // the names alone cannot.
        ASSERT_EQ(list.Record(i).CRCHead, model.Items[static_cast<std::size_t>(i)].Tag) << where << " at " << i;
    }
}

TEST(FileListRandomized, SameOrderAndLookupsAsOneByOneInsertion) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        TFileList list(German());
        static const std::size_t batches[] = {1, 2, 5, 64, 65536};
        // The 40 seeds use each of the five batch sizes eight times. The largest is far beyond the
        // 3099 operations a seed runs at most.
        list.SetMinMergeBatch(batches[seed % std::size(batches)]);
        TModel model;
        // Reading the list makes it place entries that are still waiting. A different interval for
        // each seed lets both short and long runs of adds build up between full comparisons.
        const int readEvery = 1 + static_cast<int>(rng() % 300);
        const int ops = 600 + static_cast<int>(rng() % 2500);
        std::uint32_t tag = 0;
        for (int op = 0; op < ops; ++op) {
            const std::string where = "seed " + std::to_string(seed) + " op " + std::to_string(op);
            // Out of 1000 values, 3 switch the mode, 147 look up and 850 add.
            const unsigned what = rng() % 1000;
            if (what < 3) {  // switch the mode
                const bool sorted = !list.Sorted();
                list.SetSorted(sorted);
                model.Sorted = sorted;
                // After an unsorted stretch the order among equal names is not prescribed, so the
                // model cannot foretell it. The names must not descend and the tags must be the
                // same as before; then the model takes over the list's order, and later adds are
                // compared exactly again.
                if (sorted) {  // the order of equal names is the list's own: check, then take it
                    for (int i = 0; i + 1 < list.Count(); ++i)
                        ASSERT_LE(German().Compare(list.Name(i), list.Name(i + 1)), 0) << where;
                    std::vector<TModel::TItem> items;
                    for (int i = 0; i < list.Count(); ++i)
                        items.push_back({list.Name(i), list.Record(i).Size, list.Record(i).CRCHead});
                    auto byTag = [](const TModel::TItem& a, const TModel::TItem& b) { return a.Tag < b.Tag; };
                    // Sorted copies are compared, because items itself has to keep the list's
                    // order for the model.
                    auto mine = items, theirs = model.Items;
                    std::sort(mine.begin(), mine.end(), byTag);
                    std::sort(theirs.begin(), theirs.end(), byTag);
                    for (std::size_t i = 0; i < mine.size(); ++i) ASSERT_EQ(mine[i].Tag, theirs[i].Tag) << where;
                    model.Items = items;
                }
            } else if (what < 150) {  // a lookup
                const std::string path = P("/m/") + RandomName(rng);
                const std::int64_t size = RandomSize(rng);
                ASSERT_EQ(list.FindEntry(path, size), model.Find(path, size)) << where << " " << path;
            } else {
                // Braces evaluate their parts from left to right, so the random numbers are drawn
                // in a fixed order. The tag grows with each add and is thus unique within a seed.
                const TModel::TItem item{RandomName(rng), RandomSize(rng), ++tag};
                list.Add(item.Name, Data(item.Size, item.Tag));
                model.Add(item);
                if (op % readEvery == 0) ExpectSame(list, model, where);
            }
        }
        // Entries added since the last full comparison are checked here. The loop after it then
        // looks up every key held; several items may share a key, so the expected index comes from
        // the model and not from the item's place.
        ExpectSame(list, model, "seed " + std::to_string(seed) + " end");
        for (const auto& item : model.Items)
            ASSERT_EQ(list.FindEntry(P("/") + item.Name, item.Size), model.Find(P("/") + item.Name, item.Size));
    }
}

}  // namespace
}  // namespace kelvaro

namespace kelvaro {
namespace {

// A key handed in by the caller places entries exactly where a computed one would.
TEST(FileListSorted, AddWithTheCallersKeyGivesTheSameOrder) {
    // Holds pairs that differ only in case, so that ties between equal names are decided with
    // handed-in keys too, and the empty name.
    const Strings names{"b", "\xC3\xA4rger", "A", "a", "Zebra", "\xC3\x84rger", "10", "9", ""};
    TFileList computed(German());
    TFileList handedIn(German());
    computed.SetSorted(true);
    handedIn.SetSorted(true);
    for (std::size_t i = 0; i < names.size(); ++i) {
        TFileData rec;
        // The size records the order of adding, by which the comparison at the end can tell equal
        // names apart.
        rec.Size = static_cast<std::int64_t>(i);
        computed.Add(names[i], rec);
        // The key has to come from the collation the list itself uses, since it is compared with
        // keys made by that one.
        handedIn.Add(names[i], rec, German().SortKey(names[i]));
    }
    ASSERT_EQ(Names(handedIn), Names(computed));
    for (int i = 0; i < computed.Count(); ++i) EXPECT_EQ(handedIn.Record(i).Size, computed.Record(i).Size);
    EXPECT_EQ(&handedIn.Collation(), &German());
}

}  // namespace
}  // namespace kelvaro
