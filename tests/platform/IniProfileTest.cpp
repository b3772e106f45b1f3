/*
 * Checks how profile values are parsed, looked up and written back. A table drives
 * ParseProfileInteger on its own; the other tests share a fixture with a temporary folder and a
 * TIniProfile bound to a path where no file exists at first. A test usually writes raw bytes to
 * that path after the profile object was built, so the object has to look at the file when it is
 * asked, not when it is constructed. Writes are judged by comparing the whole file byte for byte,
 * which also shows what must stay untouched.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>

#include "platform/text/WinText_win.h"
#else
#include <sys/stat.h>
#endif

#include "platform/store/IniProfile.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "support/CaseName.h"

namespace kelvaro::platform {
namespace {

using testsupport::ReadWholeFile;
using testsupport::TTempDir;

// Value has no meaning in rows where Valid is false; the test does not look at it there.
struct TIntCase {
    const char* Text;
    bool Valid;
    std::int32_t Value;
};

class ProfileInteger : public ::testing::TestWithParam<TIntCase> {};

TEST_P(ProfileInteger, Forms) {
    const auto& c = GetParam();
    // No row expects 12345, so a parser that reports success without storing a value is caught.
    std::int32_t v = 12345;
    EXPECT_EQ(ParseProfileInteger(c.Text, v), c.Valid) << c.Text;
    if (c.Valid) {
        EXPECT_EQ(v, c.Value) << c.Text;
    }
}

// Decimal values must fit the signed range, but hexadecimal ones may use all 32 bits: "$FFFFFFFF"
// gives -1 while "2147483648" is refused, and "$100000000" needs a 33rd bit. The sign goes before
// the prefix, so "-$10" is -16 and "0x-1" is no number.
INSTANTIATE_TEST_SUITE_P(Table, ProfileInteger, ::testing::Values(
    TIntCase{"0", true, 0}, TIntCase{"21", true, 21}, TIntCase{"+7", true, 7}, TIntCase{"-1", true, -1},
    TIntCase{"007", true, 7}, TIntCase{"4096", true, 4096},
    TIntCase{"2147483647", true, 2147483647}, TIntCase{"-2147483648", true, INT32_MIN},
    TIntCase{"2147483648", false, 0}, TIntCase{"-2147483649", false, 0},
    TIntCase{"99999999999999999999", false, 0},
    TIntCase{"0x4", true, 4}, TIntCase{"0X1f", true, 31}, TIntCase{"$10", true, 16},
    TIntCase{"x10", true, 16}, TIntCase{"XaB", true, 171}, TIntCase{"-$10", true, -16},
    TIntCase{"$7FFFFFFF", true, 2147483647}, TIntCase{"$FFFFFFFF", true, -1},
    TIntCase{"$100000000", false, 0},
    TIntCase{"", false, 0}, TIntCase{"abc", false, 0}, TIntCase{"12abc", false, 0},
    TIntCase{"1 2", false, 0}, TIntCase{"0x", false, 0}, TIntCase{"$", false, 0}, TIntCase{"-", false, 0},
    TIntCase{"--1", false, 0}, TIntCase{"0x-1", false, 0}, TIntCase{"1.5", false, 0},
    TIntCase{"$G", false, 0}, TIntCase{"12h", false, 0}),
    [](const ::testing::TestParamInfo<TIntCase>& info) { return testsupport::SpeltName(info.param.Text); });

class IniFile : public ::testing::Test {
protected:
    TTempDir Dir;
    // Members are initialised in the order of declaration: the path needs Dir, and Ini needs the
    // path. Reordering them would use a member before it exists.
    std::string Path = Dir / "kelvaro.ini";
    TIniProfile Ini{Path};
};

TEST_F(IniFile, MissingFileGivesDefaults) {
    EXPECT_EQ(Ini.ReadString("A", "b", "def"), "def");
    EXPECT_EQ(Ini.ReadInteger("A", "b", -5), -5);
}

TEST_F(IniFile, SectionsAndKeysIgnoreCaseValuesLoseTheirBlanks) {
    Dir.WriteFile("kelvaro.ini",
                  "garbage line without equals\n"
                  "orphan=1\n"
                  "[ maxreadcrc ]\n"
                  "  READ_mb   =   7  \r\n"
                  "\t MinFileSize_MB\t=\t$20\t\n"
                  "quoted = \"  spaced  \"\n"
                  "[Other]\n"
                  "Read_MB=99\n");
    // The value stands before blanks and a carriage return; both have to go, or "7" would not
    // parse as an integer and the default 2 would come back.
    EXPECT_EQ(Ini.ReadInteger("MaxReadCRC", "Read_MB", 2), 7);
    // "$20" is hexadecimal, hence 32 and not the default 20.
    EXPECT_EQ(Ini.ReadInteger("MAXREADCRC", "minfilesize_mb", 20), 32);
    // Blanks outside the quotes are dropped first, then the quotes; those inside belong to the
    // value.
    EXPECT_EQ(Ini.ReadString("MaxReadCRC", "quoted", ""), "  spaced  ");
    EXPECT_EQ(Ini.ReadInteger("Other", "Read_MB", 0), 99);
    EXPECT_EQ(Ini.ReadString("MaxReadCRC", "orphan", "none"), "none");  // before every section
    EXPECT_EQ(Ini.ReadString("", "orphan", "none"), "none");
    EXPECT_EQ(Ini.ReadInteger("MaxReadCRC", "missing", 3), 3);
}

TEST_F(IniFile, FirstSectionAndFirstKeyWin) {
    Dir.WriteFile("kelvaro.ini", "[S]\nk=1\nk=2\n[s]\nk=3\nj=4\n");
    EXPECT_EQ(Ini.ReadInteger("S", "k", 0), 1);
    // j stands in the second section, whose name differs from the first just in case, so the
    // lookup ends with the default.
    EXPECT_EQ(Ini.ReadInteger("S", "j", 0), 0);  // only the first section named S counts
}

TEST_F(IniFile, ValueBeyond32BitsOrNotANumberGivesTheDefault) {
    Dir.WriteFile("kelvaro.ini", "[S]\nbig=4294967296\ntext=abc\nempty=\n");
    // 4294967296 is 2 to the power of 32 and would turn into 0 if it were cut to 32 bits.
    EXPECT_EQ(Ini.ReadInteger("S", "big", 9), 9);
    EXPECT_EQ(Ini.ReadInteger("S", "text", 9), 9);
    EXPECT_EQ(Ini.ReadInteger("S", "empty", 9), 9);
    // An empty value is still a value: as a string it comes back empty, and the default is kept
    // for keys that are absent.
    EXPECT_EQ(Ini.ReadString("S", "empty", "d"), "");
}

TEST_F(IniFile, BinaryBytesAndNoFinalNewline) {
    static const char bytes[] = "\xFF\xFE\0\x01junk\n[S]\nbin=\x80\x81\nk=5";
    // The text holds a zero byte, so its length is passed explicitly; a string built from the
    // pointer alone would stop after two bytes. The 1 taken off is the literal's own terminator.
    Dir.WriteFile("kelvaro.ini", std::string(bytes, sizeof bytes - 1));
    EXPECT_EQ(Ini.ReadInteger("S", "k", 0), 5);
    EXPECT_EQ(Ini.ReadString("S", "bin", ""), "\x80\x81");
}

TEST_F(IniFile, UpdateInPlaceKeepsEveryOtherLineByteForByte) {
    const std::string before =
        "; comment\r\n[WindowPos]\r\n  x = 10  \r\nY=20\r\n\r\n[MaxReadCRC]\r\nRead_MB=4\r\n";
    Dir.WriteFile("kelvaro.ini", before);
    ASSERT_TRUE(Ini.WriteInteger("windowpos", "X", -33));
    // All up to the equals sign stays, including the indent, the lower-case x and the blank behind
    // it. What follows is replaced, trailing blanks too, while the CR LF is kept.
    EXPECT_EQ(ReadWholeFile(Path),
              "; comment\r\n[WindowPos]\r\n  x =-33\r\nY=20\r\n\r\n[MaxReadCRC]\r\nRead_MB=4\r\n");
    EXPECT_EQ(Ini.ReadInteger("WindowPos", "X", 0), -33);
}

TEST_F(IniFile, NewKeyGoesBehindTheSectionsLastKey) {
    Dir.WriteFile("kelvaro.ini", "[WindowPos]\nX=1\n\n[Other]\na=b\n");
    ASSERT_TRUE(Ini.WriteInteger("WindowPos", "Y", 2));
    // The new line goes before the blank one, which keeps separating the two sections.
    EXPECT_EQ(ReadWholeFile(Path), "[WindowPos]\nX=1\nY=2\n\n[Other]\na=b\n");
}

TEST_F(IniFile, NewSectionIsAppendedAlsoWithoutFinalNewline) {
    Dir.WriteFile("kelvaro.ini", "[Other]\na=b");
    ASSERT_TRUE(Ini.WriteString("WindowPos", "X", "5"));
    // The last line is ended first; otherwise the new section header would become part of the
    // value "b".
    EXPECT_EQ(ReadWholeFile(Path), "[Other]\na=b\n[WindowPos]\nX=5\n");
}

TEST_F(IniFile, KeyAddedToALastLineWithoutNewline) {
    Dir.WriteFile("kelvaro.ini", "[WindowPos]\nX=1");
    ASSERT_TRUE(Ini.WriteInteger("WindowPos", "Y", 2));
    EXPECT_EQ(ReadWholeFile(Path), "[WindowPos]\nX=1\nY=2\n");
}

// A new file gets the system's line ends: CR LF on Windows, as its editors write.
TEST_F(IniFile, FileIsCreatedWhenMissing) {
    ASSERT_TRUE(Ini.WriteInteger("WindowPos", "X", 100));
    // The second write must find the section that the first one created instead of adding another.
    ASSERT_TRUE(Ini.WriteInteger("WindowPos", "Y", -7));
#ifdef _WIN32
    EXPECT_EQ(ReadWholeFile(Path), "[WindowPos]\r\nX=100\r\nY=-7\r\n");
#else
    EXPECT_EQ(ReadWholeFile(Path), "[WindowPos]\nX=100\nY=-7\n");
#endif
}

// A file that has lines keeps their line ends, whichever the system.
TEST_F(IniFile, AnExistingFileKeepsItsLineEnds) {
    for (const char* br : {"\n", "\r\n"}) {
        Dir.WriteFile("kelvaro.ini", std::string("[A]") + br + "k=1" + br);
        ASSERT_TRUE(Ini.WriteInteger("WindowPos", "X", 5));
        EXPECT_EQ(ReadWholeFile(Path), std::string("[A]") + br + "k=1" + br + "[WindowPos]" + br + "X=5" + br);
    }
}

TEST_F(IniFile, WriteIntoAMissingFolderFails) {
    // A missing file is created on writing, but missing folders are not.
    TIniProfile ini(Dir / "no/such/dir/k.ini");
    EXPECT_FALSE(ini.WriteInteger("S", "k", 1));
}

#ifdef _WIN32
// Windows: the read-only attribute protects the file.
TEST_F(IniFile, WriteProtectedFileStaysAsItWas) {
    Dir.WriteFile("kelvaro.ini", "[WindowPos]\nX=1\n");
    ASSERT_TRUE(::SetFileAttributesW(win::Widen(Path).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(Ini.WriteInteger("WindowPos", "X", 2));
    EXPECT_EQ(Ini.ReadInteger("WindowPos", "X", 0), 1);
    EXPECT_EQ(ReadWholeFile(Path), "[WindowPos]\nX=1\n");
}
#else
TEST_F(IniFile, WriteProtectedFileStaysAsItWas) {
    Dir.WriteFile("kelvaro.ini", "[WindowPos]\nX=1\n");
    ::chmod(Path.c_str(), 0444);
    ::chmod(Dir.Path().c_str(), 0777);  // the folder itself would allow a new file
    const std::string path = Path;
    // Root could write in spite of mode 0444, so the check runs as an ordinary user. Code 1 means
    // the write went through, code 2 that the old value can no longer be read.
    const int rc = testsupport::RunUnprivileged([&] {
        TIniProfile ini(path);
        if (ini.WriteInteger("WindowPos", "X", 2)) return 1;
        if (ini.ReadInteger("WindowPos", "X", 0) != 1) return 2;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    // Since the folder admits new files, this would also catch a write that replaces the protected
    // file with a fresh one.
    EXPECT_EQ(ReadWholeFile(Path), "[WindowPos]\nX=1\n");
}
#endif

// A file up to the bound is read as any other; one byte more counts as malformed: every key
// gives its default, and a write leaves the file as it is.
struct TBoundCase {
    std::size_t Size;
    bool Read;
};

// IniFile already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class IniBound : public IniFile, public ::testing::WithParamInterface<TBoundCase> {};

TEST_P(IniBound, BeyondItTheDefaultsApplyAndNothingIsWritten) {
    const std::string tail = "[MaxReadCRC]\r\nRead_MB=7\r\n";
    // The filler goes in front, so the key sits at the very end. One byte above the bound, a
    // reader that merely cut the text off would lose the last newline and still find 7; the
    // expected default shows that the file is refused as a whole.
    const std::string text = std::string(GetParam().Size - tail.size(), '\n') + tail;
    Dir.WriteFile("kelvaro.ini", text);
    EXPECT_EQ(Ini.ReadInteger("MaxReadCRC", "Read_MB", 2), GetParam().Read ? 7 : 2) << GetParam().Size;
    // At exactly the bound the added section makes the file larger than that, and the write still
    // succeeds: what counts is the size found, not the size written.
    EXPECT_EQ(Ini.WriteInteger("Position", "Left", 10), GetParam().Read) << GetParam().Size;
    if (!GetParam().Read) {
        EXPECT_EQ(ReadWholeFile(Path), text);
    }
}

INSTANTIATE_TEST_SUITE_P(OneMiB, IniBound, ::testing::Values(
    TBoundCase{kMostProfileBytes - 1, true}, TBoundCase{kMostProfileBytes, true},
    TBoundCase{kMostProfileBytes + 1, false}, TBoundCase{4 * kMostProfileBytes, false}),
    [](const ::testing::TestParamInfo<TBoundCase>& info) { return "Bytes" + std::to_string(info.param.Size); });

}  // namespace
}  // namespace kelvaro::platform
