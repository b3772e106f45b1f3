/*
 * Checks folder listing, file sizes and mask matching against small trees built in a temporary
 * folder. ReadAll drives one TDirReader through Open and repeated Next calls and gathers the
 * entries in a map by name, so the tests do not depend on the order in which the system lists a
 * folder. The flags passed to Open decide which extra facts an entry carries, and one test
 * compares the same folder with and without sizes. Mask matching needs no files and runs from a
 * table.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <string>

#include "platform/fs/DirEnum.h"
#include "support/TempDir.h"
#include "support/CaseName.h"

namespace kelvaro::platform {
namespace {

using testsupport::TTempDir;

struct TSeen {
    TEntryKind Kind;
    std::int64_t Size;
    bool SizeKnown;
    bool Hidden;
};

// A failed Open and an empty folder both give an empty map, so callers check for the entries they
// expect. A name delivered twice would overwrite its first entry and not show in the map's size.
std::map<std::string, TSeen> ReadAll(const std::string& folder, unsigned flags) {
    std::map<std::string, TSeen> seen;
    TDirReader reader;
    TDirEntry e;
    if (!reader.Open(folder, flags)) return seen;
    while (reader.Next(e)) {
        EXPECT_EQ(e.Name.data()[e.Name.size()], '\0');  // usable as a C string
        EXPECT_FALSE(e.System);
        EXPECT_FALSE(e.Offline);
        seen[std::string(e.Name)] = TSeen{e.Kind, e.Size, e.SizeKnown, e.Hidden};
    }
    return seen;
}

#ifndef _WIN32  // FIFOs, links and dot-hidden names are POSIX; Windows: tests/win
TEST(DirEnum, KindsSizesAndHiddenNames) {
    TTempDir dir;
    dir.WriteFile("d/file", "123");
    dir.WriteFile("d/.hidden", "1");
    dir.WriteFile("d/sub/x", "");
    dir.WriteFile("d/\xff\xfe", "12");
    ASSERT_EQ(::mkfifo((dir / "d/fifo").c_str(), 0644), 0);
    // The link targets are relative and so resolve inside d, where "gone" does not exist.
    ASSERT_EQ(::symlink("file", (dir / "d/link").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (dir / "d/linkdir").c_str()), 0);
    ASSERT_EQ(::symlink("gone", (dir / "d/dangling").c_str()), 0);

    auto seen = ReadAll(dir / "d/", deFileSizes);
    // Four entries come from WriteFile (file, .hidden, sub and the two-byte name), four are the
    // FIFO and the links. The x inside sub is not among them, as the listing does not descend.
    ASSERT_EQ(seen.size(), 8u);  // never "." or ".."
    EXPECT_EQ(seen["file"].Kind, TEntryKind::kFile);
    EXPECT_EQ(seen["file"].Size, 3);
    EXPECT_TRUE(seen["file"].SizeKnown);
    EXPECT_TRUE(seen[".hidden"].Hidden);
    EXPECT_FALSE(seen["file"].Hidden);
    EXPECT_EQ(seen["sub"].Kind, TEntryKind::kFolder);
    EXPECT_EQ(seen["\xff\xfe"].Size, 2);  // raw bytes kept
    EXPECT_EQ(seen["fifo"].Kind, TEntryKind::kOther);
    EXPECT_EQ(seen["link"].Kind, TEntryKind::kFile);
    // This is the size of the target "123"; the link itself, holding the text "file", would
    // measure 4.
    EXPECT_EQ(seen["link"].Size, 3);
    EXPECT_EQ(seen["linkdir"].Kind, TEntryKind::kOther);  // never a folder
    EXPECT_EQ(seen["dangling"].Kind, TEntryKind::kOther);

    // Without sizes asked for, a plain file costs no stat; a link's size is known anyway.
    seen = ReadAll(dir / "d", deNone);
    EXPECT_EQ(seen["file"].Kind, TEntryKind::kFile);
    EXPECT_FALSE(seen["file"].SizeKnown);
    EXPECT_TRUE(seen["link"].SizeKnown);
    TDirReader reader;
    ASSERT_TRUE(reader.Open(dir / "d"));
    EXPECT_EQ(FileSizeAt(reader.Fd(), "file"), 3);
    EXPECT_EQ(FileSizeAt(reader.Fd(), "sub"), -1);
    EXPECT_EQ(FileSizeAt(reader.Fd(), "fifo"), -1);
    EXPECT_EQ(FileSizeAt(-1, "file"), -1);
}
#endif

TEST(DirEnum, FoldersThatCannotBeOpenedYieldNothing) {
    TTempDir dir;
    dir.WriteFile("file", "x");
    TDirReader reader;
    TDirEntry e;
    EXPECT_FALSE(reader.Open(dir / "missing"));
    // After a failed Open the reader must report the end at once.
    EXPECT_FALSE(reader.Next(e));
    EXPECT_FALSE(reader.Open(dir / "file"));
    EXPECT_FALSE(reader.Open(""));
    EXPECT_FALSE(reader.Open(dir.Path() + std::string(5000, 'a') + "/"));  // ENAMETOOLONG
    EXPECT_FALSE(reader.IsOpen());
}

TEST(DirEnum, FolderDevices) {
    TTempDir dir;
    dir.MakeDir("d/sub");
    std::uint64_t device = 0;
    ASSERT_TRUE(FolderExists(dir / "d", &device));
    TDirReader reader;
    TDirEntry e;
    ASSERT_TRUE(reader.Open(dir / "d", deFolderDevices));
    // One Next is enough: sub is the sole entry of d and lies on the same file system, so both
    // device numbers must agree.
    ASSERT_TRUE(reader.Next(e));
    EXPECT_EQ(e.Device, device);
    EXPECT_FALSE(FolderExists(dir / "missing"));
    EXPECT_FALSE(FolderExists(""));
}

TEST(DirEnum, RegularFileSize) {
    TTempDir dir;
    EXPECT_EQ(RegularFileSize(dir.WriteFile("f", "1234")), 4);
    // The failure value is -1 because 0 is the valid size of an empty file.
    EXPECT_EQ(RegularFileSize(dir.Path()), -1);
    EXPECT_EQ(RegularFileSize(dir / "nothing"), -1);
}

struct TMaskCase {
    const char* Mask;
    const char* Name;
    bool Matches;
    const char* What;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of TMaskCase;
// otherwise a failing row would be printed as raw bytes.
void PrintTo(const TMaskCase& c, std::ostream* os) { *os << c.What; }

class TMaskMatch : public ::testing::TestWithParam<TMaskCase> {};

TEST_P(TMaskMatch, LikeFindFirstFileOnLinux) {
    const auto& c = GetParam();
    EXPECT_EQ(MatchesMask(c.Mask, c.Name), c.Matches) << c.What;
}

INSTANTIATE_TEST_SUITE_P(Cases, TMaskMatch, ::testing::Values(
    TMaskCase{"*.*", "noext", true, "star dot star without a dot"},
    TMaskCase{"*.*", ".hidden", true, "star dot star on a hidden name"},
    TMaskCase{"*", "a.b.c", true, "star"},
    TMaskCase{"*.txt", "A.TXT", true, "case ignored"},
    TMaskCase{"*.txt", ".x.txt", true, "a leading dot needs no special match"},
    TMaskCase{"*.txt", "a.txt.bak", false, "the end must match"},
    TMaskCase{"?.jpg", "ab.jpg", false, "one character"},
    TMaskCase{"", "a", false, "the empty mask matches nothing"},
    TMaskCase{"a,b", "a,b", true, "a comma is an ordinary character"}),
    testsupport::TNamedBy<&TMaskCase::What>());

}  // namespace
}  // namespace kelvaro::platform
