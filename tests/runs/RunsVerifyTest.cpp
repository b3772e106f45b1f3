#include <gtest/gtest.h>

#include <cstdlib>
#ifdef _WIN32
#include <windows.h>

#include "platform/text/WinText_win.h"
#else
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "support/RunsTestHelpers.h"
#include "platform/fs/DirEnum.h"
#include "platform/io/FileHandle.h"
#include "platform/io/SampleBuffer.h"
#include "platform/Seam.h"
#include "core/ListFile.h"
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
#include "support/CaseName.h"

namespace kelvaro {
namespace {

using testsupport::ComparedInFull;
using testsupport::DiffReport;
using testsupport::kNewLineTail;
using testsupport::PatternBytes;
using testsupport::ReadWholeFile;
using testsupport::TRecordingHost;
using testsupport::TTempDir;


void PatchByte(const std::string& path, std::int64_t offset) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(offset);
    char c = 0;
    f.read(&c, 1);
    c = static_cast<char>(c ^ 0x5A);
    f.seekp(offset);
    f.write(&c, 1);
}

// Reads of files whose name ends in "big.bin" or "neu.dat" fail past the first MiB, as on a
// damaged medium; everything else reads normally.
ssize_t DamagedPread(int fd, void* buffer, std::size_t count, off_t offset) {
    const std::string name = testsupport::PathOfDescriptor(fd);
    auto endsWith = [&](const std::string& tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    if ((endsWith("big.bin") || endsWith("neu.dat")) && offset >= kMiB) {
        errno = EIO;
        return -1;
    }
    return kelvaro::platform::SystemPread(fd, buffer, count, offset);
}

using testsupport::StatusOf;
using testsupport::TThrowingRuns;
using testsupport::VerifyLikeWindow;

// Records a small medium with B = 1 MiB and M = 3 MiB, then lets each test change it.
class VerifyRun : public testsupport::TRunFixture {
protected:
    std::string Medium = Dir.MakeDir("medium");
    std::string Big = PatternBytes(5 * kMiB, 11);  // head [0,1M) middle [2M,3M) tail [4M,5M)

    void SetUp() override {
        Dir.WriteFile("medium/big.bin", Big);
        Dir.WriteFile("medium/docs/Foto.JPG", "jpeg bytes");
        Dir.WriteFile("medium/docs/\xC3\x84rger.txt", "umlaut");
        Dir.WriteFile("medium/empty", "");
        TRecordingHost host;
        TCheckRuns runs(host, ListPath);
        UseSmallSamples(runs);
        runs.RecordFolders({Medium});
        ASSERT_EQ(runs.List().FFileList.Count(), 4);
        ASSERT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    }

    // Verifies like the window, with B = 1 MiB and M = 3 MiB.
    void Verify(TCheckRuns& runs, TRecordingHost& host, const std::string& root) {
        UseSmallSamples(runs);
        VerifyLikeWindow(runs, host, root);
    }
};

TEST_F(VerifyRun, UnchangedMediumMatchesEverywhereAndNeverWritesTheList) {
    const std::string before = ReadWholeFile(ListPath);
    const auto written = std::filesystem::last_write_time(ListPath);
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Verify(runs, host, Medium);

    for (int i = 0; i < runs.List().FFileList.Count(); ++i) EXPECT_EQ(runs.List().FFileList.Record(i).Status, stMatch);
    EXPECT_EQ(StatusOf(runs, "empty"), stMatch);  // 0, 0, 0 both times
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Keine CRC Differenzen gefunden.\r\r"});
    EXPECT_EQ(host.Messages[0].Kind, TMsgKind::Information);
    EXPECT_EQ(runs.CheckedCount(), 4);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    EXPECT_EQ(host.ProgressMaxValue, 4);
    EXPECT_EQ(host.ProgressPosition, 4);
    EXPECT_EQ(host.UpdateDepth, 0);
    EXPECT_EQ(host.ItemCount, 4);
    EXPECT_EQ(ReadWholeFile(ListPath), before);
    EXPECT_EQ(std::filesystem::last_write_time(ListPath), written);
    EXPECT_FALSE(runs.List().FFileList.Sorted());

    // Path is the folder of the find, status line "Prüfe: " per file.
    const int foto = runs.List().FindEntry("Foto.JPG", 10);
    ASSERT_GE(foto, 0);
    EXPECT_EQ(runs.List().FFileList.Record(foto).Path, Dir / "medium/docs/");
    EXPECT_EQ(host.StatusTexts.front(), "Pr\xC3\xBC" "fe: " + Medium + "big.bin");
    // The rows appear in the report, before its message.
    const auto calls = host.Calls;
    const auto rows = std::find(calls.begin(), calls.end(), "ListSetItemCount 4");
    const auto inval = std::find(calls.begin(), calls.end(), "ListInvalidate");
    const auto msg = std::find(calls.begin(), calls.end(), "ShowMsg");
    EXPECT_LT(rows, inval);
    EXPECT_LT(inval, msg);
}

struct TPatchCase {
    std::int64_t Offset;
    std::int16_t Expected;
    const char* What;
};

class VerifyPatchedByte : public VerifyRun, public ::testing::WithParamInterface<TPatchCase> {};

TEST_P(VerifyPatchedByte, OnlyBytesInsideASampleCount) {
    const auto& c = GetParam();
    PatchByte(Medium + "big.bin", c.Offset);
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Verify(runs, host, Medium);

    EXPECT_EQ(StatusOf(runs, "big.bin"), c.Expected) << c.What;
    const bool differs = c.Expected == stCRCError;
    EXPECT_EQ(runs.DiffCount(), differs ? 1 : 0);
    ASSERT_EQ(host.Messages.size(), 1u);
    if (differs) {
        EXPECT_EQ(host.Messages[0].Text, DiffReport(1, 0, "\r"));
        EXPECT_EQ(host.Messages[0].Kind, TMsgKind::Warning);
    } else {
        EXPECT_EQ(host.Messages[0].Text, "Keine CRC Differenzen gefunden.\r\r");
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, VerifyPatchedByte, ::testing::Values(
    TPatchCase{100, stCRCError, "head"},
    TPatchCase{5 * kMiB / 2, stCRCError, "middle"},
    TPatchCase{5 * kMiB - 10, stCRCError, "tail"},
    TPatchCase{kMiB + kMiB / 2, stMatch, "between head and middle: not sampled"},
    TPatchCase{3 * kMiB + 5, stMatch, "between middle and tail: not sampled"}),
    testsupport::TNamedBy<&TPatchCase::What>());

TEST_F(VerifyRun, MissingFileIsUnreadableAndTheReportCarriesTheUnreadLine) {
    std::filesystem::remove(Medium + "big.bin");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Verify(runs, host, Medium);
    EXPECT_EQ(StatusOf(runs, "big.bin"), stUnreadable);
    EXPECT_EQ(runs.UnreadCount(), 1);
    EXPECT_EQ(runs.DiffCount(), 0);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{DiffReport(0, 1, "\r")});
}

TEST_F(VerifyRun, NewFileIsAppendedWithItsFolder) {
    Dir.WriteFile("medium/zz/neu.dat", "new content");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Verify(runs, host, Medium);
    ASSERT_EQ(runs.List().FFileList.Count(), 5);
    EXPECT_EQ(runs.List().FFileList.Name(4), "neu.dat");
    const TFileData& r = runs.List().FFileList.Record(4);
    EXPECT_EQ(r.Status, stNewFile);
    EXPECT_EQ(r.Path, Dir / "medium/zz/");
    EXPECT_EQ(r.Size, 11);
    EXPECT_EQ(r.CRCHead, testsupport::PlainCrc32("new content", 0, 11));
    EXPECT_EQ(runs.NewCount(), 1);
    EXPECT_EQ(runs.CheckedCount(), 5);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Keine CRC Differenzen gefunden.\r1" + kNewLineTail});
}

TEST_F(VerifyRun, DifferencesAndNewFilesTogether) {
    PatchByte(Medium + "big.bin", 0);
    Dir.WriteFile("medium/extra", "e");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Verify(runs, host, Medium);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{DiffReport(1, 0, "1" + kNewLineTail)});
}

// A rename that changes only the case (Windows names ignore case, so it renames in place).
bool Rename(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return ::MoveFileW(platform::win::Widen(from).c_str(), platform::win::Widen(to).c_str()) != 0;
#else
    return ::rename(from.c_str(), to.c_str()) == 0;
#endif
}

TEST_F(VerifyRun, LetterCaseOfAToZIsIgnoredOtherLettersCount) {
    const std::string docs = Dir / "medium/docs/";
    ASSERT_TRUE(Rename(docs + "Foto.JPG", docs + "foto.jpg"));
    ASSERT_TRUE(Rename(docs + "\xC3\x84rger.txt", docs + "\xC3\xA4rger.txt"));
#ifdef _WIN32
    // A case change beyond A to Z is a rename in place that wine does not carry out.
    platform::TDirReader reader;
    platform::TDirEntry entry;
    ASSERT_TRUE(reader.Open(docs));
    while (reader.Next(entry))
        if (entry.Name == "\xC3\x84rger.txt") GTEST_SKIP() << "this system kept the name's old letter case";
#endif
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Verify(runs, host, Medium);

    EXPECT_EQ(StatusOf(runs, "Foto.JPG"), stMatch);
    EXPECT_EQ(StatusOf(runs, "\xC3\x84rger.txt"), stUnreadable);
    EXPECT_EQ(StatusOf(runs, "\xC3\xA4rger.txt"), stNewFile);
    EXPECT_EQ(runs.NewCount(), 1);
    EXPECT_EQ(runs.UnreadCount(), 1);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{DiffReport(0, 1, "1" + kNewLineTail)});
}

TEST_F(VerifyRun, SameNameOtherSizeIsNew) {
    Dir.WriteFile("medium/docs/Foto.JPG", "jpeg bytes, longer now");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Verify(runs, host, Medium);
    EXPECT_EQ(runs.List().FFileList.Count(), 5);
    EXPECT_EQ(runs.List().FFileList.Record(4).Status, stNewFile);
    EXPECT_EQ(StatusOf(runs, "Foto.JPG"), stUnreadable);  // the first one: the listed entry
}

struct TCopiesCase {
    const char* Second;
    std::int16_t Expected;
    int Diffs;
};

class VerifyTwoCopies : public VerifyRun, public ::testing::WithParamInterface<TCopiesCase> {};

TEST_P(VerifyTwoCopies, OfAnUnknownFileTheSecondIsComparedWithTheFirst) {
    Dir.WriteFile("medium/a/copy.txt", "original");
    Dir.WriteFile("medium/b/copy.txt", GetParam().Second);
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Verify(runs, host, Medium);
    ASSERT_EQ(runs.List().FFileList.Count(), 5);
    const TFileData& r = runs.List().FFileList.Record(4);
    EXPECT_EQ(runs.List().FFileList.Name(4), "copy.txt");
    EXPECT_EQ(r.Status, GetParam().Expected);
    EXPECT_EQ(r.Path, Dir / "medium/b/");  // the second visit overwrote it
    EXPECT_EQ(runs.NewCount(), 1);
    EXPECT_EQ(runs.DiffCount(), GetParam().Diffs);
    EXPECT_EQ(runs.CheckedCount(), 6);
}

INSTANTIATE_TEST_SUITE_P(Copies, VerifyTwoCopies, ::testing::Values(
    TCopiesCase{"original", stMatch, 0},
    TCopiesCase{"0riginal", stCRCError, 1}),
    [](const ::testing::TestParamInfo<TCopiesCase>& info) { return testsupport::CaseName(info.param.Second); });

#ifndef _WIN32  // permission bits; Windows (a file locked by another program): tests/win
TEST_F(VerifyRun, FilesThatCannotBeOpenedAreUnreadableNotDifferences) {
    const std::string locked = Medium + "big.bin";
    const std::string lockedNew = Dir.WriteFile("medium/new-locked", "n");
    ::chmod(locked.c_str(), 0);
    ::chmod(lockedNew.c_str(), 0);
    const std::string medium = Medium;
    const std::string listPath = ListPath;
    const std::string ini = Dir.WriteFile("kelvaro.ini", testsupport::kSmallSamplesIni);
    const int rc = testsupport::RunUnprivileged([&] {
        TRecordingHost host;
        TCheckRuns runs(host, listPath);
        const auto s = LoadFingerprintSettings(ini);
        Reconfigure(runs, [&](TRunSettings& r) { r.Fingerprint.BlockSize = s.BlockSize; r.Fingerprint.MiddleMinSize = s.MiddleMinSize; });
        runs.VerifyMedium(medium);
        if (StatusOf(runs, "big.bin") != stUnreadable) return 1;
        if (StatusOf(runs, "new-locked") != stUnreadable) return 2;
        if (runs.DiffCount() != 0 || runs.UnreadCount() != 2 || runs.NewCount() != 1) return 3;
        const int i = runs.List().FindEntry("big.bin", 5 * kMiB);
        if (i < 0 || runs.List().FFileList.Record(i).Path != medium) return 4;
        if (host.MessageTexts() != std::vector<std::string>{DiffReport(0, 2, "1" + kNewLineTail)}) return 5;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}
#endif

TEST_F(VerifyRun, SampleThatCannotBeReadIsADifferenceForAListedFile) {
    Dir.WriteFile("medium/neu.dat", PatternBytes(2 * kMiB, 6));
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    {
        TScopedSeam damaged(&platform::SetPreadSeam, &DamagedPread);
        Verify(runs, host, Medium);
    }
    const int big = runs.List().FindEntry("big.bin", 5 * kMiB);
    ASSERT_GE(big, 0);
    const TFileData& r = runs.List().FFileList.Record(big);
    EXPECT_EQ(r.Status, stCRCError);  // plain comparison: 0 differs, no completeness rule
    const int neu = runs.List().FindEntry("neu.dat", 2 * kMiB);
    ASSERT_GE(neu, 0);
    EXPECT_EQ(runs.List().FFileList.Record(neu).Status, stUnreadable);  // new: incomplete fingerprint
    EXPECT_NE(runs.List().FFileList.Record(neu).CRCHead, 0u);
    EXPECT_EQ(runs.List().FFileList.Record(neu).CRCTail, 0u);
    EXPECT_EQ(runs.DiffCount(), 1);
    EXPECT_EQ(runs.UnreadCount(), 1);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{DiffReport(1, 1, "1" + kNewLineTail)});
}

// Reads of files whose name ends in "big.bin" or "neu.dat" that touch the bytes [1.5 MiB,
// 1.5 MiB + 100) fail: damage between the head and the middle sample, which the samples miss.
ssize_t DamagedBetweenSamples(int fd, void* buffer, std::size_t count, off_t offset) {
    const std::string name = testsupport::PathOfDescriptor(fd);
    auto endsWith = [&](const std::string& tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    const off_t bad = kMiB + kMiB / 2;
    if ((endsWith("big.bin") || endsWith("neu.dat")) && offset < bad + 100 &&
        offset + static_cast<off_t>(count) > bad) {
        errno = EIO;
        return -1;
    }
    return kelvaro::platform::SystemPread(fd, buffer, count, offset);
}

struct TReadAllCase {
    int Depth;
    bool ReadAll;
};

class VerifyReadAll : public VerifyRun, public ::testing::WithParamInterface<TReadAllCase> {};

// Only a full read finds damage between the samples, at every depth alike; the other files,
// an odd size and one larger than a read of the full reader among them, stay OK.
TEST_P(VerifyReadAll, DamageBetweenTheSamplesIsAReadErrorOnlyWhenEveryByteIsRead) {
    Dir.WriteFile("medium/docs/odd.bin", PatternBytes(3 * kMiB + 123, 7));
    {
        TRecordingHost host;
        TCheckRuns runs(host, ListPath);
        UseSmallSamples(runs);
        runs.RecordFolders({Medium});
        ASSERT_EQ(runs.List().FFileList.Count(), 5);
    }
    Dir.WriteFile("medium/neu.dat", PatternBytes(5 * kMiB, 6));  // not in the list
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = GetParam().Depth; });
    Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = GetParam().ReadAll; });
    {
        TScopedSeam damaged(&platform::SetPreadSeam, &DamagedBetweenSamples);
        Verify(runs, host, Medium);
    }
    ASSERT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    const bool all = GetParam().ReadAll;
    EXPECT_EQ(StatusOf(runs, "big.bin"), all ? stReadError : stMatch);
    EXPECT_EQ(StatusOf(runs, "neu.dat"), all ? stUnreadable : stNewFile);
    for (const char* name : {"odd.bin", "Foto.JPG", "\xC3\x84rger.txt", "empty"})
        EXPECT_EQ(StatusOf(runs, name), stMatch) << name;
    EXPECT_EQ(runs.DiffCount(), all ? 1 : 0);
    EXPECT_EQ(runs.UnreadCount(), all ? 1 : 0);
    EXPECT_EQ(runs.NewCount(), 1);
    // 6 files found, none recorded with a whole-file CRC.
    const std::vector<std::string> expected{all ? DiffReport(1, 1, "1" + kNewLineTail) + ComparedInFull("0", "6")
                                                : "Keine CRC Differenzen gefunden.\r1" + kNewLineTail};
    EXPECT_EQ(host.MessageTexts(), expected);
    EXPECT_EQ(runs.AbandonedReads(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Depths, VerifyReadAll, ::testing::Values(
    TReadAllCase{1, false}, TReadAllCase{1, true}, TReadAllCase{32, false}, TReadAllCase{32, true}),
    [](const auto& info) {
        return "Depth" + std::to_string(info.param.Depth) + (info.param.ReadAll ? "ReadAll" : "Samples");
    });

// The host hears of a full read by bytes: every file's start in the walk's order, never
// going back, ending at the bytes of all files found; the bar is not stepped per file.
TEST_F(VerifyRun, AFullReadTellsItsProgressByBytes) {
    struct THost : TRecordingHost {
        std::vector<TReadAllProgress> Seen;
        int Steps = 0;
        void ReadAllProgress(const TReadAllProgress& p) override { Seen.push_back(p); }
        void ProgressStep() override {
            ++Steps;
            TRecordingHost::ProgressStep();
        }
    } host;
    TCheckRuns runs(host, ListPath);
    Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = true; });
    Verify(runs, host, Medium);
    ASSERT_FALSE(host.Seen.empty());
    EXPECT_EQ(host.Steps, 0);
    const std::int64_t total = 5 * kMiB + 10 + 6;  // big.bin, Foto.JPG, Ärger.txt, empty
    std::int64_t last = 0;
    std::vector<std::string> starts;
    for (const auto& p : host.Seen) {
        EXPECT_EQ(p.Total, total);
        EXPECT_GE(p.Done, last);
        EXPECT_LE(p.Done, total);
        last = p.Done;
        if (starts.empty() || starts.back() != p.Path) starts.push_back(p.Path);
    }
    EXPECT_EQ(starts.size(), 4u);
    EXPECT_EQ(starts.front(), Medium + "big.bin");
    EXPECT_EQ(host.Seen.back().Done, total);
}

#ifndef _WIN32
// A full read whose reads never answer (the read-ahead of big.bin's bytes, told by O_DIRECT,
// goes to the empty end of a pipe) runs into the time limit: that file is "Fehler", the
// files after it are verified as usual, and the run ends normally.
TEST_F(VerifyRun, AFullReadThatNeverAnswersIsAReadErrorAndTheWalkGoesOn) {
    {
        platform::TFileHandle probe;
        ASSERT_TRUE(probe.OpenRead(Dir / "medium/big.bin"));
        if (!probe.BypassCache()) GTEST_SKIP() << "this file system refuses O_DIRECT";
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = true; });
    Reconfigure(runs, [&](TRunSettings& s) { s.Fingerprint.ReadTimeoutSeconds = 1; });
    Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = 8; });
    {
        TScopedSeam stall(&platform::SetReadTargetSeam, platform::TReadTargetSeam([&](int fd) {
            const int flags = ::fcntl(fd, F_GETFL);
            const std::string name = testsupport::PathOfDescriptor(fd);
            const bool big = name.size() >= 7 && name.compare(name.size() - 7, 7, "big.bin") == 0;
            return flags >= 0 && (flags & O_DIRECT) != 0 && big ? pipeFds[0] : fd;
        }));
        Verify(runs, host, Medium);
    }
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    EXPECT_EQ(StatusOf(runs, "big.bin"), stReadError);
    for (const char* name : {"Foto.JPG", "\xC3\x84rger.txt", "empty"}) EXPECT_EQ(StatusOf(runs, name), stMatch) << name;
    EXPECT_EQ(runs.DiffCount(), 1);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{DiffReport(1, 0, "\r") + ComparedInFull("0", "4")});
    ::close(pipeFds[1]);  // any read still waiting on the pipe ends
    ::close(pipeFds[0]);
}
#endif

// A file that differs in a sample and also fails its full read is a read error, counted once.
TEST_F(VerifyRun, FullReadOfAFileWithADifferenceAndAReadErrorIsAReadError) {
    PatchByte(Dir / "medium/big.bin", 10);  // a head difference
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = true; });
    {
        TScopedSeam damaged(&platform::SetPreadSeam, &DamagedBetweenSamples);
        Verify(runs, host, Medium);
    }
    EXPECT_EQ(StatusOf(runs, "big.bin"), stReadError);
    EXPECT_EQ(runs.DiffCount(), 1);  // counted once
}

// Reading every byte judges files of every size as the samples alone do: the same statuses
// and, for new files, the same prints, with a difference in a middle or a tail sample seen
// either way; around B (2 MiB), around M (4 MiB here), odd sizes, at depth 1 and 32.
class VerifyFullReadSizes : public VerifyRun, public ::testing::WithParamInterface<int> {};

TEST_P(VerifyFullReadSizes, JudgeEveryFileAsTheSamplesDo) {
    const std::int64_t sizes[] = {0,        1,        4097,     2 * kMiB - 1, 2 * kMiB,     2 * kMiB + 1,
                                  3 * kMiB + 123, 4 * kMiB, 4 * kMiB + 1, 6 * kMiB - 1, 6 * kMiB, 6 * kMiB + 1};
    const std::string medium = Dir.MakeDir("sizes");
    const std::string list = Dir / "sizes.dat";
    auto configure = [&](TCheckRuns& runs) {
        Reconfigure(runs, [&](TRunSettings& s) { s.Fingerprint.BlockSize = 2 * kMiB; });
        Reconfigure(runs, [&](TRunSettings& s) { s.Fingerprint.MiddleMinSize = 4 * kMiB; });
        Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = GetParam(); });
    };
    for (const std::int64_t size : sizes)
        Dir.WritePatternFile("sizes/listed/f" + std::to_string(size), size, static_cast<std::uint32_t>(size + 3));
    {
        TRecordingHost host;
        TCheckRuns runs(host, list);
        configure(runs);
        runs.RecordFolders({medium});
        ASSERT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    }
    const std::string middle = "f" + std::to_string(6 * kMiB + 1);
    const std::string tail = "f" + std::to_string(3 * kMiB + 123);
    PatchByte(Dir / ("sizes/listed/" + middle), (6 * kMiB + 1) / 2);
    PatchByte(Dir / ("sizes/listed/" + tail), 3 * kMiB + 122);
    for (const std::int64_t size : sizes)
        Dir.WritePatternFile("sizes/new/g" + std::to_string(size), size, static_cast<std::uint32_t>(size + 5));

    struct TSeen {
        std::vector<std::string> Rows;
        std::vector<std::string> Messages;
        std::map<std::string, std::int16_t> Status;
    };
    auto verify = [&](bool all) {
        TRecordingHost host;
        TCheckRuns runs(host, list);
        configure(runs);
        Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = all; });
        host.SetRunning(true);
        runs.VerifyMedium(medium);
        host.SetRunning(false);
        EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
        TSeen seen;
        for (int i = 0; i < runs.List().FFileList.Count(); ++i) {
            const TFileData& r = runs.List().FFileList.Record(i);
            seen.Rows.push_back(runs.List().FFileList.Name(i) + " " + std::to_string(r.Status) + " " +
                                std::to_string(r.CRCHead) + " " + std::to_string(r.CRCMiddle) + " " +
                                std::to_string(r.CRCTail));
            seen.Status[runs.List().FFileList.Name(i)] = r.Status;
        }
        std::sort(seen.Rows.begin(), seen.Rows.end());
        seen.Messages = host.MessageTexts();
        return seen;
    };
    const TSeen samples = verify(false);
    TSeen all = verify(true);
    EXPECT_EQ(all.Rows, samples.Rows);
    // The same report, with the reach of the full read behind it: the list was recorded with
    // samples only, so no file was compared in full.
    ASSERT_EQ(all.Messages.size(), 1u);
    ASSERT_EQ(samples.Messages.size(), 1u);
    EXPECT_EQ(all.Messages[0], samples.Messages[0] + ComparedInFull("0", std::to_string(2 * std::size(sizes))));
    for (const std::int64_t size : sizes) {
        const std::string f = "f" + std::to_string(size);
        EXPECT_EQ(all.Status[f], f == middle || f == tail ? stCRCError : stMatch) << f;
        // A new empty file has no sample to read: unreadable, with the samples alone too.
        EXPECT_EQ(all.Status["g" + std::to_string(size)], size == 0 ? stUnreadable : stNewFile) << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, VerifyFullReadSizes, ::testing::Values(1, 32),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

// Short of memory for even one chunk of a full read: every file with bytes is a read failure
// (a listed one "Fehler", a new one unreadable), an empty one is read; the walk goes on and
// ends with the usual report.
TEST_F(VerifyRun, AFullReadWithoutMemoryForOneChunkIsAReadFailureAndTheWalkGoesOn) {
    Dir.WriteFile("medium/neu.dat", "new");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = true; });
    {
        TScopedSeam refuse(&platform::TSampleBuffer::SetAllocationSeam,
                           platform::TSampleBuffer::TAllocationSeam([](std::size_t) { return true; }));
        Verify(runs, host, Medium);
    }
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    for (const char* name : {"big.bin", "Foto.JPG", "\xC3\x84rger.txt"}) EXPECT_EQ(StatusOf(runs, name), stReadError) << name;
    EXPECT_EQ(StatusOf(runs, "empty"), stMatch);
    EXPECT_EQ(StatusOf(runs, "neu.dat"), stUnreadable);
    EXPECT_EQ(runs.DiffCount(), 3);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{DiffReport(3, 1, "1" + kNewLineTail) + ComparedInFull("0", "5")});
}

bool GShortenedOnce = false;

// The first read of the last chunk of a file named "a" (at 3 MiB) delivers its first 4 KiB
// (aligned, for reads past the system cache): the queue
// continues it, so that it finishes after the reads queued behind it, of the next files.
ssize_t LastChunkOfAComesLate(int fd, void* buffer, std::size_t count, off_t offset) {
    const std::string name = testsupport::PathOfDescriptor(fd);
    const bool isA = name.size() >= 2 && name.back() == 'a' && (name[name.size() - 2] == '/' || name[name.size() - 2] == '\\');
    if (!GShortenedOnce && offset == 3 * kMiB && isA) {
        GShortenedOnce = true;
        return kelvaro::platform::SystemPread(fd, buffer, 4096, offset);
    }
    return kelvaro::platform::SystemPread(fd, buffer, count, offset);
}

// ---- The CRC over the whole file ----------------------------------------------------------

// Records `medium` into `list` reading every byte (B = 1 MiB, M = 3 MiB), at `depth`.
void RecordReadingAll(const std::string& medium, const std::string& list, int depth) {
    TRecordingHost host;
    TCheckRuns runs(host, list);
    Reconfigure(runs, [&](TRunSettings& s) { s.Fingerprint.BlockSize = static_cast<std::int32_t>(testsupport::kSmallB); });
    Reconfigure(runs, [&](TRunSettings& s) { s.Fingerprint.MiddleMinSize = static_cast<std::int32_t>(testsupport::kSmallM); });
    Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = depth; });
    Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = true; });
    runs.RecordFolders({medium});
    ASSERT_EQ(runs.LastOutcome, TRunOutcome::Completed);
}

struct TChangedByte {
    const char* Name;
    std::int64_t Size;
    std::int64_t Offset;
    bool InSample;  // the samples (B = 1 MiB, M = 3 MiB) cover the byte
};

class VerifyWholeFile : public VerifyRun, public ::testing::WithParamInterface<std::tuple<TChangedByte, int>> {};

// One changed byte anywhere in a file recorded reading every byte: the full verification
// finds it ("CRC Fehler", a difference), the samples alone only inside a sample; the other
// file stays "OK", and the report tells that both were compared in full.
TEST_P(VerifyWholeFile, OneChangedByteIsACRCErrorWithTheFullRead) {
    const auto& [c, depth] = GetParam();
    const std::string medium = Dir.MakeDir("whole");
    const std::string list = Dir / "whole.dat";
    const std::string path = Dir.WritePatternFile("whole/f.bin", c.Size, 17);
    Dir.WriteFile("whole/same.txt", "unchanged");
    RecordReadingAll(medium, list, depth);
    PatchByte(path, c.Offset);
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "every byte" : "samples only");
        TRecordingHost host;
        TCheckRuns runs(host, list);
        Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = depth; });
        Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = all; });
        Verify(runs, host, medium);
        ASSERT_EQ(runs.LastOutcome, TRunOutcome::Completed);
        const bool found = all || c.InSample;
        EXPECT_EQ(StatusOf(runs, "f.bin"), found ? stCRCError : stMatch);
        EXPECT_EQ(StatusOf(runs, "same.txt"), stMatch);
        EXPECT_EQ(runs.DiffCount(), found ? 1 : 0);
        const std::string report = found ? DiffReport(1, 0, "\r") : "Keine CRC Differenzen gefunden.\r\r";
        EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{report + (all ? ComparedInFull("2", "2") : "")});
    }
}

// Sizes around B and M; the bytes at the head, between the samples (the one-byte gaps of
// 2 MiB + 1 and 3 MiB + 1 included), in the middle sample and at the tail.
INSTANTIATE_TEST_SUITE_P(Bytes, VerifyWholeFile, ::testing::Combine(::testing::Values(
    TChangedByte{"OneByte", 1, 0, true},
    TChangedByte{"BPlusOneTail", kMiB + 1, kMiB, true},
    TChangedByte{"TwoBHeadEnd", 2 * kMiB, kMiB - 1, true},
    TChangedByte{"TwoBPlusOneGap", 2 * kMiB + 1, kMiB, false},
    TChangedByte{"MBetween", 3 * kMiB, kMiB + kMiB / 2, false},
    TChangedByte{"MPlusOneGap", 3 * kMiB + 1, 2 * kMiB, false},
    TChangedByte{"LargeHead", 5 * kMiB + 3, 0, true},
    TChangedByte{"LargeBeforeMiddle", 5 * kMiB + 3, kMiB + kMiB / 2, false},
    TChangedByte{"LargeMiddle", 5 * kMiB + 3, (5 * kMiB + 3) / 2, true},
    TChangedByte{"LargeBeforeTail", 5 * kMiB + 3, 4 * kMiB - 7, false},
    TChangedByte{"LargeLastByte", 5 * kMiB + 3, 5 * kMiB + 2, true}),
    ::testing::Values(1, 32)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).Name) + "Depth" + std::to_string(std::get<1>(info.param));
    });

// A list recorded reading every byte holds the same entries for a reader that ignores the
// reserved bytes as one recorded from the samples alone; the latter has them all zero, and
// the former only the flag word 1 and the whole-file CRC in them.
TEST_F(VerifyRun, AListRecordedReadingEveryByteDiffersOnlyInTheReservedBytes) {
    const std::string plainList = Dir / "plain.dat";
    const std::string allList = Dir / "all.dat";
    {
        TRecordingHost host;
        TCheckRuns runs(host, plainList);
        UseSmallSamples(runs);
        runs.RecordFolders({Medium});
        ASSERT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    }
    RecordReadingAll(Medium, allList, 0);
    bool plainOk = false;
    bool allOk = false;
    const auto plain = testsupport::ReadListFile(plainList, plainOk);
    const auto all = testsupport::ReadListFile(allList, allOk, true);
    ASSERT_TRUE(plainOk);
    ASSERT_TRUE(allOk);
    EXPECT_EQ(ReadWholeFile(plainList), ReadWholeFile(ListPath));  // as the fixture recorded it
    const std::map<std::string, std::string> contents{
        {"big.bin", Big}, {"Foto.JPG", "jpeg bytes"}, {"\xC3\x84rger.txt", "umlaut"}, {"empty", ""}};
    ASSERT_EQ(all.size(), plain.size());
    ASSERT_EQ(all.size(), contents.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].Name);
        EXPECT_EQ(all[i].Name, plain[i].Name);
        EXPECT_EQ(all[i].Size, plain[i].Size);
        EXPECT_EQ(all[i].Head, plain[i].Head);
        EXPECT_EQ(all[i].Middle, plain[i].Middle);
        EXPECT_EQ(all[i].Tail, plain[i].Tail);
        EXPECT_EQ(all[i].Status, plain[i].Status);
        const std::string& content = contents.at(all[i].Name);
        const std::uint32_t crc = testsupport::PlainCrc32(content, 0, static_cast<std::int64_t>(content.size()));
        std::string last10("\x01\x00", 2);
        for (int k = 0; k < 4; ++k) last10.push_back(static_cast<char>((crc >> (8 * k)) & 0xFF));
        last10.append(4, '\0');
        EXPECT_EQ(all[i].Last10, last10);
    }
}

// Whole-file CRCs survive a full verification and a drop after it: the list saved then keeps
// each listed entry's, and the new file found by the full verification has one too; the
// dropped file, added from its samples alone, has none.
TEST_F(VerifyRun, WholeFileCRCsStayThroughAVerificationAndADrop) {
    RecordReadingAll(Medium, ListPath, 0);
    Dir.WriteFile("medium/neu.dat", "new on the medium");
    const std::string dropped = Dir.WriteFile("dropped.txt", "dropped later");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = true; });
    Verify(runs, host, Medium);
    ASSERT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    EXPECT_EQ(runs.ComparedInFullCount(), 4);
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::string>{"Keine CRC Differenzen gefunden.\r1" + kNewLineTail + ComparedInFull("4", "5")});
    Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = false; });
    runs.AddFiles({dropped});
    ASSERT_EQ(runs.LastOutcome, TRunOutcome::Completed);

    std::map<std::string, TFileData> saved;
    ASSERT_TRUE(listfile::ParseList(ReadWholeFile(ListPath), [&](std::string&& name, const TFileData& r) {
        saved[name] = r;
    }));
    const std::map<std::string, std::string> whole{{"big.bin", Big},         {"Foto.JPG", "jpeg bytes"},
                                                   {"\xC3\x84rger.txt", "umlaut"}, {"empty", ""},
                                                   {"neu.dat", "new on the medium"}};
    ASSERT_EQ(saved.size(), whole.size() + 1);
    for (const auto& [name, content] : whole) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(saved[name].HasCRCWhole);
        EXPECT_EQ(saved[name].CRCWhole, testsupport::PlainCrc32(content, 0, static_cast<std::int64_t>(content.size())));
    }
    EXPECT_EQ(saved["neu.dat"].Status, stNewFile);
    EXPECT_FALSE(saved["dropped.txt"].HasCRCWhole);
    EXPECT_EQ(saved["dropped.txt"].Status, stRecorded);
}

// Reading every byte while recording: a read that fails between the samples makes the file
// unreadable (without a whole-file CRC); the others are recorded with theirs.
TEST_F(VerifyRun, ARecordingReadingEveryByteWithAFailedReadRecordsTheFileUnreadable) {
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    UseSmallSamples(runs);
    Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = true; });
    {
        TScopedSeam damaged(&platform::SetPreadSeam, &DamagedBetweenSamples);
        runs.RecordFolders({Medium});
    }
    ASSERT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    EXPECT_EQ(StatusOf(runs, "big.bin"), stUnreadable);
    EXPECT_EQ(StatusOf(runs, "Foto.JPG"), stRecorded);
    for (int i = 0; i < runs.List().FFileList.Count(); ++i) {
        const TFileData& r = runs.List().FFileList.Record(i);
        EXPECT_EQ(r.HasCRCWhole, runs.List().FFileList.Name(i) != "big.bin") << runs.List().FFileList.Name(i);
    }
    // The empty file, as the samples alone leave it, and big.bin.
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::string>{"2" + std::string(testsupport::kUnreadTail)});
}

// Dropped files read in full: each gets its whole-file CRC, in the order given.
TEST_F(VerifyRun, DroppedFilesReadInFullGetTheirWholeFileCRC) {
    const std::string a = Dir.WritePatternFile("drop/a.bin", 3 * kMiB + 5, 3);
    const std::string b = Dir.WriteFile("drop/b.txt", "bee");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    UseSmallSamples(runs);
    ASSERT_FALSE(runs.List().LoadList().Failed());
    Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = true; });
    host.SetRunning(false);
    runs.AddFiles({a, b});
    ASSERT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    std::map<std::string, TFileData> saved;
    ASSERT_TRUE(listfile::ParseList(ReadWholeFile(ListPath), [&](std::string&& name, const TFileData& r) {
        saved[name] = r;
    }));
    const std::string aBytes = ReadWholeFile(a);
    EXPECT_TRUE(saved["a.bin"].HasCRCWhole);
    EXPECT_EQ(saved["a.bin"].CRCWhole, testsupport::PlainCrc32(aBytes, 0, static_cast<std::int64_t>(aBytes.size())));
    EXPECT_EQ(saved["a.bin"].Status, stRecorded);
    EXPECT_TRUE(saved["b.txt"].HasCRCWhole);
    EXPECT_EQ(saved["b.txt"].CRCWhole, testsupport::PlainCrc32("bee", 0, 3));
    EXPECT_FALSE(saved["big.bin"].HasCRCWhole);  // recorded before from its samples
}

// Files read ahead while an earlier one is current, and taken before their turn: the host
// still hears of each file's end, in the walk's order.
TEST_F(VerifyRun, AFullReadTellsTheEndOfEveryFileReadAhead) {
    const std::string medium = Dir.MakeDir("many");
    const std::string list = Dir / "many.dat";
    std::vector<std::pair<std::string, std::int64_t>> files{{"a", 3 * kMiB + 8192 + 5}};
    for (int i = 0; i < 12; ++i) files.emplace_back("b" + std::to_string(10 + i), 1000 * i + 1);
    for (const auto& [name, size] : files) Dir.WritePatternFile("many/" + name, size, 40);
    {
        TRecordingHost host;
        TCheckRuns runs(host, list);
        runs.RecordFolders({medium});
        ASSERT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    }
    struct THost : TRecordingHost {
        std::map<std::string, std::int64_t> Most;  // the most bytes done told with each file
        void ReadAllProgress(const TReadAllProgress& p) override {
            Most[p.Path] = std::max(Most[p.Path], p.Done);
        }
    } host;
    TCheckRuns runs(host, list);
    Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = true; });
    GShortenedOnce = false;
    {
        TScopedSeam late(&platform::SetPreadSeam, &LastChunkOfAComesLate);
        host.SetRunning(true);
        runs.VerifyMedium(medium);
        host.SetRunning(false);
    }
    EXPECT_TRUE(GShortenedOnce);
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::string>{"Keine CRC Differenzen gefunden.\r\r" + ComparedInFull("0", "13")});
    std::int64_t end = 0;
    for (const auto& [name, size] : files) {
        end += size;
        EXPECT_EQ(host.Most[medium + name], end) << name;
    }
}

TEST_F(VerifyRun, AnErrorWhileComparingIsAReadErrorAndTheWalkGoesOn) {
    TRecordingHost host;
    TThrowingRuns runs(host, ListPath);
    runs.FailAtCall = 1;  // big.bin, the first file of the walk
    Verify(runs, host, Medium);
    EXPECT_EQ(StatusOf(runs, "big.bin"), stReadError);
    EXPECT_EQ(StatusOf(runs, "Foto.JPG"), stMatch);
    EXPECT_EQ(runs.DiffCount(), 1);
    EXPECT_EQ(runs.CheckedCount(), 4);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{DiffReport(1, 0, "\r")});
}

TEST_F(VerifyRun, AnErrorEscapingTheWalkStillReports) {
    TRecordingHost host;
    TThrowingRuns runs(host, ListPath);
    Dir.WriteFile("medium/zz-new", "fresh");
    // Walk order big.bin, empty, zz-new, docs/...: the new file's fingerprint is not protected.
    runs.FailAtCall = 3;
    UseSmallSamples(runs);
    EXPECT_THROW(runs.VerifyMedium(Medium), std::runtime_error);
    EXPECT_EQ(host.UpdateDepth, 0);
    ASSERT_EQ(host.Messages.size(), 1u);
    // The counts reached: docs/ was never walked, the new file never made it into the list.
    EXPECT_EQ(host.Messages[0].Text, DiffReport(0, 2, "1" + kNewLineTail));
    EXPECT_EQ(host.ItemCount, 4);
    EXPECT_EQ(runs.CheckedCount(), 3);
}

TEST_F(VerifyRun, CancelDiscardsEverythingAndSaysSo) {
    Dir.WriteFile("medium/later/x", "x");
    const std::string before = ReadWholeFile(ListPath);
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    host.OnProcessMessages = [&] {
        if (host.StatusTexts.size() == 1) runs.RequestCancel();  // during the first file
    };
    Verify(runs, host, Medium);

    // The first file (big.bin) finished; empty in the same folder reported and ignored; no
    // subfolder entered.
    EXPECT_EQ(host.StatusTexts.size(), 1u);
    EXPECT_EQ(runs.List().FFileList.Count(), 0);
    EXPECT_EQ(runs.CheckedCount(), 0);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Cancelled);
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_EQ(host.Messages[0].Text, "Abbruch durch User");
    EXPECT_EQ(host.Messages[0].Kind, TMsgKind::Information);
    EXPECT_EQ(ReadWholeFile(ListPath), before);
    EXPECT_EQ(host.UpdateDepth, 0);
    EXPECT_EQ(host.ItemCount, 0);
}

TEST_F(VerifyRun, NothingFoundOnTheMedium) {
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Verify(runs, host, Dir / "no-such-medium");
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_EQ(host.Messages[0].Text, "Keine lesbaren Dateien gefunden. Datentr\xC3\xA4ger nicht bereit?");
    EXPECT_EQ(host.Messages[0].Kind, TMsgKind::Warning);
    EXPECT_EQ(runs.List().FFileList.Count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(runs.List().FFileList.Record(i).Status, stUnreadable);
}

struct TNoListCase {
    bool Corrupt;
    std::int32_t Answer;
};

class VerifyWithoutList : public VerifyRun, public ::testing::WithParamInterface<TNoListCase> {};

TEST_P(VerifyWithoutList, AsksAndGoesOnOnlyAfterYes) {
    const auto& c = GetParam();
    std::filesystem::remove(ListPath);
    if (c.Corrupt) Dir.WriteFile("CRCFileData.dat", "this is not a list file");
    const std::string before = ReadWholeFile(ListPath);
    TRecordingHost host;
    if (c.Corrupt) host.Answers.push_back(mrOk);  // the error box of the list file
    host.Answers.push_back(c.Answer);
    TCheckRuns runs(host, ListPath);
    Verify(runs, host, Medium);

    std::vector<std::string> expected;
    if (c.Corrupt) expected.push_back("Kann CRCFileData.dat nicht lesen.");
    expected.push_back(std::string(c.Corrupt ? "Vergleichsliste konnte nicht gelesen werden,\r"
                                             : "Es wurde keine Vergleichsliste gefunden,\r") +
                       "ohne Vergleichsliste pr\xC3\xBC" "fen?");
    // Every file is new; the empty one cannot give a complete fingerprint.
    if (c.Answer == mrYes) expected.push_back(DiffReport(0, 1, "4" + kNewLineTail));
    EXPECT_EQ(host.MessageTexts(), expected);
    const auto& question = host.Messages[c.Corrupt ? 1 : 0];
    EXPECT_EQ(question.Kind, TMsgKind::Confirmation);
    EXPECT_EQ(question.Buttons, mbYesCancel);
    if (c.Answer == mrYes) {
        EXPECT_EQ(runs.List().FFileList.Count(), 4);
        for (int i = 0; i < runs.List().FFileList.Count(); ++i)
            EXPECT_EQ(runs.List().FFileList.Record(i).Status, runs.List().FFileList.Name(i) == "empty" ? stUnreadable : stNewFile);
        EXPECT_EQ(host.ProgressMaxValue, 10);
        EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    } else {
        EXPECT_TRUE(host.StatusTexts.empty());  // no walk
        EXPECT_EQ(runs.List().FFileList.Count(), 0);
        EXPECT_EQ(runs.LastOutcome, TRunOutcome::Declined);
    }
    EXPECT_EQ(ReadWholeFile(ListPath), before);
}

INSTANTIATE_TEST_SUITE_P(Answers, VerifyWithoutList, ::testing::Values(
    TNoListCase{false, mrYes}, TNoListCase{false, mrCancel},
    TNoListCase{true, mrYes}, TNoListCase{true, mrCancel}),
    [](const ::testing::TestParamInfo<TNoListCase>& info) {
        const std::int32_t answer = info.param.Answer;
        return std::string(info.param.Corrupt ? "DamagedList" : "NoList") +
               (answer == mrYes ? "Yes" : answer == mrCancel ? "Cancel" : "Answer" + std::to_string(answer));
    });

TEST_F(VerifyRun, AnEmptyListAsksNothing) {
    Dir.WriteFile("CRCFileData.dat", "");
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Verify(runs, host, Medium);
    EXPECT_NE(std::find(host.Calls.begin(), host.Calls.end(), "ProgressSetMax 0"), host.Calls.end());
    ASSERT_EQ(host.Messages.size(), 1u);  // only the report
    // empty is new but unreadable (0, 0, 0 is not a complete fingerprint).
    EXPECT_EQ(host.Messages[0].Text, DiffReport(0, 1, "4" + kNewLineTail));
}

#ifndef _WIN32  // page cache and mounts; Windows reads unbuffered (tests/win)
// The samples of a verification come from the device, not from the page cache.
// Bytes this process had the storage layer fetch so far (/proc/self/io); -1 when unknown.
std::int64_t StorageReadBytes() {
    std::ifstream in("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (in >> key >> value)
        if (key == "read_bytes:") return value;
    return -1;
}

// Whether a verification reads past the page cache (O_DIRECT) or drops the file's pages
// (where the file system refuses direct reads, EINVAL), its samples come from the device
// although the whole file was cached; dropped pages are not left behind either.
class VerifyReadsTheMedium : public ::testing::TestWithParam<bool> {};

TEST_P(VerifyReadsTheMedium, NoPageOutsideTheSamplesStaysCached) {
    const bool directRefused = GetParam();
    TScopedSeam direct(&platform::SetDirectReadSeam, [directRefused](int) { return directRefused ? EINVAL : 0; });
    struct statfs fs {};
    ASSERT_EQ(::statfs("/var/tmp", &fs), 0);
    if (fs.f_type == 0x01021994 /* TMPFS_MAGIC */) GTEST_SKIP() << "/var/tmp has no page cache of its own";
    TTempDir dir("/var/tmp");
    const std::string content = PatternBytes(5 * kMiB, 5);
    const std::string file = dir.WriteFile("medium/big.bin", content);
    TRecordingHost host;
    TCheckRuns runs(host, dir / "CRCFileData.dat");
    Reconfigure(runs, [&](TRunSettings& s) { s.Fingerprint.BlockSize = kMiB; });
    Reconfigure(runs, [&](TRunSettings& s) { s.Fingerprint.MiddleMinSize = 3 * kMiB; });
    runs.RecordFolders({dir / "medium"});
    ASSERT_EQ(runs.List().FFileList.Count(), 1);

    // Bring the whole file into the cache (it is still dirty from writing, too).
    ASSERT_EQ(ReadWholeFile(file).size(), content.size());

    auto residentPages = [&](std::int64_t from, std::int64_t to) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        void* map = ::mmap(nullptr, content.size(), PROT_READ, MAP_SHARED, fd, 0);
        const long page = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> vec((content.size() + page - 1) / page);
        ::mincore(map, content.size(), vec.data());
        ::munmap(map, content.size());
        ::close(fd);
        int n = 0;
        for (std::int64_t p = from / page; p < to / page; ++p) n += vec[static_cast<size_t>(p)] & 1;
        return n;
    };
    ASSERT_GT(residentPages(kMiB, 2 * kMiB), 0) << "the file should be cached before the check";

    const std::int64_t before = StorageReadBytes();
    runs.VerifyMedium(dir / "medium");
    const std::int64_t after = StorageReadBytes();
    EXPECT_EQ(runs.List().FFileList.Record(0).Status, stMatch);
    if (before >= 0 && after >= 0) EXPECT_GE(after - before, 3 * kMiB) << "the samples came from the cache";
    if (directRefused) {
        EXPECT_EQ(residentPages(kMiB, 2 * kMiB), 0);
        EXPECT_EQ(residentPages(3 * kMiB, 4 * kMiB), 0);
    }

    // Recording reads the sources as they are: it leaves the cache alone.
    ReadWholeFile(file);
    runs.RecordFolders({dir / "medium"});
    EXPECT_GT(residentPages(kMiB, 2 * kMiB), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, VerifyReadsTheMedium, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DirectRefused" : "Direct"; });

// The verification stays on the file system of its root; a recording crosses into others.
TEST(VerifyStaysOnItsMedium, DoesNotEnterAnotherFileSystem) {
    TTempDir dir;
    dir.WriteFile("root/a.txt", "a");
    const std::string inner = dir.MakeDir("root/mnt");
    if (::mount("kelvaro-test", inner.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount rights)";
    struct TUnmount {
        std::string Path;
        ~TUnmount() { ::umount2(Path.c_str(), MNT_DETACH); }
    } unmount{inner};
    dir.WriteFile("root/mnt/b.txt", "b");

    TRecordingHost host;
    TCheckRuns runs(host, dir / "CRCFileData.dat");
    runs.RecordFolders({dir / "root"});
    EXPECT_EQ(runs.List().FFileList.Count(), 2);
    runs.VerifyMedium(dir / "root");
    EXPECT_EQ(runs.CheckedCount(), 1);
    const int b = runs.List().FindEntry("b.txt", 1);
    ASSERT_GE(b, 0);
    EXPECT_EQ(runs.List().FFileList.Record(b).Status, stUnreadable);
}
#endif

}  // namespace
}  // namespace kelvaro
