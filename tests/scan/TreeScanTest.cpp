#include <gtest/gtest.h>

#ifndef _WIN32
#include <sched.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text/Collation.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/MountPoint.h"
#include "scan/TreeScan.h"
#include "support/RecordingHost.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "support/RootCollation.h"

namespace kelvaro {
namespace {

using testsupport::TRecordingHost;
using testsupport::TTempDir;
using Log = std::vector<std::string>;

// Records every event as text; paths relative to the temporary folder.
class TEventLog {
public:
    explicit TEventLog(const TTempDir& dir) : FRoot(dir.Path()) {}

    void AttachAll(TTreeScanner& scan) {
        AttachDirectoryFound(scan);
        AttachFileFound(scan);
        AttachDirectoryDone(scan);
        AttachSearchDone(scan);
    }
    void AttachDirectoryFound(TTreeScanner& scan) {
        scan.OnDirectoryFound = [this](TTreeScanner& s) {
            Events.push_back("dir " + Rel(s.FileFound()) + " " + std::to_string(s.FileSize()));
        };
    }
    void AttachFileFound(TTreeScanner& scan) {
        scan.OnFileFound = [this](TTreeScanner& s) {
            Events.push_back("file " + Rel(s.FileFound()) + " " + std::to_string(s.FileSize()));
        };
    }
    void AttachDirectoryDone(TTreeScanner& scan) {
        scan.OnDirectoryDone = [this](TTreeScanner&) { Events.push_back("done"); };
    }
    void AttachSearchDone(TTreeScanner& scan) {
        scan.OnSearchDone = [this](TTreeScanner&) { Events.push_back("search done"); };
    }

    // On Windows the paths must hold "\\" only; they come back with "/" so that one
    // expectation serves both systems.
    std::string Rel(const std::string& path) const {
        std::string rel = path.compare(0, FRoot.size(), FRoot) == 0 ? path.substr(FRoot.size()) : "?" + path;
#ifdef _WIN32
        if (rel.find('/') != std::string::npos) return "/ in " + rel;
        for (auto& c : rel)
            if (c == '\\') c = '/';
#endif
        return rel;
    }

    Log Events;

private:
    std::string FRoot;
};

// The example tree: a root holding b.txt, A.txt and the folders z and Y, each
// with one file f.
void MakeExampleTree(const TTempDir& dir) {
    dir.WriteFile("D/b.txt", "bb");
    dir.WriteFile("D/A.txt", "a");
    dir.WriteFile("D/z/f", "zzz");
    dir.WriteFile("D/Y/f", "yyyy");
}

TTreeScanner& Prepare(TTreeScanner& scan, const std::string& start, const char* masks = "*.*") {
    scan.SetFileMaskCommaText(masks);
    scan.SetInitialDirectory(start);
    return scan;
}

// Only the paths reported by OnFileFound, relative to the temporary folder.
Log FilesFound(const TTempDir& dir, TTreeScanner& scan) {
    TEventLog log(dir);
    log.AttachFileFound(scan);
    scan.Execute();
    Log files;
    for (const auto& e : log.Events) files.push_back(e.substr(5, e.rfind(' ') - 5));
    return files;
}

TEST(TreeScanner, DefaultsAsSpecified) {
    TTreeScanner scan;
    EXPECT_TRUE(scan.Recursive);
    EXPECT_FALSE(scan.FindHiddenFiles);
    EXPECT_FALSE(scan.FindHiddenFolders);
    EXPECT_FALSE(scan.StayOnFileSystem);
    EXPECT_FALSE(scan.SearchInProgress());
    EXPECT_EQ(scan.FileFound(), "");
    EXPECT_EQ(scan.FileSize(), 0);
    EXPECT_EQ(scan.InitialDirectory(), "");
    EXPECT_EQ(scan.FileMask(), "");
    EXPECT_EQ(scan.FileMaskCommaText(), "");
    EXPECT_EQ(scan.Tag, 0);
}

TEST(TreeScanner, ExampleTreeRecursiveAllFourHandlers) {
    TTempDir dir;
    MakeExampleTree(dir);
    TTreeScanner scan;
    TEventLog log(dir);
    log.AttachAll(scan);
    Prepare(scan, dir / "D/").Execute();
    EXPECT_EQ(log.Events, (Log{"dir D/ 0", "file D/A.txt 1", "file D/b.txt 2", "dir D/Y/ 0",
                               "file D/Y/f 4", "done", "dir D/z/ 0", "file D/z/f 3", "done",
                               "done", "search done"}));
    EXPECT_FALSE(scan.SearchInProgress());
    EXPECT_TRUE(scan.ContinueScan);
    // Afterwards FileFound and FileSize hold what the walk stored last: the last file, and
    // the 0 stored before z's (empty) subfolder list was gone through.
    EXPECT_EQ(scan.FileFound(), dir / "D/z/f");
    EXPECT_EQ(scan.FileSize(), 0);
}

TEST(TreeScanner, ExampleTreeWithoutRecursionListsSubfoldersOnly) {
    TTempDir dir;
    MakeExampleTree(dir);
    TTreeScanner scan;
    scan.Recursive = false;
    TEventLog log(dir);
    log.AttachAll(scan);
    Prepare(scan, dir / "D/").Execute();
    EXPECT_EQ(log.Events, (Log{"dir D/ 0", "file D/A.txt 1", "file D/b.txt 2", "dir D/Y/ 0",
                               "dir D/z/ 0", "done", "search done"}));
}

TEST(TreeScanner, WithoutRecursionAndWithoutFolderHandlerOnlyTheFolderItself) {
    TTempDir dir;
    MakeExampleTree(dir);
    TTreeScanner scan;
    scan.Recursive = false;
    TEventLog log(dir);
    log.AttachFileFound(scan);
    log.AttachDirectoryDone(scan);
    log.AttachSearchDone(scan);
    Prepare(scan, dir / "D/").Execute();
    EXPECT_EQ(log.Events, (Log{"file D/A.txt 1", "file D/b.txt 2", "done", "search done"}));
}

TEST(TreeScanner, EachHandlerFiresOnlyWhenAssigned) {
    TTempDir dir;
    MakeExampleTree(dir);
    TTreeScanner scan;
    TEventLog log(dir);
    log.AttachDirectoryDone(scan);
    Prepare(scan, dir / "D/").Execute();
    EXPECT_EQ(log.Events, (Log{"done", "done", "done"}));
}

TEST(TreeScanner, StopAtFirstOfThreeFilesFinishesTheFolderAndEntersNoOther) {
    TTempDir dir;
    dir.WriteFile("R/a/1", "");
    dir.WriteFile("R/a/2", "");
    dir.WriteFile("R/a/3", "");
    dir.WriteFile("R/a/inner/x", "");
    dir.WriteFile("R/b/y", "");
    TTreeScanner scan;
    TRecordingHost host;
    scan.SetHost(&host);
    TEventLog log(dir);
    log.AttachAll(scan);
    scan.OnFileFound = [&](TTreeScanner& s) {
        log.Events.push_back("file " + log.Rel(s.FileFound()));
        s.ContinueScan = false;
    };
    Prepare(scan, dir / "R/").Execute();
    EXPECT_EQ(log.Events, (Log{"dir R/ 0", "dir R/a/ 0", "file R/a/1", "file R/a/2", "file R/a/3",
                               "done", "done", "search done"}));
    EXPECT_FALSE(scan.ContinueScan);  // stays cleared until the next walk starts
    // Every folder step dispatches messages, also those that stop at once: R, a, inner, b.
    EXPECT_EQ(host.ProcessMessagesCount, 4);
}

TEST(TreeScanner, MessagesDispatchedOncePerFolderNotPerFile) {
    TTempDir dir;
    MakeExampleTree(dir);
    TTreeScanner scan;
    TRecordingHost host;
    scan.SetHost(&host);
    int files = 0;
    scan.OnFileFound = [&](TTreeScanner&) { ++files; };
    Prepare(scan, dir / "D/").Execute();
    EXPECT_EQ(files, 4);
    EXPECT_EQ(host.ProcessMessagesCount, 3);
}

TEST(TreeScanner, CancelDuringMessageDispatchStopsBeforeTheNextFolder) {
    TTempDir dir;
    MakeExampleTree(dir);
    TTreeScanner scan;
    TRecordingHost host;
    scan.SetHost(&host);
    host.OnProcessMessages = [&] {
        if (host.ProcessMessagesCount == 2) scan.ContinueScan = false;
    };
    TEventLog log(dir);
    log.AttachAll(scan);
    Prepare(scan, dir / "D/").Execute();
    EXPECT_EQ(log.Events, (Log{"dir D/ 0", "file D/A.txt 1", "file D/b.txt 2", "done", "search done"}));
}

TEST(TreeScanner, EmptyFolderYieldsOnlyItsFolderEvents) {
    TTempDir dir;
    dir.MakeDir("E");
    TTreeScanner scan;
    TEventLog log(dir);
    log.AttachAll(scan);
    Prepare(scan, dir / "E/").Execute();
    EXPECT_EQ(log.Events, (Log{"dir E/ 0", "done", "search done"}));
}

TEST(TreeScanner, MissingStartFolderFiresNothing) {
    TTempDir dir;
    dir.WriteFile("file", "x");
    for (const std::string& start : {dir / "missing", dir / "missing/", dir / "file", std::string()}) {
        TTreeScanner scan;
        TEventLog log(dir);
        log.AttachAll(scan);
        Prepare(scan, start);
        scan.ContinueScan = false;
        scan.Execute();
        EXPECT_TRUE(log.Events.empty()) << start;
        EXPECT_EQ(scan.FileFound(), "");
        EXPECT_EQ(scan.FileSize(), 0);
        EXPECT_FALSE(scan.SearchInProgress());
        EXPECT_FALSE(scan.ContinueScan);  // set only when a walk starts
        EXPECT_EQ(scan.InitialDirectory(), start);  // no "/" appended
    }
}

TEST(TreeScanner, ExecuteEmptiesFileFoundBeforeLookingAtTheStartFolder) {
    TTempDir dir;
    MakeExampleTree(dir);
    TTreeScanner scan;
    Prepare(scan, dir / "D/").Execute();
    EXPECT_NE(scan.FileFound(), "");
    scan.SetInitialDirectory(dir / "gone");
    scan.Execute();
    EXPECT_EQ(scan.FileFound(), "");
    EXPECT_EQ(scan.FileSize(), 0);
}

TEST(TreeScanner, InitialDirectoryWithoutFinalSlashGetsOne) {
    TTempDir dir;
    MakeExampleTree(dir);
    TTreeScanner scan;
    TEventLog log(dir);
    log.AttachAll(scan);
    Prepare(scan, dir / "D").Execute();
    EXPECT_EQ(scan.InitialDirectory(), dir / "D/");
    ASSERT_GE(log.Events.size(), 2u);
    EXPECT_EQ(log.Events[0], "dir D/ 0");
    EXPECT_EQ(log.Events[1], "file D/A.txt 1");
}

TEST(TreeScanner, FileMatchedByTwoMasksIsReportedOnce) {
    TTempDir dir;
    dir.WriteFile("M/a.txt", "1");
    dir.WriteFile("M/b.doc", "22");
    TTreeScanner scan;
    EXPECT_EQ(FilesFound(dir, Prepare(scan, dir / "M/", "*.txt,*.*")), (Log{"M/a.txt", "M/b.doc"}));
}

TEST(TreeScanner, MasksFollowTheLinuxRules) {
    TTempDir dir;
    dir.WriteFile("M/a.txt", "");
    dir.WriteFile("M/B.TXT", "");
    dir.WriteFile("M/noext", "");
    dir.WriteFile("M/c.txt.bak", "");
    TTreeScanner scan;
    EXPECT_EQ(FilesFound(dir, Prepare(scan, dir / "M/", "*.*")),
              (Log{"M/a.txt", "M/B.TXT", "M/c.txt.bak", "M/noext"}));
    EXPECT_EQ(FilesFound(dir, Prepare(scan, dir / "M/", "*")),
              (Log{"M/a.txt", "M/B.TXT", "M/c.txt.bak", "M/noext"}));
    EXPECT_EQ(FilesFound(dir, Prepare(scan, dir / "M/", "*.txt")), (Log{"M/a.txt", "M/B.TXT"}));
    EXPECT_EQ(FilesFound(dir, Prepare(scan, dir / "M/", "?.TxT")), (Log{"M/a.txt", "M/B.TXT"}));
    EXPECT_EQ(FilesFound(dir, Prepare(scan, dir / "M/", "no*,*.bak")), (Log{"M/c.txt.bak", "M/noext"}));
}

TEST(TreeScanner, CommaTextMasks) {
    TTreeScanner scan;
    scan.SetFileMaskCommaText("*.txt, *.doc");
    EXPECT_EQ(scan.FileMaskCommaText(), "*.doc,*.txt");  // sorted
    EXPECT_EQ(scan.FileMask(), "*.doc");

    scan.SetFileMaskCommaText(",*.txt");  // the empty mask of the leading comma goes
    EXPECT_EQ(scan.FileMaskCommaText(), "*.txt");
    scan.SetFileMaskCommaText("*.txt,,*.doc,");
    EXPECT_EQ(scan.FileMaskCommaText(), "*.doc,*.txt");

    scan.SetFileMaskCommaText("\"my file*\",*.a");
    EXPECT_EQ(scan.FileMaskCommaText(), "*.a,\"my file*\"");

    scan.SetFileMaskCommaText("*.txt,*.txt,*.TXT");  // identical dropped; case variants kept
    EXPECT_EQ(scan.FileMaskCommaText(), "*.TXT,*.txt");

    scan.SetFileMaskCommaText("");
    EXPECT_EQ(scan.FileMaskCommaText(), "");
    EXPECT_EQ(scan.FileMask(), "");
}

TEST(TreeScanner, FileMaskIsOneMaskEvenWithAComma) {
    TTreeScanner scan;
    scan.SetFileMask("a,b");
    EXPECT_EQ(scan.FileMask(), "a,b");
    EXPECT_EQ(scan.FileMaskCommaText(), "\"a,b\"");
    scan.SetFileMask("");  // one empty mask, which matches nothing
    EXPECT_EQ(scan.FileMask(), "");
    EXPECT_EQ(scan.FileMaskCommaText(), "\"\"");
}

TEST(TreeScanner, EmptyMaskListWalksFoldersButReportsNoFile) {
    TTempDir dir;
    MakeExampleTree(dir);
    for (const bool viaFileMask : {false, true}) {
        TTreeScanner scan;
        if (viaFileMask)
            scan.SetFileMask("");
        else
            scan.SetFileMaskCommaText("");
        scan.SetInitialDirectory(dir / "D/");
        TEventLog log(dir);
        log.AttachAll(scan);
        scan.Execute();
        EXPECT_EQ(log.Events, (Log{"dir D/ 0", "dir D/Y/ 0", "done", "dir D/z/ 0", "done", "done",
                                   "search done"}));
    }
}

TEST(TreeScanner, NoMaskSetReportsNoFile) {
    TTempDir dir;
    MakeExampleTree(dir);
    TTreeScanner scan;
    scan.SetInitialDirectory(dir / "D/");
    EXPECT_TRUE(FilesFound(dir, scan).empty());
}

TEST(TreeScanner, MaskSettersIgnoredDuringAWalk) {
    TTempDir dir;
    MakeExampleTree(dir);
    TTreeScanner scan;
    Prepare(scan, dir / "D/", "*.txt");
    int files = 0;
    scan.OnFileFound = [&](TTreeScanner& s) {
        ++files;
        EXPECT_TRUE(s.SearchInProgress());
        s.SetFileMask("*.*");
        s.SetFileMaskCommaText("x,y");
    };
    scan.Execute();
    EXPECT_EQ(files, 2);  // A.txt, b.txt; the two f files stay unmatched
    EXPECT_EQ(scan.FileMaskCommaText(), "*.txt");
    scan.SetFileMask("*.*");  // idle again: takes effect
    EXPECT_EQ(scan.FileMask(), "*.*");
}

TEST(TreeScanner, ExceptionFromHandlerLeavesTheWalkRunning) {
    TTempDir dir;
    MakeExampleTree(dir);
    TTreeScanner scan;
    TEventLog log(dir);
    log.AttachSearchDone(scan);
    Prepare(scan, dir / "D/");
    scan.OnFileFound = [](TTreeScanner&) { throw std::runtime_error("handler"); };
    EXPECT_THROW(scan.Execute(), std::runtime_error);
    EXPECT_TRUE(log.Events.empty());  // no OnSearchDone
    EXPECT_TRUE(scan.SearchInProgress());
    scan.SetFileMask("*.nothing");  // ignored while SearchInProgress stays True
    EXPECT_EQ(scan.FileMask(), "*.*");
    scan.OnFileFound = nullptr;
    scan.Execute();
    EXPECT_FALSE(scan.SearchInProgress());
    EXPECT_EQ(log.Events, (Log{"search done"}));
}

TEST(TreeScanner, TagIsNeverTouched) {
    TTempDir dir;
    MakeExampleTree(dir);
    TTreeScanner scan;
    scan.Tag = 1;
    int seen = -1;
    scan.OnFileFound = [&](TTreeScanner& s) { seen = s.Tag; };
    Prepare(scan, dir / "D/").Execute();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(scan.Tag, 1);
}

#ifndef _WIN32  // hidden by a leading dot; Windows (the hidden attribute): tests/win
TEST(TreeScanner, HiddenFilesAndFoldersFollowTheSwitches) {
    TTempDir dir;
    dir.WriteFile("H/.hidden", "h");
    dir.WriteFile("H/plain", "p");
    dir.WriteFile("H/.cache/inside", "i");
    dir.WriteFile("H/.cache/.deep", "d");
    dir.WriteFile("H/open/.x", "x");

    TTreeScanner scan;
    Prepare(scan, dir / "H/");
    EXPECT_EQ(FilesFound(dir, scan), (Log{"H/plain"}));

    scan.FindHiddenFiles = true;
    EXPECT_EQ(FilesFound(dir, scan), (Log{"H/.hidden", "H/plain", "H/open/.x"}));

    scan.FindHiddenFiles = false;
    scan.FindHiddenFolders = true;
    EXPECT_EQ(FilesFound(dir, scan), (Log{"H/plain", "H/.cache/inside"}));

    scan.FindHiddenFiles = true;
    EXPECT_EQ(FilesFound(dir, scan),
              (Log{"H/.hidden", "H/plain", "H/.cache/.deep", "H/.cache/inside", "H/open/.x"}));
}

TEST(TreeScanner, HiddenFolderNotListedWithoutRecursionEither) {
    TTempDir dir;
    dir.MakeDir("H/.git");
    dir.MakeDir("H/src");
    TTreeScanner scan;
    scan.Recursive = false;
    TEventLog log(dir);
    log.AttachDirectoryFound(scan);
    Prepare(scan, dir / "H/").Execute();
    EXPECT_EQ(log.Events, (Log{"dir H/ 0", "dir H/src/ 0"}));
    log.Events.clear();
    scan.FindHiddenFolders = true;
    scan.Execute();
    EXPECT_EQ(log.Events, (Log{"dir H/ 0", "dir H/.git/ 0", "dir H/src/ 0"}));
}

// POSIX only from here on: sockets, FIFOs, links, device nodes and permission bits.
bool MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) return false;
    std::strcpy(addr.sun_path, path.c_str());
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

TEST(TreeScanner, SpecialEntriesAreNotReported) {
    TTempDir dir;
    dir.WriteFile("S/real.txt", "12345");
    dir.WriteFile("S/sub/deep.txt", "xy");
    ASSERT_EQ(::mkfifo((dir / "S/fifo").c_str(), 0644), 0);
    ASSERT_TRUE(MakeSocket(dir / "S/sock"));
    ASSERT_EQ(::symlink("nowhere", (dir / "S/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("real.txt", (dir / "S/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink("fifo", (dir / "S/linkfifo").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (dir / "S/linkdir").c_str()), 0);
    ASSERT_EQ(::symlink(".", (dir / "S/sub/loop").c_str()), 0);
    ASSERT_EQ(::symlink("..", (dir / "S/sub/up").c_str()), 0);
    // A character device, where we may create one (root): the null device.
    const bool haveDevice = ::mknod((dir / "S/nulldev").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    TTreeScanner scan;
    TEventLog log(dir);
    log.AttachAll(scan);
    scan.FindHiddenFiles = scan.FindHiddenFolders = true;
    Prepare(scan, dir / "S/").Execute();  // would hang on the FIFO if it were opened
    EXPECT_EQ(log.Events, (Log{"dir S/ 0", "file S/link.txt 5", "file S/real.txt 5", "dir S/sub/ 0",
                               "file S/sub/deep.txt 2", "done", "done", "search done"}))
        << "device node present: " << haveDevice;

    // Without recursion a link to a folder is not listed as a folder either.
    scan.Recursive = false;
    log.Events.clear();
    scan.Execute();
    EXPECT_EQ(log.Events, (Log{"dir S/ 0", "file S/link.txt 5", "file S/real.txt 5", "dir S/sub/ 0",
                               "done", "search done"}));
}

TEST(TreeScanner, StartFolderGivenAsLinkIsFollowed) {
    TTempDir dir;
    dir.WriteFile("T/a", "1");
    ASSERT_EQ(::symlink("T", (dir / "L").c_str()), 0);
    TTreeScanner scan;
    EXPECT_EQ(FilesFound(dir, Prepare(scan, dir / "L")), (Log{"L/a"}));
}

TEST(TreeScanner, FoldersThatCannotBeReadOrSearched) {
    TTempDir dir;
    dir.WriteFile("P/a/1", "");
    dir.WriteFile("P/locked/secret", "");
    dir.WriteFile("P/locked/below/deeper", "");
    dir.WriteFile("P/readonly/3", "");
    dir.WriteFile("P/readonly/s/4", "");
    dir.WriteFile("P/z/2", "");
    dir.WriteFile("P/.hidden/5", "");
    ASSERT_EQ(::chmod((dir / "P/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod((dir / "P/.hidden").c_str(), 0), 0);  // passed over as hidden: not reported
    ASSERT_EQ(::chmod((dir / "P/readonly").c_str(), 0444), 0);  // listable, not searchable
    const std::string root = dir.Path();
    const int rc = testsupport::RunUnprivileged([&]() -> int {
        TTreeScanner scan;
        Log events;
        scan.OnDirectoryFound = [&](TTreeScanner& s) { events.push_back("dir " + s.FileFound().substr(root.size())); };
        scan.OnFileFound = [&](TTreeScanner& s) {
            events.push_back("file " + s.FileFound().substr(root.size()) + " " + std::to_string(s.FileSize()));
        };
        scan.OnDirectoryDone = [&](TTreeScanner&) { events.push_back("done"); };
        scan.OnFolderUnreadable = [&](TTreeScanner&, const std::string& folder, int error) {
            events.push_back("unreadable " + folder.substr(root.size()) + (error == EACCES ? " EACCES" : " other"));
        };
        scan.SetFileMaskCommaText("*.*");
        scan.SetInitialDirectory(root + "P/");
        scan.Execute();
        // The locked folder is entered (its events fire) but yields nothing except its report
        // as unreadable, with the reason; its siblings are still walked. A folder that can be
        // read but not searched shows its names: its files are reported (size -1, they can be
        // neither sized nor opened), its subfolders cannot be entered and are reported.
        const Log expected{"dir P/", "dir P/a/", "file P/a/1 0", "done", "dir P/locked/",
                           "unreadable P/locked/ EACCES", "done", "dir P/readonly/", "file P/readonly/3 -1",
                           "dir P/readonly/s/", "unreadable P/readonly/s/ EACCES", "done", "done",
                           "dir P/z/", "file P/z/2 0", "done", "done"};
        if (events != expected) {
            for (const auto& e : events) std::fprintf(stderr, "  got: %s\n", e.c_str());
            return 1;
        }
        // A start folder that cannot be read: folder events only.
        events.clear();
        scan.SetInitialDirectory(root + "P/locked/");
        scan.Execute();
        return events == Log{"dir P/locked/", "unreadable P/locked/ EACCES", "done"} ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
}

// Names that are not UTF-8 and case variants in one folder cannot exist on Windows.
TEST(TreeScanner, NonUtf8NamesAndCaseVariantsAreAllReportedInAStableOrder) {
    TTempDir dir;
    for (const char* name : {"x\xff", "foto.jpg", "Foto.jpg", "x\xfe", "FOTO.jpg", "caf\xe9", "b"})
        dir.WriteFile(std::string("N/") + name, name);
    TTreeScanner scan;
    Prepare(scan, dir / "N/");
    const Log expected{"N/b", "N/caf\xe9", "N/FOTO.jpg", "N/Foto.jpg", "N/foto.jpg", "N/x\xfe", "N/x\xff"};
    EXPECT_EQ(FilesFound(dir, scan), expected);
    EXPECT_EQ(FilesFound(dir, scan), expected);  // the same again
}

// Order Bytes: files and subfolders by the bytes of their names, whatever the locale, and no
// sort key is made for them.
TEST(TreeScanner, ByteOrderSortsByTheNamesBytes) {
    TTempDir dir;
    for (const char* name : {"x\xff", "foto.jpg", "Foto.jpg", "_u", "b", "caf\xe9"}) dir.WriteFile(std::string("N/") + name, name);
    for (const char* name : {"beta", "Alpha", "\xc3\xa4rger"}) dir.WriteFile(std::string("N/") + name + "/f", "");
    TTreeScanner scan;
    scan.Order = TTreeScanner::TNameOrder::Bytes;
    scan.Recursive = false;
    TEventLog log(dir);
    log.AttachFileFound(scan);
    log.AttachDirectoryFound(scan);
    bool keysEmpty = true;
    scan.OnFileFound = [&, inner = scan.OnFileFound](TTreeScanner& s) {
        keysEmpty = keysEmpty && s.FileFoundSortKey() && s.FileFoundSortKey()->empty();
        inner(s);
    };
    Prepare(scan, dir / "N/").Execute();
    EXPECT_EQ(log.Events, (Log{"dir N/ 0", "file N/Foto.jpg 8", "file N/_u 2", "file N/b 1", "file N/caf\xe9 4",
                               "file N/foto.jpg 8", "file N/x\xff 2", "dir N/Alpha/ 0", "dir N/beta/ 0",
                               "dir N/\xc3\xa4rger/ 0"}));
    EXPECT_TRUE(keysEmpty);
}

TEST(TreeScanner, SubfoldersSortByCollationWithCaseVariantsKept) {
    TTempDir dir;
    for (const char* name : {"beta", "Alpha", "alpha", "\xc3\xa4rger", "Zeta", "a-b", "ab"})
        dir.WriteFile(std::string("F/") + name + "/f", "");
    TTreeScanner scan;
    scan.Recursive = false;
    TEventLog log(dir);
    log.AttachDirectoryFound(scan);
    Prepare(scan, dir / "F/").Execute();
    // Root collation (the test environment's locale falls back to it for these names):
    // punctuation before letters, case ignored, accents after the plain letter.
    ASSERT_EQ(log.Events.size(), 8u);
    Log names(log.Events.begin() + 1, log.Events.end());
    EXPECT_EQ(names, (Log{"dir F/a-b/ 0", "dir F/ab/ 0", "dir F/Alpha/ 0", "dir F/alpha/ 0",
                          "dir F/\xc3\xa4rger/ 0", "dir F/beta/ 0", "dir F/Zeta/ 0"}));
}
#else
// Windows: the order of CompareStringA without case (one folder cannot hold case variants),
// accents after the plain letter.
TEST(TreeScanner, SubfoldersSortByCompareStringWithoutCase) {
    TTempDir dir;
    for (const char* name : {"beta", "Alpha", "\xc3\xa4rger", "Zeta", "ab"})
        dir.WriteFile(std::string("F/") + name + "/f", "");
    TTreeScanner scan;
    scan.Recursive = false;
    TEventLog log(dir);
    log.AttachDirectoryFound(scan);
    Prepare(scan, dir / "F/").Execute();
    ASSERT_EQ(log.Events.size(), 6u);
    Log names(log.Events.begin() + 1, log.Events.end());
    EXPECT_EQ(names, (Log{"dir F/ab/ 0", "dir F/Alpha/ 0", "dir F/\xc3\xa4rger/ 0", "dir F/beta/ 0",
                          "dir F/Zeta/ 0"}));
}
#endif

#ifndef _WIN32  // a second file system by a mount in a forked child

// Runs `body` in a forked child with a mount namespace of its own and a small tmpfs at
// `tmpfsAt` that holds an empty file "c" (root only). The child's exit code: 77 when the
// mounts cannot be made (or `body` says so), -1 when it did not exit.
constexpr int kCannotMount = 77;
int InPrivateMounts(const std::string& tmpfsAt, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(kCannotMount);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kCannotMount);
        if (::mount("tmpfs", tmpfsAt.c_str(), "tmpfs", 0, "size=1m") != 0) ::_exit(kCannotMount);
        FILE* f = std::fopen((tmpfsAt + "/c").c_str(), "w");
        if (!f) ::_exit(3);
        std::fclose(f);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Needs a second file system: a tmpfs mounted in a private mount namespace of a child
// process (root only). Skipped where that cannot be done.
TEST(TreeScanner, StayOnFileSystemDoesNotEnterAnotherFileSystem) {
    TTempDir dir;
    dir.WriteFile("V/a", "1");
    dir.WriteFile("V/w/b", "2");
    dir.MakeDir("V/mnt");
    const std::string root = dir.Path();
    const int code = InPrivateMounts(root + "V/mnt", [&] {
        auto walk = [&](bool stay, bool recursive) {
            TTreeScanner scan;
            scan.StayOnFileSystem = stay;
            scan.Recursive = recursive;
            Log events;
            scan.OnDirectoryFound = [&](TTreeScanner& s) { events.push_back("dir " + s.FileFound().substr(root.size())); };
            scan.OnFileFound = [&](TTreeScanner& s) { events.push_back("file " + s.FileFound().substr(root.size())); };
            scan.SetFileMaskCommaText("*.*");
            scan.SetInitialDirectory(root + "V/");
            scan.Execute();
            return events;
        };
        int result = 0;
        if (walk(false, true) != Log{"dir V/", "file V/a", "dir V/mnt/", "file V/mnt/c", "dir V/w/", "file V/w/b"})
            result |= 4;
        if (walk(true, true) != Log{"dir V/", "file V/a", "dir V/w/", "file V/w/b"}) result |= 8;
        if (walk(true, false) != Log{"dir V/", "file V/a", "dir V/w/"}) result |= 16;
        return result;
    });
    if (code == kCannotMount) GTEST_SKIP() << "cannot mount a tmpfs in a private namespace";
    EXPECT_EQ(code, 0);
}

// The kernel's virtual file systems hold no files of a medium: a walk never enters them,
// whether chosen as the start folder or mounted below it.
TEST(TreeScanner, KernelFileSystemsAreNeverEntered) {
    for (const char* start : {"/proc/self/", "/sys/kernel/", "/proc/"}) {
        TTreeScanner scan;
        int files = 0;
        scan.OnFileFound = [&](TTreeScanner&) { ++files; };
        scan.SetFileMaskCommaText("*.*");
        scan.SetInitialDirectory(start);
        scan.Execute();
        EXPECT_EQ(files, 0) << start;
    }
    for (const char* type : {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "debugfs",
                             "tracefs", "securityfs", "pstore", "bpf", "configfs", "mqueue",
                             "hugetlbfs", "fusectl", "autofs"})
        EXPECT_TRUE(platform::IsKernelFileSystemType(type)) << type;
    for (const char* type : {"ext4", "tmpfs", "vfat", "iso9660", "udf", "fuse.sshfs", "btrfs", ""})
        EXPECT_FALSE(platform::IsKernelFileSystemType(type)) << type;
}

// Root only, in a private mount namespace: proc mounted below the chosen folder is passed
// over, a tmpfs beside it is recorded.
TEST(TreeScanner, KernelFileSystemMountedBelowTheStartIsPassedOver) {
    TTempDir dir;
    dir.WriteFile("V/a", "1");
    dir.MakeDir("V/proc");
    dir.MakeDir("V/mnt");
    const std::string root = dir.Path();
    const int code = InPrivateMounts(root + "V/mnt", [&] {
        if (::mount("proc", (root + "V/proc").c_str(), "proc", 0, nullptr) != 0 &&
            ::mount("/proc", (root + "V/proc").c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return kCannotMount;
        TTreeScanner scan;
        Log events;
        scan.OnFileFound = [&](TTreeScanner& s) { events.push_back(s.FileFound().substr(root.size())); };
        scan.SetFileMaskCommaText("*.*");
        scan.SetInitialDirectory(root + "V/");
        scan.Execute();
        return events == Log{"V/a", "V/mnt/c"} ? 0 : 4;
    });
    if (code == kCannotMount) GTEST_SKIP() << "cannot mount in a private namespace";
    EXPECT_EQ(code, 0);
}

TEST(TreeScanner, FileSizeOfEveryKindOfFile) {
    TTempDir dir;
    dir.WriteFile("K/empty", "");
    dir.WriteFile("K/seven", "1234567");
    ASSERT_EQ(::symlink("seven", (dir / "K/link").c_str()), 0);
    TTreeScanner scan;
    TEventLog log(dir);
    log.AttachFileFound(scan);
    Prepare(scan, dir / "K/").Execute();
    EXPECT_EQ(log.Events, (Log{"file K/empty 0", "file K/link 7", "file K/seven 7"}));
}
#endif

TEST(TreeScanner, LastFileSizeStaysAfterAWalkWithoutSubfolderList) {
    TTempDir dir;
    dir.WriteFile("Q/a", "1");
    dir.WriteFile("Q/b", "123");
    dir.WriteFile("Q/sub/c", "12345");
    TTreeScanner scan;
    scan.Recursive = false;  // and no OnDirectoryFound: no subfolder list, no final 0
    int files = 0;
    scan.OnFileFound = [&](TTreeScanner&) { ++files; };  // never asks for the size
    Prepare(scan, dir / "Q/").Execute();
    EXPECT_EQ(files, 2);
    EXPECT_EQ(scan.FileFound(), dir / "Q/b");
    EXPECT_EQ(scan.FileSize(), 3);
}

// A file that is gone when its turn comes (removed, or replaced by a folder) is not reported
// at all while SkipVanishedFiles is on; off, its size is read only when asked and answers -1.
struct TVanishCase {
    const char* Name;
    bool SkipVanished;
    bool OpenAtTurn;
    bool ReplaceByFolder;
    std::vector<std::string> Expected;
};
class TreeScannerVanishing : public ::testing::TestWithParam<TVanishCase> {};

TEST_P(TreeScannerVanishing, FileGoneAtItsTurn) {
    const auto& c = GetParam();
    TTempDir dir;
    dir.WriteFile("R/a", "1");
    dir.WriteFile("R/b", "22");
    dir.WriteFile("R/c", "333");
    TTreeScanner scan;
    scan.SkipVanishedFiles = c.SkipVanished;
    scan.OpenFilesAtTurn = c.OpenAtTurn;
    TEventLog log(dir);
    log.AttachFileFound(scan);
    auto record = scan.OnFileFound;
    scan.OnFileFound = [&](TTreeScanner& s) {
        if (s.FileFound() == dir / "R/a") {
            std::filesystem::remove(dir / "R/b");  // vanishes after its folder was read
            if (c.ReplaceByFolder) std::filesystem::create_directory(dir / "R/b");
            dir.WriteFile("R/c", "4444");         // grows after its folder was read
        }
        record(s);
    };
    Prepare(scan, dir / "R/").Execute();
#ifdef _WIN32
    // Windows: every size comes with the folder listing, so
    // unless the walk opens each file at its turn, each listed file is reported with the size
    // it had then.
    if (!c.OpenAtTurn) {
        EXPECT_EQ(log.Events, (Log{"file R/a 1", "file R/b 2", "file R/c 3"}));
        EXPECT_FALSE(std::filesystem::is_regular_file(dir / "R/b"));  // it did vanish
        return;
    }
#endif
    EXPECT_EQ(log.Events, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(SizeAtTurnOrWhenAsked, TreeScannerVanishing, ::testing::Values(
    TVanishCase{"Removed", true, false, false, {"file R/a 1", "file R/c 4"}},
    TVanishCase{"ReplacedByAFolder", true, false, true, {"file R/a 1", "file R/c 4"}},
    TVanishCase{"RemovedOpenedAtTurn", true, true, false, {"file R/a 1", "file R/c 4"}},
    TVanishCase{"ReplacedByAFolderOpenedAtTurn", true, true, true, {"file R/a 1", "file R/c 4"}},
    TVanishCase{"SizeOnlyWhenAsked", false, false, false, {"file R/a 1", "file R/b -1", "file R/c 4"}}),
    [](const ::testing::TestParamInfo<TVanishCase>& info) { return std::string(info.param.Name); });

// OpenFilesAtTurn: the file is opened when its turn comes, and OpenFileFound hands over that
// open file, so the handler reads what the walk measured even when the name has been removed
// or replaced since; without it, OpenFileFound opens the name anew.
struct THandOverCase {
    const char* Name;
    bool OpenAtTurn;
    bool Replace;  // a new file of another size under the name, else the name removed
    bool Opened;
    std::string Read;
};
class TreeScannerHandOver : public ::testing::TestWithParam<THandOverCase> {};

TEST_P(TreeScannerHandOver, FileOpenedAtItsTurn) {
    const auto& c = GetParam();
    TTempDir dir;
    dir.WriteFile("H/a", "first");
    TTreeScanner scan;
    scan.OpenFilesAtTurn = c.OpenAtTurn;
    std::int64_t size = -2;
    bool opened = false, openedTwice = true;
    std::string read;
    scan.OnFileFound = [&](TTreeScanner& s) {
        size = s.FileSize();
        std::filesystem::remove(dir / "H/a");
        if (c.Replace) dir.WriteFile("H/a", "second!");
        platform::TFileHandle handle;
        opened = s.OpenFileFound(handle);
        if (opened) {
            read.resize(static_cast<std::size_t>(handle.Size()));
            if (!handle.ReadAt(read.data(), read.size(), 0)) read = "read failed";
        }
        platform::TFileHandle again;
        openedTwice = s.OpenFileFound(again) && again.Size() == handle.Size();
    };
    Prepare(scan, dir / "H/").Execute();
    EXPECT_EQ(size, 5);
    EXPECT_EQ(opened, c.Opened);
    EXPECT_EQ(read, c.Read);
    // A second call opens the name anew: the file opened at its turn is handed over once.
    EXPECT_EQ(openedTwice, c.Replace && !c.OpenAtTurn);
}

INSTANTIATE_TEST_SUITE_P(OpenedAtTurnOrWhenAsked, TreeScannerHandOver, ::testing::Values(
#ifndef _WIN32  // Windows opens no file at its turn (the sizes come with the listing)
    THandOverCase{"RemovedOpenedAtTurn", true, false, true, "first"},
    THandOverCase{"ReplacedOpenedAtTurn", true, true, true, "first"},
#endif
    THandOverCase{"RemovedOpenedWhenAsked", false, false, false, ""},
    THandOverCase{"ReplacedOpenedWhenAsked", false, true, true, "second!"}),
    [](const ::testing::TestParamInfo<THandOverCase>& info) { return std::string(info.param.Name); });

#ifndef _WIN32
// A name that anyone who may write to the folder swaps between the listing and its open: a
// file listed as a plain file turned into a link, or a link to a file pointed elsewhere. It
// is treated as a file that vanished (not reported), and what the link leads to is never
// opened: a FIFO's blocked writer stays blocked, a device node sees no open.
enum class TSwapTarget { kFifo, kDevice, kFile };
enum class TSwapOpen { kAtTurn, kSizeAtTurn, kAhead };
struct TSwapCase {
    const char* Name;
    bool ListedAsLink;  // the swapped name was a link to a file when listed
    TSwapTarget Target;
    TSwapOpen Open;
};
class TreeScannerSwappedName : public ::testing::TestWithParam<TSwapCase> {};

// A writer blocked in opening a FIFO until some reader opens it.
class TBlockedFifoWriter {
public:
    explicit TBlockedFifoWriter(std::string path) : FPath(std::move(path)) {
        FThread = std::thread([this] {
            const int fd = ::open(FPath.c_str(), O_WRONLY);
            FOpened = true;
            if (fd >= 0) ::close(fd);
        });
    }
    ~TBlockedFifoWriter() {
        // Releases the writer: our own reader lets its open return.
        const int fd = ::open(FPath.c_str(), O_RDONLY | O_NONBLOCK);
        FThread.join();
        if (fd >= 0) ::close(fd);
    }
    bool Opened() const { return FOpened; }

private:
    std::string FPath;
    std::atomic<bool> FOpened{false};
    std::thread FThread;
};

TEST_P(TreeScannerSwappedName, IsGoneAndItsTargetNeverOpened) {
    const auto& c = GetParam();
    TTempDir dir;
    dir.WriteFile("W/a", "1");
    dir.WriteFile("W/c", "333");
    dir.WriteFile("elsewhere", "4444");
    if (c.ListedAsLink) ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "W/b").c_str()), 0);
    else dir.WriteFile("W/b", "22");

    std::string target;
    std::unique_ptr<TBlockedFifoWriter> writer;
    int watch = -1;
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notify, 0);
    switch (c.Target) {
    case TSwapTarget::kFifo:
        target = dir / "fifo";
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        writer = std::make_unique<TBlockedFifoWriter>(target);
        break;
    case TSwapTarget::kDevice:
        // A zero device of our own (as root) tells whether it was opened; else the system's.
        target = dir / "zerodev";
        if (::mknod(target.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) target = "/dev/zero";
        else watch = ::inotify_add_watch(notify, target.c_str(), IN_OPEN);
        break;
    case TSwapTarget::kFile: target = dir / "elsewhere"; break;
    }

    TTreeScanner scan;
    scan.OpenFilesAtTurn = c.Open == TSwapOpen::kAtTurn;
    TEventLog log(dir);
    log.AttachFileFound(scan);
    auto record = scan.OnFileFound;
    bool openedAhead = false, openedFound = false;
    scan.OnFileFound = [&](TTreeScanner& s) {
        if (s.FileFound() == dir / "W/a") {
            std::filesystem::remove(dir / "W/b");
            ASSERT_EQ(::symlink(target.c_str(), (dir / "W/b").c_str()), 0);
            platform::TFileHandle ahead;
            if (c.Open == TSwapOpen::kAhead) openedAhead = s.OpenFileAhead(0, ahead);
        } else if (s.FileFound() == dir / "W/b") {
            platform::TFileHandle found;
            openedFound = s.OpenFileFound(found);
        }
        record(s);
    };
    Prepare(scan, dir / "W/").Execute();

    EXPECT_FALSE(openedAhead);
    EXPECT_FALSE(openedFound);
    EXPECT_EQ(log.Events, (Log{"file W/a 1", "file W/c 3"}));
    if (writer) {
        EXPECT_FALSE(writer->Opened());
    }
    if (watch >= 0) {
        inotify_event events[8];
        EXPECT_LT(::read(notify, events, sizeof events), 0) << "the device node was opened";
    }
    ::close(notify);
}

INSTANTIATE_TEST_SUITE_P(ListingToOpen, TreeScannerSwappedName, ::testing::Values(
    TSwapCase{"FileToFifoAtTurn", false, TSwapTarget::kFifo, TSwapOpen::kAtTurn},
    TSwapCase{"FileToFifoSizedAtTurn", false, TSwapTarget::kFifo, TSwapOpen::kSizeAtTurn},
    TSwapCase{"FileToFifoAhead", false, TSwapTarget::kFifo, TSwapOpen::kAhead},
    TSwapCase{"FileToDeviceAtTurn", false, TSwapTarget::kDevice, TSwapOpen::kAtTurn},
    TSwapCase{"FileToDeviceAhead", false, TSwapTarget::kDevice, TSwapOpen::kAhead},
    TSwapCase{"FileToLinkedFileAtTurn", false, TSwapTarget::kFile, TSwapOpen::kAtTurn},
    TSwapCase{"FileToLinkedFileAhead", false, TSwapTarget::kFile, TSwapOpen::kAhead},
    TSwapCase{"LinkToFifoAtTurn", true, TSwapTarget::kFifo, TSwapOpen::kAtTurn},
    TSwapCase{"LinkToFifoAhead", true, TSwapTarget::kFifo, TSwapOpen::kAhead},
    TSwapCase{"LinkToDeviceAtTurn", true, TSwapTarget::kDevice, TSwapOpen::kAtTurn},
    TSwapCase{"LinkToDeviceSizedAtTurn", true, TSwapTarget::kDevice, TSwapOpen::kSizeAtTurn}),
    [](const ::testing::TestParamInfo<TSwapCase>& info) { return std::string(info.param.Name); });

// A link to a file that stays as it was listed is read through: its target's bytes.
TEST(TreeScanner, LinkToAFileIsOpenedAsItsTarget) {
    TTempDir dir;
    dir.WriteFile("elsewhere", "4444");
    dir.WriteFile("K/a", "1");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "K/b").c_str()), 0);
    for (const bool atTurn : {true, false}) {
        TTreeScanner scan;
        scan.OpenFilesAtTurn = atTurn;
        std::string read;
        scan.OnFileFound = [&](TTreeScanner& s) {
            if (s.FileFound() != dir / "K/b") return;
            platform::TFileHandle handle;
            ASSERT_TRUE(s.OpenFileFound(handle));
            read.resize(static_cast<std::size_t>(handle.Size()));
            ASSERT_TRUE(handle.ReadAt(read.data(), read.size(), 0));
        };
        Prepare(scan, dir / "K/").Execute();
        EXPECT_EQ(read, "4444") << "opened at its turn: " << atTurn;
    }
}
#endif

TEST(TreeScanner, FileSizeAfterAnExceptionStillReadable) {
    TTempDir dir;
    dir.WriteFile("X/a", "12");
    TTreeScanner scan;
    scan.OnFileFound = [](TTreeScanner&) { throw std::runtime_error("handler"); };
    Prepare(scan, dir / "X/");
    EXPECT_THROW(scan.Execute(), std::runtime_error);
    EXPECT_EQ(scan.FileFound(), dir / "X/a");
    EXPECT_EQ(scan.FileSize(), 2);  // read by full path once the folder is closed
}

TEST(TreeScanner, LargeFileSizeIsReportedInFull) {
    TTempDir dir;
    const std::string path = dir.WriteFile("G/big", "");
    ASSERT_TRUE(testsupport::WriteSparseFile(path, 5'000'000'000LL, {}));  // sparse
    TTreeScanner scan;
    std::int64_t size = 0;
    scan.OnFileFound = [&](TTreeScanner& s) { size = s.FileSize(); };
    Prepare(scan, dir / "G/").Execute();
    EXPECT_EQ(size, 5'000'000'000LL);
}

}  // namespace
}  // namespace kelvaro

namespace kelvaro {
namespace {

// The key handed out while a file is reported is the one its name sorts by, and it is gone
// once the handler has returned.
TEST(TreeScanner, FileFoundSortKeyIsTheNamesKeyDuringTheEventOnly) {
    TTempDir dir;
    MakeExampleTree(dir);
    TTreeScanner scan;
    Prepare(scan, dir / "D");
    int checked = 0;
    scan.OnFileFound = [&](TTreeScanner& sender) {
        const std::string* key = sender.FileFoundSortKey();
        ASSERT_NE(key, nullptr);
        const std::string& path = sender.FileFound();
        EXPECT_EQ(*key, TTreeScanner::NameCollation().SortKey(path.substr(path.rfind(platform::kPathDelim) + 1)));
        ++checked;
    };
    scan.OnDirectoryDone = [](TTreeScanner& sender) { EXPECT_EQ(sender.FileFoundSortKey(), nullptr); };
    scan.Execute();
    EXPECT_EQ(checked, 4);
    EXPECT_EQ(scan.FileFoundSortKey(), nullptr);
}

#ifndef _WIN32  // Windows does not rename a folder that a walk holds open
// A walk inside a folder tells when the folders above it are no longer the ones it entered:
// the start folder moved away and another put in its place, as an unmount leaves the mount
// point's own folder. A folder deleted beside the walk's is no such change.
TEST(TreeScanner, EnteredFoldersTellWhenTheStartFolderIsReplaced) {
    TTempDir dir;
    dir.WriteFile("src/sub/a", "1");
    dir.WriteFile("src/sub/b", "2");
    dir.WriteFile("src/other/c", "3");
    TTreeScanner scan;
    scan.TrackEnteredFolders = true;
    scan.SetFileMaskCommaText("*.*");
    scan.SetInitialDirectory(dir / "src");
    std::vector<bool> unchanged;
    scan.OnFileFound = [&](TTreeScanner& sender) {
        unchanged.push_back(sender.EnteredFoldersUnchanged());
        if (unchanged.size() == 1) {
            std::filesystem::remove_all(dir / "src/other");
        } else if (unchanged.size() == 2) {
            std::filesystem::rename(dir / "src", dir / "moved");
            std::filesystem::create_directory(dir / "src");
        }
    };
    scan.Execute();
    // other/c, then sub/a (after other was deleted: no change above it), then sub/b (after
    // the start folder was replaced).
    EXPECT_EQ(unchanged, (std::vector<bool>{true, true, false}));
    // Without the tracking, nothing is known and nothing is asked.
    TTreeScanner untracked;
    untracked.SetFileMaskCommaText("*.*");
    untracked.SetInitialDirectory(dir / "moved");
    bool answer = false;
    untracked.OnFileFound = [&](TTreeScanner& sender) { answer = sender.EnteredFoldersUnchanged(); };
    untracked.Execute();
    EXPECT_TRUE(answer);
}
#endif

}  // namespace
}  // namespace kelvaro
