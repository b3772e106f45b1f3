// Read errors from a real file system instead of the pread seam: the stalling medium
// (tests/support/StallingMedium.h, a FUSE file system served by a child process) answers EIO for
// a chosen byte range of a chosen file, and can make the reads of some files slow. Needs
// /dev/fuse and the right to mount (root, as in CI); elsewhere the tests say why they skip.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/RunsTestHelpers.h"
#include "core/ChecksumFile.h"
#include "runs/Runs.h"
#include "runs/Settings.h"
#include "support/RecordingHost.h"
#include "support/RunFixture.h"
#include "support/RootCollation.h"
#include "support/StallingMedium.h"
#include "support/TempDir.h"

namespace kelvaro {
namespace {

using testsupport::StatusOf;
using testsupport::TRecordingHost;
using testsupport::TStallingMedium;
using testsupport::TTempDir;

constexpr std::int64_t kMiB = 1048576;
constexpr std::int64_t kFileSize = 5 * kMiB;  // with B = 1 MiB, M = 3 MiB: head, middle, tail
constexpr int kSlowReadMs = 20;

// The files of the medium, in the walk's order. The slow ones take a while for every read
// while a test asks for it.
const std::vector<TStallingMedium::TFile> kFiles = {
    {"good.bin", kFileSize},  {"head.bin", kFileSize},  {"middle.bin", kFileSize},
    {"note.txt", 1000},       {"slow1.bin", kFileSize}, {"slow2.bin", kFileSize},
    {"slow3.bin", kFileSize}, {"slow4.bin", kFileSize}, {"tail.bin", kFileSize},
};
const std::vector<std::string> kSlowFiles = {"slow1.bin", "slow2.bin", "slow3.bin", "slow4.bin"};

// The medium, mounted once for all tests of the suite, and a list recorded from it while it
// still read without errors.
class RealReadErrors : public ::testing::Test {
protected:
    static TTempDir* Dir;
    static TStallingMedium* Medium;
    static std::string ListPath;

    static void SetUpTestSuite() {
        Dir = new TTempDir();
        ListPath = *Dir / "CRCFileData.dat";
        Medium = new TStallingMedium(kFiles);
        if (!Medium->SkipReason().empty() || !Medium->Failure().empty()) return;
        TRecordingHost host;
        TCheckRuns runs(host, ListPath);
        Apply(runs);
        runs.RecordFolders({Medium->Mount()});
    }

    static void TearDownTestSuite() {
        delete Medium;
        Medium = nullptr;
        delete Dir;
        Dir = nullptr;
    }

    void SetUp() override {
        if (!Medium->SkipReason().empty()) GTEST_SKIP() << Medium->SkipReason();
        ASSERT_TRUE(Medium->Failure().empty()) << Medium->Failure();
    }

    void TearDown() override {
        if (!Medium->SkipReason().empty() || !Medium->Failure().empty()) return;
        Medium->StopFailingReads();
        for (const auto& name : kSlowFiles) Medium->Delay(name, 0);
    }

    static void Apply(TCheckRuns& runs) {
        const auto s = LoadFingerprintSettings(Dir->WriteFile("kelvaro.ini", testsupport::kSmallSamplesIni));
        Reconfigure(runs, [&](TRunSettings& r) { r.Fingerprint.BlockSize = s.BlockSize; r.Fingerprint.MiddleMinSize = s.MiddleMinSize; });
    }

    static int SlowFileOpens() {
        int opens = 0;
        for (const auto& name : kSlowFiles) opens += Medium->Opens(name);
        return opens;
    }

    // The entry of that name (the first one when none).
    static const TFileData& EntryOf(const TCheckRuns& runs, const std::string& name) {
        for (int i = 0; i < runs.List().FFileList.Count(); ++i)
            if (runs.List().FFileList.Name(i) == name) return runs.List().FFileList.Record(i);
        return runs.List().FFileList.Record(0);
    }

};

TTempDir* RealReadErrors::Dir = nullptr;
TStallingMedium* RealReadErrors::Medium = nullptr;
std::string RealReadErrors::ListPath;

TEST_F(RealReadErrors, TheRecordingReadEveryFile) {
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    ASSERT_EQ(runs.List().LoadList().Kind, TListFileError::None);
    ASSERT_EQ(runs.List().FFileList.Count(), static_cast<int>(kFiles.size()));
    for (int i = 0; i < runs.List().FFileList.Count(); ++i) EXPECT_EQ(runs.List().FFileList.Record(i).Status, stRecorded);
}

// A sample of a listed file that the medium cannot read is a CRC difference; the other files
// of the tree still match.
struct TBadRangeCase {
    const char* File;
    std::int64_t From, To;
};
class RealReadErrorRange : public RealReadErrors, public ::testing::WithParamInterface<TBadRangeCase> {};

TEST_P(RealReadErrorRange, OnlyThatFileDiffers) {
    const auto& c = GetParam();
    Medium->FailReads(c.File, c.From, c.To, EIO);
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs);
    runs.VerifyMedium(Medium->Mount());
    Medium->StopFailingReads();
    for (const auto& f : kFiles)
        EXPECT_EQ(StatusOf(runs, f.Name), f.Name == std::string(c.File) ? stCRCError : stMatch) << f.Name;
    // The medium's own reason reaches the entry, for its tip.
    EXPECT_EQ(EntryOf(runs, c.File).Note, TEntryNote::ReadFailed);
    EXPECT_EQ(EntryOf(runs, c.File).NoteValue, EIO);
    EXPECT_EQ(runs.DiffCount(), 1);
    EXPECT_EQ(runs.UnreadCount(), 0);
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_EQ(host.Messages[0].Text.rfind("Bei 1 Dateien CRC Differenzen gefunden.\r", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Samples, RealReadErrorRange, ::testing::Values(
    TBadRangeCase{"head.bin", 100, 101},
    TBadRangeCase{"middle.bin", kFileSize / 2, kFileSize / 2 + 4096},
    TBadRangeCase{"tail.bin", kFileSize - 10, kFileSize}),
    [](const ::testing::TestParamInfo<TBadRangeCase>& info) {
        std::string name = info.param.File;
        return name.substr(0, name.find('.'));
    });

// A checksum file naming the medium's files (absolute names), written by sha256sum while they
// all read: checked with one file whose middle the medium cannot read ("Fehler") and one it
// cannot open ("nicht lesbar"), read one at a time and queued.
class RealReadErrorChecksums : public RealReadErrors, public ::testing::WithParamInterface<int> {};

TEST_P(RealReadErrorChecksums, ReadFailuresAndRefusedOpensInACheck) {
    std::string command = "sha256sum";
    for (const auto& f : kFiles) command += " '" + Medium->PathOf(f.Name) + "'";
    std::string sums;
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) sums.append(buf, n);
    ASSERT_EQ(::pclose(p), 0) << sums;
    const std::string file = Dir->WriteFile("SHA256SUMS", sums);
    std::string text = testsupport::ReadWholeFile(file);
    const TChecksumFileContents contents = ParseChecksumFile(text);
    ASSERT_EQ(contents.Entries.size(), kFiles.size());

    Medium->FailReads("middle.bin", kFileSize / 2, kFileSize / 2 + 4096, EIO);
    Medium->FailOpens("note.txt", {EACCES, EACCES, EACCES, EACCES});
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs);
    Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = GetParam(); });
    runs.CheckChecksumFile(file, contents, false);
    Medium->StopFailingReads();
    Medium->FailOpens("note.txt", {});
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Completed);
    for (const auto& f : kFiles) {
        const std::string name = f.Name;
        EXPECT_EQ(StatusOf(runs, name), name == "middle.bin" ? stReadError : name == "note.txt" ? stUnreadable : stMatch)
            << name;
    }
    EXPECT_EQ(EntryOf(runs, "middle.bin").Note, TEntryNote::ReadFailed);
    EXPECT_EQ(EntryOf(runs, "middle.bin").NoteValue, EIO);
    EXPECT_EQ(runs.DiffCount(), 1);
    EXPECT_EQ(runs.UnreadCount(), 1);
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_EQ(host.Messages[0].Text.rfind("Bei 1 Dateien CRC Differenzen gefunden.\r1 Dateien konnten nicht gelesen", 0), 0u)
        << host.Messages[0].Text;
}

INSTANTIATE_TEST_SUITE_P(Depths, RealReadErrorChecksums, ::testing::Values(1, 8),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

// "Abbrechen" while a slow file is being read: that file is finished, the next one too (it
// is in hand when the click is dispatched), and no further file is handled. Read one at a
// time, no further file is even opened; read ahead (depth 8, what a file system without a
// block device gets), the files already opened ahead are dropped unread to the end.
class RealReadErrorCancel : public RealReadErrors, public ::testing::WithParamInterface<int> {};

TEST_P(RealReadErrorCancel, AVerificationOfSlowFilesCanBeCancelled) {
    for (const auto& name : kSlowFiles) Medium->Delay(name, kSlowReadMs);
    const int opensBefore = SlowFileOpens();
    const int delayedBefore = Medium->DelayedReads();
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs);
    Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = GetParam(); });
    std::size_t handledAtCancel = 0;
    host.OnProcessMessages = [&] {
        if (!runs.Cancelled() && Medium->DelayedReads() > delayedBefore) {
            runs.RequestCancel();  // clicked while a slow read was under way
            handledAtCancel = host.StatusTexts.size();
        }
    };
    runs.VerifyMedium(Medium->Mount());
    const int slowFilesRead = SlowFileOpens() - opensBefore;
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Cancelled);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Abbruch durch User"});
    EXPECT_EQ(runs.List().FFileList.Count(), 0);
    EXPECT_EQ(host.StatusTexts.size(), handledAtCancel);
    if (GetParam() == 1) {
        EXPECT_LE(slowFilesRead, 2);
    }
    EXPECT_GE(slowFilesRead, 1);
}

INSTANTIATE_TEST_SUITE_P(Depths, RealReadErrorCancel, ::testing::Values(1, 8),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

}  // namespace
}  // namespace kelvaro
