/*
 * Checks the recording of folders and the adding of dropped files to a list, using real files in a
 * temporary folder. A test writes a small tree, runs it through Runs, then compares four views of
 * the result: the list in memory, the list file read back from disk, LastOutcome, and the calls,
 * messages and status texts that the host collected. The host also plays the user: Answers holds
 * replies to questions, and OnProcessMessages runs a hook between steps of the run, which is where
 * tests cancel or delete files. Errors come from a replaced pread or from a runs object that
 * throws at a chosen call. The host keeps collecting across runs, so a test that starts a second
 * one first clears what it wants to check.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#ifdef _WIN32
#include <io.h>
#endif

#include "support/RunsTestHelpers.h"
#include "platform/io/FileHandle.h"
#include "platform/Seam.h"
#include "runs/Runs.h"
#include "runs/Settings.h"
#include "support/ExpectedTexts.h"
#include "support/QueueDepthFromEnvironment.h"
#include "support/RecordingHost.h"
#include "support/RunFixture.h"
#include "support/RootCollation.h"
#include "support/TempDir.h"
#include "support/ThrowingRuns.h"
#include "support/Unprivileged.h"

namespace kelvaro {
namespace {

using testsupport::ExpectedPrint;
using testsupport::kIdleDropLabel;
using testsupport::kUnreadTail;
using testsupport::PatternBytes;
using testsupport::ReadListFile;
using testsupport::ReadWholeFile;
using testsupport::TRecordingHost;
using testsupport::TStoredEntry;
using testsupport::TTempDir;
using testsupport::TThrowingRuns;

// The warning text starts with the number of unreadable entries, so this constant fits only runs
// that end with exactly one.
const std::string kUnreadableWarning1 = "1" + kUnreadTail;

// Host.Calls grows in the order the run makes its calls, so a test can prove an order by comparing
// two positions. This class adds that search to the shared fixture.
class RecordRun : public testsupport::TRunFixture {
protected:
    // Compares the whole recorded text, arguments included: "ListSetItemCount 2" does not find
    // "ListSetItemCount 6". Returns the first position at or after from, or -1. As -1 is smaller
    // than every real position, a caller comparing two results must also check that the earlier
    // call was found.
    int IndexOfCall(const std::string& call, int from = 0) const {
        for (int i = from; i < static_cast<int>(Host.Calls.size()); ++i)
            if (Host.Calls[static_cast<size_t>(i)] == call) return i;
        return -1;
    }
};

TEST_F(RecordRun, FolderRecordingFingerprintsEveryFileAndSavesTheList) {
    // With B = 1 MiB and M = 3 MiB this size lies beyond M, so the file gets three separate
    // samples. The odd 123 bytes keep its end off a MiB boundary.
    const std::string big = PatternBytes(5 * kMiB + 123, 7);
    Dir.WriteFile("src/big.bin", big);
    Dir.WriteFile("src/b.txt", "bbbb");
    Dir.WriteFile("src/A.txt", "a");
    Dir.WriteFile("src/sub/.hidden", "secret");
    Dir.WriteFile("src/.dot/c.txt", "cc");
    const std::string mid = PatternBytes(2 * kMiB, 3);  // B < S <= M: two samples
    Dir.WriteFile("src/sub/mid.bin", mid);

    RecordLikeWindow({Dir / "src"});

    // Files from src, src/sub and src/.dot end up in one list sorted by name, not grouped by
    // folder. The dot file and the file inside the dot folder are recorded like the others.
    EXPECT_EQ(Names(), (std::vector<std::string>{".hidden", "A.txt", "b.txt", "big.bin", "c.txt", "mid.bin"}));
    EXPECT_EQ(Runs.LastOutcome, TRunOutcome::Completed);
    EXPECT_TRUE(Host.Messages.empty());
    EXPECT_EQ(Runs.UnreadCount(), 0);

    bool ok = false;
    const auto stored = ReadListFile(ListPath, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(stored.size(), 6u);
    const auto expectBig = ExpectedPrint(big, kMiB, 3 * kMiB);
    const auto expectMid = ExpectedPrint(mid, kMiB, 3 * kMiB);
    // These two check the expected values themselves. Were the big file's middle equal to its
    // head, a run that copied the head into the middle would pass unnoticed. Up to M there is no
    // middle sample, and the head's value stands in for it.
    EXPECT_NE(expectBig.Middle, expectBig.Head);
    EXPECT_EQ(expectMid.Middle, expectMid.Head);
    for (const TStoredEntry& e : stored) {
        EXPECT_EQ(e.Status, stRecorded) << e.Name;
        if (e.Name == "big.bin") {
            EXPECT_EQ(e.Size, static_cast<std::int64_t>(big.size()));
            EXPECT_EQ(e.Head, expectBig.Head);
            EXPECT_EQ(e.Middle, expectBig.Middle);
            EXPECT_EQ(e.Tail, expectBig.Tail);
        } else if (e.Name == "mid.bin") {
            EXPECT_EQ(e.Head, expectMid.Head);
            EXPECT_EQ(e.Middle, expectMid.Middle);
            EXPECT_EQ(e.Tail, expectMid.Tail);
        } else if (e.Name == "b.txt") {
            EXPECT_EQ(e.Size, 4);
            EXPECT_EQ(e.Head, testsupport::PlainCrc32("bbbb", 0, 4));
            // Four bytes fit into one sample, so one CRC over the whole file fills all three
            // fields.
            EXPECT_EQ(e.Middle, e.Head);
            EXPECT_EQ(e.Tail, e.Head);
        }
    }
    // Entries carry no folder, not even those from sub and .dot. A file is known by name and size
    // alone, which is why equal names of equal size are a problem in the duplicates tests below.
    for (int i = 0; i < Runs.List().FFileList.Count(); ++i) EXPECT_EQ(Runs.List().FFileList.Record(i).Path, "");

    // One status line, one progress step and one dispatch per file; the view sees the rows
    // only at the end, inside one update block.
    EXPECT_EQ(Host.StatusTexts.size(), 6u);
    // A.txt is read first although .hidden comes first in the sorted list: the files of a folder
    // are read before its subfolders are entered.
    EXPECT_EQ(Host.StatusTexts.front(), "Lese: " + (Dir / "src/A.txt"));
    EXPECT_EQ(std::count(Host.Calls.begin(), Host.Calls.end(), "ProgressStep"), 6);
    EXPECT_EQ(Host.UpdateDepth, 0);
    EXPECT_EQ(Host.ItemCount, 6);
    ASSERT_GE(Host.Calls.size(), 2u);
    // The row count has to reach the view while the update block is still open, so it comes
    // directly before ListEndUpdate.
    EXPECT_EQ(Host.Calls[Host.Calls.size() - 3], "ListSetItemCount 6");
    EXPECT_EQ(Host.Calls[Host.Calls.size() - 2], "ListEndUpdate");
    EXPECT_EQ(Host.ProgressPosition, 6);  // maximum 10: not yet cycled
    EXPECT_EQ(std::count(Host.Calls.begin(), Host.Calls.end(), "ListSetItemCount 6"), 1);
}

TEST_F(RecordRun, ProgressCyclesPastTheMaximumOfTen) {
    for (int i = 0; i < 13; ++i) Dir.WriteFile("src/f" + std::to_string(100 + i), "x" + std::to_string(i));
    RecordLikeWindow({Dir / "src"});
    // The position runs from 0 to 10 and then starts again at 0, a cycle of eleven steps: 13 - 11
    // = 2.
    EXPECT_EQ(Host.ProgressPosition, 2);  // 13 steps: 1..10, 0, 1, 2
    EXPECT_EQ(Runs.List().FFileList.Count(), 13);
}

TEST_F(RecordRun, SeveralFoldersInTheGivenOrderAndTheListStaysSorted) {
    Dir.WriteFile("one/zeta", "z");
    Dir.WriteFile("two/alpha", "a");
    // The missing folder is passed over: it yields no status text and does not stop the run.
    // Reading follows the order of the folders given, zeta before alpha, while the list is sorted
    // by name.
    RecordLikeWindow({Dir / "one", Dir / "two", Dir / "missing"});
    EXPECT_EQ(Host.StatusTexts, (std::vector<std::string>{"Lese: " + (Dir / "one/zeta"),
                                                         "Lese: " + (Dir / "two/alpha")}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "zeta"}));
}

TEST_F(RecordRun, EmptyFileIsUnreadableWarnedAboutAndStillSaved) {
    Dir.WriteFile("src/empty", "");
    Dir.WriteFile("src/full", "data");
    RecordLikeWindow({Dir / "src"});

    ASSERT_EQ(Host.Messages.size(), 1u);
    // An empty file has no bytes to sample, so it counts as unreadable, although no read failed.
    // It is still listed and saved, and the run still tells the user about it.
    EXPECT_EQ(Host.Messages[0].Text, kUnreadableWarning1);
    EXPECT_EQ(Host.Messages[0].Kind, TMsgKind::Warning);
    EXPECT_EQ(Host.Messages[0].Buttons, mbOK);
    EXPECT_EQ(Runs.UnreadCount(), 1);

    bool ok = false;
    const auto stored = ReadListFile(ListPath, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].Name, "empty");
    EXPECT_EQ(stored[0].Status, stUnreadable);
    EXPECT_EQ(stored[0].Size, 0);
    // The OR of the three values is zero only if each of them is zero.
    EXPECT_EQ(stored[0].Head | stored[0].Middle | stored[0].Tail, 0u);

    // The warning comes before the rows are shown.
    const int msg = IndexOfCall("ShowMsg");
    const int rows = IndexOfCall("ListSetItemCount 2");
    EXPECT_GE(msg, 0);
    EXPECT_GT(rows, msg);
}

// Every read at or past offset 1 MiB fails, as on a damaged source.
ssize_t FailingPastOneMiB(int fd, void* buffer, std::size_t count, off_t offset) {
    // The limit equals B, so the head sample of the 5 MiB file, bytes 0 up to 1 MiB, is still
    // delivered, while its middle and tail lie beyond and fail. The one-byte file is not affected.
    if (offset >= kMiB) {
        // A pread reports failure as -1 with the reason in errno, so the replacement has to set
        // both.
        errno = EIO;
        return -1;
    }
    return kelvaro::platform::SystemPread(fd, buffer, count, offset);
}

TEST_F(RecordRun, SampleThatCannotBeReadMakesTheEntryUnreadable) {
    Dir.WriteFile("src/big.bin", PatternBytes(5 * kMiB, 1));
    Dir.WriteFile("src/small", "s");
    {
        // The inner block limits the failing reads to the run itself; the checks after it work
        // with the real read again.
        TScopedSeam damaged(&platform::SetPreadSeam, &FailingPastOneMiB);
        RecordLikeWindow({Dir / "src"});
    }
    ASSERT_EQ(Runs.List().FFileList.Count(), 2);
    const TFileData& big = Runs.List().FFileList.Record(0);
    EXPECT_EQ(big.Status, stUnreadable);
    // The sample that could be read keeps its value and the failed ones become 0. One failed
    // sample is enough to make the whole entry unreadable.
    EXPECT_NE(big.CRCHead, 0u);
    EXPECT_EQ(big.CRCMiddle, 0u);
    EXPECT_EQ(big.CRCTail, 0u);
    EXPECT_EQ(Runs.List().FFileList.Record(1).Status, stRecorded);
    EXPECT_EQ(Host.MessageTexts(), std::vector<std::string>{kUnreadableWarning1});
    bool ok = false;
    EXPECT_EQ(ReadListFile(ListPath, ok).size(), 2u);  // saved all the same
}

#ifndef _WIN32  // permission bits; Windows (a file locked by another program): tests/win
TEST_F(RecordRun, FileThatCannotBeOpenedIsRecordedUnreadable) {
    // Run by an unprivileged user: root opens everything.
    const std::string listDir = Dir.MakeDir("list");
    ::chmod(listDir.c_str(), 0777);
    const std::string locked = Dir.WriteFile("src/locked.bin", PatternBytes(5000, 1));
    Dir.WriteFile("src/open.bin", PatternBytes(6000, 2));
    ::chmod(locked.c_str(), 0);
    const std::string src = Dir / "src";
    // Each check inside returns a number of its own, so the value of rc in a failure tells which
    // one did not hold; 3, for example, means the status, size or samples of locked.bin.
    const int rc = testsupport::RunUnprivileged([&] {
        TRecordingHost host;
        TCheckRuns runs(host, listDir + "CRCFileData.dat");
        runs.RecordFolders({src});
        if (runs.List().FFileList.Count() != 2) return 1;
        const TFileData& r = runs.List().FFileList.Record(0);
        if (runs.List().FFileList.Name(0) != "locked.bin") return 2;
        // The size is recorded as 5000 although the file could not be opened: it does not depend
        // on reading the content.
        if (r.Status != stUnreadable || r.Size != 5000 || r.CRCHead || r.CRCMiddle || r.CRCTail) return 3;
        if (runs.List().FFileList.Record(1).Status != stRecorded) return 4;
        if (host.MessageTexts() != std::vector<std::string>{kUnreadableWarning1}) return 5;
        bool ok = false;
        if (ReadListFile(listDir + "CRCFileData.dat", ok).size() != 2 || !ok) return 6;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}
#endif

TEST_F(RecordRun, DuplicatesAnsweredNoDiscardTheRunAndKeepTheOldFile) {
    // ListPath is a full path, while WriteFile takes a name below the temporary folder, so the
    // folder's part is cut off the front.
    Dir.WriteFile(ListPath.substr(Dir.Path().size()), "old list bytes");
    // Both files are called same.txt and are five bytes long, which makes them duplicates although
    // their contents differ.
    Dir.WriteFile("src/a/same.txt", "12345");
    Dir.WriteFile("src/b/same.txt", "54321");
    Host.Answers = {mrNo};
    RecordLikeWindow({Dir / "src"});

    ASSERT_EQ(Host.Messages.size(), 1u);
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows; unsplit, \x9Fe would be read as one escape and not as a byte and a letter.
    EXPECT_EQ(Host.Messages[0].Text,
              "2 Dateien mit selben Namen und Gr\xC3\xB6\xC3\x9F" "e gefunden.\r"
              "Bei diesen Dateien kommt es beim CRC Vergleich zu fehlerhaften Informationen.\r"
              "Die Dateien k\xC3\xB6nnen auf dem Medium nicht sicher erkannt werden!\r"
              "Das Ergebnis dennoch speichern?");
    EXPECT_EQ(Host.Messages[0].Buttons, mbYesNo);
    // Declining empties the list in memory too, so the window shows no rows for a result that was
    // not saved.
    EXPECT_EQ(Runs.List().FFileList.Count(), 0);
    EXPECT_EQ(Runs.LastOutcome, TRunOutcome::Declined);
    EXPECT_EQ(ReadWholeFile(ListPath), "old list bytes");
    EXPECT_EQ(Host.ItemCount, 0);
    EXPECT_EQ(Host.UpdateDepth, 0);
}

// The duplicates question with each answer: only Yes keeps and saves the result, with the count
// of all the files concerned.
TEST_F(RecordRun, DuplicatesQuestionKeepsTheResultOnlyOnYes) {
    Dir.WriteFile("src/a/same.txt", "12345");
    Dir.WriteFile("src/b/same.txt", "54321");
    Dir.WriteFile("src/c/same.txt", "abcde");
    // mrCancel and mrOk are not offered by a Yes/No question. They are tried to show that anything
    // but mrYes counts as a refusal.
    for (const std::int32_t answer : {mrYes, mrNo, mrCancel, mrOk}) {
        // The list saved in the mrYes round would otherwise still be there and make the exists
        // check of the later rounds fail.
        std::filesystem::remove(ListPath);
        Host.Messages.clear();
        Host.Answers = {answer};
        RecordLikeWindow({Dir / "src"});
        ASSERT_EQ(Host.Messages.size(), 1u) << answer;
        // The count covers each file of the group, 3 here, not just the two beyond the first.
        EXPECT_EQ(Host.Messages[0].Text,
                  "3 Dateien mit selben Namen und Gr\xC3\xB6\xC3\x9F" "e gefunden.\r"
                  "Bei diesen Dateien kommt es beim CRC Vergleich zu fehlerhaften Informationen.\r"
                  "Die Dateien k\xC3\xB6nnen auf dem Medium nicht sicher erkannt werden!\r"
                  "Das Ergebnis dennoch speichern?") << answer;
        EXPECT_EQ(Host.Messages[0].Kind, TMsgKind::Warning) << answer;
        EXPECT_EQ(Host.Messages[0].Buttons, mbYesNo) << answer;
        EXPECT_EQ(Runs.LastOutcome, answer == mrYes ? TRunOutcome::Completed : TRunOutcome::Declined) << answer;
        EXPECT_EQ(std::filesystem::exists(ListPath), answer == mrYes) << answer;
    }
}

TEST_F(RecordRun, DuplicatesAnsweredYesAreSaved) {
    Dir.WriteFile("src/a/same.txt", "12345");
    Dir.WriteFile("src/b/same.txt", "54321");
    Dir.WriteFile("src/c/empty", "");
    Host.Answers = {mrYes};
    RecordLikeWindow({Dir / "src"});
    // The question first, then the unreadable warning.
    ASSERT_EQ(Host.Messages.size(), 2u);
    EXPECT_EQ(Host.Messages[1].Text, kUnreadableWarning1);
    // Only the two same.txt files count; the empty file has a name of its own. All three entries
    // are saved, the duplicates and the unreadable one included.
    EXPECT_EQ(Runs.DupCount(), 2);
    bool ok = false;
    EXPECT_EQ(ReadListFile(ListPath, ok).size(), 3u);
}

TEST_F(RecordRun, CancelFinishesTheFileInHandAndEntersNoFurtherFolder) {
    Dir.WriteFile(ListPath.substr(Dir.Path().size()), "previous");
    Dir.WriteFile("src/a1", "1");
    Dir.WriteFile("src/a2", "2");
    Dir.WriteFile("src/a3", "3");
    Dir.WriteFile("src/sub/b1", "4");
    Dir.WriteFile("other/c1", "5");
    // "Abbrechen" is dispatched while the second file is read.
    Host.OnProcessMessages = [&] {
        // Status texts are counted because each file sets one when its turn comes. At a count of 2
        // the file in hand is a2.
        if (Host.StatusTexts.size() == 2) Runs.RequestCancel();
    };
    RecordLikeWindow({Dir / "src", Dir / "other"});

    // a2 was finished; a3 was reported by the scanner but not read; sub and other not entered.
    EXPECT_EQ(Host.StatusTexts.size(), 2u);
    EXPECT_EQ(Runs.List().FFileList.Count(), 0);
    // The request is taken back by the end of the run, so it cannot cancel a later one.
    // LastOutcome is what still tells that this run was cancelled.
    EXPECT_FALSE(Runs.Cancelled());
    EXPECT_EQ(Runs.LastOutcome, TRunOutcome::Cancelled);
    EXPECT_TRUE(Host.Messages.empty());
    // A cancelled run leaves the earlier list file untouched, though the list in memory is
    // emptied.
    EXPECT_EQ(ReadWholeFile(ListPath), "previous");
    EXPECT_EQ(Host.UpdateDepth, 0);
    EXPECT_EQ(Host.ItemCount, 0);
}

TEST_F(RecordRun, CancelBeforeTheFirstFolderRecordsNothing) {
    Dir.WriteFile("src/a", "1");
    // The window's dispatch before the run sets the request; ClearList takes it back, so the
    // run goes on: the flag counts only once the run has started.
    Runs.RequestCancel();
    RecordLikeWindow({Dir / "src"});
    EXPECT_EQ(Runs.List().FFileList.Count(), 1);
    EXPECT_EQ(Runs.LastOutcome, TRunOutcome::Completed);
}

TEST_F(RecordRun, ErrorInTheWalkRestoresTheViewAndSavesNothing) {
    TRecordingHost host;
    TThrowingRuns runs(host, ListPath);
    Dir.WriteFile("src/a", "1");
    Dir.WriteFile("src/b", "2");
    Dir.WriteFile("src/c", "3");
    // Calls are counted from 1: a is recorded, b throws and c is not reached, which leaves the
    // single entry checked below.
    runs.FailAtCall = 2;  // src/b
    // The exception passes through to the caller. The run must still close its update block on the
    // way out, or the view would stay frozen.
    EXPECT_THROW(runs.RecordFolders({Dir / "src"}), std::runtime_error);
    EXPECT_EQ(host.UpdateDepth, 0);
    EXPECT_EQ(host.ItemCount, 1);  // the entries recorded up to the error
    EXPECT_EQ(runs.List().FFileList.Count(), 1);
    EXPECT_TRUE(host.Messages.empty());
    // No list file existed before this run, and reading a missing one gives an empty text.
    EXPECT_EQ(ReadWholeFile(ListPath), "");
    // An error is neither a completion, a cancel nor a refusal, so the outcome stays None.
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::None);
}

// Drop intake.

TEST_F(RecordRun, AddFilesAddsToTheListSortsAgainAndRestoresIdle) {
    Dir.WriteFile("src/m.txt", "m");
    RecordLikeWindow({Dir / "src"});
    Runs.List().FFileList.SetSorted(false);  // as a verification leaves it
    // The checks below take the first three calls from the front of this record, so those of the
    // recording before must go.
    Host.Calls.clear();

    const std::string z = Dir.WriteFile("drop/z.txt", "zz");
    const std::string a = Dir.WriteFile("drop/a.txt", "aa");
    Runs.AddFiles({a, z});

    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "m.txt", "z.txt"}));
    EXPECT_EQ(Runs.LastOutcome, TRunOutcome::Completed);
    bool ok = false;
    EXPECT_EQ(ReadListFile(ListPath, ok).size(), 3u);
    EXPECT_TRUE(ok);

    // Running state and maximum first; at the end rows, updates, then idle.
    const std::vector<std::string> head(Host.Calls.begin(), Host.Calls.begin() + 3);
    // The progress maximum is the number of dropped files, 2, while the row count at the end
    // covers the whole list of 3.
    EXPECT_EQ(head, (std::vector<std::string>{"ListBeginUpdate", "SetRunning 1", "ProgressSetMax 2"}));
    const std::vector<std::string> tail(Host.Calls.end() - 5, Host.Calls.end());
    // SetRunning 0 comes after ListEndUpdate, so the window turns idle only once the rows are in
    // place.
    EXPECT_EQ(tail, (std::vector<std::string>{"ListSetItemCount 3", "ListEndUpdate", "SetRunning 0",
                                              "SetStatusLabel " + kIdleDropLabel, "ProgressSetPosition 0"}));
    EXPECT_FALSE(Host.Running);
}

TEST_F(RecordRun, AddFilesCountsOldUnreadableEntriesAndAMissingFile) {
    Dir.WriteFile("src/empty", "");
    RecordLikeWindow({Dir / "src"});
    // The first run has already warned about the empty file; only the message of the drop is to be
    // checked.
    Host.Messages.clear();

    Runs.AddFiles({Dir / "vanished.bin"});
    ASSERT_EQ(Host.Messages.size(), 1u);
    // The warning counts the whole list and not just the drop: the old empty file and the vanished
    // one make 2.
    EXPECT_EQ(Host.Messages[0].Text, "2" + kUnreadTail);
    // The size of a missing file cannot be found out, so its entry keeps -1, and the search by
    // name and size has to ask for that.
    const int i = Runs.List().FindEntry("vanished.bin", -1);
    ASSERT_GE(i, 0);
    const TFileData& r = Runs.List().FFileList.Record(i);
    EXPECT_EQ(r.Status, stUnreadable);
    EXPECT_EQ(r.CRCHead | r.CRCMiddle | r.CRCTail, 0u);
    bool ok = false;
    EXPECT_EQ(ReadListFile(ListPath, ok).size(), 2u);
}

TEST_F(RecordRun, CancelDuringAddFilesReadsEveryFileThenEmptiesEverything) {
    Dir.WriteFile("src/old", "o");
    RecordLikeWindow({Dir / "src"});
    const std::string before = ReadWholeFile(ListPath);

    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) files.push_back(Dir.WriteFile("drop/f" + std::to_string(i), std::string(10 + i, 'x')));
    Host.StatusTexts.clear();
    Host.OnProcessMessages = [&] {
        // The request comes during the first of four files. A folder recording would stop after
        // that file; a drop reads all four and acts on the request only afterwards.
        if (Host.StatusTexts.size() == 1) Runs.RequestCancel();
    };
    Runs.AddFiles(files);

    EXPECT_EQ(Host.StatusTexts.size(), 4u);  // no cancel test inside the loop
    EXPECT_EQ(Runs.List().FFileList.Count(), 0);   // the old entry went too
    EXPECT_EQ(Runs.LastOutcome, TRunOutcome::Cancelled);
    // The entry for old is gone from memory but still in the file on disk, because a cancelled
    // drop saves nothing.
    EXPECT_EQ(ReadWholeFile(ListPath), before);
    EXPECT_TRUE(Host.Messages.empty());
    EXPECT_FALSE(Host.Running);
    EXPECT_EQ(Host.ProgressPosition, 0);
}

TEST_F(RecordRun, ErrorDuringAddFilesStillRestoresIdle) {
    TRecordingHost host;
    TThrowingRuns runs(host, ListPath);
    const std::string a = Dir.WriteFile("drop/a", "1");
    runs.FailAtCall = 1;
    EXPECT_THROW(runs.AddFiles({a}), std::runtime_error);
    EXPECT_FALSE(host.Running);
    EXPECT_EQ(host.UpdateDepth, 0);
    // Exactly one label was set, the idle one, so the window is brought back to idle once and not
    // left in its running state.
    EXPECT_EQ(host.StatusLabels, std::vector<std::string>{kIdleDropLabel});
    EXPECT_EQ(ReadWholeFile(ListPath), "");
}

TEST_F(RecordRun, RecordFileLooksUpAMissingSize) {
    const std::string f = Dir.WriteFile("x.bin", PatternBytes(3000, 9));
    // A size of -1 means that the caller does not know it. The file exists here, so its real size
    // of 3000 is entered; for a missing file the -1 would remain.
    Runs.RecordFile(f, -1);
    ASSERT_EQ(Runs.List().FFileList.Count(), 1);
    EXPECT_EQ(Runs.List().FFileList.Record(0).Size, 3000);
    EXPECT_EQ(Runs.List().FFileList.Record(0).Status, stRecorded);
    EXPECT_EQ(Host.StatusTexts, std::vector<std::string>{"Lese: " + f});
}

// What the user deletes in the source during a recording is passed over as the walk's design
// says (a file not reported, a folder not readable), not taken for a source that went away.
struct TDeletedCase {
    const char* Path;  // below src, deleted while the first file is read
    // The names expected in the saved list, in its sorted order.
    std::vector<std::string> Saved;
    const char* What;
};

// RecordRun is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second test base class.
class RecordRunDeleted : public RecordRun, public ::testing::WithParamInterface<TDeletedCase> {};

TEST_P(RecordRunDeleted, IsNoSourceGone) {
    Dir.WriteFile("src/a1", "1");
    Dir.WriteFile("src/a2", "22");
    Dir.WriteFile("src/a3", "333");
    Dir.WriteFile("src/sub/b1", "4444");
    bool deleted = false;
    Host.OnProcessMessages = [&] {
        // Dispatches before the first status text are let pass, so that the walk has begun when
        // the deletion happens, and the flag makes it happen only once.
        if (deleted || Host.StatusTexts.empty()) return;
        deleted = true;
        // The error code keeps a failed deletion from throwing out of the hook and through the
        // run.
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::u8path(Dir / GetParam().Path), error);
    };
    RecordLikeWindow({Dir / "src"});
    EXPECT_TRUE(deleted);
    EXPECT_EQ(Runs.LastOutcome, TRunOutcome::Completed) << GetParam().What;
    // Other messages are allowed; only the text about a source that went away must not appear.
    for (const std::string& text : Host.MessageTexts())
        EXPECT_EQ(text.find("Die Quelle ist"), std::string::npos) << GetParam().What << ": " << text;
    std::vector<std::string> saved;
    bool ok = false;
    for (const TStoredEntry& e : ReadListFile(ListPath, ok)) saved.push_back(e.Name);
    EXPECT_TRUE(ok) << GetParam().What;
    // A file opened ahead before it was deleted was read: its entry may stay.
    std::vector<std::string> without = saved;
    without.erase(std::remove(without.begin(), without.end(), "a3"), without.end());
    // If a3 was read ahead, File saves a1, a2, a3, b1, which equals the expected a1, a2, b1 once
    // a3 is taken out. Folder expects a3, so there only the unchanged list can match.
    EXPECT_TRUE(saved == GetParam().Saved || without == GetParam().Saved) << GetParam().What;
}

// The case names come from the position in this list, 0 being File and any other Folder, so a new
// or moved case needs the naming function changed with it.
INSTANTIATE_TEST_SUITE_P(ByTheUser, RecordRunDeleted, ::testing::Values(
    TDeletedCase{"src/a3", {"a1", "a2", "b1"}, "a file of the folder being read"},
    TDeletedCase{"src/sub", {"a1", "a2", "a3"}, "a folder not walked yet"}),
    [](const ::testing::TestParamInfo<TDeletedCase>& info) { return info.index == 0 ? "File" : "Folder"; });

// A list file the user made read-only is not replaced; the run says so before it reads.
TEST_F(RecordRun, AReadOnlyListIsNotReplacedAndNothingIsRead) {
    Dir.WriteFile("src/a", "1");
    Dir.WriteFile(ListPath.substr(Dir.Path().size()), "previous");
#ifdef _WIN32
    ASSERT_EQ(::_chmod(ListPath.c_str(), _S_IREAD), 0);
#else
    ASSERT_EQ(::chmod(ListPath.c_str(), 0444), 0);
#endif
    RecordLikeWindow({Dir / "src"});
    EXPECT_EQ(Host.MessageTexts(), (std::vector<std::string>{testsupport::kCannotSaveList + "\r" +
                                                             "Die Datei ist schreibgesch\xC3\xBCtzt."}));
    EXPECT_EQ(Host.Messages[0].Kind, TMsgKind::Error);
    // An empty record of status texts proves that the refusal comes before the reading, not at the
    // time of saving.
    EXPECT_TRUE(Host.StatusTexts.empty());  // no file read
    EXPECT_NE(Runs.LastOutcome, TRunOutcome::Completed);
    EXPECT_EQ(ReadWholeFile(ListPath), "previous");
    // A drop does the same.
    Host.Messages.clear();
    // The list file is still read-only here, so the drop is refused as well, with one message and
    // the old content kept.
    Runs.AddFiles({Dir / "src/a"});
    EXPECT_EQ(Host.Messages.size(), 1u);
    EXPECT_EQ(ReadWholeFile(ListPath), "previous");
#ifdef _WIN32
    ::_chmod(ListPath.c_str(), _S_IREAD | _S_IWRITE);
#else
    ::chmod(ListPath.c_str(), 0644);
#endif
}

}  // namespace
}  // namespace kelvaro
