// Sources that go away while they are recorded or added, and names the list file cannot hold,
// on FUSE media of the test's own (kelvaro-stalling-server's fixed tree): the old list stays byte for byte, the
// user is told once, and no list is written that cannot be read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/ListFile.h"
#include "runs/Runs.h"
#include "support/CliRun.h"
#include "support/NoIoUring.h"
#include "support/RecordingHost.h"
#include "support/StallingMedium.h"
#include "support/TempDir.h"

namespace kelvaro {
namespace {

using testsupport::ReadWholeFile;
using testsupport::RunCli;
using testsupport::TCliCall;
using testsupport::TTempDir;
using testsupport::TStallingMedium;

const std::string kGoneInRecording = "Die Quelle ist w\xC3\xA4hrend der Aufnahme verschwunden: ";
const std::string kGoneInAdding = "Die Quelle ist w\xC3\xA4hrend des Hinzuf\xC3\xBCgens verschwunden: ";
const std::string kListUnchanged = "Die Vergleichsliste wurde nicht ge\xC3\xA4ndert.";

// The names a list file holds, in its order; false when it cannot be read back.
bool ListNames(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    return listfile::ParseList(ReadWholeFile(path),
                               [&](std::string&& name, const TFileData&) { names.push_back(std::move(name)); });
}

// Three folders of 20 files each: a run is well inside it after a dozen dispatches.
std::vector<TStallingMedium::TFile> ThreeFolders() {
    std::vector<TStallingMedium::TFile> files;
    for (const char* folder : {"eins", "zwei", "drei"})
        for (int i = 0; i < 20; ++i) files.push_back({std::string(folder) + "/" + folder + std::to_string(i) + ".dat", 3000 + i});
    return files;
}

class TSourceGone : public ::testing::Test {
protected:
    void SetUp() override {
        Medium.emplace(TStallingMedium::TFixedTree{}, Mount, Files);
        if (!Medium->SkipReason().empty()) GTEST_SKIP() << Medium->SkipReason();
        ASSERT_TRUE(Medium->Failure().empty()) << Medium->Failure();
        // A good list of the stored state, which no run below may change.
        Home.WriteFile("quelle/alt.txt", "alter Inhalt");
        const auto first = RunCli(Home, {"record", Home / "quelle"});
        ASSERT_EQ(first.Code, 0) << first.Err;
        OldList = ReadWholeFile(Home / "CRCFileData.dat");
        ASSERT_FALSE(OldList.empty());
    }
    void TearDown() override { Medium.reset(); }

    // The source goes away at the n-th dispatch of the run.
    TCliCall GoneAt(int n, bool kill) {
        TCliCall call;
        call.OnProcessMessages = [this, n, kill] {
            if (++Dispatches != n) return;
            if (kill) {
                Medium->Kill();
            } else {
                EXPECT_TRUE(Medium->DetachLazily());
            }
        };
        return call;
    }

    TTempDir Home;
    std::string Mount = Home.MakeDir("medium");
    std::vector<TStallingMedium::TFile> Files = ThreeFolders();
    std::optional<TStallingMedium> Medium;
    std::string OldList;
    int Dispatches = 0;
};

struct TGoneCase {
    const char* Command;
    bool Kill;  // else: unmounted lazily
    const char* What;
    const char* Option = nullptr;  // how the run reads, when not as by default
};

class TSourceGoneDuringRun : public TSourceGone, public ::testing::WithParamInterface<TGoneCase> {};

TEST_P(TSourceGoneDuringRun, SavesNothingAndSaysSoOnce) {
    const TGoneCase& c = GetParam();
    std::vector<std::string> args{c.Command, Mount};
    if (c.Option) args.insert(args.begin(), c.Option);
    const auto result = RunCli(Home, args, GoneAt(15, c.Kill));
    EXPECT_EQ(result.Code, 1) << c.What << "\n" << result.Out << result.Err;
    const std::string& head = std::string(c.Command) == "record" ? kGoneInRecording : kGoneInAdding;
    const std::string all = result.Out + result.Err;
    EXPECT_NE(all.find(head), std::string::npos) << c.What << "\n" << all;
    EXPECT_NE(all.find(kListUnchanged), std::string::npos) << c.What;
    // Once: not also as folders that could not be read, nor as files the medium is blamed for.
    EXPECT_EQ(all.find(head), all.rfind(head)) << c.What;
    EXPECT_EQ(all.find("Ordner konnten nicht gelesen werden"), std::string::npos) << c.What << "\n" << all;
    EXPECT_EQ(ReadWholeFile(Home / "CRCFileData.dat"), OldList) << c.What;
}

INSTANTIATE_TEST_SUITE_P(Ways, TSourceGoneDuringRun, ::testing::Values(
    TGoneCase{"record", true, "recording, the server killed"},
    TGoneCase{"record", false, "recording, unmounted lazily"},
    TGoneCase{"add", true, "adding, the server killed"},
    TGoneCase{"add", false, "adding, unmounted lazily"},
    TGoneCase{"record", true, "recording one read at a time, the server killed", "--queue-depth=1"},
    TGoneCase{"record", false, "recording deep, unmounted lazily", "--queue-depth=32"},
    TGoneCase{"record", true, "recording every byte, the server killed", "--read-all"},
    TGoneCase{"add", false, "adding every byte, unmounted lazily", "--read-all"}),
    [](const ::testing::TestParamInfo<TGoneCase>& info) {
        std::string name;
        for (const char* c = info.param.What; *c; ++c)
            if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')) name += *c;
        return name;
    });

TEST_F(TSourceGone, ScriptsReadTheOutcome) {
    const auto result = RunCli(Home, {"--format", "json", "record", Mount}, GoneAt(15, true));
    EXPECT_EQ(result.Code, 1);
    EXPECT_NE(result.Out.find("{\"type\":\"summary\",\"outcome\":\"source_vanished\",\"exit\":1,"),
              std::string::npos)
        << result.Out;
    EXPECT_EQ(ReadWholeFile(Home / "CRCFileData.dat"), OldList);
}

TEST_F(TSourceGone, AMediumThatStaysIsRecordedWhole) {
    // The same run without the medium going away: every file, exit 0, so that the cases above
    // fail for the medium's going and nothing else.
    const auto result = RunCli(Home, {"record", Mount});
    EXPECT_EQ(result.Code, 0) << result.Out << result.Err;
    std::vector<std::string> names;
    EXPECT_TRUE(ListNames(Home / "CRCFileData.dat", names));
    EXPECT_EQ(names.size(), Files.size());
}

TEST_F(TSourceGone, TheWindowsRunSavesNothingEither) {
    // The runs as the window calls them: its message box, its list emptied, the file unchanged.
    testsupport::TRecordingHost host;
    host.OnProcessMessages = [this] {
        if (++Dispatches == 15) {
            EXPECT_TRUE(Medium->DetachLazily());
        }
    };
    TCheckRuns runs(host, Home / "CRCFileData.dat");
    runs.Configure({});
    runs.RecordFolders({Mount});
    EXPECT_EQ(runs.LastOutcome, TRunOutcome::SourceVanished);
    ASSERT_EQ(host.Messages.size(), 1u) << host.MessageTexts().front();
    EXPECT_EQ(host.Messages[0].Text.rfind(kGoneInRecording, 0), 0u) << host.Messages[0].Text;
    EXPECT_EQ(host.Messages[0].Kind, TMsgKind::Warning);
    EXPECT_EQ(runs.List().FFileList.Count(), 0);
    EXPECT_EQ(ReadWholeFile(Home / "CRCFileData.dat"), OldList);
}

// Names of 1,000 bytes fit the list's name field, 1,001 do not (the limit is the name's, not
// the path's: the file holds no folders).
class TLongNames : public ::testing::Test {
protected:
    void SetUp() override {
        Medium.emplace(TStallingMedium::TFixedTree{}, Mount, std::vector<TStallingMedium::TFile>{
                                  {"a/kurz.txt", 10}, {"a/" + Fits, 11}, {"a/" + TooLong, 12}, {"b/" + TooLong, 13}});
        if (!Medium->SkipReason().empty()) GTEST_SKIP() << Medium->SkipReason();
        ASSERT_TRUE(Medium->Failure().empty()) << Medium->Failure();
    }

    TTempDir Home;
    std::string Mount = Home.MakeDir("medium");
    std::string Fits = std::string(999, 'f') + "1";
    std::string TooLong = std::string(1000, 'z') + "1";
    std::optional<TStallingMedium> Medium;
};

TEST_F(TLongNames, AreShownAndLeftOutOfTheSavedList) {
    for (const char* command : {"record", "add"}) {
        // Adding to no list: what is saved is what the run added.
        if (std::string(command) == "add") {
            ASSERT_EQ(std::remove((Home / "CRCFileData.dat").c_str()), 0);
        }
        const auto result = RunCli(Home, {command, Mount});
        EXPECT_EQ(result.Code, 1) << command << "\n" << result.Err;
        // Each such file has its row with the status, and the message one line for them.
        std::size_t rows = 0;
        for (std::size_t at = result.Out.find("-4\tName zu lang\t"); at != std::string::npos;
             at = result.Out.find("-4\tName zu lang\t", at + 1))
            ++rows;
        EXPECT_EQ(rows, 2u) << command << "\n" << result.Out;
        EXPECT_NE(result.Out.find("2 Dateien wurden nicht aufgenommen: ihr Name ist l\xC3\xA4nger als 1.000 Bytes."),
                  std::string::npos)
            << command << "\n" << result.Out;

        // The saved list reads back, with the names that fit.
        std::vector<std::string> names;
        EXPECT_TRUE(ListNames(Home / "CRCFileData.dat", names)) << command;
        EXPECT_EQ(names, (std::vector<std::string>{Fits, "kurz.txt"})) << command;
        const auto shown = RunCli(Home, {"show"});
        EXPECT_EQ(shown.Code, 0) << command << "\n" << shown.Err;
    }
}

}  // namespace
}  // namespace kelvaro
