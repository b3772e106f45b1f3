// Read errors from a real file system instead of the pread seam: a small FUSE file system of the
// test's own, served from a thread of this process, answers EIO for a chosen byte range of a
// chosen file, and can make the reads of some files slow. Needs /dev/fuse and the right to mount
// (root, as in CI); elsewhere the tests say why they skip.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef KELVARO_HAVE_FUSE3
#define FUSE_USE_VERSION 31
#include <fuse.h>
#endif

#include "RunsTestHelpers.h"
#include "runs/Runs.h"
#include "runs/Settings.h"
#include "support/RecordingHost.h"
#include "support/RootCollation.h"
#include "support/TempDir.h"

namespace kelvaro {
namespace {

using testsupport::TRecordingHost;
using testsupport::TTempDir;

constexpr std::int64_t kMiB = 1048576;
constexpr std::int64_t kFileSize = 5 * kMiB;  // with B = 1 MiB, M = 3 MiB: head, middle, tail

// The files of the medium. The slow ones take a while for every read.
struct TMediumFile {
    const char* Name;
    std::int64_t Size;
    bool Slow;
};
const TMediumFile kFiles[] = {
    {"good.bin", kFileSize, false},   {"head.bin", kFileSize, false}, {"middle.bin", kFileSize, false},
    {"note.txt", 1000, false},        {"slow1.bin", kFileSize, true}, {"slow2.bin", kFileSize, true},
    {"slow3.bin", kFileSize, true},   {"slow4.bin", kFileSize, true}, {"tail.bin", kFileSize, false},
};

// What the file system does; set by the tests while it is mounted.
std::atomic<int> gBadFile{-1};            // index into kFiles, -1: no errors
std::atomic<std::int64_t> gBadFrom{0};    // the bytes [gBadFrom, gBadTo) answer EIO
std::atomic<std::int64_t> gBadTo{0};
std::atomic<bool> gSlowReads{false};
std::atomic<int> gSlowFilesRead{0};       // slow files opened while gSlowReads is set
std::atomic<bool> gSlowReadUnderWay{false};

unsigned char ByteOf(int file, std::int64_t offset) {
    return static_cast<unsigned char>((static_cast<std::uint64_t>(offset) * 2654435761u + file * 7919u) >> 13);
}

int FileIndex(const char* path) {
    if (path[0] != '/') return -1;
    for (int i = 0; i < static_cast<int>(std::size(kFiles)); ++i)
        if (std::strcmp(path + 1, kFiles[i].Name) == 0) return i;
    return -1;
}

#ifdef KELVARO_HAVE_FUSE3

int FsGetattr(const char* path, struct stat* st, struct fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    const int i = FileIndex(path);
    if (i < 0) return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = kFiles[i].Size;
    return 0;
}

int FsReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
              enum fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const TMediumFile& f : kFiles) {
        struct stat st {};
        st.st_mode = S_IFREG | 0444;
        fill(buffer, f.Name, &st, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    return 0;
}

int FsOpen(const char* path, struct fuse_file_info* fi) {
    const int i = FileIndex(path);
    if (i < 0) return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
    fi->direct_io = 1;  // every read comes here, none from the page cache
    if (kFiles[i].Slow && gSlowReads) ++gSlowFilesRead;
    return 0;
}

int FsRead(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
    const int i = FileIndex(path);
    if (i < 0) return -ENOENT;
    const std::int64_t end = std::min<std::int64_t>(kFiles[i].Size, offset + static_cast<std::int64_t>(size));
    if (offset >= end) return 0;
    if (i == gBadFile && offset < gBadTo && end > gBadFrom) return -EIO;
    if (kFiles[i].Slow && gSlowReads) {
        gSlowReadUnderWay = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::int64_t o = offset; o < end; ++o) buffer[o - offset] = static_cast<char>(ByteOf(i, o));
    return static_cast<int>(end - offset);
}

#endif  // KELVARO_HAVE_FUSE3

// The medium, mounted once for all tests of the suite, and a list recorded from it while it
// still read without errors.
class RealReadErrors : public ::testing::Test {
protected:
    static TTempDir* Dir;
    static std::string Mount;
    static std::string ListPath;
    static std::string SkipReason;
#ifdef KELVARO_HAVE_FUSE3
    static struct fuse* Fs;
    static std::thread* Loop;
#endif

    static void SetUpTestSuite() {
#ifndef KELVARO_HAVE_FUSE3
        SkipReason = "built without libfuse3 (install libfuse3-dev and fuse3)";
#else
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            SkipReason = "/dev/fuse is missing or not accessible: no FUSE file system can be mounted here";
            return;
        }
        Dir = new TTempDir();
        Mount = Dir->MakeDir("medium");
        ListPath = *Dir / "CRCFileData.dat";
        static const struct fuse_operations ops = [] {
            struct fuse_operations o {};
            o.getattr = FsGetattr;
            o.readdir = FsReaddir;
            o.open = FsOpen;
            o.read = FsRead;
            return o;
        }();
        char arg0[] = "kelvaro-test-medium";
        char* argv[] = {arg0, nullptr};
        struct fuse_args args = FUSE_ARGS_INIT(1, argv);
        Fs = fuse_new(&args, &ops, sizeof ops, nullptr);
        fuse_opt_free_args(&args);
        if (!Fs) {
            SkipReason = "libfuse3 could not set up a file system";
            return;
        }
        if (fuse_mount(Fs, Mount.c_str()) != 0) {
            fuse_destroy(Fs);
            Fs = nullptr;
            SkipReason = "mounting a FUSE file system failed (needs root or fusermount3, and /dev/fuse)";
            return;
        }
        Loop = new std::thread([] { fuse_loop(Fs); });

        TRecordingHost host;
        TCheckRuns runs(host, ListPath);
        Apply(runs);
        runs.RecordFolders({Mount});
#endif
    }

    static void TearDownTestSuite() {
#ifdef KELVARO_HAVE_FUSE3
        if (Fs) {
            fuse_exit(Fs);
            fuse_unmount(Fs);  // ends the loop: its next read of /dev/fuse fails
            Loop->join();
            delete Loop;
            Loop = nullptr;
            fuse_destroy(Fs);
            Fs = nullptr;
        }
#endif
        delete Dir;
        Dir = nullptr;
    }

    void SetUp() override {
        if (!SkipReason.empty()) GTEST_SKIP() << SkipReason;
        gBadFile = -1;
        gSlowReads = false;
        gSlowFilesRead = 0;
        gSlowReadUnderWay = false;
    }

    static void Apply(TCheckRuns& runs) {
        const auto s = LoadFingerprintSettings(Dir->WriteFile("kelvaro.ini", testsupport::kSmallSamplesIni));
        runs.FBlockSize = s.BlockSize;
        runs.FMiddleMinSize = s.MiddleMinSize;
    }

    static std::int16_t StatusOf(const TCheckRuns& runs, const std::string& name) {
        for (int i = 0; i < runs.FFileList.Count(); ++i)
            if (runs.FFileList.Name(i) == name) return runs.FFileList.Record(i).Status;
        return 99;
    }
};

TTempDir* RealReadErrors::Dir = nullptr;
std::string RealReadErrors::Mount;
std::string RealReadErrors::ListPath;
std::string RealReadErrors::SkipReason;
#ifdef KELVARO_HAVE_FUSE3
struct fuse* RealReadErrors::Fs = nullptr;
std::thread* RealReadErrors::Loop = nullptr;
#endif

TEST_F(RealReadErrors, TheRecordingReadEveryFile) {
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    runs.LoadList();
    ASSERT_EQ(runs.FFileList.Count(), static_cast<int>(std::size(kFiles)));
    for (int i = 0; i < runs.FFileList.Count(); ++i) EXPECT_EQ(runs.FFileList.Record(i).Status, stRecorded);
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
    gBadFile = FileIndex((std::string("/") + c.File).c_str());
    gBadFrom = c.From;
    gBadTo = c.To;
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs);
    runs.VerifyMedium(Mount);
    gBadFile = -1;
    for (const TMediumFile& f : kFiles)
        EXPECT_EQ(StatusOf(runs, f.Name), f.Name == std::string(c.File) ? stCRCError : stMatch) << f.Name;
    EXPECT_EQ(runs.FDiffCount, 1);
    EXPECT_EQ(runs.FUnreadCount, 0);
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

// "Abbrechen" while a slow file is being read: that file is finished, the next one too (it
// is in hand when the click is dispatched), and no further file is handled. Read one at a
// time, no further file is even opened; read ahead (depth 8, what a file system without a
// block device gets), the files already opened ahead are dropped unread to the end.
class RealReadErrorCancel : public RealReadErrors, public ::testing::WithParamInterface<int> {};

TEST_P(RealReadErrorCancel, AVerificationOfSlowFilesCanBeCancelled) {
    gSlowReads = true;
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    Apply(runs);
    runs.QueueDepth = GetParam();
    std::size_t handledAtCancel = 0;
    host.OnProcessMessages = [&] {
        if (gSlowReadUnderWay && !runs.FCancelled) {
            runs.FCancelled = true;  // clicked while a slow read was under way
            handledAtCancel = host.StatusTexts.size();
        }
    };
    runs.VerifyMedium(Mount);
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::Cancelled);
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Abbruch durch User"});
    EXPECT_EQ(runs.FFileList.Count(), 0);
    EXPECT_EQ(host.StatusTexts.size(), handledAtCancel);
    if (GetParam() == 1) {
        EXPECT_LE(gSlowFilesRead.load(), 2);
    }
    EXPECT_GE(gSlowFilesRead.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Depths, RealReadErrorCancel, ::testing::Values(1, 8),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

}  // namespace
}  // namespace kelvaro
