/*
 * Exercises a comparison list against real files in temporary folders, while a recording host
 * stands in for the window and logs the calls and messages it gets. Most tests fill the list
 * through Data, run one operation, then compare the file bytes, the folder contents and the host
 * log. LoadList is checked for three results: 1 for a list read, -1 for no list file, -2 for one
 * that cannot be read. Failing saves are provoked by real limits and permissions, or by
 * replacement system calls steered through the globals gFault, gFsyncCalls and gFaultErrno, which
 * each test sets before saving and puts back afterwards. POSIX tests fork where they need a second
 * process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/CheckList.h"
#include "core/ListFile.h"
#include "platform/store/AtomicFile.h"
#include "platform/store/ListNames.h"
#include "platform/Seam.h"
#include "support/ExpectedTexts.h"
#include "support/RecordingHost.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "support/CaseName.h"

namespace kelvaro {
namespace {

using testsupport::kCannotReadList;
using testsupport::kCannotSaveList;
using testsupport::ReadWholeFile;
using testsupport::TRecordingHost;
using testsupport::TTempDir;
using Strings = std::vector<std::string>;


// The three checksums get consecutive values, so fields swapped or dropped on the way to disk show
// up: crc 0x11111111 gives 0x11111111, 0x11111112 and 0x11111113.
TFileData Data(std::int64_t size, std::int16_t status = stRecorded, std::uint32_t crc = 1) {
    TFileData d;
    d.Size = size;
    d.CRCHead = crc;
    d.CRCMiddle = crc + 1;
    d.CRCTail = crc + 2;
    d.Status = status;
    return d;
}

// Keeps the list's own order, which the sorting and neighbour tests depend on.
Strings Names(const TFileList& list) {
    Strings names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.Name(i));
    return names;
}

// Names of the files in a folder.
Strings FolderContents(const std::string& folder) {
    Strings names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    // A directory iterator returns entries in no defined order, so they are sorted by byte value.
    // Expected lists in the tests have to be written in that order too.
    std::sort(names.begin(), names.end());
    return names;
}

// Dir and Host are declared before List because members are built in declaration order and the
// initialiser of List uses both.
class TCheckListTest : public ::testing::Test {
protected:
    TTempDir Dir;
    TRecordingHost Host;
    TCheckList List{Host, Dir / kListFileName};

    // Fills the list with six records at the edges of what a list file can hold. Tests rely on the
    // number six and on exactly one record being stUnreadable, so a new sample changes their
    // expected values.
    void FillSample() {
        List.FFileList.SetSorted(false);
        // Sorting is switched off first, so the records keep the order of the calls and Record(0)
        // further down is Foto.JPG.
        List.FFileList.Add("Foto.JPG", Data(12345, stRecorded, 0x11111111));
        List.FFileList.Add("", Data(0, stMatch));
        // 5 << 30 is 5368709120, more than 32 bits can hold, so a size cut to 32 bits on saving or
        // loading would be noticed.
        List.FFileList.Add("big.iso", Data(std::int64_t{5} << 30, stNewFile, 0xFFFFFFF0));
        // 1000 bytes is the longest name the list file takes; a name of 1001 is left out on saving
        // and refused on loading.
        List.FFileList.Add(std::string(1000, 'n'), Data(INT64_MAX, stCRCError));
        // These bytes are not valid UTF-8, and the size is negative. Both have to pass through a
        // save unharmed.
        List.FFileList.Add("\xFF\xFE\x80.bin", Data(-1, stReadError));
        List.FFileList.Add("x.txt", Data(3, stUnreadable, 0));
        // The path lives only in memory: the round trip test expects it to be empty after loading.
        List.FFileList.Record(0).Path = "/media/cd/";
    }
};

TEST_F(TCheckListTest, ClearListResetsEverythingInItsOrder) {
    FillSample();
    // Each counter starts at a nonzero value, so one that ClearList forgot would make the sum
    // below differ from 0.
    List.FDiffCount = List.FNewCount = List.FUnreadCount = List.FDupCount = List.FCheckedCount = 5;
    List.FCancelled = true;
    List.ClearList();
    EXPECT_EQ(List.FFileList.Count(), 0);
    EXPECT_FALSE(List.FFileList.Sorted());  // the mode stays
    EXPECT_EQ(List.FDiffCount + List.FNewCount + List.FUnreadCount + List.FDupCount + List.FCheckedCount, 0);
    EXPECT_FALSE(List.FCancelled);
    // The whole log is compared, so an additional call or a changed order fails as well. The item
    // count is set between begin and end of the update.
    EXPECT_EQ(Host.Calls, (Strings{"ProgressSetPosition 0", "ListBeginUpdate", "ListSetItemCount 0", "ListEndUpdate"}));
}

// One row for the duplicate count: the sizes of consecutive entries that share a name, and the
// count they should lead to.
struct TDupCase {
    std::vector<std::int64_t> Sizes;  // of neighbours all named a.txt
    std::int32_t Expected;
};

class TCheckDuplicatesCounts : public ::testing::TestWithParam<TDupCase> {};

// The entries stand between "first" and "last", which also have 100 bytes but other names, so a
// comparison by size alone would count too many. A question is expected only when something was
// found.
TEST_P(TCheckDuplicatesCounts, SameNameNeighbours) {
    TTempDir dir;
    TRecordingHost host;
    TCheckList list(host, dir / kListFileName);
    list.FFileList.SetSorted(false);
    list.FFileList.Add("first", Data(100));
    for (std::int64_t size : GetParam().Sizes) list.FFileList.Add("a.txt", Data(size));
    list.FFileList.Add("last", Data(100));
    EXPECT_TRUE(list.CheckDuplicates());
    EXPECT_EQ(list.FDupCount, GetParam().Expected);
    EXPECT_EQ(host.Messages.size(), GetParam().Expected > 0 ? 1u : 0u);
}

// The sizes 100, 200, 100 give 0 because equal sizes must be neighbours. Two pairs under one name,
// 100, 100, 200, 200, give 3. The last row pairs 2^32 with 0: their low 32 bits are equal, so only
// a full 64-bit comparison tells them apart.
INSTANTIATE_TEST_SUITE_P(Sizes, TCheckDuplicatesCounts, ::testing::Values(
    TDupCase{{100, 100, 100}, 3}, TDupCase{{100, 100, 200, 200}, 3}, TDupCase{{100, 200, 100}, 0},
    TDupCase{{100, 100}, 2}, TDupCase{{100}, 0}, TDupCase{{}, 0},
    TDupCase{{std::int64_t{1} << 32, 0}, 0}),
    [](const ::testing::TestParamInfo<TDupCase>& info) {
        std::string name = "Sizes";
        for (const std::int64_t size : info.param.Sizes) name += "_" + std::to_string(size);
        // An empty row would otherwise be named just "Sizes". The names must be unique within the
        // suite and made of letters, digits and underscores, which holds as long as no size is
        // negative.
        return info.param.Sizes.empty() ? std::string("NoFiles") : name;
    });

TEST_F(TCheckListTest, CheckDuplicatesAsksTheFourLineQuestion) {
    List.FFileList.Add("a.txt", Data(100));
    List.FFileList.Add("a.txt", Data(100));
    List.FDupCount = 1;  // adds to what it finds
    struct TAnswer {
        std::int32_t Code;
        bool Keep;
    };
    // Only mrYes keeps the result. Even mrOk counts as a refusal, so the code has to test for yes
    // and not for the absence of no.
    for (const TAnswer answer : {TAnswer{mrYes, true}, TAnswer{mrNo, false}, TAnswer{mrCancel, false},
                                 TAnswer{mrOk, false}}) {
        Host.Answers = {answer.Code};
        Host.Messages.clear();
        // Reset on each pass because CheckDuplicates adds to the counter: 1 already there plus the
        // 2 entries found makes the 3 in the text.
        List.FDupCount = 1;
        EXPECT_EQ(List.CheckDuplicates(), answer.Keep) << answer.Code;
        ASSERT_EQ(Host.Messages.size(), 1u);
        // The literal is split before the "e" since a hex escape takes in all hex digits that
        // follow, and \x9Fe would be one escape.
        EXPECT_EQ(Host.Messages[0].Text,
                  "3 Dateien mit selben Namen und Gr\xC3\xB6\xC3\x9F" "e gefunden.\r"
                  "Bei diesen Dateien kommt es beim CRC Vergleich zu fehlerhaften Informationen.\r"
                  "Die Dateien k\xC3\xB6nnen auf dem Medium nicht sicher erkannt werden!\r"
                  "Das Ergebnis dennoch speichern?");
        EXPECT_EQ(Host.Messages[0].Kind, TMsgKind::Warning);
        EXPECT_EQ(Host.Messages[0].Buttons, mbYesNo);
    }
}

TEST_F(TCheckListTest, CheckDuplicatesComparesNamesByteForByte) {
    // Both names go in while the list is sorted, and the later foto.jpg ends up in front of
    // Foto.JPG, as the order checked below shows.
    List.FFileList.Add("Foto.JPG", Data(100));
    List.FFileList.Add("foto.jpg", Data(100));
    ASSERT_EQ(List.FFileList.Count(), 2);
    EXPECT_TRUE(List.CheckDuplicates());
    EXPECT_EQ(List.FDupCount, 0);
    EXPECT_TRUE(Host.Messages.empty());
    // Only neighbours count.
    List.FFileList.SetSorted(false);
    List.FFileList.Add("foto.jpg", Data(100));
    ASSERT_EQ(Names(List.FFileList), (Strings{"foto.jpg", "Foto.JPG", "foto.jpg"}));
    EXPECT_TRUE(List.CheckDuplicates());
    EXPECT_EQ(List.FDupCount, 0);
}

// An empty list adds nothing. Afterwards x.txt from the sample and y are stUnreadable, so 10
// becomes 12; the record with stReadError is not part of this count.
TEST_F(TCheckListTest, CountUnreadableAdds) {
    List.CountUnreadable();
    EXPECT_EQ(List.FUnreadCount, 0);
    FillSample();
    List.FFileList.Add("y", Data(1, stUnreadable));
    List.FUnreadCount = 10;
    List.CountUnreadable();
    EXPECT_EQ(List.FUnreadCount, 12);
}

TEST_F(TCheckListTest, SaveWritesTheByteImageAndLoadReadsItBack) {
    FillSample();
    List.SaveList();
    EXPECT_TRUE(Host.Messages.empty());
    const std::string bytes = ReadWholeFile(List.ListFilePath());
    EXPECT_EQ(bytes, listfile::SerializeList(List.FFileList));
    // With the list file alone in the folder, the temporary file of the save is known to be gone.
    EXPECT_EQ(FolderContents(Dir.Path()), (Strings{kListFileName}));

    TRecordingHost host2;
    TCheckList loaded(host2, List.ListFilePath());
    // A sorted list would reorder the records while loading, and the comparison by index below
    // would then match up different entries.
    loaded.FFileList.SetSorted(false);
    EXPECT_EQ(loaded.LoadList(), 1);
    // A load that succeeds updates the display once, with the final count. Unlike the failing
    // load, it does not go through ClearList and leaves the progress position alone.
    EXPECT_EQ(host2.Calls, (Strings{"ListBeginUpdate", "ListSetItemCount 6", "ListEndUpdate"}));
    ASSERT_EQ(loaded.FFileList.Count(), List.FFileList.Count());
    for (int i = 0; i < List.FFileList.Count(); ++i) {
        const TFileData& a = List.FFileList.Record(i);
        const TFileData& b = loaded.FFileList.Record(i);
        // Windows differs: a name that is not UTF-8 comes from a list in the ANSI code page
        // and is read as such.
        EXPECT_EQ(loaded.FFileList.Name(i), platform::NameFromListFile(List.FFileList.Name(i)));
        EXPECT_EQ(b.Size, a.Size);
        EXPECT_EQ(b.CRCHead, a.CRCHead);
        EXPECT_EQ(b.CRCMiddle, a.CRCMiddle);
        EXPECT_EQ(b.CRCTail, a.CRCTail);
        EXPECT_EQ(b.Status, a.Status);
        EXPECT_EQ(b.Path, "");
    }
}

TEST_F(TCheckListTest, SaveLeavesOutANameTooLongAndTheListReadsBack) {
    FillSample();
    // One byte over the limit of 1000. Written out, such an entry would make the whole list
    // unreadable on the next load, so the save skips it and says nothing.
    List.FFileList.Add(std::string(1001, 'n'), Data(4, stNameTooLong));
    const int count = List.FFileList.Count();
    List.SaveList();
    EXPECT_TRUE(Host.Messages.empty());
    EXPECT_EQ(List.FFileList.Count(), count);  // the list in memory keeps it, shown
    TRecordingHost host2;
    TCheckList again(host2, List.ListFilePath());
    EXPECT_EQ(again.LoadList(), 1);
    EXPECT_EQ(again.FFileList.Count(), count - 1);
    EXPECT_TRUE(host2.Messages.empty());
}

// A sorted list puts a new entry in front of those with the same name. The file holds b, same
// (20), a, same (40); the second "same" goes before the first, so index 2 has checksum 40 and
// index 3 has 20.
TEST_F(TCheckListTest, LoadIntoSortedListSortsAndReversesEqualNames) {
    List.FFileList.SetSorted(false);
    List.FFileList.Add("b", Data(1, stRecorded, 10));
    List.FFileList.Add("same", Data(1, stRecorded, 20));
    List.FFileList.Add("a", Data(1, stRecorded, 30));
    List.FFileList.Add("same", Data(1, stRecorded, 40));
    List.SaveList();

    TRecordingHost host2;
    TCheckList sorted(host2, List.ListFilePath());
    EXPECT_EQ(sorted.LoadList(), 1);
    EXPECT_EQ(Names(sorted.FFileList), (Strings{"a", "b", "same", "same"}));
    EXPECT_EQ(sorted.FFileList.Record(2).CRCHead, 40u);
    EXPECT_EQ(sorted.FFileList.Record(3).CRCHead, 20u);

    TCheckList unsorted(host2, List.ListFilePath());
    unsorted.FFileList.SetSorted(false);
    EXPECT_EQ(unsorted.LoadList(), 1);
    EXPECT_EQ(Names(unsorted.FFileList), (Strings{"b", "same", "a", "same"}));
}

// A list without entries is a file of zero bytes, since the format has no header. Loading it gives
// 1, which keeps an empty list apart from a missing one at -1.
TEST_F(TCheckListTest, EmptyListSavesAnEmptyFile) {
    List.SaveList();
    EXPECT_EQ(ReadWholeFile(List.ListFilePath()), "");
    EXPECT_TRUE(std::filesystem::exists(List.ListFilePath()));
    EXPECT_EQ(List.LoadList(), 1);
    EXPECT_TRUE(Host.Messages.empty());
    EXPECT_EQ(List.FFileList.Count(), 0);
}

// Without a list file LoadList returns before touching the host or the entries in memory. A
// missing folder is treated the same way as a missing file.
TEST_F(TCheckListTest, NoListFileLeavesEverythingAlone) {
    List.FFileList.Add("kept", Data(1));
    EXPECT_EQ(List.LoadList(), -1);
    EXPECT_TRUE(Host.Calls.empty());
    EXPECT_EQ(List.FFileList.Count(), 1);

    TCheckList missingFolder(Host, Dir / "no-such-folder/CRCFileData.dat");
    EXPECT_EQ(missingFolder.LoadList(), -1);
    EXPECT_TRUE(Host.Calls.empty());
}

#ifndef _WIN32  // Windows answers "path not found" for both: no list
// A name that exists but leads nowhere is a list that cannot be read, not a missing list: the
// window sees only its fixed text, the reason is kept for callers that show more.
TEST_F(TCheckListTest, DanglingLinkOrPathThroughAFileIsUnreadableNotMissing) {
    ASSERT_EQ(::symlink("gone.dat", (Dir / "link.dat").c_str()), 0);
    Dir.WriteFile("plain", "x");
    // A dangling link gives ENOENT, the same code as a file that is simply not there. The kind is
    // what tells the two apart, so it is checked together with the number.
    const struct {
        std::string Path;
        TListFileError::TKind Kind;
        int Errno;
    } cases[] = {{Dir / "link.dat", TListFileError::DanglingLink, ENOENT},
                 {Dir / "plain/CRCFileData.dat", TListFileError::System, ENOTDIR}};
    for (const auto& c : cases) {
        TRecordingHost host;
        TCheckList list(host, c.Path);
        EXPECT_EQ(list.LoadList(), -2) << c.Path;
        EXPECT_EQ(host.MessageTexts(), (Strings{kCannotReadList})) << c.Path;
        EXPECT_EQ(list.LastListFileError().Kind, c.Kind) << c.Path;
        EXPECT_EQ(list.LastListFileError().Errno, c.Errno) << c.Path;
    }
}
#endif

// What names the test case. Damage gets a copy of a valid image and returns it broken; a plain
// function pointer is enough because the lambdas capture nothing.
struct TDamageCase {
    const char* What;
    std::string (*Damage)(std::string image);
};

// Builds a valid image of 500 entries, f0 to f499. Damage near its end is met only after hundreds
// of good entries, so a load has to discard what it has already read.
std::string LongImage() {
    std::string image;
    for (int i = 0; i < 500; ++i) listfile::AppendEntry(image, "f" + std::to_string(i), Data(i));
    return image;
}

class TLoadDamaged : public ::testing::TestWithParam<TDamageCase> {};

// A damaged list must leave nothing half loaded. The entry and the counters set beforehand have to
// be gone as well, so the user does not see an old list under an error about the new one.
TEST_P(TLoadDamaged, ErrorBoxEmptyListAndMinusTwo) {
    TTempDir dir;
    TRecordingHost host;
    TCheckList list(host, dir.WriteFile(kListFileName, GetParam().Damage(LongImage())));
    list.FFileList.Add("before", Data(1));
    list.FDiffCount = list.FCheckedCount = 3;
    list.FCancelled = true;
    EXPECT_EQ(list.LoadList(), -2);
    EXPECT_EQ(list.FFileList.Count(), 0);
    EXPECT_EQ(list.FDiffCount + list.FCheckedCount, 0);
    EXPECT_FALSE(list.FCancelled);
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_EQ(host.Messages[0].Text, kCannotReadList);
    EXPECT_EQ(host.Messages[0].Kind, TMsgKind::Error);
    EXPECT_EQ(host.Messages[0].Buttons, mbOK);
    // The inner four calls are those of ClearList, nested in the update that the load has already
    // begun. The message comes before the outer update ends, and the depth of 0 below proves that
    // begin and end balance.
    EXPECT_EQ(host.Calls, (Strings{"ListBeginUpdate", "ProgressSetPosition 0", "ListBeginUpdate",
                                   "ListSetItemCount 0", "ListEndUpdate", "ShowMsg",
                                   "ListSetItemCount 0", "ListEndUpdate"}));
    EXPECT_EQ(host.UpdateDepth, 0);
}

// Entry f499 has a name of 4 bytes and takes up 44 bytes, so size - 44 is where its magic begins.
// The name length is a little-endian number at offset 4: E9 03 gives 0x03E9 = 1001, one over the
// limit, and four FF bytes give -1.
INSTANTIATE_TEST_SUITE_P(Damage, TLoadDamaged, ::testing::Values(
    TDamageCase{"five bytes behind the last entry", [](std::string s) { return s + std::string(5, '\0'); }},
    TDamageCase{"wrong magic in the last entry",
                [](std::string s) { s[s.size() - 44] = 0x48; return s; }},
    TDamageCase{"cut inside the last record", [](std::string s) { s.resize(s.size() - 5); return s; }},
    TDamageCase{"name length 1001",
                [](std::string s) { s[4] = static_cast<char>(0xE9); s[5] = 0x03; return s; }},
    TDamageCase{"name length -1",
                [](std::string s) { s.replace(4, 4, std::string(4, '\xFF')); return s; }}),
    testsupport::TNamedBy<&TDamageCase::What>());

TEST_F(TCheckListTest, ListFileThatIsAFolderIsUnreadable) {
    std::filesystem::create_directory(List.ListFilePath());
    EXPECT_EQ(List.LoadList(), -2);
    EXPECT_EQ(Host.MessageTexts(), (Strings{kCannotReadList}));
}

#ifndef _WIN32  // no FIFOs on Windows
// Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does so
// here, and a load that waited would hang the test.
TEST_F(TCheckListTest, ListFileThatIsAPipeIsUnreadableWithoutWaiting) {
    ASSERT_EQ(::mkfifo(List.ListFilePath().c_str(), 0644), 0);
    EXPECT_EQ(List.LoadList(), -2);
    EXPECT_EQ(Host.MessageTexts(), (Strings{kCannotReadList}));
}
#endif

#ifndef _WIN32  // Windows: the locked list below
TEST_F(TCheckListTest, ListFileWithoutReadPermissionIsUnreadable) {
    Dir.WriteFile(kListFileName, LongImage());
    ::chmod(List.ListFilePath().c_str(), 0);
    // Root can read a file whatever its permission bits say, so the load runs under an
    // unprivileged user. Each check has its own return code, which shows in the failure message
    // which one went wrong.
    const int code = testsupport::RunUnprivileged([&] {
        TRecordingHost host;
        TCheckList list(host, List.ListFilePath());
        if (list.LoadList() != -2) return 1;
        if (host.MessageTexts() != Strings{kCannotReadList}) return 2;
        return list.FFileList.Count() == 0 ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
}
#endif

#ifdef _WIN32
// Windows: a list file that another program holds open without sharing cannot be read.
TEST_F(TCheckListTest, ListFileLockedByAnotherProgramIsUnreadable) {
    Dir.WriteFile(kListFileName, LongImage());
    // A share mode of 0 refuses other opens of the file for as long as this handle exists, even
    // from the same process.
    const HANDLE holder = ::CreateFileA(List.ListFilePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(List.LoadList(), -2);
    ::CloseHandle(holder);
    EXPECT_EQ(Host.MessageTexts(), (Strings{kCannotReadList}));
    EXPECT_EQ(List.FFileList.Count(), 0);
}
#endif

// --- A save that fails leaves the previous list file exactly as it was. ---

class TSaveFailure : public TCheckListTest {
protected:
    std::string OldBytes;

    void SetUp() override {
        OldBytes = LongImage();
        Dir.WriteFile(kListFileName, OldBytes);
        for (int i = 0; i < 3000; ++i) List.FFileList.Add("new" + std::to_string(i), Data(i));
    }
    void ExpectOldListKept() {
        EXPECT_EQ(ReadWholeFile(List.ListFilePath()), OldBytes);
        EXPECT_EQ(FolderContents(Dir.Path()), (Strings{kListFileName}));  // no temporary file left
    }
};

#ifndef _WIN32  // fork and file-size limits are POSIX
TEST_F(TSaveFailure, FileSizeLimitHalfWay) {
    // Buffered output is flushed before the fork; otherwise parent and child would each hold a
    // copy of it and could print it twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The limit is set in a child because an unprivileged process cannot raise a lowered hard
    // limit again. The child ignores SIGXFSZ, whose default action would kill it before the save
    // could report anything. It leaves with _exit, so it does not run the destructors that would
    // delete the folder the parent still checks.
    if (pid == 0) {
        // The new list (about 140 KB) outgrows the limit half-way; the write comes back short.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
        TRecordingHost host;
        TCheckList list(host, List.ListFilePath());
        for (int i = 0; i < 3000; ++i) list.FFileList.Add("new" + std::to_string(i), Data(i));
        list.SaveList();
        if (host.Messages.size() != 1 || host.Messages[0].Text != kCannotSaveList) ::_exit(11);
        if (host.Messages[0].Kind != TMsgKind::Error || host.Messages[0].Buttons != mbOK) ::_exit(12);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectOldListKept();
}
#endif

#ifndef _WIN32  // permission bits; wine keeps no access lists
TEST_F(TSaveFailure, FolderWithoutWritePermission) {
    ::chmod(Dir.Path().c_str(), 0555);
    // The folder is read-only at this point, so no temporary file can be created beside the list.
    // Its permissions are restored before the checks, as the folder must be writable again to be
    // cleaned up.
    const int code = testsupport::RunUnprivileged([&] {
        TRecordingHost host;
        TCheckList list(host, List.ListFilePath());
        list.FFileList.Add("new", Data(1));
        list.SaveList();
        return host.MessageTexts() == Strings{kCannotSaveList} ? 0 : 1;
    });
    ::chmod(Dir.Path().c_str(), 0755);
    EXPECT_EQ(code, 0);
    ExpectOldListKept();
}
#endif

// A file cannot be renamed over a folder, so this save fails at its last step, after the temporary
// file has been written. The folder and the file inside it must survive, and the temporary file
// must go.
TEST_F(TSaveFailure, TargetIsAFolder) {
    Dir.WriteFile("CRCFileData.dat.d/inside", "x");
    TCheckList onFolder(Host, Dir / "CRCFileData.dat.d");
    onFolder.FFileList.Add("new", Data(1));
    onFolder.SaveList();
    EXPECT_EQ(Host.MessageTexts(), (Strings{kCannotSaveList}));
    EXPECT_EQ(ReadWholeFile(Dir / "CRCFileData.dat.d/inside"), "x");
    EXPECT_EQ(FolderContents(Dir.Path()), (Strings{kListFileName, "CRCFileData.dat.d"}));
}

// System calls that fail on demand.
enum class TFault { None, ShortWrite, WriteError, Fsync, Close, Rename, FolderOpen, FolderFsync };
// The state is global because the table of system calls holds plain function pointers, which
// cannot carry any of their own.
TFault gFault = TFault::None;
// Tells the two flushes of a save apart: the first is for the temporary file, the second for the
// folder. It must be 0 before a save begins.
int gFsyncCalls = 0;
int gFaultErrno = EIO;  // what a failing folder flush answers

// The replacements pass on to these calls. They have to come from outside the seam, or a
// replacement would end up calling itself.
const platform::TFileSysCalls& Real() { return platform::RealFileSysCalls(); }

int FaultyOpen(const char* path, int flags, unsigned mode) {
#ifdef O_DIRECTORY
    // Only opens with O_DIRECTORY fail, so the temporary file is still created and the save gets
    // as far as the folder.
    if (gFault == TFault::FolderOpen && (flags & O_DIRECTORY)) {
        errno = EACCES;
        return -1;
    }
#endif
    return Real().Open(path, flags, mode);
}
ssize_t FaultyWrite(int fd, const void* data, std::size_t count) {
    // Writes half and reports it truthfully. Even a caller that goes on with the remainder cannot
    // finish: the halves shrink to a count of 1, and 1 / 2 writes 0 bytes.
    if (gFault == TFault::ShortWrite) return Real().Write(fd, data, count / 2);
    if (gFault == TFault::WriteError) {
        errno = EIO;
        return -1;
    }
    return Real().Write(fd, data, count);
}
int FaultyFsync(int fd) {
    ++gFsyncCalls;
    if (gFault == TFault::Fsync) {
        errno = EIO;
        return -1;
    }
    if (gFault == TFault::FolderFsync && gFsyncCalls == 2) {
        errno = gFaultErrno;
        return -1;
    }
    return Real().Fsync(fd);
}
int FaultyClose(int fd) {
    // The descriptor is really closed before the error is reported, so the simulated failure leaks
    // nothing.
    const int result = Real().Close(fd);
    if (gFault == TFault::Close) {
        errno = EIO;
        return -1;
    }
    return result;
}
int FaultyRename(const char* from, const char* to) {
    if (gFault == TFault::Rename) {
        errno = EXDEV;
        return -1;
    }
    return Real().Rename(from, to);
}

// Unlink stays the real call, since a failed save needs it to remove its temporary file, and the
// tests check that it did.
const platform::TFileSysCalls kFaulty{&FaultyOpen, &FaultyWrite, &FaultyFsync, &FaultyClose,
                                      &FaultyRename, platform::RealFileSysCalls().Unlink};

// The faulty calls for every save while it lives.
struct TFaultySaves {
    // The real table handed to the lambda is ignored because the faulty functions reach it through
    // Real().
    TScopedSeam<platform::TFileSysCallsSeam> Seam{&platform::SetFileSysCallsSeam,
                                                  [](const platform::TFileSysCalls&) { return kFaulty; }};
};

struct TFaultCase {
    TFault Fault;
    const char* What;
};

class TSaveFault : public ::testing::TestWithParam<TFaultCase> {
protected:
    // The fault is chosen before the seam goes in, and TearDown takes the seam out before clearing
    // it, so the faulty calls are in place only while their settings are valid.
    void SetUp() override {
        gFault = GetParam().Fault;
        gFsyncCalls = 0;
        FFaulty.emplace();
    }
    void TearDown() override {
        FFaulty.reset();
        gFault = TFault::None;
    }
    // Optional, so that the seam begins in SetUp and ends in TearDown rather than with the
    // construction of the fixture.
    std::optional<TFaultySaves> FFaulty;
};

// Each of these faults comes before or at the rename. The old list must therefore still be there
// byte for byte, one error box shown and no temporary file left.
TEST_P(TSaveFault, OldListKeptAndErrorShown) {
    TTempDir dir;
    const std::string old = LongImage();
    TRecordingHost host;
    TCheckList list(host, dir.WriteFile(kListFileName, old));
    list.FFileList.Add("new", Data(1));
    list.SaveList();
    EXPECT_EQ(host.MessageTexts(), (Strings{kCannotSaveList})) << GetParam().What;
    EXPECT_EQ(ReadWholeFile(list.ListFilePath()), old) << GetParam().What;
    EXPECT_EQ(FolderContents(dir.Path()), (Strings{kListFileName})) << GetParam().What;
}

INSTANTIATE_TEST_SUITE_P(Faults, TSaveFault, ::testing::Values(
    TFaultCase{TFault::ShortWrite, "a short write"}, TFaultCase{TFault::WriteError, "a write error"},
    TFaultCase{TFault::Fsync, "flushing the file fails"}, TFaultCase{TFault::Close, "closing fails"},
    TFaultCase{TFault::Rename, "the rename fails"}),
    testsupport::TNamedBy<&TFaultCase::What>());

#ifndef _WIN32  // folder flushes and flock are POSIX; Windows renames write through
// Once the rename went through the new list is in place. A folder that cannot be opened or
// flushed for an I/O error is still reported, as the list may not survive a power cut; a file
// system that cannot flush folders at all (EINVAL, ENOTSUP) has nothing to report.
struct TFolderFlushCase {
    const char* Name;
    TFault Fault;
    // Used by the FolderFsync fault only; FaultyOpen sets EACCES by itself.
    int Errno;
    bool Reported;
};
class SaveFaultAfterRename : public ::testing::TestWithParam<TFolderFlushCase> {};

TEST_P(SaveFaultAfterRename, FolderFlush) {
    const auto& c = GetParam();
    gFault = c.Fault;
    gFaultErrno = c.Errno;
    gFsyncCalls = 0;
    // Held in an optional so it can be ended right after the save. The globals are reset before
    // the first check too, so a failing check does not carry the fault into later tests.
    auto faulty = std::make_optional<TFaultySaves>();
    TTempDir dir;
    TRecordingHost host;
    TCheckList list(host, dir.WriteFile(kListFileName, "old"));
    list.FFileList.Add("new", Data(1));
    list.SaveList();
    faulty.reset();
    gFault = TFault::None;
    gFaultErrno = EIO;
    EXPECT_EQ(host.MessageTexts(), c.Reported ? Strings{kCannotSaveList} : Strings{});
    // Holds in the reported cases as well: the error box here does not mean that the old list is
    // still in place.
    EXPECT_EQ(ReadWholeFile(list.ListFilePath()), listfile::SerializeList(list.FFileList));
    EXPECT_EQ(FolderContents(dir.Path()), (Strings{kListFileName}));
}

INSTANTIATE_TEST_SUITE_P(Errors, SaveFaultAfterRename, ::testing::Values(
    TFolderFlushCase{"FolderCannotBeOpened", TFault::FolderOpen, EACCES, true},
    TFolderFlushCase{"FlushIoError", TFault::FolderFsync, EIO, true},
    TFolderFlushCase{"FlushNotSupportedEinval", TFault::FolderFsync, EINVAL, false},
    TFolderFlushCase{"FlushNotSupportedEnotsup", TFault::FolderFsync, ENOTSUP, false}),
    [](const ::testing::TestParamInfo<TFolderFlushCase>& info) { return std::string(info.param.Name); });

// Temporary files that saves killed earlier left beside the list are removed by the next save;
// a locked one (a save under way) stays, and so do files of other names.
TEST(SaveLeftovers, UnlockedTemporaryFilesOfTheListAreRemoved) {
    TTempDir dir;
    // A leftover is recognised by its full name: a dot, the list's name, a dot, 16 lowercase hex
    // digits and .tmp. The files below each differ in one respect, by a lock, another list's name,
    // capital letters or only 4 digits, and must stay.
    dir.WriteFile(".CRCFileData.dat.0123456789abcdef.tmp", "half a list");
    const std::string busy = dir.WriteFile(".CRCFileData.dat.fedcba9876543210.tmp", "being written");
    dir.WriteFile(".other.dat.0123456789abcdef.tmp", "another list's");
    dir.WriteFile(".CRCFileData.dat.0123456789ABCDEF.tmp", "not our spelling");
    dir.WriteFile(".CRCFileData.dat.0123.tmp", "too short");
    const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);  // another open of the file: a lock of its own

    TRecordingHost host;
    TCheckList list(host, dir / kListFileName);
    list.FFileList.Add("new", Data(1));
    list.SaveList();
    ::close(held);
    EXPECT_TRUE(host.Messages.empty());
    // In byte order "0123.tmp" comes before "0123456789ABCDEF.tmp", because a dot sorts below the
    // digit 4.
    EXPECT_EQ(FolderContents(dir.Path()),
              (Strings{".CRCFileData.dat.0123.tmp", ".CRCFileData.dat.0123456789ABCDEF.tmp",
                       ".CRCFileData.dat.fedcba9876543210.tmp", ".other.dat.0123456789abcdef.tmp",
                       kListFileName}));
}

// Two processes save the same list at once: the one that opened its temporary file first is
// still writing when the other saves, and its save goes through all the same.
TEST(SaveLeftovers, ASaveOfAnotherProcessUnderWayIsNotBroken) {
    TTempDir dir;
    const std::string target = dir / kListFileName;
    // The child reports on ready that its file is open and written, then waits on go. The signal
    // is a byte and not the end of the pipe, as both processes keep both ends open.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        {
            // The inner block ends the life of this object before _exit, which runs no
            // destructors.
            platform::TAtomicFile file(target);
            if (!file.Open() || !file.Write("slow save", 9)) code = 1;
            char c = 'r';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(go[0], &c, 1);
            if (code == 0 && !file.Commit()) code = 2;
        }
        ::_exit(code);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    TRecordingHost host;
    TCheckList list(host, target);
    list.FFileList.Add("quick", Data(1));
    // This save clears leftovers while the child's temporary file lies beside the list. If it
    // removed that file, the child's Commit would fail and the child would exit with 2.
    list.SaveList();
    EXPECT_TRUE(host.Messages.empty());
    EXPECT_EQ(ReadWholeFile(target), listfile::SerializeList(list.FFileList));
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The last commit wins: the child's text replaces the list that the parent saved in between.
    EXPECT_EQ(ReadWholeFile(target), "slow save");
    EXPECT_EQ(FolderContents(dir.Path()), (Strings{kListFileName}));
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}
#endif

#ifndef _WIN32  // permission bits
// The save replaces the file by a new one, so the permission bits have to be carried over
// explicitly; a rename alone would bring those of the temporary file.
TEST_F(TCheckListTest, SaveKeepsThePermissionsOfTheOldFile) {
    Dir.WriteFile(kListFileName, "old");
    ::chmod(List.ListFilePath().c_str(), 0640);
    List.SaveList();
    struct stat st {};
    ASSERT_EQ(::stat(List.ListFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}
#endif

// --- The claim of a run on the list file ---

// A second claim on the same list, by another object (another window, another run), is
// refused with the error box while the first holds it; claims of one object nest.
TEST_F(TCheckListTest, ASecondClaimOnTheListIsRefusedUntilTheFirstEnds) {
    const std::string lockFile = platform::TListLock::LockPathFor(List.ListFilePath());
    ASSERT_TRUE(List.ClaimListFile());
    ASSERT_TRUE(List.ClaimListFile());  // nested
    TRecordingHost otherHost;
    TCheckList other(otherHost, List.ListFilePath());
    EXPECT_FALSE(other.ClaimListFile());
    EXPECT_EQ(otherHost.MessageTexts(),
              (Strings{"Vergleichsliste wird gerade von einem anderen Programm benutzt.\r"
                       "Es wurde nichts ge\xC3\xA4ndert."}));
    EXPECT_EQ(other.LastListFileError().Kind, TListFileError::InUse);
    List.ReleaseListFile();
    EXPECT_FALSE(other.ClaimListFile());  // the outer claim still holds
    List.ReleaseListFile();
    EXPECT_FALSE(std::filesystem::exists(lockFile));
    EXPECT_TRUE(other.ClaimListFile());
    other.ReleaseListFile();
    EXPECT_TRUE(Host.Messages.empty());
    EXPECT_EQ(FolderContents(Dir.Path()), Strings{});  // the lock file goes with the claim
}

// A list saved by someone else after this one loaded it counts as changed; the own save does not.
TEST_F(TCheckListTest, AListFileSavedByAnotherRunCountsAsChanged) {
    EXPECT_FALSE(List.ListFileChanged());  // neither loaded nor saved yet
    List.FFileList.Add("a", Data(1));
    List.SaveList();
    EXPECT_FALSE(List.ListFileChanged());
    TRecordingHost otherHost;
    TCheckList other(otherHost, List.ListFilePath());
    other.FFileList.Add("a", Data(1));
    other.FFileList.Add("b", Data(2));
    other.SaveList();
    EXPECT_TRUE(List.ListFileChanged());
    EXPECT_EQ(List.ReloadListIfChanged(), 1);
    EXPECT_EQ(Names(List.FFileList), (Strings{"a", "b"}));
    EXPECT_FALSE(List.ListFileChanged());
    std::filesystem::remove(List.ListFilePath());
    EXPECT_TRUE(List.ListFileChanged());
    EXPECT_EQ(List.ReloadListIfChanged(), -1);
    EXPECT_FALSE(List.ListFileChanged());
}

#ifndef _WIN32  // flock, fork, owners and permission bits
// --- Other users at the list's folder ---

// Someone opens each temporary file the moment it is created and takes a shared lock on it,
// holding it until the save is over: another user (who cannot open a private file) or the
// same user (whose lock makes the save give that name up). A save never waits for such a
// lock: it ends within the alarm either saved or with its error box.
struct TLockerCase {
    // A NamesHeld of 1000 is more than a save tries, so it stands for all names. With 3, the save
    // gives up three names and gets through with the fourth.
    const char* Name;
    bool OtherUser;
    int NamesHeld;  // how many of the temporary names created get a lock held on them
    bool Saved;
};
class SaveAgainstLockers : public ::testing::TestWithParam<TLockerCase> {};

// Shared between the test and the replaced open call. The holders all wait on one pipe, so closing
// its write end wakes them together.
struct TLockers {
    bool OtherUser = false;
    int NamesLeft = 0;
    int Release[2] = {-1, -1};  // the holders wait until its write end closes
    std::vector<pid_t> Holders;
};
// The replacement for open is a plain function, so it finds its state through this pointer.
TLockers* gLockers = nullptr;

int OpenAndLockAsSomeoneElse(const char* path, int flags, unsigned mode) {
    const int fd = platform::RealFileSysCalls().Open(path, flags, mode);
    // Only opens that create a file are counted, which leaves out the list itself and the folder.
    // Once NamesLeft is used up, new names stay unlocked.
    if (fd < 0 || !(flags & O_CREAT) || !gLockers || gLockers->NamesLeft <= 0) return fd;
    --gLockers->NamesLeft;
    int result[2];
    if (::pipe(result) != 0) return fd;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(gLockers->Release[1]);
        char got = 'N';
        if (!gLockers->OtherUser || testsupport::DropToUnprivileged()) {
            // Opening the path again gives the holder a lock of its own; an inherited descriptor
            // would share the saver's. For another user this open fails because the file is
            // private, and the answer stays 'N'.
            const int held = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (held >= 0 && ::flock(held, LOCK_SH | LOCK_NB) == 0) got = 'L';
        }
        (void)!::write(result[1], &got, 1);
        (void)!::read(gLockers->Release[0], &got, 1);
        ::_exit(0);
    }
    char got = 0;
    if (pid > 0) {
        gLockers->Holders.push_back(pid);
        (void)!::read(result[0], &got, 1);  // the lock is held (or was refused) before the save goes on
    }
    ::close(result[0]);
    ::close(result[1]);
    return fd;
}

// The save runs under an alarm of 20 seconds, so waiting for a lock ends as a failure and not as a
// hanging test. The folder is open to everyone, with the sticky bit, so the other user can reach
// it.
TEST_P(SaveAgainstLockers, NeverWaitsForTheirLock) {
    const TLockerCase& c = GetParam();
    if (c.OtherUser && ::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TTempDir dir;
    ::chmod(dir.Path().c_str(), 01777);  // a shared folder such as /tmp
    const std::string old = LongImage();
    const std::string target = dir.WriteFile(kListFileName, old);
    const int code = testsupport::RunWithAlarm([&] {
        TLockers lockers;
        lockers.OtherUser = c.OtherUser;
        lockers.NamesLeft = c.NamesHeld;
        if (::pipe(lockers.Release) != 0) return 20;
        gLockers = &lockers;
        // Only Open is replaced; the other calls are copied from the real table. The seam is
        // declared after lockers and is therefore removed before they go out of scope.
        TScopedSeam locking(&platform::SetFileSysCallsSeam,
                            platform::TFileSysCallsSeam([](const platform::TFileSysCalls& real) {
                                platform::TFileSysCalls calls = real;
                                calls.Open = &OpenAndLockAsSomeoneElse;
                                return calls;
                            }));
        TRecordingHost host;
        TCheckList list(host, target);
        list.FFileList.Add("new", Data(1));
        list.SaveList();
        ::close(lockers.Release[1]);
        // The write end is already closed here, so the holders are on their way out and the wait
        // collects them instead of leaving zombies.
        for (const pid_t pid : lockers.Holders) ::waitpid(pid, nullptr, 0);
        if (c.Saved) return host.Messages.empty() && ReadWholeFile(target) == listfile::SerializeList(list.FFileList) ? 0 : 1;
        return host.MessageTexts() == Strings{kCannotSaveList} ? 0 : 2;
    }, 20);
    EXPECT_EQ(code, 0) << "-1: the save waited for a lock and the alarm ended it";
    if (!c.Saved) {
        EXPECT_EQ(ReadWholeFile(target), old);
    }
    EXPECT_EQ(FolderContents(dir.Path()), (Strings{kListFileName}));  // no name given up is left
}

INSTANTIATE_TEST_SUITE_P(Holders, SaveAgainstLockers, ::testing::Values(
    TLockerCase{"AnotherUserOnEveryName", true, 1000, true},
    TLockerCase{"SameUserOnTheFirstNames", false, 3, true},
    TLockerCase{"SameUserOnEveryName", false, 1000, false}),
    [](const ::testing::TestParamInfo<TLockerCase>& info) { return std::string(info.param.Name); });

// What another user plants at the list's path lends the new list nothing: a world-writable
// file, or a link to a set-user-id program, gives 0666 minus the umask, owned by the saver.
// The saver's own list keeps its permission bits, without set-id and sticky bits.
struct TPlantCase {
    const char* Name;
    enum { WorldWritableFile, LinkToSetuidProgram, OwnFile } What;
    mode_t OldMode;  // of the planted or own file
    mode_t Expected;
};
class SavePermissions : public ::testing::TestWithParam<TPlantCase> {};

TEST_P(SavePermissions, ComeOnlyFromTheSaversOwnRegularList) {
    // Root is needed where a second user plants something; the cases with an own file run for any
    // user.
    const TPlantCase& c = GetParam();
    if (c.What != TPlantCase::OwnFile && ::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TTempDir dir;
    ::chmod(dir.Path().c_str(), 01777);
    const std::string target = dir / kListFileName;
    const std::string program = dir.WriteFile("prog", "#!/bin/sh\n");
    ::chmod(program.c_str(), 04755);
    if (c.What == TPlantCase::OwnFile) {
        dir.WriteFile(kListFileName, "old");
        ASSERT_EQ(::chmod(target.c_str(), c.OldMode), 0);
    } else {
        const int planted = testsupport::RunUnprivileged([&] {
            if (c.What == TPlantCase::LinkToSetuidProgram) return ::symlink(program.c_str(), target.c_str()) == 0 ? 0 : 1;
            // Created with 0600 and then changed, because the umask would take bits away from a
            // mode given to open, while fchmod sets it exactly.
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            return fd >= 0 && ::fchmod(fd, c.OldMode) == 0 && ::close(fd) == 0 ? 0 : 2;
        });
        ASSERT_EQ(planted, 0);
    }
    // A fixed umask makes the result independent of the environment: 0666 without 022 is 0644. It
    // applies to the whole process, so the old one is put back right after the save.
    const mode_t mask = ::umask(022);
    TRecordingHost host;
    TCheckList list(host, target);
    list.FFileList.Add("new", Data(1));
    list.SaveList();
    ::umask(mask);
    EXPECT_TRUE(host.Messages.empty());
    struct stat st {};
    // lstat does not follow links. With stat, a list written through the planted link would look
    // like a regular file here.
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, c.Expected);
    struct stat prog {};
    ASSERT_EQ(::stat(program.c_str(), &prog), 0);
    EXPECT_EQ(prog.st_mode & 07777, 04755u);  // what the link led to is untouched
    // The old file was writable for everyone. The new one belongs to the saver and has 0644, so
    // another user's attempt to open it for writing and truncate it must fail.
    if (c.What == TPlantCase::WorldWritableFile) {
        // The other user can no longer empty the list.
        const int code = testsupport::RunUnprivileged([&] { return ::open(target.c_str(), O_WRONLY | O_TRUNC) < 0 ? 0 : 1; });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(ReadWholeFile(target), listfile::SerializeList(list.FFileList));
    }
}

// In 07750 the leading 7 stands for the set-user-id, set-group-id and sticky bits; the save drops
// them and keeps 0750.
INSTANTIATE_TEST_SUITE_P(Planted, SavePermissions, ::testing::Values(
    TPlantCase{"WorldWritableFileOfAnotherUser", TPlantCase::WorldWritableFile, 0666, 0644},
    TPlantCase{"LinkToASetuidProgram", TPlantCase::LinkToSetuidProgram, 0, 0644},
    TPlantCase{"OwnListWithSetIdAndStickyBits", TPlantCase::OwnFile, 07750, 0750},
    TPlantCase{"OwnPrivateList", TPlantCase::OwnFile, 0600, 0600}),
    [](const ::testing::TestParamInfo<TPlantCase>& info) { return std::string(info.param.Name); });

// While a save is being written its file is private, whatever the old list allows.
TEST_F(TCheckListTest, TheTemporaryFileIsPrivateUntilWritten) {
    Dir.WriteFile(kListFileName, "old");
    ::chmod(List.ListFilePath().c_str(), 0644);
    // Uses the file class directly, since SaveList offers no point at which the temporary file
    // could be looked at. It is 0600 after the write, and Commit then gives it the 0644 of the old
    // list.
    platform::TAtomicFile file(List.ListFilePath());
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("x", 1));
    struct stat st {};
    ASSERT_EQ(::stat(file.TempPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_TRUE(file.Commit());
    ASSERT_EQ(::stat(List.ListFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}
#endif

}  // namespace
}  // namespace kelvaro
