// Trees that try to lose a file or count it twice: a file that vanishes while the walk is under
// way, a folder that can be listed but not searched, a file whose path is too long for one
// system call.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/RunsTestHelpers.h"
#include "platform/fs/FileSystem.h"
#include "runs/DropIntake.h"
#include "runs/Runs.h"
#include "support/ExpectedTexts.h"
#include "support/RecordingHost.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "support/RootCollation.h"

namespace kelvaro {
namespace {

using testsupport::DiffReport;
using testsupport::kNewLineTail;
using testsupport::kUnreadTail;
using testsupport::PatternBytes;
using testsupport::TRecordingHost;
using testsupport::TTempDir;


int IndexOf(const TFileList& list, const std::string& name, int from = 0) {
    for (int i = from; i < list.Count(); ++i)
        if (list.Name(i) == name) return i;
    return -1;
}

// A medium of three files a, b, c; b is removed while a is being read. Read one at a time: a
// file read ahead is judged by what was read (tests of the look-ahead), so b would be whole.
class VanishingFile : public ::testing::Test {
protected:
    TTempDir Dir;
    std::string ListPath = Dir / "CRCFileData.dat";
    std::string Medium = Dir.MakeDir("medium");

    void SetUp() override {
        for (const char* name : {"a", "b", "c"}) Dir.WriteFile(std::string("medium/") + name, name);
    }
    // Removes b during the message dispatch of the file a.
    void RemoveBWhileAIsRead(TRecordingHost& host) {
        host.OnProcessMessages = [this, &host] {
            const auto& texts = host.StatusTexts;
            const std::string a = std::string(1, platform::kPathDelim) + "a";
            if (!texts.empty() && texts.back().size() >= 2 && texts.back().compare(texts.back().size() - 2, 2, a) == 0)
                std::filesystem::remove(Medium + "b");
        };
    }
};

TEST_F(VanishingFile, RecordingKeepsNoEntryForIt) {
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = 1; });
    RemoveBWhileAIsRead(host);
    runs.RecordFolders({Medium});
    ASSERT_EQ(runs.List().FFileList.Count(), 2);
    EXPECT_EQ(runs.List().FFileList.Name(0), "a");
    EXPECT_EQ(runs.List().FFileList.Name(1), "c");
    EXPECT_EQ(runs.UnreadCount(), 0);
    EXPECT_TRUE(host.Messages.empty());
}

TEST_F(VanishingFile, VerificationLeavesItsEntryUnreadableAndMovesNoCounter) {
    {
        TRecordingHost host;
        TCheckRuns runs(host, ListPath);
        Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = 1; });
        runs.RecordFolders({Medium});
        ASSERT_EQ(runs.List().FFileList.Count(), 3);
    }
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Reconfigure(runs, [&](TRunSettings& s) { s.QueueDepth = 1; });
    RemoveBWhileAIsRead(host);
    runs.VerifyMedium(Medium);
    ASSERT_EQ(runs.List().FFileList.Count(), 3);  // no phantom entry of size -1
    EXPECT_EQ(runs.List().FFileList.Record(IndexOf(runs.List().FFileList, "b")).Status, stUnreadable);
    EXPECT_EQ(runs.List().FFileList.Record(IndexOf(runs.List().FFileList, "a")).Status, stMatch);
    EXPECT_EQ(runs.List().FFileList.Record(IndexOf(runs.List().FFileList, "c")).Status, stMatch);
    EXPECT_EQ(runs.CheckedCount(), 2);
    EXPECT_EQ(runs.NewCount(), 0);
    EXPECT_EQ(runs.DiffCount(), 0);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{DiffReport(0, 1, "\r")});
}

#ifndef _WIN32  // permission bits
// A folder with read but without search permission, as an unprivileged user: its files are
// seen (their names), but can be neither sized nor opened. They are reported as unreadable.
TEST(UnsearchableFolder, ItsFilesAreUnreadableEntriesNotLost) {
    TTempDir dir;
    const std::string medium = dir.MakeDir("medium");
    dir.WriteFile("medium/open/a", "aaa");
    dir.WriteFile("medium/shut/f", "ffff");
    const std::string out = dir.MakeDir("out");
    ASSERT_EQ(::chmod(out.c_str(), 0777), 0);
    const std::string listPath = out + "CRCFileData.dat";
    {  // the list as recorded while the folder could still be searched
        TRecordingHost host;
        TCheckRuns runs(host, listPath);
        runs.RecordFolders({medium});
        ASSERT_EQ(runs.List().FFileList.Count(), 2);
        ASSERT_EQ(::chmod(listPath.c_str(), 0666), 0);
    }
    ASSERT_EQ(::chmod((medium + "shut").c_str(), 0444), 0);

    const int rc = testsupport::RunUnprivileged([&]() -> int {
        {
            TRecordingHost host;
            TCheckRuns runs(host, out + "again.dat");
            runs.RecordFolders({medium});
            const int f = IndexOf(runs.List().FFileList, "f");
            if (runs.List().FFileList.Count() != 2 || f < 0) return 1;
            const TFileData& r = runs.List().FFileList.Record(f);
            if (r.Size != -1 || r.Status != stUnreadable || r.CRCHead != 0) return 2;
            if (host.MessageTexts() != std::vector<std::string>{"1" + kUnreadTail}) return 3;
        }
        TRecordingHost host;
        TCheckRuns runs(host, listPath);
        runs.VerifyMedium(medium);
        // The listed f stays "nicht lesbar"; the f on the medium is a new entry that cannot be read.
        const int listed = IndexOf(runs.List().FFileList, "f");
        const int found = IndexOf(runs.List().FFileList, "f", listed + 1);
        if (runs.List().FFileList.Count() != 3 || listed < 0 || found < 0) return 4;
        if (runs.List().FFileList.Record(listed).Status != stUnreadable) return 5;
        const TFileData& r = runs.List().FFileList.Record(found);
        if (r.Size != -1 || r.Status != stUnreadable || r.Path != medium + "shut/") return 6;
        if (runs.List().FFileList.Record(IndexOf(runs.List().FFileList, "a")).Status != stMatch) return 7;
        if (runs.NewCount() != 1 || runs.UnreadCount() != 2 || runs.DiffCount() != 0) return 8;
        if (host.MessageTexts() != std::vector<std::string>{DiffReport(0, 2, "1" + kNewLineTail)}) return 9;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}
#endif

// A nest of folders whose full path is longer than the system takes in one call (PATH_MAX
// 4096 on Linux, MAX_PATH 260 on Windows), made and removed through open folders.
class LongPathTree : public ::testing::Test {
protected:
#ifdef _WIN32  // wine keeps every Windows path within Linux's PATH_MAX
    static constexpr int kDepth = 20;
    static constexpr std::size_t kSystemLimit = 260;
#else
    static constexpr int kDepth = 200;
    static constexpr std::size_t kSystemLimit = 4096;
#endif
    TTempDir Dir;
    std::string Medium = Dir.MakeDir("medium");
    std::string Name = std::string(30, 'n');
    std::string Content = PatternBytes(3 * 1048576 + 17, 7);

    void SetUp() override {
        Dir.WriteFile("medium/top.txt", "top");
#ifdef _WIN32  // made by "\\?\" names (beyond MAX_PATH); removed with Dir
        std::string nest = "medium";
        for (int i = 0; i < kDepth; ++i) nest += "/" + Name;
        Dir.WriteFile(nest + "/deep.bin", Content);
    }
#else
        int fd = ::open(Medium.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < kDepth; ++i) {
            ASSERT_EQ(::mkdirat(fd, Name.c_str(), 0755), 0);
            const int next = ::openat(fd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            ASSERT_GE(next, 0);
            fd = next;
        }
        const int file = ::openat(fd, "deep.bin", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ::close(fd);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::write(file, Content.data(), Content.size()), static_cast<ssize_t>(Content.size()));
        ::close(file);
    }
    void TearDown() override {
        // Removed from the bottom up through open folders; the short rest goes with Dir.
        RemoveNest(AT_FDCWD, Medium + Name, kDepth);
    }
    void RemoveNest(int parentFd, const std::string& name, int levels) {
        const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        if (levels > 1) RemoveNest(fd, Name, levels - 1);
        ::unlinkat(fd, "deep.bin", 0);
        ::close(fd);
        ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
    }
#endif
};

TEST_F(LongPathTree, IsRecordedAndVerifiedThroughTheOpenFolder) {
    const std::string listPath = Dir / "CRCFileData.dat";
    const auto expected = testsupport::ExpectedPrint(Content, kDefaultBlockSize, kDefaultMiddleMinSize);
    {
        TRecordingHost host;
        TCheckRuns runs(host, listPath);
        runs.RecordFolders({Medium});
        const int deep = IndexOf(runs.List().FFileList, "deep.bin");
        ASSERT_EQ(runs.List().FFileList.Count(), 2);
        ASSERT_GE(deep, 0);
        const TFileData& r = runs.List().FFileList.Record(deep);
        EXPECT_EQ(r.Size, static_cast<std::int64_t>(Content.size()));
        EXPECT_EQ(r.Status, stRecorded);
        EXPECT_EQ(r.CRCHead, expected.Head);
        EXPECT_EQ(r.CRCTail, expected.Tail);
        EXPECT_TRUE(host.Messages.empty());
    }
    TRecordingHost host;
    TCheckRuns runs(host, listPath);
    runs.VerifyMedium(Medium);
    const int deep = IndexOf(runs.List().FFileList, "deep.bin");
    ASSERT_GE(deep, 0);
    EXPECT_EQ(runs.List().FFileList.Record(deep).Status, stMatch);
    EXPECT_GT(runs.List().FFileList.Record(deep).Path.size(), kSystemLimit);
    EXPECT_EQ(runs.CheckedCount(), 2);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Keine CRC Differenzen gefunden.\r\r"});
}

// Dropped onto the window: the folder is expanded and the deep file read by its full path.
TEST_F(LongPathTree, DroppedFolderIsRecordedToo) {
    const std::vector<std::string> files = CollectDroppedPaths({Medium});
    ASSERT_EQ(files.size(), 2u);
    TRecordingHost host;
    TCheckRuns runs(host, Dir / "CRCFileData.dat");
    runs.AddFiles(files);
    const int deep = IndexOf(runs.List().FFileList, "deep.bin");
    ASSERT_GE(deep, 0);
    EXPECT_EQ(runs.List().FFileList.Record(deep).Size, static_cast<std::int64_t>(Content.size()));
    EXPECT_EQ(runs.List().FFileList.Record(deep).Status, stRecorded);
    EXPECT_TRUE(host.Messages.empty());
}

}  // namespace
}  // namespace kelvaro
