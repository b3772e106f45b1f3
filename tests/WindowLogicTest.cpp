// The window logic without a toolkit, through a fake view: run states around each run,
// cancel and close, the status line, the update block, the drop intake, the list rows,
// and the position at start-up and shut-down.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/FileData.h"
#include "core/FileList.h"
#include "cli/Cli.h"
#include "runs/Runs.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "window/Geometry.h"
#include "window/Layout.h"
#include "window/ListRows.h"
#include "window/MainWindow.h"
#include "window/Messages.h"

namespace kelvaro::window {
namespace {

using testsupport::ReadWholeFile;
using testsupport::TTempDir;

// Records what the logic shows; plays the user where it asks.
class TFakeView : public TWindowView {
public:
    // What the logic last set for each button. Seen() reads both maps with operator[], so a button
    // the logic never touched counts as disabled with an empty caption.
    std::map<TButton, bool> Enabled;
    std::map<TButton, std::string> Captions;
    std::string Status;
    // -1 here and in ProgressPos and RowCount means that the logic has not set the value yet; a
    // value it really sends is 0 or more in these tests.
    int ProgressMaximum = -1;
    int ProgressPos = -1;
    // Calls are counted rather than kept as a flag, so that a test can tell one freeze for a
    // nested update block from two.
    int Freezes = 0;
    int Thaws = 0;
    int RowCount = -1;
    int Repaints = 0;
    std::vector<std::string> Messages;
    std::deque<std::int32_t> Answers;  // default: the Enter answer
    // Empty stands for a cancelled dialog, so a test that leaves it alone plays a user who
    // cancels.
    std::string Folder;                // what the folder dialog answers
    std::vector<std::string> Titles;
    // Runs inside every DispatchMessages call, which is how a test gets to act or look around in
    // the middle of a run: Btn1Click and its like return only when the run is over.
    std::function<void()> OnDispatch;
    int CloseRequests = 0;
    bool AcceptsDrops = false;
    TSize Client{kClientWidth, kClientHeight};
    TSize Outer{kClientWidth + 8, kClientHeight + 31};
    bool HasScreen = true;
    TScreenAreas Areas{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
    TPoint WindowPos;
    bool Normal = true;

    void SetButtonEnabled(TButton b, bool e) override { Enabled[b] = e; }
    void SetButtonCaption(TButton b, const std::string& c) override { Captions[b] = c; }
    void SetStatusLine(const std::string& text) override { Status = text; }
    // Ten pixels a byte, not a character: "ü" is two bytes in UTF-8 and counts 20. Expected widths
    // in the tests can be worked out by hand from this.
    int StatusTextWidth(const std::string& text) const override { return static_cast<int>(text.size()) * 10; }
    int StatusLineLeft() const override { return ControlDef(TControl::Label1).Design.Left; }
    void SetProgress(int max, int position) override {
        ProgressMaximum = max;
        ProgressPos = position;
    }
    void FreezeList() override { ++Freezes; }
    void ThawList() override { ++Thaws; }
    void SetListRowCount(int count) override { RowCount = count; }
    void RepaintListRows() override { ++Repaints; }
    // Takes the scripted answers in order, one per box. Once they are used up, a box is answered
    // as if the user pressed Enter, so an unexpected message does not block the test but shows up
    // in Messages.
    std::int32_t ShowMessageBox(const std::string& text, TMsgKind, TMsgButtons buttons) override {
        Messages.push_back(text);
        if (Answers.empty()) return EnterAnswer(buttons);
        const std::int32_t a = Answers.front();
        Answers.pop_front();
        return a;
    }
    std::string ChooseFolder(const std::string& title, const std::string& root) override {
        Titles.push_back(title);
        // A start folder would fail the running test without stopping it: the logic has to leave
        // the choice of where to open to the dialog.
        EXPECT_EQ(root, "");
        return Folder;
    }
    void DispatchMessages() override {
        if (OnDispatch) OnDispatch();
    }
    void RequestClose() override { ++CloseRequests; }
    void AcceptDroppedFiles() override { AcceptsDrops = true; }
    TSize ClientSize() const override { return Client; }
    TSize OuterSize() const override { return Outer; }
    // The areas are filled in even without a screen, so callers must go by the result. The
    // inherited WorkAreas does: with HasScreen false it answers an empty list.
    bool PrimaryScreen(TScreenAreas& areas) const override {
        areas = Areas;
        return HasScreen;
    }
    TPoint WindowPosition() const override { return WindowPos; }
    void MoveWindow(TPoint p) override { WindowPos = p; }
    bool IsWindowNormal() const override { return Normal; }
};

// A snapshot of the controls that differ between running and idle: whether the three buttons are
// enabled, and the caption of the fourth, which changes between "Abbrechen" and "Schließen".
struct TSeen {
    bool Btn1, BtnRun, BtnClear;
    std::string Cancel;
};

// Exe plays the program's folder, where the settings and the list file are kept; Data holds the
// files to be recorded. Keeping them apart means that the list file is not picked up by a
// recording of Data. GoogleTest builds a new fixture for each test, so no list or settings carry
// over.
class TWindowLogicTest : public ::testing::Test {
protected:
    TTempDir Exe;
    TTempDir Data;
    TFakeView View;

    // Starts a window as a front end would. A second call in the same test acts as a restart,
    // since it finds the settings and the list that the first window left in Exe.
    std::unique_ptr<TWindowLogic> Make() {
        auto logic = std::make_unique<TWindowLogic>(View, TFormOptions{Exe.Path(), Exe / "kelvaro.ini"});
        logic->ShowInitialState();
        logic->FormCreate();
        // Takes the chosen folder itself as the root of the medium, so that a folder below the
        // temporary directory can play a disc.
        logic->MediumRootHook = [](const std::string& folder) { return folder; };
        return logic;
    }
    TSeen Seen() {
        return {View.Enabled[TButton::Btn1], View.Enabled[TButton::BtnRun], View.Enabled[TButton::BtnClear],
                View.Captions[TButton::BtnCancel]};
    }
    bool ListFileExists() const { return std::filesystem::exists(Exe / "CRCFileData.dat"); }
};

TEST_F(TWindowLogicTest, StartsIdleWithTheStartText) {
    auto logic = Make();
    EXPECT_EQ(View.Captions[TButton::BtnCancel], "Schließen");
    // Not the same string as the idle text after a run, which the next test expects; both are
    // compared exactly.
    EXPECT_EQ(View.Status, "Bereit:  Mehrere Datein mit Drag & Drop hinzufügen");
    EXPECT_EQ(View.ProgressMaximum, 100);
    EXPECT_EQ(View.ProgressPos, 0);
    EXPECT_TRUE(View.AcceptsDrops);
    EXPECT_FALSE(logic->IsRunning());
    EXPECT_EQ(logic->StatusWidth(), 288);
}

TEST_F(TWindowLogicTest, AFolderRecordingRunsBetweenRunningAndIdle) {
    View.Folder = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 2000, 1);
    Data.WritePatternFile("src/sub/b.bin", 3000, 2);
    auto logic = Make();
    std::vector<TSeen> during;
    // Takes a snapshot at each dispatch of the run; the loop below then requires the running state
    // in all of them, not just at the start.
    View.OnDispatch = [&] { during.push_back(Seen()); };
    logic->Btn1Click();
    EXPECT_EQ(View.Titles, std::vector<std::string>{"Ordner mit Unterordnern öffnen..."});
    // Without this the loop below would pass on an empty vector, proving nothing, if the run never
    // dispatched.
    ASSERT_FALSE(during.empty());
    for (const TSeen& s : during) {
        EXPECT_FALSE(s.Btn1 || s.BtnRun || s.BtnClear);
        EXPECT_EQ(s.Cancel, "Abbrechen");
    }
    EXPECT_TRUE(Seen().Btn1 && Seen().BtnRun && Seen().BtnClear);
    EXPECT_EQ(Seen().Cancel, "Schließen");
    EXPECT_EQ(View.Status, "Bereit: Mehrere Dateien mit Drag & Drop hinzufügen");
    EXPECT_EQ(View.ProgressPos, 0);
    // Only the position goes back to 0. The maximum stays as the recording left it, 10 instead of
    // the 100 set at start-up.
    EXPECT_EQ(logic->ProgressMax(), 10);
    EXPECT_EQ(View.RowCount, 2);
    EXPECT_TRUE(ListFileExists());
    EXPECT_TRUE(View.Messages.empty());
}

TEST_F(TWindowLogicTest, ACancelledFolderChoiceSetsTheIdleTextsAndStartsNoRun) {
    auto logic = Make();
    // Puts the bar at 4 of 10 first, so that the 0 expected below can only come from the click.
    logic->ProgressSetMax(10);
    logic->ProgressSetPosition(4);
    bool sawRunning = false;
    View.OnDispatch = [&] { sawRunning |= logic->IsRunning(); };
    logic->Btn1Click();
    EXPECT_FALSE(sawRunning);
    EXPECT_EQ(View.Status, "Bereit: Mehrere Dateien mit Drag & Drop hinzufügen");
    EXPECT_EQ(View.ProgressPos, 0);
    // "Vergleichen" cancelled: nothing changes.
    logic->SetStatusLabel("vorher");
    logic->ProgressSetPosition(3);
    logic->BtnRunClick();
    EXPECT_EQ(View.Titles.back(), "Medium öffnen");
    EXPECT_EQ(View.Status, "vorher");
    EXPECT_EQ(View.ProgressPos, 3);
}

TEST_F(TWindowLogicTest, CancelDuringARunSetsTheRequestAndClosesOnlyWhenIdle) {
    View.Folder = Data.MakeDir("medium");
    // The hook below acts on the second dispatch of the run, so the walk needs enough to do to get
    // there; otherwise `cancelled` stays false and the test fails.
    for (int i = 0; i < 10; ++i) Data.WritePatternFile("medium/d" + std::to_string(i) + "/f.bin", 100 + i, i + 1);
    auto logic = Make();
    View.Answers = {mrYes};  // no list: verify without one
    bool cancelled = false;
    bool closeAllowedDuringRun = true;
    int passes = 0;
    View.OnDispatch = [&] {
        // From the second pass on, inside the walk: the run's ClearList resets a request
        // made at the handler's first pass.
        if (!cancelled && logic->IsRunning() && ++passes == 2) {
            cancelled = true;
            // Asked before the cancel click, while the run is still going on: the window must
            // refuse to close then, and agree once the run is over.
            closeAllowedDuringRun = logic->FormCloseQuery();
            logic->BtnCancelClick();
        }
    };
    logic->BtnRunClick();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(closeAllowedDuringRun);
    EXPECT_EQ(View.CloseRequests, 0);  // "Abbrechen" does not close
    // The first box is the question answered with mrYes, the second the report of the cancel,
    // which finds no scripted answer left and gets the Enter answer.
    ASSERT_EQ(View.Messages.size(), 2u);
    EXPECT_EQ(View.Messages[1], "Abbruch durch User");
    EXPECT_EQ(View.Status, "Bereit");
    View.OnDispatch = nullptr;
    EXPECT_TRUE(logic->FormCloseQuery());
    logic->BtnCancelClick();  // idle: "Schließen" closes
    EXPECT_EQ(View.CloseRequests, 1);
}

TEST_F(TWindowLogicTest, StatusTextsAreShortenedToTheLineWidth) {
    auto logic = Make();
#ifndef _WIN32  // the Linux rule; the Win32 window's tests check the Windows one ("\" folders, drive part)
    // 288 pixels at 10 a character: 28 characters.
    logic->SetStatusText("Lese: /Daten/Foto/Urlaub/bild & ton.jpg");
    // The result has 25 characters, 250 pixels. Keeping "/Foto" as well would make 30 characters,
    // 300 pixels, more than the 288 there are. The "Lese: " in front is dropped too.
    EXPECT_EQ(View.Status, ".../Urlaub/bild & ton.jpg");
    View.Client.Width += 30;  // W follows the window's width
    logic->SetStatusText("Lese: /Daten/Foto/Urlaub/bild & ton.jpg");
    // With 318 pixels the 300 now fit, but the whole path with its 33 characters, 330 pixels,
    // still does not.
    EXPECT_EQ(View.Status, ".../Foto/Urlaub/bild & ton.jpg");
#endif
    // SetStatusLabel differs from SetStatusText in two ways: "&&" comes out as a single "&", and
    // the text is not shortened, although its 51 bytes measure 510 pixels here.
    logic->SetStatusLabel("Bereit: Mehrere Dateien mit Drag && Drop hinzufügen");
    EXPECT_EQ(View.Status, "Bereit: Mehrere Dateien mit Drag & Drop hinzufügen");
}

TEST_F(TWindowLogicTest, OnlyTheOutermostUpdateBlockFreezesAndThawsTheView) {
    auto logic = Make();
    // Start-up may have frozen and thawed the view already, so the test compares with the counts
    // from here on instead of with 0.
    const int freezes = View.Freezes;
    const int thaws = View.Thaws;
    logic->ListBeginUpdate();
    logic->ListBeginUpdate();
    logic->ListEndUpdate();
    EXPECT_EQ(View.Freezes, freezes + 1);
    EXPECT_EQ(View.Thaws, thaws);
    logic->ListEndUpdate();
    EXPECT_EQ(View.Thaws, thaws + 1);
    logic->ListEndUpdate();  // unbalanced: harmless
    EXPECT_EQ(View.Thaws, thaws + 1);
    EXPECT_EQ(logic->ListUpdateDepth(), 0);
}

TEST_F(TWindowLogicTest, ProgressStartsOverPastTheMaximum) {
    auto logic = Make();
    logic->ProgressSetMax(2);
    logic->ProgressStep();
    logic->ProgressStep();
    EXPECT_EQ(View.ProgressPos, 2);
    // The third step would be 3 of 2, so the bar starts over at 0; reaching the maximum itself, as
    // just before, does not reset it.
    logic->ProgressStep();
    EXPECT_EQ(View.ProgressPos, 0);
    EXPECT_EQ(View.ProgressMaximum, 2);
}

TEST_F(TWindowLogicTest, DropsAreRefusedDuringARunAndEmptyDropsStartNothing) {
    View.Folder = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 100, 1);
    const std::string late = Data.WritePatternFile("late.bin", 100, 2);
    const std::string empty = Data.MakeDir("empty");
    auto logic = Make();
    bool refused = false;
    View.OnDispatch = [&] {
        // Tries the drop once, at the first dispatch that finds a run going on. Only a false from
        // DropFiles counts as refused, and the count of 1 below shows that the file was not queued
        // for later either.
        if (logic->IsRunning() && !refused) refused = !logic->DropFiles({late});
    };
    logic->Btn1Click();
    EXPECT_TRUE(refused);
    EXPECT_EQ(logic->Runs().FFileList.Count(), 1);
    View.OnDispatch = nullptr;
    // A folder without files gives nothing to record, so no run starts and DropFiles answers
    // false, just as it does for a refused drop.
    EXPECT_FALSE(logic->DropFiles({empty}));
    EXPECT_TRUE(logic->DropFiles({late}));
    EXPECT_EQ(logic->Runs().FFileList.Count(), 2);  // added to the recorded entries
}

TEST_F(TWindowLogicTest, LeerenEmptiesTheListAndDeletesTheListFile) {
    View.Folder = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 100, 1);
    auto logic = Make();
    logic->Btn1Click();
    ASSERT_TRUE(ListFileExists());
    logic->BtnClearClick();
    EXPECT_FALSE(ListFileExists());
    EXPECT_EQ(View.RowCount, 0);
    logic->BtnClearClick();  // no list file: nothing reported
    EXPECT_TRUE(View.Messages.empty());
}

// --- The window and the command line on one list ---

const std::string kListInUse = "Vergleichsliste wird gerade von einem anderen Programm benutzt.\rEs wurde nichts ge\xC3\xA4ndert.";

// Lets the command line and the window work on the same list file, to check that neither loses
// what the other saved.
class TWindowAndCli : public TWindowLogicTest {
protected:
    // kelvaro-cli with its files beside the window's program; `hook` at each of its dispatches.
    int Cli(const std::vector<std::string>& args, std::string* err = nullptr, std::function<void()> hook = {}) {
        std::ostringstream out, errors;
        // Standard input is empty, so a question from the command line would meet the end of input
        // instead of waiting for a key.
        std::istringstream in;
        cli::TCliEnv env;
        env.Out = &out;
        env.Err = &errors;
        env.In = &in;
        // The same folder that Make gives the window; this is what makes both sides use one list.
        env.Paths = platform::PortablePaths(Exe.Path());
        env.OnProcessMessages = std::move(hook);
        const int code = cli::Run(args, env);
        if (err) *err = errors.str();
        return code;
    }
};

// The window loaded the list at start; a command-line add saved meanwhile; the window's drop
// loads the list again before it adds, so that every entry stays.
TEST_F(TWindowAndCli, ADropAfterACommandLineAddKeepsBothFiles) {
    View.Folder = Data.MakeDir("src");
    Data.WritePatternFile("src/old.bin", 100, 1);
    const std::string viaCli = Data.WritePatternFile("cli.bin", 100, 2);
    const std::string dropped = Data.WritePatternFile("drop.bin", 100, 3);
    auto logic = Make();
    logic->Btn1Click();
    ASSERT_EQ(Cli({"add", viaCli}), cli::kExitClean);
    EXPECT_TRUE(logic->DropFiles({dropped}));
    EXPECT_TRUE(View.Messages.empty());
    EXPECT_EQ(logic->Runs().FFileList.Count(), 3);
    // Built without Make because FormCreate alone has to load the saved list. The count then comes
    // from the file and not from the memory of the first window.
    auto second = std::make_unique<TWindowLogic>(View, TFormOptions{Exe.Path(), Exe / "kelvaro.ini"});
    second->FormCreate();  // a new window shows what was saved
    ASSERT_EQ(second->Runs().FFileList.Count(), 3);
    // The entries were added in the order old, cli, drop; the list gives them back in its own
    // order, so these indices do not follow the order of adding.
    EXPECT_EQ(second->Runs().FFileList.Name(0), "cli.bin");
    EXPECT_EQ(second->Runs().FFileList.Name(1), "drop.bin");
    EXPECT_EQ(second->Runs().FFileList.Name(2), "old.bin");
}

#ifndef _WIN32  // a second process by fork
// A command-line add in another process holds the list: the window's drop, recording and
// "Leeren" each show the message box and change nothing, in the window or on disk.
TEST_F(TWindowAndCli, WhileTheCommandLineHoldsTheListTheWindowChangesNothing) {
    View.Folder = Data.MakeDir("src");
    Data.WritePatternFile("src/old.bin", 100, 1);
    const std::string viaCli = Data.WritePatternFile("cli.bin", 100, 2);
    const std::string dropped = Data.WritePatternFile("drop.bin", 100, 3);
    auto logic = Make();
    logic->Btn1Click();
    const std::string listBefore = ReadWholeFile(Exe / "CRCFileData.dat");
    // The child stops at its first dispatch, in the middle of its add, and so keeps hold of the
    // list. The flag makes it stop only once: after Resume, later dispatches pass straight
    // through.
    testsupport::TPausingChild other([&](testsupport::TPausingChild& self) {
        bool paused = false;
        return Cli({"add", viaCli}, nullptr, [&] {
            if (!paused) self.Pause();
            paused = true;
        });
    });
    // The window must not act before the child has the list, or its drop would simply succeed.
    ASSERT_TRUE(other.WaitPaused());
    bool ranMeanwhile = false;
    View.OnDispatch = [&] { ranMeanwhile |= logic->IsRunning(); };
    logic->DropFiles({dropped});
    logic->Btn1Click();
    logic->BtnClearClick();
    EXPECT_FALSE(ranMeanwhile);
    EXPECT_EQ(View.Messages, (std::vector<std::string>{kListInUse, kListInUse, kListInUse}));
    EXPECT_EQ(logic->Runs().FFileList.Count(), 1);
    EXPECT_EQ(View.RowCount, 1);
    EXPECT_FALSE(logic->IsRunning());
    // Compares the bytes on disk, since the entry count alone would miss a list file that was
    // written again with other contents.
    EXPECT_EQ(ReadWholeFile(Exe / "CRCFileData.dat"), listBefore);
    other.Resume();
    EXPECT_EQ(other.Wait(), cli::kExitClean);
    // Free again: the drop now goes through, on top of what the command line saved.
    View.OnDispatch = nullptr;
    EXPECT_TRUE(logic->DropFiles({dropped}));
    EXPECT_EQ(View.Messages.size(), 3u);
    // The one recorded entry, the one the child saved after Resume, and the drop: the window has
    // loaded the list again before adding.
    EXPECT_EQ(logic->Runs().FFileList.Count(), 3);
}

// The window's drop holds the list; a command-line add in another process meanwhile is
// refused with the message and exit 2, and the window's save keeps its entries.
TEST_F(TWindowAndCli, WhileTheWindowHoldsTheListTheCommandLineIsRefused) {
    View.Folder = Data.MakeDir("src");
    Data.WritePatternFile("src/old.bin", 100, 1);
    const std::string viaCli = Data.WritePatternFile("cli.bin", 100, 2);
    const std::string dropped = Data.WritePatternFile("drop.bin", 100, 3);
    auto logic = Make();
    logic->Btn1Click();
    int refused = -1;
    View.OnDispatch = [&] {
        // The hook runs at every dispatch, but one child is enough; -1 means that none has run
        // yet. If no dispatch falls within the run, it stays -1 and the check for 0 below fails.
        if (refused != -1 || !logic->IsRunning()) return;
        testsupport::TPausingChild other([&](testsupport::TPausingChild&) {
            std::string err;
            const int code = Cli({"add", viaCli}, &err);
            // Checks made in the child would not reach the parent's test result, so the outcome is
            // folded into its exit code, 0 for as expected. The message has to start at byte 13,
            // behind a prefix of that length, and end in a line break.
            return code == cli::kExitUsage && err.find("Vergleichsliste wird gerade von einem anderen Programm benutzt.\n") == 13 ? 0 : 1;
        });
        // Waits inside the dispatch, which holds up the window's run, so the list stays taken for
        // as long as the child tries.
        refused = other.Wait();
    };
    EXPECT_TRUE(logic->DropFiles({dropped}));
    EXPECT_EQ(refused, 0);
    EXPECT_TRUE(View.Messages.empty());
    auto second = std::make_unique<TWindowLogic>(View, TFormOptions{Exe.Path(), Exe / "kelvaro.ini"});
    second->FormCreate();
    ASSERT_EQ(second->Runs().FFileList.Count(), 2);
    EXPECT_EQ(second->Runs().FFileList.Name(0), "drop.bin");
    EXPECT_EQ(second->Runs().FFileList.Name(1), "old.bin");
}
#endif

TEST_F(TWindowLogicTest, WithoutSettingsTheWindowIsCentredByItsOuterSize) {
    auto logic = Make();
    // The outer size is 433 by 316, and the height is that of the work area, 1040, not the
    // screen's 1080. Integer division gives 743 (from 1487 / 2) and 362.
    EXPECT_EQ(View.WindowPos, (TPoint{(1920 - 433) / 2, (1040 - 316) / 2}));
    View.HasScreen = false;
    auto noScreen = Make();
    // The view still stood at 743, 362 from the first window, so the logic must really have moved
    // it to the corner.
    EXPECT_EQ(View.WindowPos, (TPoint{0, 0}));
}

TEST_F(TWindowLogicTest, ThePositionRoundTripsAndIsKeptWhenNotNormal) {
    {
        auto logic = Make();
        // Left of and above the screen: negative coordinates have to survive the way through the
        // settings file. The block ends the first window before the next one starts, like closing
        // and reopening the program.
        View.WindowPos = {-37, -12};
        logic->FormDestroy();
    }
    EXPECT_NE(ReadWholeFile(Exe / "kelvaro.ini").find("X=-37"), std::string::npos);
    {
        auto logic = Make();
        EXPECT_EQ(View.WindowPos, (TPoint{-37, -12}));
        View.WindowPos = {5, 6};
        // The position of a minimised or maximised window is not worth restoring, so 5, 6 must not
        // be saved and the earlier values stay in the file.
        View.Normal = false;
        logic->FormDestroy();
    }
    EXPECT_NE(ReadWholeFile(Exe / "kelvaro.ini").find("Y=-12"), std::string::npos);
}

TEST(TListRows, TextsColourAndTipOfAnEntry) {
    TFileList list;
    TFileData rec;
    rec.Size = 1536;
    rec.Status = stNewFile;
    rec.Path = "/media/dvd/";
    list.Add("bild.jpg", rec);
    ASSERT_TRUE(RowInList(list, 0));
    EXPECT_FALSE(RowInList(list, 1));
    EXPECT_FALSE(RowInList(list, -1));
    EXPECT_EQ(CellText(list, 0, 0), "bild.jpg");
    EXPECT_EQ(CellText(list, 0, 1), "lesbar");
    // 1536 bytes are one and a half KB; the size is cut, not rounded up to 2.
    EXPECT_EQ(CellText(list, 0, 2), "1 KB");
    // Past the last column (name, status and size are 0 to 2) the text is empty.
    EXPECT_EQ(CellText(list, 0, 3), "");
    EXPECT_EQ(RowColour(list, 0), (TColour{0, 0, 255}));
    EXPECT_EQ(RowTip(list, 0), "/media/dvd/");
}

TEST(TLayout, ControlsFollowTheirAnchors) {
    EXPECT_EQ(Anchored(ControlDef(TControl::LV), 525, 385), (TRect{7, 8, 510, 311}));
    // At this size LV has grown with the window, while the buttons keep their size and only move:
    // BtnRun with the right and bottom edges, Btn1 with the bottom edge alone.
    EXPECT_EQ(Anchored(ControlDef(TControl::BtnRun), 525, 385), (TRect{421, 347, 75, 25}));
    EXPECT_EQ(Anchored(ControlDef(TControl::Btn1), 525, 385), (TRect{30, 347, 103, 25}));
    EXPECT_EQ(Anchored(ControlDef(TControl::LV), 0, 0), (TRect{7, 8, 0, 0}));  // never negative
}

TEST(TMessages, ButtonsInBitOrderAndTheirKeys) {
    std::vector<std::string> texts;
    for (const TMessageButton& b : MessageButtons(mbYes | mbNo | mbOK | mbCancel)) texts.push_back(b.Text);
    // The order comes from the bits of the flags, not from how the call lists them; "&" marks the
    // key of a button.
    EXPECT_EQ(texts, (std::vector<std::string>{"&Ja", "&Nein", "OK", "Abbrechen"}));
    EXPECT_EQ(EnterAnswer(mbYesCancel), mrYes);
    // Escape picks Cancel where there is such a button, else No, else OK, so even a box with a
    // single button can be closed by key.
    EXPECT_EQ(EscapeAnswer(mbYesCancel), mrCancel);
    EXPECT_EQ(EscapeAnswer(mbYesNo), mrNo);
    EXPECT_EQ(EscapeAnswer(mbOK), mrOk);
    EXPECT_EQ(MessageCaption(TMsgKind::Confirmation, "Kelvaro"), "Bestätigen");
    // A custom message has no caption of its own kind and shows the program's name passed in.
    EXPECT_EQ(MessageCaption(TMsgKind::Custom, "Kelvaro"), "Kelvaro");
}

}  // namespace
}  // namespace kelvaro::window
