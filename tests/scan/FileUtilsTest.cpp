/*
 * Tries the path, size and search helpers on small trees that the tests build in temporary folders
 * of their own. A test lays out its entries, has one function append to a TStringList, and
 * compares the list after Rel has cut off the temporary folder, so that its location doesn't
 * matter. RemoveNestedDirs is different: it works on text alone, replaces its target, and gets its
 * inputs from a table of cases. GetSubDirs and FindFiles only append, so a list used twice has to
 * be cleared between calls.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <ostream>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan/FileUtils.h"
#include "support/TempDir.h"
#include "support/RootCollation.h"
#include "support/TestPath.h"
#include "support/CaseName.h"

namespace kelvaro {
namespace {

using testsupport::P;
using testsupport::TTempDir;
using Strings = std::vector<std::string>;

// The list's strings with the temporary folder's path taken off the front. On Windows the
// paths must hold "\" only; they are given back with "/" so that one expectation serves both.
Strings Rel(const TTempDir& dir, const TStringList& list) {
    Strings out;
    for (int i = 0; i < list.Count(); ++i) {
        const std::string& s = list[i];
        // The folder's path ends in a separator: with the folder "/tmp/t/", the string
        // "/tmp/t/G/a/" becomes "G/a/". A string from elsewhere comes back whole, so the caller's
        // comparison fails and shows it.
        std::string rel = s.compare(0, dir.Path().size(), dir.Path()) == 0 ? s.substr(dir.Path().size()) : s;
#ifdef _WIN32
        EXPECT_EQ(rel.find('/'), std::string::npos) << rel;
        for (auto& c : rel)
            if (c == '\\') c = '/';
#endif
        out.push_back(rel);
    }
    return out;
}

#ifndef _WIN32  // "/" paths; Windows ("\\" and drives): tests/win
TEST(FileUtils, IncludeBackslashAppendsTheSeparator) {
    // Empty stays empty: with a separator added, "no folder" would turn into the root.
    EXPECT_EQ(IncludeBackslash(""), "");
    EXPECT_EQ(IncludeBackslash("/data"), "/data/");
    EXPECT_EQ(IncludeBackslash("/data/"), "/data/");
    EXPECT_EQ(IncludeBackslash("/"), "/");
    EXPECT_EQ(IncludeBackslash("C:"), "C:/");
}

TEST(FileUtils, ExtractFileNameAndPath) {
    // The cut is right after the last "/", so path and name joined give the input again: "/a/" +
    // "b.txt". Without a "/" all of it is name, with a final "/" all of it is path.
    EXPECT_EQ(ExtractFileName("/a/b.txt"), "b.txt");
    EXPECT_EQ(ExtractFilePath("/a/b.txt"), "/a/");
    EXPECT_EQ(ExtractFileName("b.txt"), "b.txt");
    EXPECT_EQ(ExtractFilePath("b.txt"), "");
    EXPECT_EQ(ExtractFileName("/a/"), "");
    EXPECT_EQ(ExtractFilePath("/a/"), "/a/");
    EXPECT_EQ(ExtractFileName("/m/C:x"), "C:x");  // a colon splits nothing
    EXPECT_EQ(ExtractFileName("/m/a\\b"), "a\\b");
}
#endif

TEST(FileUtils, GetFileSize64) {
    TTempDir dir;
    EXPECT_EQ(GetFileSize64(dir.WriteFile("empty", "")), 0);
    EXPECT_EQ(GetFileSize64(dir.WriteFile("five", "12345")), 5);
    const std::string big = dir.WriteFile("big", "");
    // The size is above 2^32 = 4,294,967,296; cut to 32 bits it would read 705,032,704. If the
    // file can't be made the test ends here, since the size check would mean nothing.
    ASSERT_TRUE(testsupport::WriteSparseFile(big, 5'000'000'000LL, {}));  // sparse, 5 GB
    EXPECT_EQ(GetFileSize64(big), 5'000'000'000LL);
    EXPECT_EQ(GetFileSize64(dir.MakeDir("folder")), -1);
    EXPECT_EQ(GetFileSize64(dir / "folder"), -1);
    EXPECT_EQ(GetFileSize64(dir / "missing"), -1);
    EXPECT_EQ(GetFileSize64(""), -1);
#ifndef _WIN32  // links, FIFOs and "*" in names are POSIX
    ASSERT_EQ(::symlink("five", (dir / "link").c_str()), 0);
    EXPECT_EQ(GetFileSize64(dir / "link"), 5);  // a link to a file counts as that file
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    EXPECT_EQ(GetFileSize64(dir / "dangling"), -1);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    EXPECT_EQ(GetFileSize64(dir / "fifo"), -1);  // and never opened: no hang
    // Wildcard characters are ordinary characters.
    dir.WriteFile("a*", "123");
    EXPECT_EQ(GetFileSize64(dir / "a*"), 3);
#endif
    // "five" exists, so this name would find it if the lookup took "?" as a pattern, as
    // FindFirstFile does on Windows.
    EXPECT_EQ(GetFileSize64(dir / "f?ve"), -1);
    EXPECT_EQ(GetFileSize64(dir / "*"), -1);
}

// Mixes what a folder listing must take in (nested and hidden folders) with what it must leave out
// (files, a link to a folder, a FIFO). "b" is made before "a" so that creation order can't pass
// for sorted order.
void MakeSubDirTree(const TTempDir& dir) {
    dir.MakeDir("G/b");
    dir.MakeDir("G/a/x/y");
    dir.MakeDir("G/.hid/in");
    dir.WriteFile("G/file", "");
    dir.WriteFile("G/a/file", "");
#ifndef _WIN32  // no FIFOs; links need a privilege
    ::symlink("a", (dir / "G/linkdir").c_str());
    ::mkfifo((dir / "G/fifo").c_str(), 0644);
#endif
}

TEST(FileUtils, GetSubDirsRecursiveDepthFirstWithHiddenFolders) {
    TTempDir dir;
    MakeSubDirTree(dir);
    TStringList list;
    // The three switches are recursion, no repeated entries, and a final separator, in that order.
    GetSubDirs(dir / "G", list, true, false, true);
    // Each folder is followed by all that lies below it before its next sibling comes: "G/a/",
    // "G/a/x/", "G/a/x/y/", then "G/b/". The start folder itself is not listed.
    EXPECT_EQ(Rel(dir, list), (Strings{"G/.hid/", "G/.hid/in/", "G/a/", "G/a/x/", "G/a/x/y/", "G/b/"}));
}

TEST(FileUtils, GetSubDirsWithoutBackslashOrRecursion) {
    TTempDir dir;
    MakeSubDirTree(dir);
    TStringList list;
    GetSubDirs(dir / "G/", list, false, false, false);
    EXPECT_EQ(Rel(dir, list), (Strings{"G/.hid", "G/a", "G/b"}));
    list.Clear();
    GetSubDirs(dir / "G/", list, true, false, false);
    EXPECT_EQ(Rel(dir, list), (Strings{"G/.hid", "G/.hid/in", "G/a", "G/a/x", "G/a/x/y", "G/b"}));
}

TEST(FileUtils, GetSubDirsUniqueStillSearchesAFolderAlreadyListed) {
    TTempDir dir;
    MakeSubDirTree(dir);
    TStringList list;
    // Has the final separator that the call below adds too, so that both spellings of this folder
    // are the same string.
    list.Add(dir / "G/a/");
    GetSubDirs(dir / "G", list, true, true, true);
    EXPECT_EQ(Rel(dir, list), (Strings{"G/a/", "G/.hid/", "G/.hid/in/", "G/a/x/", "G/a/x/y/", "G/b/"}));
    // Without uniqueness the same folder is appended again.
    TStringList again;
    again.Add(dir / "G/b/");
    GetSubDirs(dir / "G", again, false, false, true);
    EXPECT_EQ(Rel(dir, again), (Strings{"G/b/", "G/.hid/", "G/a/", "G/b/"}));
}

TEST(FileUtils, GetSubDirsOfAMissingFolderIsEmpty) {
    TTempDir dir;
    TStringList list;
    GetSubDirs(dir / "missing", list, true, false, true);
    EXPECT_EQ(list.Count(), 0);
}

struct TNestedCase {
    Strings Source;
    bool WithBackslash;
    Strings Expected;
    const char* What;
};

// Test names show what a case is about, not its bytes.
void PrintTo(const TNestedCase& c, std::ostream* os) { *os << c.What; }

class TRemoveNestedDirs : public ::testing::TestWithParam<TNestedCase> {};

TEST_P(TRemoveNestedDirs, PrunesNestedEntries) {
    const auto& c = GetParam();
    TStringList source;
    for (const auto& s : c.Source) source.Add(P(s));
    TStringList target;
    // Must be gone afterwards, because the result replaces whatever the target held.
    target.Add("old content");
    RemoveNestedDirs(source, target, c.WithBackslash);
    EXPECT_EQ(target.ToVector(), P(c.Expected)) << c.What;
    // Source and target the same list, as the folder choice calls it.
    RemoveNestedDirs(source, source, c.WithBackslash);
    // With one list as both arguments, clearing the target before the source has been read would
    // lose every entry.
    EXPECT_EQ(source.ToVector(), P(c.Expected)) << c.What << " (in place)";
}

// The results fit one rule: an entry goes when its text starts with another entry closed by "/".
// "/data/sub" starts with "/Data/" once case is ignored and goes; "/Database" doesn't and stays.
// "/Data/" goes beside "/Data" for the same reason. Two plain "/Data" don't start with "/Data/",
// so both stay, until the switch adds the final "/" and one of them goes.
INSTANTIATE_TEST_SUITE_P(Cases, TRemoveNestedDirs, ::testing::Values(
    TNestedCase{{"/A/B", "/X/Y", "/A", "/X"}, false, {"/A", "/X"},
                "an entry removes one before it, and the walk still reaches the next"},
    TNestedCase{{"/Data", "/Database"}, false, {"/Data", "/Database"}, "a longer name is not inside"},
    TNestedCase{{"/Data", "/data/sub"}, false, {"/Data"}, "A-Z without case"},
    TNestedCase{{"/Data/", "/Data"}, false, {"/Data"}, "the one ending in / goes (it stands first)"},
    TNestedCase{{"/Data", "/Data/"}, false, {"/Data"}, "the one ending in / goes (it stands last)"},
    TNestedCase{{"/Data/", "/Data/"}, false, {"/Data/"}, "of two equal with /, the later goes"},
    TNestedCase{{"/Data", "/Data"}, false, {"/Data", "/Data"}, "two equal without /, switch off: both stay"},
    TNestedCase{{"/Data", "/Data"}, true, {"/Data/"}, "two equal without /, switch on: one stays"},
    TNestedCase{{"/", "/Fotos"}, false, {"/"}, "the root holds everything"},
    TNestedCase{{"/\xc3\x84rger", "/\xc3\xa4rger/x"}, false, {"/\xc3\x84rger", "/\xc3\xa4rger/x"},
                "only A-Z fold: umlauts compared exactly"},
    TNestedCase{{"/A", "/B/C", "/B/C/D"}, true, {"/A/", "/B/C/"}, "switch on: final / added"},
    TNestedCase{{"/b/x", "/a", "/b"}, false, {"/a", "/b"}, "order of the source kept"},
    TNestedCase{{"/a/../b", "/a"}, false, {"/a"}, "text only: no path resolution"},
    TNestedCase{{}, false, {}, "empty list"}),
    testsupport::TNamedBy<&TNestedCase::What>());

TEST(FileUtils, RemoveNestedDirsKeepsTheTagsOfTheEntriesKept) {
    TStringList source;
    // This first entry is the one dropped, so the others move up: tag 2 from index 1 to 0, tag 3
    // from 2 to 1. Tags left at their old index would show as 1 and 2.
    source.Add(P("/a/b"), 1);
    source.Add(P("/c"), 2);
    source.Add(P("/a"), 3);
    TStringList target;
    RemoveNestedDirs(source, target, false);
    ASSERT_EQ(target.ToVector(), P(Strings{"/c", "/a"}));
    EXPECT_EQ(target.Object(0), 2);
    EXPECT_EQ(target.Object(1), 3);
}

// /Data holding the file a and the folder S with the file b (the worked example), plus a
// hidden file and entries that are not files.
void MakeDataTree(const TTempDir& dir) {
    dir.WriteFile("Data/a", "123");
    dir.WriteFile("Data/S/b", "12345");
    dir.WriteFile("Data/.h", "12");
#ifndef _WIN32  // no FIFOs; links need a privilege
    ::mkfifo((dir / "Data/fifo").c_str(), 0644);
    ::symlink("S", (dir / "Data/linkdir").c_str());
    ::symlink("nowhere", (dir / "Data/dangling").c_str());
#endif
}

TEST(FileUtils, FindFilesRecursiveFullPaths) {
    TTempDir dir;
    MakeDataTree(dir);
    TStringList list;
    // The switches are: split the mask text at commas, give full paths, search subfolders. "*.*"
    // also takes names without a dot, such as a, and the return value is the sum of the sizes, 10
    // bytes here.
    EXPECT_EQ(FindFiles(dir / "Data", "*.*", list, true, true, true), 3 + 5 + 2);
    EXPECT_EQ(Rel(dir, list), (Strings{"Data/.h", "Data/a", "Data/S/b"}));
}

#ifndef _WIN32  // links need a privilege on Windows
TEST(FileUtils, FindFilesTakesALinkToAFileAndSkipsLinksToFolders) {
    TTempDir dir;
    MakeDataTree(dir);
    ASSERT_EQ(::symlink("a", (dir / "Data/z-link").c_str()), 0);
    TStringList list;
    // The last 3 is z-link, counted with the size of a. Entering linkdir would list b a second
    // time and add 5.
    EXPECT_EQ(FindFiles(dir / "Data/", "*", list, false, true, true), 3 + 5 + 2 + 3);
    EXPECT_EQ(Rel(dir, list), (Strings{"Data/.h", "Data/a", "Data/z-link", "Data/S/b"}));
}
#endif

TEST(FileUtils, FindFilesWithoutPathGivesBareNames) {
    TTempDir dir;
    dir.WriteFile("Data/a", "1");
    dir.WriteFile("Data/S/a", "22");
    TStringList list;
    EXPECT_EQ(FindFiles(dir / "Data", "*.*", list, true, false, true), 3);
    EXPECT_EQ(list.ToVector(), (Strings{"a", "a"}));
}

TEST(FileUtils, FindFilesCountsAFileTwiceWhenTwoMasksMatch) {
    TTempDir dir;
    dir.WriteFile("Data/a.txt", "1234");
    dir.WriteFile("Data/S/b.doc", "1");
    TStringList list;
    // a.txt counts 4 for each of the two masks and b.doc 1 for "*.*" only, 9 in all. The blank
    // after the comma is not part of the second mask.
    EXPECT_EQ(FindFiles(dir / "Data", "*.txt, *.*", list, true, true, true), 4 + 4 + 1);
    // Mask by mask: first all *.txt of the tree, then all *.* of the tree.
    EXPECT_EQ(Rel(dir, list), (Strings{"Data/a.txt", "Data/a.txt", "Data/S/b.doc"}));
    // A sorted list keeps one of each, the total still counts both findings.
    TStringList sorted(true);
    EXPECT_EQ(FindFiles(dir / "Data", "*.txt,*.*", sorted, true, true, true), 9);
    EXPECT_EQ(Rel(dir, sorted), (Strings{"Data/a.txt", "Data/S/b.doc"}));
}

TEST(FileUtils, FindFilesMaskRules) {
    TTempDir dir;
    dir.WriteFile("Data/a,b", "1");
    dir.WriteFile("Data/x.TXT", "22");
    dir.WriteFile("Data/sub/y.txt", "333");
    TStringList list;
    // With the first switch off the comma belongs to the mask; split, it would give "a" and "b",
    // which match no name here.
    EXPECT_EQ(FindFiles(dir / "Data", "a,b", list, false, false, true), 1);  // one mask
    EXPECT_EQ(list.ToVector(), (Strings{"a,b"}));
    list.Clear();
    EXPECT_EQ(FindFiles(dir / "Data", "*.txt", list, true, false, false), 2);  // no recursion
    EXPECT_EQ(list.ToVector(), (Strings{"x.TXT"}));
    list.Clear();
    EXPECT_EQ(FindFiles(dir / "Data", ",,", list, true, true, true), 0);  // empty masks only
    // Unsplit, the empty text is one mask that matches nothing; split, in the next call, it gives
    // no mask at all. Both must end in 0.
    EXPECT_EQ(FindFiles(dir / "Data", "", list, false, true, true), 0);
    EXPECT_EQ(FindFiles(dir / "Data", "", list, true, true, true), 0);
    EXPECT_EQ(list.Count(), 0);
}

TEST(FileUtils, FindFilesOnAMissingFolderAppendsNothing) {
    TTempDir dir;
    TStringList list;
    list.Add("kept");
    EXPECT_EQ(FindFiles(dir / "missing", "*.*", list, true, true, true), 0);
    EXPECT_EQ(list.ToVector(), (Strings{"kept"}));
}

}  // namespace
}  // namespace kelvaro
