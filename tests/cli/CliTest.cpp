#include <gtest/gtest.h>

#include <cstdlib>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#endif
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/RunsTestHelpers.h"
#include "cli/Cli.h"
#include "cli/ConsoleHost.h"
#include "core/ListFile.h"
#include "platform/io/FileHandle.h"
#include "platform/fs/MountPoint.h"
#include "platform/Seam.h"
#include "support/CliOutput.h"
#include "support/CliRun.h"
#include "support/ExpectedTexts.h"
#include "support/QueueDepthFromEnvironment.h"
#include "support/RootCollation.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "support/CaseName.h"

namespace kelvaro::cli {
namespace {

using testsupport::ExpectedPrint;
using testsupport::kAdvice;
using testsupport::kListInUseFirst;
using testsupport::kListInUseSecond;
using testsupport::PatternBytes;
using testsupport::ReadWholeFile;
using testsupport::Shown;
using testsupport::TCliResult;
using testsupport::TTempDir;


std::string Hex(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// The program "lies" in Dir: the list and settings files default to it.
class CliRun : public ::testing::Test {
protected:
    TTempDir Dir;
    std::string ListPath = Dir / "CRCFileData.dat";
    std::string Input;
    bool InIsTerminal = false;
    bool ErrIsTerminal = false;
    bool ErrUnderstandsErase = true;
    std::function<void()> Hook;
    std::streambuf* InputBuffer = nullptr;  // standard input instead of Input, when set

    void SetUp() override {
        Dir.WriteFile("kelvaro.ini", testsupport::kSmallSamplesIni);
        TCancelSignal::Reset();  // a request stays for the program's life; each test is one
    }

    TCliResult Run(const std::vector<std::string>& args) {
        std::istream given(InputBuffer);
        const testsupport::TCliCall call{Input, InputBuffer ? &given : nullptr, InIsTerminal, ErrIsTerminal,
                                         ErrUnderstandsErase, Hook};
        return testsupport::RunCli(Dir, args, call);
    }

    // A run's line: eight fields.
    std::string Line(int status, const char* text, const std::string& content, const std::string& name,
                     const std::string& folder) {
        const auto p = ExpectedPrint(content, testsupport::kSmallB, testsupport::kSmallM);
        return std::to_string(status) + "\t" + text + "\t" + std::to_string(content.size()) + "\t" + Hex(p.Head) +
               "\t" + Hex(p.Middle) + "\t" + Hex(p.Tail) + "\t" + name + "\t" + folder + "\n";
    }

    // A line of show: the run's eight fields and the CRC over the whole content as the ninth,
    // where the entry carries one (`whole`: recorded reading every byte), else empty.
    std::string Listed(int status, const char* text, const std::string& content, const std::string& name,
                       bool whole) {
        const auto all = static_cast<std::int64_t>(content.size());
        const std::string line = Line(status, text, content, name, "");
        return line.substr(0, line.size() - 1) + "\t" +
               (whole ? Hex(testsupport::PlainCrc32(content, 0, all)) : std::string()) + "\n";
    }
};

TEST_F(CliRun, RecordPrintsTheEntriesAndSavesBesideTheProgram) {
    const std::string big = PatternBytes(5 * 1048576, 3);
    Dir.WriteFile("src/a.txt", "hallo");
    Dir.WriteFile("src/sub/big.bin", big);
    const TCliResult r = Run({"record", Dir / "src"});
    EXPECT_EQ(r.Code, kExitClean) << r.Err;
    EXPECT_EQ(r.Out, Line(0, "gelesen", "hallo", "a.txt", "") + Line(0, "gelesen", big, "big.bin", ""));
    EXPECT_EQ(r.Err.find('\r'), std::string::npos);  // no progress line off a terminal
    bool ok = false;
    EXPECT_EQ(testsupport::ReadListFile(ListPath, ok).size(), 2u);
    EXPECT_TRUE(ok);

    const TCliResult shown = Run({"show"});
    EXPECT_EQ(shown.Code, kExitClean);
    EXPECT_EQ(shown.Out, Listed(0, "gelesen", "hallo", "a.txt", false) + Listed(0, "gelesen", big, "big.bin", false));
}

TEST_F(CliRun, RecordWithAnUnreadableFileExitsOneAndPrintsTheWarning) {
    Dir.WriteFile("src/empty", "");
    const TCliResult r = Run({"record", Dir / "src"});
    EXPECT_EQ(r.Code, kExitFindings);
    EXPECT_EQ(r.Out, "-3\tnicht lesbar\t0\t00000000\t00000000\t00000000\tempty\t\n"
                     "1 Dateien konnten nicht gelesen werden.\nFehler werden rot hervorgehoben.\n");
}

TEST_F(CliRun, VerifyTreeReportsDifferencesWithFolders) {
    const std::string big = PatternBytes(5 * 1048576, 4);
    Dir.WriteFile("src/big.bin", big);
    Dir.WriteFile("src/sub/ok.txt", "ok");
    ASSERT_EQ(Run({"record", Dir / "src"}).Code, kExitClean);
    const std::string listBefore = ReadWholeFile(ListPath);

    std::string changed = big;
    changed[5 * 1048576 / 2] ^= 1;  // inside the middle sample
    Dir.WriteFile("src/big.bin", changed);
    const TCliResult r = Run({"verify", "--tree", Dir / "src"});
    EXPECT_EQ(r.Code, kExitFindings);
    const auto stored = ExpectedPrint(big, testsupport::kSmallB, testsupport::kSmallM);
    const std::string folder = Shown(Dir / "src/");
    EXPECT_EQ(r.Out, "-1\tCRC Fehler\t5242880\t" + Hex(stored.Head) + "\t" + Hex(stored.Middle) + "\t" +
                         Hex(stored.Tail) + "\tbig.bin\t" + folder + "\n" +
                         Line(1, "OK", "ok", "ok.txt", Shown(Dir / "src/sub/")) +
                         "Bei 1 Dateien CRC Differenzen gefunden.\nAlle Dateien mit Fehlern werden rot "
                         "hervorgehoben.\n\n\n" + kAdvice + "\n");
    EXPECT_EQ(ReadWholeFile(ListPath), listBefore);
}

TEST_F(CliRun, VerifyCleanExitsZero) {
    Dir.WriteFile("src/a", "1");
    ASSERT_EQ(Run({"record", Dir / "src"}).Code, kExitClean);
    const TCliResult r = Run({"verify", "--tree", Dir / "src"});
    EXPECT_EQ(r.Code, kExitClean);
    EXPECT_EQ(r.Out, Line(1, "OK", "1", "a", Shown(Dir / "src/")) + "Keine CRC Differenzen gefunden.\n\n\n");
}

// A verification without a list is a check that only --no-list asks for: a missing or
// unreadable list is an error of the call (exit 2), whatever --yes or the terminal say.
struct TNoListCase {
    const char* What;
    const char* ListContents;  // nullptr: no list file
    std::vector<std::string> Options;
    bool Terminal;
    int Expected;
};
class CliWithoutList : public CliRun, public ::testing::WithParamInterface<TNoListCase> {};

TEST_P(CliWithoutList, OnlyNoListChecksWithoutOne) {
    const auto& c = GetParam();
    if (c.ListContents) Dir.WriteFile("CRCFileData.dat", c.ListContents);
    Dir.WriteFile("src/a", "1");
    InIsTerminal = c.Terminal;
    Input = "j\n";
    std::vector<std::string> args = c.Options;
    args.insert(args.end(), {"verify", "--tree", Dir / "src"});
    const TCliResult r = Run(args);
    EXPECT_EQ(r.Code, c.Expected) << r.Err;
    if (c.Expected == kExitClean) {
        EXPECT_EQ(r.Out, Line(2, "lesbar", "1", "a", Shown(Dir / "src/")) +
                             "Keine CRC Differenzen gefunden.\n1 neue Dateien gefunden f\xC3\xBCr die keine CRC "
                             "Informationen gespeichert waren.\n");
        EXPECT_NE(r.Err.find("-> Ja (--no-list)\n"), std::string::npos) << r.Err;
    } else {
        EXPECT_EQ(r.Out, "");
        EXPECT_NE(r.Err.find("(--no-list pr\xC3\xBC" "ft ohne)\n"), std::string::npos) << r.Err;
        if (!c.ListContents)
            EXPECT_NE(r.Err.find("Es wurde keine Vergleichsliste gefunden: " + Shown(ListPath) + "\n"),
                      std::string::npos) << r.Err;
        else
            EXPECT_NE(r.Err.find("Kann CRCFileData.dat nicht lesen."), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("[j/N]"), std::string::npos) << "not asked";
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, CliWithoutList, ::testing::Values(
    TNoListCase{"Missing", nullptr, {}, false, kExitUsage},
    TNoListCase{"MissingWithYes", nullptr, {"--yes"}, false, kExitUsage},
    TNoListCase{"MissingWithYesOnATerminal", nullptr, {"-y"}, true, kExitUsage},
    TNoListCase{"MissingWithNoList", nullptr, {"--no-list"}, false, kExitClean},
    TNoListCase{"UnreadableWithYes", "garbage that is no list", {"--yes"}, false, kExitUsage},
    TNoListCase{"UnreadableWithNoList", "garbage that is no list", {"--no-list"}, false, kExitClean}),
    [](const ::testing::TestParamInfo<TNoListCase>& info) { return std::string(info.param.What); });

TEST_F(CliRun, VerifyWithoutAListEndsAsNoListInJson) {
    Dir.WriteFile("src/a", "1");
    const TCliResult r = Run({"--yes", "--format", "json", "verify", "--tree", Dir / "src"});
    EXPECT_EQ(r.Code, kExitUsage);
    EXPECT_EQ(r.Out.rfind("{\"type\":\"summary\",\"outcome\":\"no_list\",\"exit\":2,", 0), 0u) << r.Out;
}

// The questions that remain (duplicates: kept?) are answered by --yes or on the terminal.
struct TAnswerCase {
    bool Yes;          // --yes given
    bool Terminal;     // standard input is a terminal
    const char* Typed;
    int Expected;
};

class CliQuestion : public CliRun, public ::testing::WithParamInterface<TAnswerCase> {};

TEST_P(CliQuestion, IsAnsweredByYesOrTheTerminal) {
    const auto& c = GetParam();
    Dir.WriteFile("src/a/same", "12");
    Dir.WriteFile("src/b/same", "34");
    InIsTerminal = c.Terminal;
    Input = c.Typed;
    std::vector<std::string> args = {"record", Dir / "src"};
    if (c.Yes) args.insert(args.begin(), "--yes");
    const TCliResult r = Run(args);
    EXPECT_EQ(r.Code, c.Expected);
    bool ok = false;
    EXPECT_EQ(testsupport::ReadListFile(ListPath, ok).size(), c.Expected == kExitClean ? 2u : 0u);
    EXPECT_FALSE(::testing::Test::HasFailure()) << r.Err;
}

INSTANTIATE_TEST_SUITE_P(Answers, CliQuestion, ::testing::Values(
    TAnswerCase{true, false, "", kExitClean}, TAnswerCase{false, true, "j\n", kExitClean},
    TAnswerCase{false, true, "Ja\n", kExitClean}, TAnswerCase{false, true, "n\n", kExitCancelled},
    TAnswerCase{false, true, "", kExitCancelled}, TAnswerCase{false, false, "j\n", kExitCancelled}),
    [](const ::testing::TestParamInfo<TAnswerCase>& info) {
        return std::string(info.param.Yes ? "WithYes" : "WithoutYes") + (info.param.Terminal ? "Terminal" : "NoTerminal") +
               "Typed" + testsupport::CaseName(info.param.Typed);
    });

TEST_F(CliRun, UnreadableListFileExitsTwo) {
    Dir.WriteFile("CRCFileData.dat", "garbage that is no list");
    Dir.WriteFile("src/a", "1");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"show"}, {"--yes", "verify", "--tree", Dir / "src"}, {"add", Dir / "src/a"}}) {
        const TCliResult r = Run(args);
        EXPECT_EQ(r.Code, kExitUsage) << args[0];
        EXPECT_NE(r.Err.find("Kann CRCFileData.dat nicht lesen."), std::string::npos) << args[0];
    }
    EXPECT_EQ(ReadWholeFile(ListPath), "garbage that is no list");
}

TEST_F(CliRun, ListFileThatCannotBeWrittenExitsTwo) {
    Dir.WriteFile("src/a", "1");
    // Said before the walk, so that no work is lost.
    const TCliResult r = Run({"--list", Dir / "no/such/folder/list.dat", "record", Dir / "src"});
    EXPECT_EQ(r.Code, kExitUsage);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("Vergleichsliste kann nicht gespeichert werden, nichts wurde gelesen."), std::string::npos);
    EXPECT_EQ(r.Err.find("Lese: "), std::string::npos);
}

TEST_F(CliRun, AddMergesIntoTheStoredList) {
    Dir.WriteFile("src/m", "m");
    ASSERT_EQ(Run({"record", Dir / "src"}).Code, kExitClean);
    Dir.WriteFile("drop/z", "z");
    Dir.WriteFile("drop/deep/a", "a");
    const std::string single = Dir.WriteFile("single/b", "b");
    const TCliResult r = Run({"add", Dir / "drop", single, single});
    EXPECT_EQ(r.Code, kExitClean) << r.Err;
    EXPECT_EQ(r.Out, Line(0, "gelesen", "a", "a", "") + Line(0, "gelesen", "b", "b", "") +
                         Line(0, "gelesen", "m", "m", "") + Line(0, "gelesen", "z", "z", ""));
    EXPECT_EQ(Run({"show"}).Out, Listed(0, "gelesen", "a", "a", false) + Listed(0, "gelesen", "b", "b", false) +
                                     Listed(0, "gelesen", "m", "m", false) + Listed(0, "gelesen", "z", "z", false));
}

TEST_F(CliRun, DuplicatesAreKeptOnlyWithYes) {
    Dir.WriteFile("src/a/same", "12");
    Dir.WriteFile("src/b/same", "34");
    const TCliResult no = Run({"record", Dir / "src"});
    EXPECT_EQ(no.Code, kExitCancelled);
    EXPECT_EQ(no.Out, "");
    EXPECT_NE(no.Err.find("2 Dateien mit selben Namen und Gr\xC3\xB6\xC3\x9F" "e gefunden.\n"), std::string::npos);
    EXPECT_FALSE(std::ifstream(ListPath).good());

    const TCliResult yes = Run({"--yes", "record", Dir / "src"});
    EXPECT_EQ(yes.Code, kExitClean);
    bool ok = false;
    EXPECT_EQ(testsupport::ReadListFile(ListPath, ok).size(), 2u);
}

// Runs on one list that will save it do not overlap: the second one, while the first holds
// the list, is told so and ends with 2 without touching the list; the first keeps its entries.
const std::string kListInUse = kListInUseFirst + "\n" + kListInUseSecond + "\n";

#ifndef _WIN32  // a second process by fork
// Which one comes first: a run of another process, or this process's own run.
class CliConcurrentRuns : public CliRun, public ::testing::WithParamInterface<bool> {
protected:
    std::string Names() {
        std::string names;
        bool ok = false;
        for (const auto& entry : testsupport::ReadListFile(ListPath, ok)) names += entry.Name + " ";
        return names;
    }
};

TEST_P(CliConcurrentRuns, TheSecondAddIsRefusedAndTheFirstKeepsItsEntry) {
    const bool otherProcessFirst = GetParam();
    Dir.WriteFile("src/old", "old");
    ASSERT_EQ(Run({"record", Dir / "src"}).Code, kExitClean);
    const std::string first = Dir.WriteFile("in/first", "1");
    const std::string second = Dir.WriteFile("in/second", "2");
    const std::string listBefore = ReadWholeFile(ListPath);
    // The second add, in whichever process: refused with the message and exit 2.
    auto secondAdd = [&] {
        Hook = nullptr;
        const TCliResult r = Run({"add", second});
        if (r.Code != kExitUsage) return 1;
        if (r.Err != "kelvaro-cli: " + kListInUse + "kelvaro-cli: " + Shown(ListPath) + ": von einem anderen Lauf gesperrt\n")
            return 2;
        return r.Out.empty() && ReadWholeFile(ListPath) == listBefore ? 0 : 3;
    };
    int firstCode = -1;
    int secondCode = -1;
    bool tried = false;  // lives as long as the hook, which the runs below still call
    if (otherProcessFirst) {
        testsupport::TPausingChild other([&](testsupport::TPausingChild& self) {
            bool paused = false;
            Hook = [&] {
                if (!paused) self.Pause();  // inside the run, holding the list
                paused = true;
            };
            return Run({"add", first}).Code;
        });
        ASSERT_TRUE(other.WaitPaused());
        secondCode = secondAdd();
        other.Resume();
        firstCode = other.Wait();
    } else {
        Hook = [&] {
            if (tried) return;
            tried = true;
            testsupport::TPausingChild other([&](testsupport::TPausingChild&) { return secondAdd(); });
            secondCode = other.Wait();
        };
        firstCode = Run({"add", first}).Code;
    }
    EXPECT_EQ(firstCode, kExitClean);
    EXPECT_EQ(secondCode, 0) << "1: not exit 2; 2: not the message; 3: output or list changed";
    EXPECT_EQ(Names(), "first old ");
    // Afterwards the list is free again, and an add keeps every entry.
    EXPECT_EQ(Run({"add", second}).Code, kExitClean);
    EXPECT_EQ(Names(), "first old second ");
}

INSTANTIATE_TEST_SUITE_P(Orders, CliConcurrentRuns, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OtherProcessFirst" : "ThisProcessFirst"; });
#endif

// A record over a list that another run holds changes nothing either; a verification only
// reads the list and takes no claim, so it goes on.
TEST_F(CliRun, RecordIsRefusedWhileAnotherRunHoldsTheListAndVerifyIsNot) {
    Dir.WriteFile("src/old", "old");
    ASSERT_EQ(Run({"record", Dir / "src"}).Code, kExitClean);
    const std::string listBefore = ReadWholeFile(ListPath);
    Dir.WriteFile("src/new", "new");
    TCliResult record, verify;
    bool tried = false;
    Hook = [&] {
        if (tried) return;
        tried = true;
        Hook = nullptr;
        record = Run({"record", Dir / "src"});
        verify = Run({"verify", "--tree", Dir / "src"});
    };
    const std::string added = Dir.WriteFile("more/added", "a");
    EXPECT_EQ(Run({"add", added}).Code, kExitClean);
    EXPECT_EQ(record.Code, kExitUsage);
    EXPECT_EQ(record.Out, "");
    EXPECT_NE(record.Err.find(kListInUse), std::string::npos) << record.Err;
    EXPECT_EQ(verify.Code, kExitClean) << verify.Err;  // read, not refused: "new" is a new file
    EXPECT_EQ(verify.Err.find(kListInUse), std::string::npos);
    bool ok = false;
    EXPECT_EQ(testsupport::ReadListFile(ListPath, ok).size(), 2u);  // old and added
    EXPECT_NE(ReadWholeFile(ListPath), listBefore);
}

#ifndef _WIN32  // signals; Windows stops through the console's control handler
TEST_F(CliRun, CtrlCCancelsTheRunAndRestoresTheSignal) {
    for (int i = 0; i < 5; ++i) Dir.WriteFile("src/f" + std::to_string(i), "x" + std::to_string(i));
    Dir.WriteFile("src/sub/g", "g");
    ASSERT_EQ(Run({"record", Dir / "src"}).Code, kExitClean);
    const std::string before = ReadWholeFile(ListPath);

    int calls = 0;
    Hook = [&] {
        if (++calls == 3) std::raise(SIGINT);
    };
    const TCliResult verify = Run({"verify", "--tree", Dir / "src"});
    EXPECT_EQ(verify.Code, kExitCancelled);
    EXPECT_EQ(verify.Out, "Abbruch durch User\n");

    calls = 0;
    const TCliResult record = Run({"record", Dir / "src"});
    EXPECT_EQ(record.Code, kExitCancelled);
    EXPECT_EQ(record.Out, "");
    EXPECT_EQ(ReadWholeFile(ListPath), before);

    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}
#endif

#ifndef _WIN32
// Ctrl-C while a file is being read, raised from inside the read itself: the run ends
// cancelled (exit 3) and leaves the list as it was, whichever file it was, the last one
// included, at one read at a time and with reads queued ahead.
struct TReadCancelCase {
    const char* Depth;
    const char* Command;
    int File;  // index of the file in the walk's order
};

void PrintTo(const TReadCancelCase& c, std::ostream* os) {
    *os << c.Command << " at depth " << c.Depth << ", file " << c.File;
}

class CliCancelDuringRead : public CliRun, public ::testing::WithParamInterface<TReadCancelCase> {
protected:
    static inline ino_t InterruptInode = 0;

    // The first read of the chosen file delivers a SIGINT, as a terminal would while it waits.
    static ssize_t InterruptingPread(int fd, void* buffer, std::size_t count, off_t offset) {
        struct stat st {};
        if (InterruptInode != 0 && ::fstat(fd, &st) == 0 && st.st_ino == InterruptInode) {
            InterruptInode = 0;
            std::raise(SIGINT);
        }
        return kelvaro::platform::SystemPread(fd, buffer, count, offset);
    }
};

TEST_P(CliCancelDuringRead, EndsWithExit3AndTheListUnchanged) {
    const TReadCancelCase c = GetParam();
    constexpr int kFiles = 5;
    auto name = [](int i) { return "src/f" + std::to_string(i); };
    for (int i = 0; i < kFiles; ++i) Dir.WriteFile(name(i), "older " + std::to_string(i));
    ASSERT_EQ(Run({"record", Dir / "src"}).Code, kExitClean);
    const std::string before = ReadWholeFile(ListPath);
    // Other contents: a recording that went through would save another list, a
    // verification that went through would find differences (exit 1).
    for (int i = 0; i < kFiles; ++i) Dir.WriteFile(name(i), "newer " + std::to_string(i));

    struct stat st {};
    ASSERT_EQ(::stat((Dir / name(c.File)).c_str(), &st), 0);
    InterruptInode = st.st_ino;
    TScopedSeam interrupting(&platform::SetPreadSeam, &InterruptingPread);
    const std::string command = c.Command;
    const TCliResult r = command == "record" ? Run({"--queue-depth", c.Depth, "record", Dir / "src"})
                                          : Run({"--queue-depth", c.Depth, "verify", "--tree", Dir / "src"});
    EXPECT_EQ(InterruptInode, 0u) << "the file was not read";
    EXPECT_EQ(r.Code, kExitCancelled) << r.Out << r.Err;
    EXPECT_EQ(r.Out, command == "record" ? "" : "Abbruch durch User\n");
    EXPECT_EQ(ReadWholeFile(ListPath), before);
}

INSTANTIATE_TEST_SUITE_P(DepthsCommandsFiles, CliCancelDuringRead, ::testing::ValuesIn([] {
    std::vector<TReadCancelCase> cases;
    for (const char* depth : {"1", "8"})
        for (const char* command : {"record", "verify"})
            for (const int file : {0, 2, 4}) cases.push_back({depth, command, file});
    return cases;
}()), [](const ::testing::TestParamInfo<TReadCancelCase>& info) {
    const int f = info.param.File;
    return std::string(info.param.Command) + "_Depth" + info.param.Depth +
           (f == 0 ? "_FirstFile" : f == 4 ? "_LastFile" : "_MiddleFile");
});

// Reads of the chosen file that touch bytes between its head and its middle sample fail
// (Damage) or bring a SIGINT (Interrupt): only a read of every byte meets them.
struct TReadAllCliCase {
    const char* Depth;
    bool Interrupt;
};

class CliReadAll : public CliRun, public ::testing::WithParamInterface<TReadAllCliCase> {
protected:
    static inline ino_t ChosenInode = 0;
    static inline bool Interrupt = false;
    static inline int Met = 0;

    static ssize_t BetweenSamplesPread(int fd, void* buffer, std::size_t count, off_t offset) {
        struct stat st {};
        constexpr off_t kBad = 1536 * 1024;
        if (ChosenInode != 0 && ::fstat(fd, &st) == 0 && st.st_ino == ChosenInode && offset <= kBad &&
            offset + static_cast<off_t>(count) > kBad) {
            ++Met;
            if (Interrupt) {
                std::raise(SIGINT);
            } else {
                errno = EIO;
                return -1;
            }
        }
        return kelvaro::platform::SystemPread(fd, buffer, count, offset);
    }
};

TEST_P(CliReadAll, OnlyAFullReadMeetsTheBytesBetweenTheSamples) {
    const TReadAllCliCase c = GetParam();
    const std::string big = PatternBytes(5 * 1048576, 9);
    Dir.WriteFile("src/big.bin", big);
    Dir.WriteFile("src/sub/ok.txt", "ok");
    ASSERT_EQ(Run({"record", Dir / "src"}).Code, kExitClean);
    const std::string before = ReadWholeFile(ListPath);
    struct stat st {};
    ASSERT_EQ(::stat((Dir / "src/big.bin").c_str(), &st), 0);
    const auto stored = ExpectedPrint(big, testsupport::kSmallB, testsupport::kSmallM);
    const std::string bigLine = "\t5242880\t" + Hex(stored.Head) + "\t" + Hex(stored.Middle) + "\t" +
                                Hex(stored.Tail) + "\tbig.bin\t" + Shown(Dir / "src/") + "\n";
    const std::string okLine = Line(1, "OK", "ok", "ok.txt", Shown(Dir / "src/sub/"));
    for (const bool readAll : {false, true}) {
        SCOPED_TRACE(readAll ? "--read-all" : "samples only");
        ChosenInode = st.st_ino;
        Interrupt = c.Interrupt;
        Met = 0;
        TScopedSeam seam(&platform::SetPreadSeam, &BetweenSamplesPread);
        std::vector<std::string> args{"--queue-depth", c.Depth, "verify", "--tree"};
        if (readAll) args.push_back("--read-all");
        args.push_back(Dir / "src");
        const TCliResult r = Run(args);
        EXPECT_EQ(Met > 0, readAll);
        if (!readAll) {
            EXPECT_EQ(r.Code, kExitClean) << r.Err;
            EXPECT_EQ(r.Out, "1\tOK" + bigLine + okLine + "Keine CRC Differenzen gefunden.\n\n\n");
        } else if (c.Interrupt) {
            EXPECT_EQ(r.Code, kExitCancelled) << r.Out << r.Err;
            EXPECT_EQ(r.Out, "Abbruch durch User\n");
        } else {
            EXPECT_EQ(r.Code, kExitFindings) << r.Err;
            EXPECT_EQ(r.Out, "-2\tFehler" + bigLine + okLine +
                                 "Bei 1 Dateien CRC Differenzen gefunden.\nAlle Dateien mit Fehlern werden rot "
                                 "hervorgehoben.\n\n\n" + kAdvice + "\nAlle Daten verglichen: 0 von 2 Dateien.\n");
        }
        EXPECT_EQ(ReadWholeFile(ListPath), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, CliReadAll, ::testing::Values(
    TReadAllCliCase{"1", false}, TReadAllCliCase{"32", false}, TReadAllCliCase{"1", true},
    TReadAllCliCase{"32", true}), [](const ::testing::TestParamInfo<TReadAllCliCase>& info) {
    return std::string("Depth") + info.param.Depth + (info.param.Interrupt ? "_Interrupt" : "_Damage");
});

// Ctrl-C while the duplicate question waits for its answer, here pressed after the answer
// "j" was typed: the recording ends cancelled all the same and saves nothing.
TEST_F(CliRun, CtrlCAtTheDuplicateQuestionSavesNothing) {
    // Input whose first read delivers a SIGINT before it hands out its text.
    class TInterruptingInput : public std::streambuf {
    public:
        explicit TInterruptingInput(std::string text) : FText(std::move(text)) {}

    protected:
        int_type underflow() override {
            if (!FRaised) {
                FRaised = true;
                std::raise(SIGINT);
                setg(FText.data(), FText.data(), FText.data() + FText.size());
            }
            return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
        }

    private:
        std::string FText;
        bool FRaised = false;
    };
    Dir.WriteFile("src/a/same", "12");
    Dir.WriteFile("src/b/same", "34");
    InIsTerminal = true;
    TInterruptingInput input("j\n");
    InputBuffer = &input;
    const TCliResult r = Run({"record", Dir / "src"});
    EXPECT_NE(r.Err.find("Das Ergebnis dennoch speichern?"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Code, kExitCancelled);
    EXPECT_EQ(r.Out, "");
    EXPECT_FALSE(std::ifstream(ListPath).good());
}
#endif

TEST_F(CliRun, ProgressLineOnlyOnATerminal) {
    Dir.WriteFile("src/a", "1");
    ErrIsTerminal = true;
    const TCliResult r = Run({"record", Dir / "src"});
    EXPECT_NE(r.Err.find("\r\x1b[K[1] Lese: " + Shown(Dir / "src/a")), std::string::npos);
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);
}

// A console that would print "\x1b[K" (Windows without virtual terminal processing): the
// progress line is overwritten with blanks instead.
TEST_F(CliRun, ProgressLineWithoutEraseSequenceIsBlankedOut) {
    Dir.WriteFile("src/a-rather-long-name-for-the-progress-line", "1");
    ErrIsTerminal = true;
    ErrUnderstandsErase = false;
    const TCliResult r = Run({"record", Dir / "src"});
    EXPECT_EQ(r.Code, kExitClean);
    EXPECT_EQ(r.Err.find('\x1b'), std::string::npos) << r.Err;
    // The line drawn (shortened at the front to the terminal's width where the path is long).
    const std::size_t at = r.Err.find("\r[1] ");
    ASSERT_NE(at, std::string::npos) << r.Err;
    const std::size_t end = r.Err.find('\r', at + 1);
    ASSERT_NE(end, std::string::npos) << r.Err;
    const std::string drawn = r.Err.substr(at + 1, end - at - 1);
    EXPECT_NE(drawn.find("a-rather-long-name-for-the-progress-line"), std::string::npos) << drawn;
    // Every line drawn is blanked out again, at least as wide as the longest one.
    EXPECT_NE(r.Err.find("\r" + std::string(drawn.size(), ' '), at), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.back(), '\r');
}

// Ctrl-C before the work begins: nothing is read or written, exit 3.
#ifndef _WIN32
TEST_F(CliRun, CtrlCBeforeTheRunCancelsIt) {
    Dir.WriteFile("src/a", "1");
    ASSERT_EQ(Run({"record", Dir / "src"}).Code, kExitClean);
    const std::string before = ReadWholeFile(ListPath);
    Dir.WriteFile("src/b", "2");
    const std::vector<std::vector<std::string>> calls{{"record", Dir / "src"}, {"add", Dir / "src/b"}, {"--version"}};
    for (const auto& args : calls) {
        TCancelSignal watch;
        std::raise(SIGINT);
        const TCliResult r = Run(args);
        EXPECT_EQ(r.Code, kExitCancelled) << args[0];
        EXPECT_EQ(r.Out, "") << args[0];
        EXPECT_EQ(ReadWholeFile(ListPath), before) << args[0];
        TCancelSignal::Reset();
    }
}
#endif

TEST_F(CliRun, SettingsFileGivesBAndM) {
    const std::string big = PatternBytes(5 * 1048576, 8);
    Dir.WriteFile("src/big", big);
    Dir.WriteFile("other.ini", "[MaxReadCRC]\nRead_MB=2\n");
    const TCliResult r = Run({"--settings", Dir / "other.ini", "--list=" + (Dir / "l.dat"), "record", Dir / "src"});
    const auto p = ExpectedPrint(big, 2 * 1048576, 20 * 1048576);
    EXPECT_EQ(r.Out, "0\tgelesen\t5242880\t" + Hex(p.Head) + "\t" + Hex(p.Head) + "\t" + Hex(p.Tail) + "\tbig\t\n");
    EXPECT_TRUE(std::ifstream(Dir / "l.dat").good());
}

#ifndef _WIN32  // Windows names cannot hold control bytes (from a list file: below)
TEST_F(CliRun, LineBreakingBytesInNamesAreEscaped) {
    Dir.WriteFile("src/tab\there", "t");
    const TCliResult r = Run({"record", Dir / "src"});
    EXPECT_NE(r.Out.find("\ttab\\there\t\n"), std::string::npos);
}
#endif

// Every control byte of a name reaches the terminal escaped; other bytes pass unchanged.
struct TEscapeCase {
    const char* What;
    std::string Name;
    std::string Printed;
};
class CliEscapes : public CliRun, public ::testing::WithParamInterface<TEscapeCase> {};

TEST_P(CliEscapes, NamesFromTheListFile) {
    TFileData record;
    record.Size = 7;
    std::string image;
    listfile::AppendEntry(image, GetParam().Name, record);
    Dir.WriteFile("CRCFileData.dat", image);
    const TCliResult r = Run({"show"});
    EXPECT_EQ(r.Code, kExitClean);
    EXPECT_EQ(r.Out, "0\tgelesen\t7\t00000000\t00000000\t00000000\t" + GetParam().Printed + "\t\t\n")
        << GetParam().What;
}

INSTANTIATE_TEST_SUITE_P(ControlBytes, CliEscapes, ::testing::Values(
    TEscapeCase{"Escape", "esc\x1b[31mred", "esc\\x1b[31mred"},
    TEscapeCase{"Nul", std::string("nul\0x", 5), "nul\\x00x"},
    TEscapeCase{"Delete", "del\x7f", "del\\x7f"},
    TEscapeCase{"BellAndUnitSeparator", "\x07\x1f", "\\x07\\x1f"},
    TEscapeCase{"Tab", "tab\there", "tab\\there"},
    TEscapeCase{"LineFeed", "nl\nx", "nl\\nx"},
    TEscapeCase{"CarriageReturn", "cr\rx", "cr\\rx"},
#ifdef _WIN32  // no Windows name holds a "\", so it is shown as it is
    TEscapeCase{"Backslash", "back\\slash", "back\\slash"},
#else
    TEscapeCase{"Backslash", "back\\slash", "back\\\\slash"},
#endif
    // 8-bit controls (U+009B is CSI), line and paragraph separators, bidirectional controls:
    // each byte of their UTF-8 form as \xHH; their neighbours pass.
    TEscapeCase{"C1Csi", "a\xC2\x9B" "31mred", "a\\xc2\\x9b31mred"},
    TEscapeCase{"C1Bounds", "\xC2\x80|\xC2\x9F|\xC2\xA0", "\\xc2\\x80|\\xc2\\x9f|\xC2\xA0"},
    TEscapeCase{"LineAndParagraphSeparators", "\xE2\x80\xA7\xE2\x80\xA8\xE2\x80\xA9",
                "\xE2\x80\xA7\\xe2\\x80\\xa8\\xe2\\x80\\xa9"},
    TEscapeCase{"BidiOverrides", "\xE2\x80\xAA|\xE2\x80\xAE|\xE2\x80\xAF",
                "\\xe2\\x80\\xaa|\\xe2\\x80\\xae|\xE2\x80\xAF"},
    TEscapeCase{"BidiIsolates", "\xE2\x81\xA5|\xE2\x81\xA6|\xE2\x81\xA9|\xE2\x81\xAA",
                "\xE2\x81\xA5|\\xe2\\x81\\xa6|\\xe2\\x81\\xa9|\xE2\x81\xAA"},
    TEscapeCase{"FourByteUtf8Passes", "\xF0\x9F\x98\x80.txt", "\xF0\x9F\x98\x80.txt"},
#ifdef _WIN32  // a name that is not UTF-8 is ANSI code page text there (tests/win)
    TEscapeCase{"Utf8Passes", "\xC3\xA4rger ~", "\xC3\xA4rger ~"}),
#else
    TEscapeCase{"Utf8AndHighBytesPass", "\xC3\xA4rger\xff ~", "\xC3\xA4rger\xff ~"},
    // Not UTF-8: a byte 0x80-0x9F acts as a C1 control on an 8-bit terminal.
    TEscapeCase{"RawC1Byte", "a\x9B" "2Jb\x85", "a\\x9b2Jb\\x85"},
    TEscapeCase{"StrayContinuationAfterLatin1", "\xE4\x9B|\xA0", "\xE4\\x9b|\xA0"},
    TEscapeCase{"OverlongCsi", "\xE0\x82\x9B", "\xE0\\x82\\x9b"},
    TEscapeCase{"SurrogateIsNoCodePoint", "\xED\xA0\x80", "\xED\xA0\\x80"},
    TEscapeCase{"CutSequenceAtTheEnd", "x\xE2\x80", "x\xE2\\x80"},
    TEscapeCase{"LeadByteBeforeDelete", "\xC2\x7F", "\xC2\\x7f"}),
#endif
    [](const ::testing::TestParamInfo<TEscapeCase>& info) { return std::string(info.param.What); });

// The two rules for "\\": doubled where a name may hold one (Linux), shown as it is where it is
// only the separator (Windows); control bytes are escaped under both.
TEST(CliEscapeRules, BackslashDoubledOnlyWhereNamesMayHoldIt) {
    struct TCase {
        std::string Text;
        std::string Linux;
        std::string Windows;
    };
    const TCase cases[] = {
        {"M:\\Unterordner\\", "M:\\\\Unterordner\\\\", "M:\\Unterordner\\"},
        {"\\\\server\\share\\", "\\\\\\\\server\\\\share\\\\", "\\\\server\\share\\"},
        {"Z:\\a\tb\x1b\xC2\x9B", "Z:\\\\a\\tb\\x1b\\xc2\\x9b", "Z:\\a\\tb\\x1b\\xc2\\x9b"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(EscapeControls(c.Text, true), c.Linux);
        EXPECT_EQ(EscapeControls(c.Text, false), c.Windows);
        EXPECT_EQ(MessageLines("pr\xC3\xBC" "fe " + c.Text + "\rOK", false), "pr\xC3\xBC" "fe " + c.Windows + "\nOK");
    }
#ifdef _WIN32
    EXPECT_EQ(EscapeControls("C:\\x"), "C:\\x");
#else
    EXPECT_EQ(EscapeControls("C:\\x"), "C:\\\\x");
#endif
}

// Folders in the entry lines, the progress line and the messages on standard error: no control
// byte of a name reaches the terminal raw.
#ifndef _WIN32  // Windows names cannot hold control bytes
TEST_F(CliRun, FoldersProgressAndMessagesAreEscapedToo) {
    const std::string folder = "d\x1b]0;title\x07";
    Dir.WriteFile("src/" + folder + "/f", "f");
    ASSERT_EQ(Run({"record", Dir / "src"}).Code, kExitClean);
    ErrIsTerminal = true;
    const TCliResult r = Run({"verify", "--tree", Dir / "src"});
    EXPECT_EQ(r.Code, kExitClean);
    EXPECT_NE(r.Out.find("\tf\t" + Dir.Path() + "src/d\\x1b]0;title\\x07/\n"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);
    EXPECT_NE(r.Err.find("Pr\xC3\xBC" "fe: " + Dir.Path() + "src/d\\x1b]0;title\\x07/f"), std::string::npos);
    EXPECT_EQ(r.Err.find("\x1b]"), std::string::npos);
    EXPECT_EQ(r.Err.find('\x07'), std::string::npos);

    const TCliResult wrong = Run({"record", Dir / "no\x1b[2J"});
    EXPECT_EQ(wrong.Code, kExitUsage);
    EXPECT_NE(wrong.Err.find("no\\x1b[2J"), std::string::npos);
    EXPECT_EQ(wrong.Err.find('\x1b'), std::string::npos);
}
#endif

// The list file's error names the file and the reason on a line of its own, after the text
// that the window shows too.
struct TListErrorCase {
    const char* What;
    std::string (*Prepare)(const TTempDir& dir);  // the --list path
    const char* Command;
    const char* Text;
    const char* Reason;
};
class CliListError : public CliRun, public ::testing::WithParamInterface<TListErrorCase> {};

TEST_P(CliListError, NamesTheFileAndTheReason) {
    const auto& c = GetParam();
    Dir.WriteFile("src/a", "1");
    const std::string list = c.Prepare(Dir);
    std::vector<std::string> args{"--yes", "--list", list, c.Command};
    if (std::string(c.Command) == "record") args.push_back(Dir / "src");
    const TCliResult r = Run(args);
    EXPECT_EQ(r.Code, kExitUsage) << c.What;
    EXPECT_NE(r.Err.find(std::string("kelvaro-cli: ") + c.Text + "\nkelvaro-cli: " + Shown(list) + ": " + c.Reason + "\n"),
              std::string::npos) << c.What << "\n" << r.Err;
}

INSTANTIATE_TEST_SUITE_P(Reasons, CliListError, ::testing::Values(
    TListErrorCase{"WrongFormat", [](const TTempDir& d) { return d.WriteFile("l.dat", "garbage that is no list"); },
                   "show", "Kann CRCFileData.dat nicht lesen.", "falsches Format, keine Vergleichsliste"},
    TListErrorCase{"IsAFolder", [](const TTempDir& d) { return d.MakeDir("l.dat"); },
                   "show", "Kann CRCFileData.dat nicht lesen.", "ist ein Ordner"},
#ifndef _WIN32  // links need a privilege on Windows
    TListErrorCase{"DanglingLink", [](const TTempDir& d) {
                       const std::string link = d / "l.dat";
                       (void)::symlink("nowhere.dat", link.c_str());
                       return link;
                   }, "show", "Kann CRCFileData.dat nicht lesen.", "Verweis ins Leere"},
#endif
#ifndef _WIN32  // Windows answers "path not found": no list yet, as for a missing one
    TListErrorCase{"ThroughAFile", [](const TTempDir& d) { return d.WriteFile("plain", "x") + "/l.dat"; },
                   "show", "Kann CRCFileData.dat nicht lesen.", "ein Teil des Pfads ist kein Ordner"},
#endif
    TListErrorCase{"MissingFolderOnSave", [](const TTempDir& d) { return d / "no/such/l.dat"; },
                   "record", "Vergleichsliste kann nicht gespeichert werden, nichts wurde gelesen.", "Ordner fehlt"},
    TListErrorCase{"FolderInTheWayOnSave", [](const TTempDir& d) {
                       d.WriteFile("l.dat/inside", "x");
                       return d / "l.dat";
                   }, "record", "Vergleichsliste kann nicht gespeichert werden, nichts wurde gelesen.", "ist ein Ordner"}),
    [](const ::testing::TestParamInfo<TListErrorCase>& info) { return std::string(info.param.What); });

// A list the user made read-only, in a folder the user may write to, is not replaced: by a
// recording nor by an add, exit 2 with the reason, nothing read. Linux: as an unprivileged
// user (CI runs as root); Windows: the read-only attribute.
TEST_F(CliRun, AReadOnlyListIsNotReplaced) {
    Dir.WriteFile("src/a", "1");
    Dir.WriteFile("src/b", "22");
    const std::string folder = Dir.MakeDir("w");
    const std::string list = folder + "l.dat";
    const std::string src = Dir / "src";
    auto body = [&]() -> int {
        if (Run({"--list", list, "record", src}).Code != kExitClean) return 1;
        const std::string old = ReadWholeFile(list);
#ifdef _WIN32
        if (::_chmod(list.c_str(), _S_IREAD) != 0) return 2;
#else
        if (::chmod(list.c_str(), 0444) != 0) return 2;
#endif
        for (const char* command : {"record", "add"}) {
            const TCliResult r = Run({"--list", list, command, std::string(command) == "add" ? src + "/a" : src});
            if (r.Code != kExitUsage) return 3;
            if (r.Err.find("kelvaro-cli: " + testsupport::kCannotSaveList + "\n") == std::string::npos) return 4;
            if (r.Err.find(Shown(list) + ": schreibgesch\xC3\xBCtzt\n") == std::string::npos) return 5;
            if (!r.Out.empty()) return 6;  // refused before the run: no rows, no summary
            if (ReadWholeFile(list) != old) return 7;
        }
#ifdef _WIN32
        ::_chmod(list.c_str(), _S_IREAD | _S_IWRITE);
#endif
        return 0;
    };
#ifdef _WIN32
    EXPECT_EQ(body(), 0);
#else
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(testsupport::RunUnprivileged(body), 0);
#endif
}

#ifndef _WIN32  // permission bits and mounts
TEST_F(CliRun, ListFileWithoutPermissionNamesTheReason) {
    const std::string list = Dir.WriteFile("l.dat", "");
    ASSERT_EQ(::chmod(list.c_str(), 0), 0);
    const int rc = testsupport::RunUnprivileged([&] {
        const TCliResult r = Run({"--list", list, "show"});
        if (r.Code != kExitUsage) return 1;
        return r.Err.find("kelvaro-cli: " + list + ": keine Berechtigung\n") != std::string::npos ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
}

// A folder the walk cannot list is named: a row of its own (code -10, the reason with it) in
// every format, one line after the summary, and exit 1, in a verification and a recording.
TEST_F(CliRun, FoldersThatCannotBeReadAreNamed) {
    Dir.WriteFile("src/a", "1");
    Dir.WriteFile("src/locked/b", "2");
    ASSERT_EQ(Run({"record", Dir / "src"}).Code, kExitClean);  // as root: every folder read
    const std::string locked = Dir / "src/locked";
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const std::string writable = Dir.MakeDir("w");
    ASSERT_EQ(::chmod(writable.c_str(), 0777), 0);
    const std::string folder = Shown(Dir / "src/locked/");
    const int rc = testsupport::RunUnprivileged([&] {
        const TCliResult tsv = Run({"verify", "--tree", Dir / "src"});
        if (tsv.Code != kExitFindings) return 1;
        if (tsv.Out.find("-10\tOrdner nicht lesbar: keine Berechtigung\t\t\t\t\t\t" + folder + "\n") == std::string::npos)
            return 2;
        if (tsv.Out.find("-3\tnicht lesbar\t1\t") == std::string::npos) return 3;  // b, not found
        if (tsv.Out.find("\n1 Ordner konnten nicht gelesen werden.\n") == std::string::npos) return 4;
        const TCliResult csv = Run({"--format", "csv", "--quiet", "verify", "--tree", Dir / "src"});
        if (csv.Out.find("-10,Ordner nicht lesbar,,,,,,," + folder + ",keine Berechtigung,\r\n") == std::string::npos)
            return 5;
        const TCliResult json = Run({"--format=json", "--stream", "verify", "--tree", Dir / "src"});
        if (json.Out.find("{\"type\":\"folder\",\"code\":-10,\"status\":\"Ordner nicht lesbar\",\"folder\":\"" + folder +
                          "\",\"reason\":\"keine Berechtigung\"}\n") == std::string::npos)
            return 6;
        if (json.Out.find("\"unreadable_folders\":1,") == std::string::npos) return 7;
        const TCliResult record = Run({"--list", writable + "/l.dat", "record", Dir / "src"});
        if (record.Code != kExitFindings) return 8;
        if (record.Out.find("-10\tOrdner nicht lesbar: keine Berechtigung\t") == std::string::npos) return 9;
        return record.Out.find("1 Ordner konnten nicht gelesen werden.\n") != std::string::npos ? 0 : 10;
    });
    EXPECT_EQ(rc, 0) << "the first check that failed, in order: exit, row, listed file, summary line, csv, "
                        "json row, json count, record exit, record row, record summary";
}

// Reading every byte with a folder that cannot be read: the recording keeps the whole-file CRC
// of what it could read and names the folder; the verification's summary has the line of the
// full comparison, then the line of the folders, in TSV and JSON alike.
TEST_F(CliRun, FullReadsNameTheFoldersThatCannotBeReadToo) {
    const std::string content = PatternBytes(2 * 1048576 + 17, 9);
    Dir.WriteFile("src/a", content);
    Dir.WriteFile("src/locked/b", "2");
    const std::string locked = Dir / "src/locked";
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const std::string writable = Dir.MakeDir("w");
    ASSERT_EQ(::chmod(writable.c_str(), 0777), 0);
    const std::string list = writable + "/l.dat";
    const std::string folderRow = "-10\tOrdner nicht lesbar: keine Berechtigung\t\t\t\t\t\t" + Shown(Dir / "src/locked/") + "\n";
    const std::string tail = "Alle Daten verglichen: 1 von 1 Dateien.\n1 Ordner konnten nicht gelesen werden.\n";
    const std::string crc = Hex(testsupport::PlainCrc32(content, 0, static_cast<std::int64_t>(content.size())));
    const int rc = testsupport::RunUnprivileged([&] {
        const TCliResult record = Run({"--list", list, "record", "--read-all", Dir / "src"});
        if (record.Code != kExitFindings) return 1;
        if (record.Out != Line(0, "gelesen", content, "a", "") + folderRow + "1 Ordner konnten nicht gelesen werden.\n")
            return 2;
        if (Run({"--list", list, "show"}).Out != Listed(0, "gelesen", content, "a", true)) return 3;
        const TCliResult tsv = Run({"--list", list, "verify", "--tree", "--read-all", Dir / "src"});
        if (tsv.Code != kExitFindings) return 4;
        if (tsv.Out.rfind(Line(1, "OK", content, "a", Shown(Dir / "src/")) + folderRow, 0) != 0) return 5;
        if (tsv.Out.size() < tail.size() || tsv.Out.compare(tsv.Out.size() - tail.size(), tail.size(), tail) != 0)
            return 6;
        const TCliResult json = Run({"--list", list, "--format", "json", "verify", "--tree", "--read-all", Dir / "src"});
        if (json.Out.find("\"crc_file\":\"" + crc + "\",\"name\":\"a\"") == std::string::npos) return 7;
        if (json.Out.find("\"unreadable_folders\":1,") == std::string::npos) return 8;
        return json.Out.find("Alle Daten verglichen: 1 von 1 Dateien.\\n1 Ordner konnten nicht gelesen werden.\"}\n") !=
                       std::string::npos
                   ? 0
                   : 9;
    });
    EXPECT_EQ(rc, 0) << "the first check that failed, in order: record exit, record rows, show, verify exit, "
                        "verify rows, verify summary, json crc_file, json count, json summary";
}

// The list's folder is checked before the walk, so that a recording is not read in vain.
TEST_F(CliRun, RecordIntoAFolderWithoutWriteAccessStopsBeforeTheWalk) {
    Dir.WriteFile("src/a", "1");
    const std::string locked = Dir.MakeDir("locked");
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const std::string list = Dir / "locked/l.dat";
    const int rc = testsupport::RunUnprivileged([&] {
        const TCliResult r = Run({"--list", list, "record", Dir / "src"});
        if (r.Code != kExitUsage) return 1;
        if (!r.Out.empty() || r.Err.find("Lese: ") != std::string::npos) return 2;
        return r.Err.find("kelvaro-cli: " + list + ": keine Berechtigung\n") != std::string::npos ? 0 : 3;
    });
    EXPECT_EQ(rc, 0) << "1: not exit 2; 2: read or printed rows; 3: not the reason";
}

TEST_F(CliRun, VerifyWalksTheWholeMediumThatHoldsThePath) {
    const std::string stick = Dir.MakeDir("stick");
    if (::mount("kelvaro-test", stick.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount rights)";
    struct TUnmount {
        std::string Path;
        ~TUnmount() { ::umount2(Path.c_str(), MNT_DETACH); }
    } unmount{stick};
    Dir.WriteFile("stick/DCIM/img", "i");
    Dir.WriteFile("stick/other", "o");
    ASSERT_EQ(Run({"record", Dir / "stick/DCIM"}).Code, kExitClean);
    const TCliResult r = Run({"verify", Dir / "stick/DCIM"});
    EXPECT_EQ(r.Code, kExitClean);
    EXPECT_EQ(r.Out, Line(1, "OK", "i", "img", stick + "DCIM/") + Line(2, "lesbar", "o", "other", stick) +
                         "Keine CRC Differenzen gefunden.\n1 neue Dateien gefunden f\xC3\xBCr die keine CRC "
                         "Informationen gespeichert waren.\n");
    EXPECT_EQ(r.Err.find("Warnung"), std::string::npos) << r.Err;  // a stick: no system there

    // On the system's drive, verify without --tree warns before it walks the whole drive;
    // with --tree it checks only the tree and says nothing of the drive.
    const std::string warning = "kelvaro-cli: Warnung: " + Dir / "stick/DCIM" +
                                " liegt auf dem Laufwerk des Systems; gepr\xC3\xBC" "ft wird das ganze Laufwerk " + stick +
                                " (nur den Ordner: verify --tree)\n";
    TScopedSeam system(&platform::SetSystemDiskSeam, [](const std::string&) { return true; });
    const TCliResult whole = Run({"verify", Dir / "stick/DCIM"});
    EXPECT_EQ(whole.Code, kExitClean);
    EXPECT_EQ(whole.Out, r.Out);
    EXPECT_EQ(whole.Err.substr(0, warning.size()), warning) << whole.Err;
    const TCliResult tree = Run({"verify", "--tree", Dir / "stick/DCIM"});
    EXPECT_EQ(tree.Code, kExitClean);
    EXPECT_EQ(tree.Err.find("Warnung"), std::string::npos) << tree.Err;
}
#endif

// Recording and adding with --read-all, or with the setting ReadAll=1: every entry carries
// its whole-file CRC, printed by show as the ninth column (the runs' lines keep their eight
// fields); a changed byte between the samples is then a difference for verify --read-all only.
struct TReadAllWay {
    const char* Name;
    bool Option;   // --read-all given
    bool Setting;  // ReadAll=1 in the settings
};
class CliWholeFile : public CliRun, public ::testing::WithParamInterface<TReadAllWay> {};

TEST_P(CliWholeFile, RecordAndAddKeepTheCRCOverTheWholeFile) {
    const TReadAllWay w = GetParam();
    if (w.Setting) Dir.WriteFile("kelvaro.ini", std::string(testsupport::kSmallSamplesIni) + "ReadAll=1\n");
    const std::string big = PatternBytes(5 * 1048576, 5);
    Dir.WriteFile("src/big.bin", big);
    Dir.WriteFile("more/late.txt", "later");
    auto args = [&](std::vector<std::string> a) {
        if (w.Option) a.insert(a.begin() + 1, "--read-all");
        return a;
    };
    const TCliResult rec = Run(args({"record", Dir / "src"}));
    EXPECT_EQ(rec.Code, kExitClean) << rec.Err;
    EXPECT_EQ(rec.Out, Line(0, "gelesen", big, "big.bin", ""));
    const TCliResult add = Run(args({"add", Dir / "more/late.txt"}));
    EXPECT_EQ(add.Code, kExitClean) << add.Err;
    EXPECT_EQ(add.Out, Line(0, "gelesen", big, "big.bin", "") + Line(0, "gelesen", "later", "late.txt", ""));
    EXPECT_EQ(Run({"show"}).Out,
              Listed(0, "gelesen", big, "big.bin", true) + Listed(0, "gelesen", "later", "late.txt", true));

    std::string changed = big;
    changed[3 * 1048576 + 5] ^= 0x40;  // between the middle and the tail sample
    Dir.WriteFile("src/big.bin", changed);
    const TCliResult plain = Run({"verify", "--tree", Dir / "src"});
    const TCliResult all = Run({"verify", "--tree", "--read-all", Dir / "src"});
    const std::string folder = Shown(Dir / "src/");
    if (w.Setting) {
        EXPECT_EQ(plain.Out, all.Out);  // the setting reads everything in every run
    } else {
        EXPECT_EQ(plain.Code, kExitFindings);  // late.txt is not on this medium
        EXPECT_EQ(plain.Out.rfind(Line(1, "OK", big, "big.bin", folder), 0), 0u) << plain.Out;
        EXPECT_EQ(plain.Out.find("Alle Daten"), std::string::npos);
    }
    EXPECT_EQ(all.Code, kExitFindings);
    const std::string bigLine = Line(1, "OK", big, "big.bin", folder);
    EXPECT_EQ(all.Out.rfind("-1\tCRC Fehler" + bigLine.substr(bigLine.find("\t", 2)), 0), 0u) << all.Out;
    EXPECT_NE(all.Out.find("\nAlle Daten verglichen: 1 von 1 Dateien.\n"), std::string::npos) << all.Out;
}

INSTANTIATE_TEST_SUITE_P(Ways, CliWholeFile, ::testing::Values(
    TReadAllWay{"Option", true, false}, TReadAllWay{"Setting", false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// Without --read-all and the setting, a recording writes the list as it always did: no
// whole-file CRC, an empty ninth column in show, and all reserved bytes zero.
TEST_F(CliRun, RecordWithoutTheFullReadWritesNoWholeFileCRC) {
    Dir.WriteFile("src/a.txt", "abc");
    const TCliResult r = Run({"record", Dir / "src"});
    EXPECT_EQ(r.Out, Line(0, "gelesen", "abc", "a.txt", ""));
    EXPECT_EQ(Run({"show"}).Out, Listed(0, "gelesen", "abc", "a.txt", false));
    const std::string list = ReadWholeFile(ListPath);
    ASSERT_EQ(list.size(), 8u + 5u + 32u);
    EXPECT_EQ(list.substr(8 + 5 + 22), std::string(10, '\0'));
}

TEST_F(CliRun, HelpAndVersion) {
    const TCliResult help = Run({"--help"});
    EXPECT_EQ(help.Code, kExitClean);
    EXPECT_NE(help.Out.find("record ORDNER"), std::string::npos);
    EXPECT_NE(help.Out.find("ReadAll=1"), std::string::npos);
    EXPECT_NE(help.Out.find("CRC über die ganze Datei"), std::string::npos);
    EXPECT_NE(help.Out.find("\\xHH"), std::string::npos);  // the escapes are listed
    EXPECT_NE(help.Out.find("\\x1b"), std::string::npos);
    const TCliResult version = Run({"--version"});
    EXPECT_EQ(version.Code, kExitClean);
    EXPECT_EQ(version.Out.rfind("kelvaro-cli ", 0), 0u);
}

class CliUsage : public CliRun, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(CliUsage, WrongCallsExitTwo) {
    Dir.WriteFile("file", "f");
    std::vector<std::string> args;
    for (const auto& a : GetParam()) args.push_back(a == "@file" ? Dir / "file" : a == "@dir" ? Dir.Path() : a);
    const TCliResult r = Run(args);
    EXPECT_EQ(r.Code, kExitUsage);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err, "");
    EXPECT_FALSE(std::ifstream(ListPath).good());
}

INSTANTIATE_TEST_SUITE_P(Calls, CliUsage, ::testing::Values(
    std::vector<std::string>{}, std::vector<std::string>{"bogus"},
    std::vector<std::string>{"--frob", "show"}, std::vector<std::string>{"record"},
    std::vector<std::string>{"record", "/no/such/folder"}, std::vector<std::string>{"record", "@file"},
    std::vector<std::string>{"add"}, std::vector<std::string>{"add", "/no/such/thing"},
    std::vector<std::string>{"verify"}, std::vector<std::string>{"verify", "@dir", "@dir"},
    std::vector<std::string>{"verify", "/no/such/medium"}, std::vector<std::string>{"verify", "--tree", "@file"},
    std::vector<std::string>{"show", "@dir"}, std::vector<std::string>{"--tree", "show"},
    std::vector<std::string>{"--read-all", "show"},
    std::vector<std::string>{"show", "--list"},
    std::vector<std::string>{"--queue-depth", "0", "record", "@dir"},
    std::vector<std::string>{"--queue-depth", "257", "record", "@dir"},
    std::vector<std::string>{"--queue-depth=-3", "record", "@dir"},
    std::vector<std::string>{"--queue-depth=8x", "record", "@dir"},
    std::vector<std::string>{"--queue-depth=", "record", "@dir"},
    std::vector<std::string>{"record", "@dir", "--queue-depth"},
    std::vector<std::string>{"--read-timeout", "-1", "record", "@dir"},
    std::vector<std::string>{"--read-timeout", "86401", "record", "@dir"},
    std::vector<std::string>{"--read-timeout=1.5", "record", "@dir"},
    std::vector<std::string>{"--read-timeout=", "record", "@dir"},
    std::vector<std::string>{"record", "@dir", "--read-timeout"},
    std::vector<std::string>{"--list=", "record", "@dir"}, std::vector<std::string>{"--list", "", "record", "@dir"},
    std::vector<std::string>{"--settings=", "record", "@dir"},
    std::vector<std::string>{"--settings", "", "record", "@dir"},
    std::vector<std::string>{"--settings", "@dir", "record", "@dir"},
    std::vector<std::string>{"--format", "xml", "show"}, std::vector<std::string>{"show", "--format"},
    std::vector<std::string>{"--no-list", "record", "@dir"}, std::vector<std::string>{"--new-is-failure", "show"}),
    [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
        std::string call;
        for (const std::string& arg : info.param) call += (call.empty() ? "" : " ") + arg;
        return call.empty() ? std::string("NoArguments") : testsupport::SpeltName(call);
    });

// A call that would quietly use another file than the one named is refused, with the option
// named, before anything is read.
struct TTrapCase {
    const char* What;
    std::vector<std::string> Args;  // "@src": the tree, "@typo": a file that is not there
    const char* Message;
};
class CliTrap : public CliRun, public ::testing::WithParamInterface<TTrapCase> {};

TEST_P(CliTrap, IsAnErrorNamingTheOption) {
    const auto& c = GetParam();
    Dir.WriteFile("src/a", "1");
    std::vector<std::string> args;
    for (std::string a : c.Args) {
        if (a == "@src") a = Dir / "src";
        if (const auto at = a.find("@typo"); at != std::string::npos) a.replace(at, 5, Dir / "typo.ini");
        args.push_back(a);
    }
    const TCliResult r = Run(args);
    EXPECT_EQ(r.Code, kExitUsage);
    EXPECT_EQ(r.Out, "");
    std::string message = c.Message;
    if (const auto at = message.find("@typo"); at != std::string::npos) message.replace(at, 5, Shown(Dir / "typo.ini"));
    EXPECT_NE(r.Err.find("kelvaro-cli: " + message + "\n"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("Lese: "), std::string::npos);
    EXPECT_FALSE(std::ifstream(ListPath).good());
}

INSTANTIATE_TEST_SUITE_P(Calls, CliTrap, ::testing::Values(
    TTrapCase{"EmptyList", {"--list=", "record", "@src"}, "--list braucht einen Dateinamen"},
    TTrapCase{"EmptyListArgument", {"--list", "", "record", "@src"}, "--list braucht einen Dateinamen"},
    TTrapCase{"EmptySettings", {"--settings=", "record", "@src"}, "--settings braucht einen Dateinamen"},
    TTrapCase{"MissingSettings", {"--settings", "@typo", "record", "@src"},
              "--settings: Einstellungsdatei nicht gefunden: @typo"},
    TTrapCase{"MissingSettingsOnVerify", {"--settings=@typo", "--no-list", "verify", "--tree", "@src"},
              "--settings: Einstellungsdatei nicht gefunden: @typo"}),
    [](const ::testing::TestParamInfo<TTrapCase>& info) { return std::string(info.param.What); });

// The queue depth changes only the time: one read at a time and a deep queue print the same
// and leave the same list file.
TEST_F(CliRun, QueueDepthChangesNothingButTheTime) {
    Dir.WriteFile("src/big.bin", PatternBytes(5 * 1048576 + 3, 4));
    for (int i = 0; i < 40; ++i) Dir.WriteFile("src/f" + std::to_string(i), std::string(static_cast<size_t>(i), 'x'));
    std::vector<TCliResult> records, verifies;
    std::vector<std::string> lists;
    for (const std::string depth : {"1", "32"}) {
        records.push_back(Run({"--queue-depth", depth, "record", Dir / "src"}));
        lists.push_back(ReadWholeFile(ListPath));
        verifies.push_back(Run({"--queue-depth=" + depth, "verify", "--tree", Dir / "src"}));
    }
    EXPECT_EQ(records[0].Code, kExitFindings);  // the empty file f0 cannot be read
    EXPECT_EQ(records[1].Out, records[0].Out);
    EXPECT_EQ(records[1].Code, records[0].Code);
    EXPECT_EQ(lists[1], lists[0]);
    EXPECT_EQ(verifies[0].Code, kExitClean);  // the empty file matches its 0, 0, 0
    EXPECT_EQ(verifies[1].Out, verifies[0].Out);
    EXPECT_EQ(verifies[1].Code, verifies[0].Code);
}

}  // namespace
}  // namespace kelvaro::cli
