// The Windows platform layer where Windows differs from Linux: "\" paths and drives,
// attributes (hidden, system, offline), share modes, names Win32 would change (reserved
// device names, a final dot or blank), paths beyond MAX_PATH, the code page of names, and
// reading the medium past the system cache. Runs under wine in CI.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/RunsTestHelpers.h"
#include "core/ListFile.h"
#include "platform/store/AppPaths.h"
#include "platform/text/Collation.h"
#include "platform/fs/DirEnum.h"
#include "platform/process/ExePath.h"
#include "platform/io/FileHandle.h"
#include "platform/fs/FileSystem.h"
#include "platform/store/ListNames.h"
#include "platform/fs/MountPoint.h"
#include "platform/Seam.h"
#include "platform/fs/Trash.h"
#include "platform/text/WinText_win.h"
#include "runs/Runs.h"
#include "scan/FileUtils.h"
#include "scan/TreeScan.h"
#include "support/RecordingHost.h"
#include "support/TempDir.h"
#include "support/CaseName.h"

namespace kelvaro {
namespace {

using testsupport::PatternBytes;
using testsupport::TRecordingHost;
using testsupport::TTempDir;
using Strings = std::vector<std::string>;

std::wstring Prefixed(const std::string& path) { return L"\\\\?\\" + platform::win::Widen(path); }

// Writes a file by its "\\?\" name, so that names Win32 would change can be made.
std::string WriteRaw(const std::string& folder, const std::string& name, const std::string& content) {
    const std::string path = folder + name;
    const HANDLE h = ::CreateFileW(Prefixed(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD put = 0;
    ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &put, nullptr);
    ::CloseHandle(h);
    return path;
}

void SetAttributes(const std::string& path, DWORD attributes) {
    ASSERT_TRUE(::SetFileAttributesW(Prefixed(path).c_str(), attributes)) << path;
}

// wine keeps only the hidden and system attributes (in extended attributes of the Linux file).
bool OfflineKept(const std::string& path) {
    return ::SetFileAttributesW(Prefixed(path).c_str(), FILE_ATTRIBUTE_OFFLINE) &&
           (::GetFileAttributesW(Prefixed(path).c_str()) & FILE_ATTRIBUTE_OFFLINE);
}

// ---- Names and drives ----------------------------------------------------------------------

struct TNameCase {
    const char* Path;
    const char* Name;
    const char* Folder;
};

class TWinNames : public ::testing::TestWithParam<TNameCase> {};

TEST_P(TWinNames, NameAndFolderSplitAtBackslashAndDriveColon) {
    EXPECT_EQ(ExtractFileName(GetParam().Path), GetParam().Name);
    EXPECT_EQ(ExtractFilePath(GetParam().Path), GetParam().Folder);
}

INSTANTIATE_TEST_SUITE_P(Paths, TWinNames, ::testing::Values(
    TNameCase{"C:\\Data\\a.txt", "a.txt", "C:\\Data\\"},
    TNameCase{"D:a.txt", "a.txt", "D:"},
    TNameCase{"\\\\server\\share\\x\\b", "b", "\\\\server\\share\\x\\"},
    TNameCase{"C:\\Data/a.txt", "Data/a.txt", "C:\\"}),
    [](const ::testing::TestParamInfo<TNameCase>& info) { return testsupport::SpeltName(info.param.Path); });  // "/" is no separator in these names

TEST(WinPaths, IncludeBackslashAndDrives) {
    EXPECT_EQ(IncludeBackslash(""), "");
    EXPECT_EQ(IncludeBackslash("C:\\Data"), "C:\\Data\\");
    EXPECT_EQ(IncludeBackslash("C:\\"), "C:\\");
    EXPECT_EQ(platform::ExtractFileDrive("D:\\Fotos\\2024"), "D:");
    EXPECT_EQ(platform::ExtractFileDrive("\\\\server\\share\\Fotos"), "\\\\server\\share");
    EXPECT_EQ(platform::ExtractFileDrive("\\\\server"), "");
    EXPECT_EQ(platform::ExtractFileDrive("relative\\x"), "");
}

TEST(WinPaths, TheDriveOfTheMediumIsItsDriveLetter) {
    TTempDir dir;
    const std::string file = dir.WriteFile("sub/f.txt", "x");
    const std::string drive = platform::ExtractFileDrive(dir.Path()) + "\\";
    EXPECT_EQ(platform::MountPointOf(dir / "sub"), drive);
    EXPECT_EQ(platform::MountPointOf(file), drive);
    EXPECT_EQ(platform::MountPointOf(dir / "missing"), "");
}

// The system's drive is the Windows folder's; a path on another drive (wine's Z:, the Linux
// root) is not.
TEST(WinPaths, TheSystemsDriveIsTheWindowsFolders) {
    TScopedSeam real(&platform::SetSystemDiskSeam, platform::TSystemDiskSeam{});
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(::GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    const std::string system = platform::win::Narrow(windows);
    EXPECT_TRUE(platform::HoldsTheSystem(system));
    EXPECT_TRUE(platform::HoldsTheSystem(system.substr(0, 3)));  // the drive itself
    EXPECT_FALSE(platform::HoldsTheSystem(system.substr(0, 3) + "no such folder\\here"));
    if (platform::FolderExists("Z:\\") && ::toupper(static_cast<unsigned char>(system[0])) != 'Z')
        EXPECT_FALSE(platform::HoldsTheSystem("Z:\\"));
}

// "Leeren"'s move to the recycle bin: the file is gone from its folder; a folder or a missing
// file is not taken.
TEST(WinTrash, AFileGoesToTheRecycleBin) {
    TScopedSeam real(&platform::SetTrashSeam, platform::TTrashSeam{});
    TTempDir dir;
    const std::string file = dir.WriteFile("CRCFileData.dat", "list");
    EXPECT_TRUE(platform::MoveToTrash(file));
    EXPECT_EQ(platform::PathKindOf(file), platform::TPathKind::kMissing);
    EXPECT_FALSE(platform::MoveToTrash(dir / "missing.dat"));
    EXPECT_FALSE(platform::MoveToTrash(dir.MakeDir("folder")));
    EXPECT_TRUE(platform::FolderExists(dir / "folder"));
}

TEST(WinPaths, ExeDirEndsInBackslashAndTheIniLiesBeside) {
    const std::string exe = platform::ExePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(platform::ExeDir().back(), '\\');
    EXPECT_EQ(exe.rfind(platform::ExeDir(), 0), 0u);
    EXPECT_EQ(platform::IniPathOf("C:\\Tools\\kelvaro.exe"), "C:\\Tools\\kelvaro.ini");
    EXPECT_EQ(platform::IniPathOf("C:\\v1.2\\kelvaro"), "C:\\v1.2\\kelvaro.ini");
}

// Installed in Program Files (or its 32-bit sibling), the list lives in the user's local
// application data even when the folder can be written (wine knows no access lists).
TEST(WinPaths, ProgramFilesMeansInstalled) {
    struct TCase {
        std::string ExeDir;
        bool InProgramFolders;
    };
    const TCase cases[] = {
        {"C:\\Program Files\\Kelvaro\\", true},
        {"c:\\PROGRAM FILES\\Kelvaro\\", true},
        {"C:\\Program Files (x86)\\Kelvaro\\", true},
        {"C:\\Program Files Extra\\Kelvaro\\", false},
        {"C:\\Tools\\Program Files\\", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(platform::ReadAppPathInputs(c.ExeDir).ExeDirInProgramFolders, c.InProgramFolders) << c.ExeDir;
    testsupport::TTempDir dir;
    EXPECT_FALSE(platform::ReadAppPathInputs(dir.Path()).ExeDirInProgramFolders);
    const platform::TAppPaths p = platform::DecideAppPaths(platform::ReadAppPathInputs(cases[0].ExeDir));
    EXPECT_TRUE(p.Installed());
    EXPECT_NE(p.ListFile.find("\\kelvaro\\CRCFileData.dat"), std::string::npos) << p.ListFile;
}

TEST(WinPaths, FolderExistsAcceptsABareDrive) {
    TTempDir dir;
    EXPECT_TRUE(platform::FolderExists(platform::ExtractFileDrive(dir.Path())));
    EXPECT_TRUE(platform::FolderExists(dir.Path()));
    EXPECT_FALSE(platform::FolderExists(dir.WriteFile("f", "x")));
    EXPECT_FALSE(platform::FolderExists("\\\\.\\C:"));
}

// ---- Masks ----------------------------------------------------------------------------------

struct TMaskCase {
    const char* Mask;
    const char* Name;
    bool Matches;
};

class TWinMasks : public ::testing::TestWithParam<TMaskCase> {};

TEST_P(TWinMasks, FindFirstFileRules) {
    EXPECT_EQ(platform::MatchesMask(GetParam().Mask, GetParam().Name), GetParam().Matches)
        << GetParam().Mask << " / " << GetParam().Name;
}

INSTANTIATE_TEST_SUITE_P(Masks, TWinMasks, ::testing::Values(
    TMaskCase{"*.*", "noext", true}, TMaskCase{"*", ".hidden", true},
    TMaskCase{"*.JPG", "a.jpg", true}, TMaskCase{"*.jpg", "a.jpeg", false},
    TMaskCase{"?.txt", "a.txt", true}, TMaskCase{"?.txt", "ab.txt", false},
    TMaskCase{"\xC3\xA4*", "\xC3\x84rger", true},  // case ignored beyond A to Z
    TMaskCase{"[a].txt", "a.txt", false},          // no sets on Windows
    TMaskCase{"", "a", false}),
    [](const ::testing::TestParamInfo<TMaskCase>& info) {
        return testsupport::SpeltName(info.param.Mask) + "_On_" + testsupport::SpeltName(info.param.Name);
    });

// ---- Opening files --------------------------------------------------------------------------

TEST(WinFileHandle, OnlyFilesOnADiskOpen) {
    TTempDir dir;
    platform::TFileHandle h;
    ASSERT_TRUE(h.OpenRead(dir.WriteFile("f", "abc")));
    EXPECT_EQ(h.Size(), 3);
    for (const std::string& path : {std::string("CON"), std::string("NUL"), std::string("COM1"),
                                    std::string("\\\\.\\PhysicalDrive0"), std::string("\\\\.\\C:"),
                                    dir.Path(), dir / "missing", std::string()}) {
        EXPECT_FALSE(h.OpenRead(path)) << path;
        EXPECT_FALSE(h.IsOpen()) << path;
    }
}

// FILE_SHARE_READ: a file that another program holds open for writing is refused.
TEST(WinFileHandle, AFileOpenForWritingIsRefused) {
    TTempDir dir;
    const std::string path = dir.WriteFile("busy", "abc");
    const HANDLE writer = ::CreateFileW(platform::win::Widen(path).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    platform::TFileHandle h;
    EXPECT_FALSE(h.OpenRead(path));
    ::CloseHandle(writer);
    EXPECT_TRUE(h.OpenRead(path));
}

// After DropCache the reads bypass the cache: sector-aligned ranges through an aligned
// buffer, handed out exactly as asked, also at odd offsets and at the end of the file.
TEST(WinFileHandle, UnbufferedReadsGiveTheSameBytes) {
    TTempDir dir;
    const std::string bytes = PatternBytes(3 * 4096 + 123, 7);
    platform::TFileHandle h;
    ASSERT_TRUE(h.OpenRead(dir.WriteFile("f", bytes)));
    h.AdviseRandom();
    h.DropCache();
    ASSERT_TRUE(h.IsOpen());
    EXPECT_EQ(h.Size(), static_cast<std::int64_t>(bytes.size()));
    struct TRead { std::int64_t Offset; std::size_t Count; };
    for (const TRead r : {TRead{0, 10}, TRead{4095, 2}, TRead{5000, 7000}, TRead{0, bytes.size()},
                          TRead{static_cast<std::int64_t>(bytes.size()) - 5, 5}}) {
        std::string got(r.Count, '\0');
        ASSERT_TRUE(h.ReadAt(got.data(), r.Count, r.Offset)) << r.Offset;
        EXPECT_EQ(got, bytes.substr(static_cast<std::size_t>(r.Offset), r.Count)) << r.Offset;
    }
    std::string tail(10, '\0');
    std::size_t delivered = 0;
    EXPECT_FALSE(h.ReadAt(tail.data(), 10, static_cast<std::int64_t>(bytes.size()) - 4, &delivered));
    EXPECT_EQ(delivered, 4u);
    EXPECT_EQ(tail.substr(0, 4), bytes.substr(bytes.size() - 4));
    EXPECT_TRUE(h.ReadAt(tail.data(), 0, 0));
}

std::vector<std::pair<std::int64_t, std::size_t>> GReads;

ssize_t RecordingPread(int fd, void* buffer, std::size_t count, off_t offset) {
    GReads.emplace_back(offset, count);
    return kelvaro::platform::SystemPread(fd, buffer, count, offset);
}

TEST(WinFileHandle, UnbufferedReadsAreSectorAlignedAndGoThroughTheSeam) {
    TTempDir dir;
    platform::TFileHandle h;
    ASSERT_TRUE(h.OpenRead(dir.WritePatternFile("f", 20000)));
    h.DropCache();
    GReads.clear();
    TScopedSeam record(&platform::SetPreadSeam, &RecordingPread);
    char buf[100];
    ASSERT_TRUE(h.ReadAt(buf, 100, 4000));
    ASSERT_FALSE(GReads.empty());
    EXPECT_EQ(GReads.front().first % 4096, 0);
    EXPECT_EQ(GReads.front().second % 4096, 0u);
    EXPECT_LE(GReads.front().first, 4000);
}

// The unbuffered state belongs to the open file: a move carries it to the handle that takes
// the file, and a handle that takes a file opened with the cache reads through the cache again.
TEST(WinFileHandle, MovesCarryTheUnbufferedState) {
    TTempDir dir;
    const std::string path = dir.WritePatternFile("f", 20000);
    // Where the first read of a 100-byte sample at 4000 starts: 0 when read unbuffered.
    auto firstReadAt = [](const platform::TFileHandle& h) {
        GReads.clear();
        TScopedSeam record(&platform::SetPreadSeam, &RecordingPread);
        char buf[100];
        EXPECT_TRUE(h.ReadAt(buf, 100, 4000));
        return GReads.empty() ? std::int64_t{-1} : GReads.front().first;
    };
    platform::TFileHandle dropped;
    ASSERT_TRUE(dropped.OpenRead(path));
    dropped.DropCache();
    ASSERT_EQ(firstReadAt(dropped), 0);

    platform::TFileHandle target;
    ASSERT_TRUE(target.OpenRead(path));
    ASSERT_EQ(firstReadAt(target), 4000);
    target = std::move(dropped);
    EXPECT_EQ(firstReadAt(target), 0) << "the assignment lost the unbuffered state";
    platform::TFileHandle built(std::move(target));
    EXPECT_EQ(firstReadAt(built), 0) << "the move constructor lost the unbuffered state";

    platform::TFileHandle fresh;
    ASSERT_TRUE(fresh.OpenRead(path));
    built = std::move(fresh);
    EXPECT_EQ(firstReadAt(built), 4000) << "a file opened with the cache is read unbuffered";
}

// ---- Folders and attributes -----------------------------------------------------------------

TEST(WinDirEnum, AttributesAsTheSystemStoresThem) {
    TTempDir dir;
    SetAttributes(dir.WriteFile("hidden.txt", "h"), FILE_ATTRIBUTE_HIDDEN);
    SetAttributes(dir.WriteFile("system.txt", "s"), FILE_ATTRIBUTE_SYSTEM);
    dir.WriteFile(".dotted", "d");  // a leading dot means nothing on Windows
    platform::TDirReader reader;
    ASSERT_TRUE(reader.Open(dir.Path()));
    platform::TDirEntry e;
    int seen = 0;
    while (reader.Next(e)) {
        ++seen;
        const std::string name(e.Name);
        EXPECT_EQ(e.Kind, platform::TEntryKind::kFile) << name;
        EXPECT_TRUE(e.SizeKnown);
        EXPECT_EQ(e.Size, 1);
        EXPECT_EQ(e.Hidden, name == "hidden.txt") << name;
        EXPECT_EQ(e.System, name == "system.txt") << name;
        EXPECT_FALSE(e.Offline) << name;
    }
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(reader.Fd(), -1);
}

// The scanner's rules: hidden files only with FindHiddenFiles, system files are reported,
// system folders are never walked.
TEST(WinTreeScan, AttributeRulesOfTheScanner) {
    TTempDir dir;
    dir.WriteFile("plain", "p");
    SetAttributes(dir.WriteFile("hidden", "h"), FILE_ATTRIBUTE_HIDDEN);
    SetAttributes(dir.WriteFile("system", "s"), FILE_ATTRIBUTE_SYSTEM);
    dir.WriteFile("sysdir/inner", "i");
    SetAttributes(dir / "sysdir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM);
    dir.WriteFile("hiddir/inner2", "i");
    SetAttributes(dir / "hiddir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);

    for (const bool hidden : {false, true}) {
        TTreeScanner scan;
        scan.SetFileMaskCommaText("*.*");
        scan.FindHiddenFiles = hidden;
        scan.FindHiddenFolders = hidden;
        scan.SetInitialDirectory(dir.Path());
        Strings found;
        scan.OnFileFound = [&](TTreeScanner& s) { found.push_back(s.FileFound().substr(dir.Path().size())); };
        scan.Execute();
        const Strings expected = hidden ? Strings{"hidden", "hiddir\\inner2", "plain", "system"}
                                        : Strings{"plain", "system"};
        Strings sorted = found;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, expected) << "hidden switches " << hidden;
    }
}

// Offline files are never reported by the scanner, but the folder helpers take them.
TEST(WinTreeScan, OfflineFilesOnlyForTheHelpers) {
    TTempDir dir;
    dir.WriteFile("plain", "p");
    if (!OfflineKept(dir.WriteFile("offline", "oo")))
        GTEST_SKIP() << "this system does not keep the offline attribute (wine)";
    TTreeScanner scan;
    scan.SetFileMaskCommaText("*.*");
    scan.SetInitialDirectory(dir.Path());
    Strings found;
    scan.OnFileFound = [&](TTreeScanner& s) { found.push_back(ExtractFileName(s.FileFound())); };
    scan.Execute();
    EXPECT_EQ(found, (Strings{"plain"}));
    TStringList list(true);
    EXPECT_EQ(FindFiles(dir.Path(), "*.*", list, true, false, true), 3);
    EXPECT_EQ(list.ToVector(), (Strings{"offline", "plain"}));
}

// The folder helpers take hidden and system files alike; only system folders are passed over.
TEST(WinFileUtils, FindFilesTakesHiddenAndSystemFiles) {
    TTempDir dir;
    dir.WriteFile("a", "1");
    SetAttributes(dir.WriteFile("h", "22"), FILE_ATTRIBUTE_HIDDEN);
    SetAttributes(dir.WriteFile("s", "333"), FILE_ATTRIBUTE_SYSTEM);
    dir.WriteFile("sysdir/x", "55555");
    SetAttributes(dir / "sysdir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM);
    TStringList list(true);
    EXPECT_EQ(FindFiles(dir.Path(), "*.*", list, true, false, true), 1 + 2 + 3);
    EXPECT_EQ(list.ToVector(), (Strings{"a", "h", "s"}));
    EXPECT_EQ(GetFileSize64(dir / "s"), 3);
    EXPECT_EQ(GetFileSize64(dir / "sysdir"), -1);
}

// ---- Bad input on a medium ------------------------------------------------------------------

// Names that Win32 would turn into devices or shorten, and a path beyond MAX_PATH, are
// recorded and verified like any other file: nothing is dropped.
TEST(WinBadInput, ReservedNamesFinalDotsAndLongPathsAreRecordedAndVerified) {
    TTempDir dir;
    const std::string src = dir.MakeDir("src");
    const std::vector<std::string> odd = {"CON", "NUL", "COM1", "aux.txt", "ende.", "blank "};
    for (const auto& name : odd) WriteRaw(src, name, "data of " + name);
    std::string deep = src;
    while (deep.size() < 300) {
        deep += std::string(40, 'd') + "\\";
        ASSERT_TRUE(::CreateDirectoryW(Prefixed(deep).c_str(), nullptr));
    }
    WriteRaw(deep, "deep.txt", "deep");

    TRecordingHost host;
    TCheckRuns runs(host, dir / "CRCFileData.dat");
    runs.List().FFileList.SetSorted(true);
    runs.RecordFolders({src});
    Strings names;
    for (int i = 0; i < runs.List().FFileList.Count(); ++i) {
        names.push_back(runs.List().FFileList.Name(i));
        EXPECT_EQ(runs.List().FFileList.Record(i).Status, stRecorded) << runs.List().FFileList.Name(i);
    }
    EXPECT_EQ(names.size(), odd.size() + 1);
    EXPECT_NE(std::find(names.begin(), names.end(), "deep.txt"), names.end());

    runs.List().ClearList();
    runs.VerifyMedium(src);
    ASSERT_EQ(runs.List().FFileList.Count(), static_cast<int>(odd.size() + 1));
    for (int i = 0; i < runs.List().FFileList.Count(); ++i)
        EXPECT_EQ(runs.List().FFileList.Record(i).Status, stMatch) << runs.List().FFileList.Name(i);
}

// A file locked by another program cannot be read: it is listed as unreadable, not dropped.
TEST(WinBadInput, ALockedFileIsUnreadableNotDropped) {
    TTempDir dir;
    const std::string src = dir.MakeDir("src");
    dir.WriteFile("src/free", "free");
    const std::string locked = dir.WriteFile("src/locked", "locked");
    const HANDLE holder = ::CreateFileW(platform::win::Widen(locked).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    TRecordingHost host;
    TCheckRuns runs(host, dir / "CRCFileData.dat");
    runs.List().FFileList.SetSorted(true);
    runs.RecordFolders({src});
    ::CloseHandle(holder);
    ASSERT_EQ(runs.List().FFileList.Count(), 2);
    EXPECT_EQ(runs.List().FFileList.Name(0), "free");
    EXPECT_EQ(runs.List().FFileList.Record(0).Status, stRecorded);
    EXPECT_EQ(runs.List().FFileList.Name(1), "locked");
    EXPECT_EQ(runs.List().FFileList.Record(1).Status, stUnreadable);
}

// ---- The code page of names -----------------------------------------------------------------

// (a) names outside the ANSI code page of the system (1252 in CI) are read;
// (b) the list holds their UTF-8 bytes, as the Linux build writes them.
TEST(WinCodePage, NamesOutsideTheAnsiCodePageAreRecordedAsUtf8) {
    TTempDir dir;
    const std::string greek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1.txt";  // Ελλάδα.txt
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC.bin";                         // 日本.bin
    const std::string german = "Gr\xC3\xBC\xC3\x9F" "e.txt";                              // Grüße.txt
    dir.WriteFile("src/" + greek, "alpha");
    dir.WriteFile("src/" + japanese, "nihon");
    dir.WriteFile("src/" + german, "hallo");
    TRecordingHost host;
    TCheckRuns runs(host, dir / "CRCFileData.dat");
    runs.List().FFileList.SetSorted(true);
    runs.RecordFolders({dir / "src"});
    bool ok = false;
    const auto stored = testsupport::ReadListFile(dir / "CRCFileData.dat", ok);
    ASSERT_TRUE(ok);
    Strings names;
    for (const auto& e : stored) {
        names.push_back(e.Name);
        EXPECT_EQ(e.Status, stRecorded) << e.Name;
    }
    std::sort(names.begin(), names.end());
    Strings expected{greek, japanese, german};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// (c) a list whose names are in the ANSI code page (not valid UTF-8) still loads and matches.
TEST(WinCodePage, AnAnsiListStillMatches) {
    TTempDir dir;
    dir.WriteFile("medium/Gr\xC3\xBC\xC3\x9F" "e.txt", "hallo");
    TFileData record;
    record.Size = 5;
    record.CRCHead = record.CRCMiddle = record.CRCTail = testsupport::PlainCrc32("hallo", 0, 5);
    std::string image;
    listfile::AppendEntry(image, "Gr\xFC\xDF" "e.txt", record);  // code page 1252
    dir.WriteFile("CRCFileData.dat", image);

    TRecordingHost host;
    TCheckRuns runs(host, dir / "CRCFileData.dat");
    runs.VerifyMedium(dir / "medium");
    ASSERT_EQ(runs.List().FFileList.Count(), 1);
    EXPECT_EQ(runs.List().FFileList.Name(0), "Gr\xC3\xBC\xC3\x9F" "e.txt");
    EXPECT_EQ(runs.List().FFileList.Record(0).Status, stMatch);
}

TEST(WinCodePage, OnlyInvalidUtf8IsConverted) {
    EXPECT_EQ(platform::NameFromListFile("plain.txt"), "plain.txt");
    EXPECT_EQ(platform::NameFromListFile("\xC3\xA4"), "\xC3\xA4");
    EXPECT_EQ(platform::NameFromListFile("\xE4"), "\xC3\xA4");        // ä in 1252
    EXPECT_EQ(platform::NameFromListFile("\x80"), "\xE2\x82\xAC");    // € in 1252
}

// ---- Collation ------------------------------------------------------------------------------

// CompareString with NORM_IGNORECASE: linguistic order, letter case ignored, accents count;
// the sort keys order the same way.
TEST(WinCollation, CompareStringOrderAndKeysAgree) {
    const auto& c = platform::TCollation::UserDefault();
    const Strings ordered{"a", "\xC3\xA4", "B", "c.txt", "Datei10", "datei2", "\xC3\x96l", "z"};
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_LT(c.Compare(ordered[i], ordered[i + 1]), 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_LT(c.SortKey(ordered[i]), c.SortKey(ordered[i + 1])) << ordered[i];
    }
    EXPECT_EQ(c.Compare("FOTO.jpg", "foto.JPG"), 0);
    EXPECT_EQ(c.SortKey("FOTO.jpg"), c.SortKey("foto.JPG"));
}

}  // namespace
}  // namespace kelvaro
