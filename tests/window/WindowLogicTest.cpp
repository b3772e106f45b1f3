// The window logic without a toolkit, through a fake view: run states around each run,
// cancel and close, the status line, the update block, the drop intake, the list rows,
// and the position at start-up and shut-down.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <sstream>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ChecksumFile.h"
#include "core/FileData.h"
#include "core/FileList.h"
#include "core/ListFile.h"
#include "cli/Cli.h"
#include "runs/Runs.h"
#include "support/QueuedReads.h"
#include "support/CliRun.h"
#include "support/ExpectedTexts.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "platform/store/AppPaths.h"
#include "platform/io/FileHandle.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/MediumKind.h"
#include "platform/store/IniProfile.h"
#include "platform/fs/MountPoint.h"
#include "platform/io/ReadQueue.h"
#include "platform/Seam.h"
#include "platform/fs/Trash.h"
#include "window/Decisions.h"
#include "window/Explain.h"
#include "window/Geometry.h"
#include "window/Layout.h"
#include "window/ListRows.h"
#include "window/MainWindow.h"
#include "window/Messages.h"
#include "window/Placement.h"
#include "window/StartTask.h"
#include "window/Texts.h"

namespace kelvaro::window {
namespace {

using testsupport::ReadWholeFile;
using testsupport::TTempDir;

// Records what the logic shows; plays the user where it asks.
class TFakeView : public TWindowView {
public:
    std::map<TButton, bool> Enabled;
    std::map<TButton, std::string> Captions;
    std::string Status;
    int ProgressMaximum = -1;
    int ProgressPos = -1;
    int Freezes = 0;
    int Thaws = 0;
    int RowCount = -1;
    int Repaints = 0;
    std::vector<std::string> Messages;
    std::deque<std::int32_t> Answers;  // default: the Enter answer
    std::string Folder;                // what the folder dialog answers
    std::vector<std::string> Titles;
    std::vector<std::string> Starts;  // where each folder dialog opened
    bool HasFocus = false;
    TButton Focused = TButton::BtnRun;
    int DoubleClickMs = 500;
    std::function<void()> OnDispatch;
    int CloseRequests = 0;
    bool AcceptsDrops = false;
    TSize Client{kClientWidth, kClientHeight};
    TSize Outer{kClientWidth + 8, kClientHeight + 31};
    bool HasScreen = true;
    TScreenAreas Areas{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
    TPoint WindowPos;
    bool Normal = true;
    std::vector<TRect> Screens;  // empty: the primary screen's work area only

    void SetButtonEnabled(TButton b, bool e) override { Enabled[b] = e; }
    void SetButtonCaption(TButton b, const std::string& c) override { Captions[b] = c; }
    bool FocusedButton(TButton& b) const override {
        b = Focused;
        return HasFocus;
    }
    void FocusButton(TButton b) override {
        HasFocus = true;
        Focused = b;
    }
    int DoubleClickTime() const override { return DoubleClickMs; }
    void SetStatusLine(const std::string& text) override { Status = text; }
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
    std::int32_t ShowMessageBox(const std::string& text, TMsgKind, TMsgButtons buttons) override {
        Messages.push_back(text);
        if (Answers.empty()) return EnterAnswer(buttons);
        const std::int32_t a = Answers.front();
        Answers.pop_front();
        return a;
    }
    std::string ChooseFolder(const std::string& title, const std::string& start) override {
        Titles.push_back(title);
        Starts.push_back(start);
        return Folder;
    }
    std::string ChooseSaveFile(const std::string& title, const std::string&, const std::string&,
                               const std::vector<TFileType>&, std::size_t&) override {
        Titles.push_back(title);
        return {};
    }
    std::string ChooseOpenFile(const std::string& title, const std::vector<TFileType>&) override {
        Titles.push_back(title);
        return {};
    }
    void DispatchMessages() override {
        if (OnDispatch) OnDispatch();
    }
    void RequestClose() override { ++CloseRequests; }
    void AcceptDroppedFiles() override { AcceptsDrops = true; }
    TSize ClientSize() const override { return Client; }
    TSize OuterSize() const override { return Outer; }
    bool PrimaryScreen(TScreenAreas& areas) const override {
        areas = Areas;
        return HasScreen;
    }
    std::vector<TRect> WorkAreas() const override {
        return Screens.empty() ? TWindowView::WorkAreas() : Screens;
    }
    TPoint WindowPosition() const override { return WindowPos; }
    void MoveWindow(TPoint p) override { WindowPos = p; }
    bool IsWindowNormal() const override { return Normal; }
};

struct TSeen {
    bool Btn1, BtnRun, BtnClear;
    std::string Cancel;
};

class TWindowLogicTest : public ::testing::Test {
protected:
    TTempDir Exe;
    TTempDir Data;
    TFakeView View;

    std::unique_ptr<TWindowLogic> Make() {
        auto logic = std::make_unique<TWindowLogic>(View, TFormOptions{Exe.Path(), Exe / "kelvaro.ini"});
        logic->ShowInitialState();
        logic->FormCreate();
        logic->SetMediumRootSeam([](const std::string& folder) { return folder; });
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
    View.OnDispatch = [&] { during.push_back(Seen()); };
    logic->Btn1Click();
    EXPECT_EQ(View.Titles, std::vector<std::string>{"Ordner mit Unterordnern öffnen..."});
    ASSERT_FALSE(during.empty());
    for (const TSeen& s : during) {
        EXPECT_FALSE(s.Btn1 || s.BtnRun || s.BtnClear);
        EXPECT_EQ(s.Cancel, "Abbrechen");
    }
    EXPECT_TRUE(Seen().Btn1 && Seen().BtnRun && Seen().BtnClear);
    EXPECT_EQ(Seen().Cancel, "Schließen");
    EXPECT_EQ(View.Status, testsupport::kIdleDropShown);
    EXPECT_EQ(View.ProgressPos, 0);
    EXPECT_EQ(logic->ProgressMax(), 10);
    EXPECT_EQ(View.RowCount, 2);
    EXPECT_TRUE(ListFileExists());
    EXPECT_TRUE(View.Messages.empty());
}

// A list the user made read-only: "Ordner öffnen..." and a drop each show the error box with
// its reason, read nothing and leave the list and the window's rows as they were.
TEST_F(TWindowLogicTest, AReadOnlyListIsNotReplacedByARecordingOrADrop) {
    View.Folder = Data.MakeDir("src");
    const std::string dropped = Data.WritePatternFile("src/a.bin", 2000, 1);
    auto logic = Make();
    logic->Btn1Click();
    ASSERT_EQ(View.RowCount, 1);
    const std::string list = Exe / "CRCFileData.dat";
    const std::string old = testsupport::ReadWholeFile(list);
#ifdef _WIN32
    ASSERT_EQ(::_chmod(list.c_str(), _S_IREAD), 0);
#else
    ASSERT_EQ(::chmod(list.c_str(), 0444), 0);
#endif
    Data.WritePatternFile("src/b.bin", 3000, 2);
    const std::string refused = testsupport::kCannotSaveList + "\rDie Datei ist schreibgesch\xC3\xBCtzt.";
    logic->Btn1Click();
    EXPECT_EQ(View.Messages, std::vector<std::string>{refused});
    EXPECT_TRUE(logic->DropFiles({dropped}));
    EXPECT_EQ(View.Messages, (std::vector<std::string>{refused, refused}));
    EXPECT_EQ(testsupport::ReadWholeFile(list), old);
    EXPECT_EQ(View.RowCount, 1);
    EXPECT_FALSE(logic->IsRunning());
#ifdef _WIN32
    ::_chmod(list.c_str(), _S_IREAD | _S_IWRITE);
#endif
}

#ifndef _WIN32  // permission bits
// A folder the walk cannot read: one line after the summary, then the folders listed with
// their reasons, after a recording and after a verification.
TEST_F(TWindowLogicTest, FoldersThatCannotBeReadAreCountedAndListedAfterTheSummary) {
    View.Folder = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 2000, 1);
    Data.WritePatternFile("src/locked/b.bin", 3000, 2);
    const std::string locked = Data / "src/locked";
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    ASSERT_EQ(::chmod(Exe.Path().c_str(), 0777), 0);  // the list is saved there
    const std::string list = "Diese Ordner konnten nicht gelesen werden:\r" + locked + "/ (keine Berechtigung)";
    const int rc = testsupport::RunUnprivileged([&] {
        auto logic = Make();
        logic->Btn1Click();
        const std::vector<std::string> recorded{"1 Ordner konnten nicht gelesen werden.", list};
        if (View.Messages != recorded) return 1;
        View.Messages.clear();
        logic->BtnRunClick();
        const std::vector<std::string> verified{
            "Keine CRC Differenzen gefunden.\r\r\r1 Ordner konnten nicht gelesen werden.", list};
        if (View.Messages != verified) {
            for (const auto& m : View.Messages) std::fprintf(stderr, "  got: %s\n", m.c_str());
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(rc, 0) << "1: after the recording; 2: after the verification";
}

TEST(TUnreadFoldersText, ListsAtMostSomeFoldersAndCountsTheRest) {
    EXPECT_EQ(UnreadFoldersText({{"/m/a/", EACCES}, {"/m/b/", EIO}, {"/m/c/", ENOENT}}, 2),
              "Diese Ordner konnten nicht gelesen werden:\r/m/a/ (keine Berechtigung)\r/m/b/ (Ein-/Ausgabefehler)"
              "\r... und 1 weitere");
}
#endif

TEST_F(TWindowLogicTest, ACancelledFolderChoiceSetsTheIdleTextsAndStartsNoRun) {
    auto logic = Make();
    logic->ProgressSetMax(10);
    logic->ProgressSetPosition(4);
    bool sawRunning = false;
    View.OnDispatch = [&] { sawRunning |= logic->IsRunning(); };
    logic->Btn1Click();
    EXPECT_FALSE(sawRunning);
    EXPECT_EQ(View.Status, testsupport::kIdleDropShown);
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
            closeAllowedDuringRun = logic->FormCloseQuery();
            logic->BtnCancelClick();
        }
    };
    logic->BtnRunClick();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(closeAllowedDuringRun);
    EXPECT_EQ(View.CloseRequests, 0);  // "Abbrechen" does not close
    ASSERT_EQ(View.Messages.size(), 2u);
    EXPECT_EQ(View.Messages[1], "Abbruch durch User");
    EXPECT_EQ(View.Status, "Bereit");
    View.OnDispatch = nullptr;
    EXPECT_TRUE(logic->FormCloseQuery());
    View.DoubleClickMs = 0;   // long after the cancel (a double click: see below)
    logic->BtnCancelClick();  // idle: "Schließen" closes
    EXPECT_EQ(View.CloseRequests, 1);
}

// Every way to "Vergleichen": a plain click verifies by the samples; Shift+click and the
// context menu's one item also read every byte (the status line tells the bytes). The menu offers
// nothing during a run, and the next plain run reads the samples only again.
TEST_F(TWindowLogicTest, AFullReadIsReachedByShiftClickAndTheContextMenu) {
    View.Folder = Data.MakeDir("medium");
    Data.WritePatternFile("medium/f.bin", 3 << 20, 7);
    auto logic = Make();
    ASSERT_EQ(logic->ContextMenuItems(), std::vector<std::string>{"Vergleichen und alle Daten lesen..."});
    enum class TWay { Click, ShiftClick, Menu, OtherMenuIndex };
    const struct {
        TWay Way;
        bool ReadAll;
    } cases[] = {{TWay::Click, false}, {TWay::ShiftClick, true}, {TWay::Menu, true}, {TWay::Click, false},
                 {TWay::OtherMenuIndex, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Way));
        View.Answers = {mrYes, mrOk};  // no list: verify without one
        bool ran = false;
        bool readAll = false;
        bool menuDuringRun = true;
        bool fullReadShown = false;
        View.OnDispatch = [&] {
            if (!logic->IsRunning()) return;
            ran = true;
            readAll = readAll || logic->Runs().Settings().ReadAllData;
            menuDuringRun = !logic->ContextMenuItems().empty();
            fullReadShown = fullReadShown || View.Status.find("f.bin (") != std::string::npos;
        };
        switch (c.Way) {
            case TWay::Click: logic->BtnRunClick(); break;
            case TWay::ShiftClick: logic->BtnRunClick(true); break;
            case TWay::Menu: logic->ContextMenuChosen(0); break;
            case TWay::OtherMenuIndex: logic->ContextMenuChosen(1); break;
        }
        View.OnDispatch = nullptr;
        EXPECT_EQ(ran, c.Way != TWay::OtherMenuIndex);
        EXPECT_EQ(readAll, c.ReadAll);
        EXPECT_EQ(fullReadShown, c.ReadAll);
        if (ran) {
            EXPECT_FALSE(menuDuringRun);
        }
        EXPECT_FALSE(logic->Runs().Settings().ReadAllData);
        EXPECT_FALSE(logic->IsRunning());
    }
}

// The recording's ways to read every byte: Shift+click on "Ordner öffnen...", the item of its
// context menu, a drop with Shift held; and the setting ReadAll, which makes the plain ways
// (clicks, drops, "Vergleichen") read everything. Entries recorded so carry a whole-file CRC.
TEST_F(TWindowLogicTest, ARecordingReadsEveryByteByShiftClickTheMenuAShiftDropOrTheSetting) {
    View.Folder = Data.MakeDir("src");
    Data.WritePatternFile("src/f.bin", 3 << 20, 7);
    const std::string dropped = Data.WriteFile("drop.txt", "dropped");
    enum class TWay { Click, ShiftClick, Menu, OtherMenuIndex, Drop, ShiftDrop, Verify };
    const struct {
        TWay Way;
        bool Setting;
        bool ReadAll;
    } cases[] = {{TWay::Click, false, false},    {TWay::ShiftClick, false, true}, {TWay::Menu, false, true},
                 {TWay::OtherMenuIndex, false, false}, {TWay::Drop, false, false}, {TWay::ShiftDrop, false, true},
                 {TWay::Click, true, true},      {TWay::Drop, true, true},        {TWay::Verify, true, true},
                 {TWay::Verify, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.Way)) + (c.Setting ? " with ReadAll=1" : ""));
        const std::string ini = Exe / "kelvaro.ini";
        std::filesystem::remove(ini);
        std::filesystem::remove(Exe / "CRCFileData.dat");  // each way on a list of its own
        if (c.Setting) Exe.WriteFile("kelvaro.ini", "[MaxReadCRC]\nReadAll=1\n");
        auto logic = Make();
        EXPECT_EQ(logic->ReadsAllByDefault(), c.Setting);
        using TPlace = TWindowLogic::TMenuPlace;
        EXPECT_EQ(logic->ContextMenuItems(TPlace::Btn1),
                  std::vector<std::string>{"Ordner \xC3\xB6" "ffnen und alle Daten lesen..."});
        EXPECT_EQ(logic->ContextMenuItems(TPlace::BtnRun), std::vector<std::string>{"Vergleichen und alle Daten lesen..."});
        EXPECT_EQ(logic->ContextMenuItems(TPlace::List),
                  (std::vector<std::string>{"Vergleichen und alle Daten lesen...", "Ergebnis speichern...",
                                            "Nur Abweichungen zeigen", "Lesegeschwindigkeit anzeigen...",
                                            "Pr\xC3\xBC" "fsummendatei pr\xC3\xBC" "fen...", "Hilfe"}));
        View.Answers = {mrYes, mrOk};
        bool ran = false;
        bool readAll = false;
        bool menuDuringRun = false;
        View.OnDispatch = [&] {
            if (!logic->IsRunning()) return;
            ran = true;
            readAll = readAll || logic->Runs().Settings().ReadAllData;
            menuDuringRun = menuDuringRun || !logic->ContextMenuItems(TPlace::Btn1).empty();
        };
        switch (c.Way) {
            case TWay::Click: logic->Btn1Click(); break;
            case TWay::ShiftClick: logic->Btn1Click(true); break;
            case TWay::Menu: logic->ContextMenuChosen(TPlace::Btn1, 0); break;
            case TWay::OtherMenuIndex: logic->ContextMenuChosen(TPlace::Btn1, 1); break;
            case TWay::Drop: EXPECT_TRUE(logic->DropFiles({dropped})); break;
            case TWay::ShiftDrop: EXPECT_TRUE(logic->DropFiles({dropped}, true)); break;
            case TWay::Verify: logic->BtnRunClick(); break;
        }
        View.OnDispatch = nullptr;
        EXPECT_EQ(ran, c.Way != TWay::OtherMenuIndex);
        EXPECT_EQ(readAll, c.ReadAll);
        EXPECT_FALSE(menuDuringRun);
        EXPECT_FALSE(logic->Runs().Settings().ReadAllData);
        EXPECT_FALSE(logic->IsRunning());
        if (!ran || c.Way == TWay::Verify) continue;
        const std::string name = c.Way == TWay::Drop || c.Way == TWay::ShiftDrop ? "drop.txt" : "f.bin";
        bool seen = false;
        for (int i = 0; i < logic->List().Count(); ++i) {
            if (logic->List().Name(i) != name) continue;
            seen = true;
            EXPECT_EQ(logic->List().Record(i).HasCRCWhole, c.ReadAll);
        }
        EXPECT_TRUE(seen) << name;
    }
}

TEST_F(TWindowLogicTest, StatusTextsAreShortenedToTheLineWidth) {
    auto logic = Make();
#ifndef _WIN32  // the Linux rule; the Win32 window's tests check the Windows one ("\" folders, drive part)
    // 288 pixels at 10 a character: 28 characters.
    logic->SetStatusText("Lese: /Daten/Foto/Urlaub/bild & ton.jpg");
    EXPECT_EQ(View.Status, "Lese: /.../bild & ton.jpg");  // the words stay
    View.Client.Width += 40;  // W follows the window's width
    logic->SetStatusText("Lese: /Daten/Foto/Urlaub/bild & ton.jpg");
    EXPECT_EQ(View.Status, "Lese: /.../Urlaub/bild & ton.jpg");
#endif
    logic->SetStatusLabel(testsupport::kIdleDropLabel);
    EXPECT_EQ(View.Status, testsupport::kIdleDropShown);
}

TEST_F(TWindowLogicTest, OnlyTheOutermostUpdateBlockFreezesAndThawsTheView) {
    auto logic = Make();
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
    logic->ProgressStep();
    EXPECT_EQ(View.ProgressPos, 0);
    EXPECT_EQ(View.ProgressMaximum, 2);
}

struct TReadAllTextCase {
    std::int64_t Done, Total;
    int SecondsLeft;
    const char* Text;  // after the path
    int Position;
};

// Sizes as the list's size column writes them; the time left rounded up, in s, min or h and
// min, left out while not known and once every byte is read (never "noch 0 s" while bytes
// remain); the bar in thousandths of the bytes, never past its end.
TEST(TReadAllProgressText, BytesAndTimeLeft) {
    constexpr std::int64_t MiB = 1 << 20, GiB = std::int64_t{1} << 30;
    const TReadAllTextCase cases[] = {
        {0, 10 * MiB, -1, " (0 Byte von 10 MB)", 0},
        {3 * MiB / 2, 10 * MiB, 59, " (1 MB von 10 MB, noch 59 s)", 150},
        {GiB / 2, GiB, 60, " (512 MB von 1024 MB, noch 1 min)", 500},
        {GiB / 2, GiB, 61, " (512 MB von 1024 MB, noch 2 min)", 500},
        {3 * GiB, 4 * GiB, 3599, " (3072 MB von 4096 MB, noch 1 h 0 min)", 750},
        {3 * GiB, 4 * GiB, 3601, " (3072 MB von 4096 MB, noch 1 h 1 min)", 750},
        {4000 * GiB, 8000 * GiB, 7500, " (4096000 MB von 8192000 MB, noch 2 h 5 min)", 500},
        {10 * MiB - 1, 10 * MiB, 0, " (9 MB von 10 MB, noch 1 s)", 999},
        {11 * MiB, 10 * MiB, 0, " (10 MB von 10 MB)", kReadAllProgressMax},
        {10 * MiB, 10 * MiB, 3, " (10 MB von 10 MB)", kReadAllProgressMax},
        {1536, 4096, 2, " (1 KB von 4 KB, noch 2 s)", 375},
        {0, 0, -1, " (0 Byte von 0 Byte)", 0},
    };
    for (const auto& c : cases) {
        const TReadAllProgress p{"/m/a.bin", c.Done, c.Total, c.SecondsLeft};
        EXPECT_EQ(ReadAllStatusText(p), std::string("Lese alle Daten: /m/a.bin") + c.Text);
        EXPECT_EQ(ReadAllProgressPosition(p), c.Position) << c.Text;
    }
}

TEST_F(TWindowLogicTest, AFullReadShowsItsBytesInTheLineAndTheBar) {
    auto logic = Make();
    logic->ProgressSetMax(3);  // files, as a verification sets it first
    View.Client.Width += 400;
    logic->ReadAllProgress({"/m/a.bin", 1 << 20, 4 << 20, 5});
    EXPECT_EQ(View.Status, "Lese alle Daten: /m/a.bin (1 MB von 4 MB, noch 5 s)");
    EXPECT_EQ(View.ProgressMaximum, kReadAllProgressMax);
    EXPECT_EQ(View.ProgressPos, 250);
#ifndef _WIN32
    View.Client.Width -= 150;  // room for 53 characters: the words and the numbers stay
    logic->ReadAllProgress({"/Daten/Foto/Urlaub/a.bin", 1 << 20, 4 << 20, 5});
    EXPECT_EQ(View.Status, "Lese alle Daten: /.../a.bin (1 MB von 4 MB, noch 5 s)");
#endif
}

TEST_F(TWindowLogicTest, DropsAreRefusedDuringARunAndEmptyDropsStartNothing) {
    View.Folder = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 100, 1);
    const std::string late = Data.WritePatternFile("late.bin", 100, 2);
    const std::string empty = Data.MakeDir("empty");
    auto logic = Make();
    bool refused = false;
    View.OnDispatch = [&] {
        if (logic->IsRunning() && !refused) refused = !logic->DropFiles({late});
    };
    logic->Btn1Click();
    EXPECT_TRUE(refused);
    EXPECT_EQ(logic->Runs().List().FFileList.Count(), 1);
    View.OnDispatch = nullptr;
    EXPECT_FALSE(logic->DropFiles({empty}));
    EXPECT_TRUE(logic->DropFiles({late}));
    EXPECT_EQ(logic->Runs().List().FFileList.Count(), 2);  // added to the recorded entries
}

TEST(TStartArguments, TheTaskOrTheWrongUsage) {
    using K = TStartKind;
    const struct {
        std::vector<std::string> Args;
        K Kind;
        std::vector<std::string> Paths;
        int Exit;
    } cases[] = {
        {{}, K::Window, {}, 0},
        {{"--record", "a", "b/"}, K::Record, {"a", "b/"}, 0},
        {{"a", "b"}, K::Record, {"a", "b"}, 0},  // as "Öffnen mit" hands folders over
        {{"--verify", "m"}, K::Verify, {"m"}, 0},
        {{"--verify", "--", "-m"}, K::Verify, {"-m"}, 0},
        {{"--record", "--", "--verify"}, K::Record, {"--verify"}, 0},
        {{"--record", "-"}, K::Record, {"-"}, 0},
        {{"--help"}, K::Help, {}, 0},
        {{"-h"}, K::Help, {}, 0},
        {{"--version"}, K::Version, {}, 0},
        {{"--bogus"}, K::WrongUsage, {}, 2},
        {{"-x", "a"}, K::WrongUsage, {}, 2},
        {{"--record"}, K::WrongUsage, {}, 2},
        {{"--verify"}, K::WrongUsage, {}, 2},
        {{"--verify", "a", "b"}, K::WrongUsage, {}, 2},
        {{"--record", "a", "--verify", "b"}, K::WrongUsage, {}, 2},
        {{"a", "--record", "b"}, K::WrongUsage, {}, 2},
        {{"--record", ""}, K::WrongUsage, {}, 2},
        {{"--help", "a"}, K::WrongUsage, {}, 2},
        {{"--version", "--help"}, K::WrongUsage, {}, 2},
        {{"--", "--help"}, K::Record, {"--help"}, 0},
    };
    for (const auto& c : cases) {
        std::string call;
        for (const auto& a : c.Args) call += "[" + a + "]";
        SCOPED_TRACE(call);
        const TStartTask task = ParseStartArguments(c.Args, "1.2.3");
        EXPECT_EQ(task.Kind, c.Kind);
        EXPECT_EQ(task.Paths, c.Paths);
        EXPECT_EQ(task.ExitCode, c.Exit);
        if (c.Kind == K::WrongUsage) {
            EXPECT_EQ(task.Text.rfind("kelvaro: ", 0), 0u) << task.Text;
            EXPECT_NE(task.Text.find("(kelvaro --help zeigt den Aufruf)"), std::string::npos);
        }
    }
    EXPECT_EQ(ParseStartArguments({"--bogus"}, "1").Text,
              "kelvaro: unbekannte Option --bogus\n(kelvaro --help zeigt den Aufruf)");
    EXPECT_EQ(ParseStartArguments({"--version"}, "1.2.3").Text, "kelvaro 1.2.3\n");
    const std::string help = ParseStartArguments({"--help"}, "1").Text;
    for (const char* option : {"--record PFAD...", "--verify PFAD", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST_F(TWindowLogicTest, AStartTaskRecordsAsADropAndVerifiesAsAfterTheFolderDialog) {
    const std::string src = Data.MakeDir("src");
    const std::string single = Data.WritePatternFile("single.bin", 700, 3);
    Data.WritePatternFile("src/a.bin", 2000, 1);
    Data.WritePatternFile("src/sub/b.bin", 3000, 2);
    auto logic = Make();
    bool ran = false;
    View.OnDispatch = [&] { ran = ran || logic->IsRunning(); };
    logic->RunStartTask(ParseStartArguments({"--record", src, single}, "1"));
    EXPECT_TRUE(View.Titles.empty()) << "no folder dialog";
    EXPECT_EQ(logic->Runs().List().FFileList.Count(), 3);
    EXPECT_TRUE(ListFileExists());

    std::string askedRoot;
    logic->SetMediumRootSeam([&](const std::string& folder) {
        askedRoot = folder;
        return Data.Path();
    });
    View.Messages.clear();
    ran = false;
    logic->RunStartTask(ParseStartArguments({"--verify", Data / "src/sub/b.bin"}, "1"));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(View.Titles.empty());
    EXPECT_EQ(askedRoot, Data / "src/sub/b.bin") << "the medium holding the path";
    ASSERT_FALSE(View.Messages.empty());
    EXPECT_EQ(View.Messages.back().rfind("Keine CRC Differenzen gefunden.", 0), 0u) << View.Messages.back();
    EXPECT_FALSE(logic->IsRunning());
    EXPECT_TRUE(View.HasFocus);
    EXPECT_EQ(View.Focused, TButton::BtnRun);
}

TEST_F(TWindowLogicTest, AStartTaskWithAMissingPathRunsNothingAndTellsThePath) {
    Data.WritePatternFile("there.bin", 100, 1);
    const std::string missing = Data / "not-there";
    auto logic = Make();
    for (const TStartKind kind : {TStartKind::Record, TStartKind::Verify}) {
        SCOPED_TRACE(static_cast<int>(kind));
        View.Messages.clear();
        bool ran = false;
        View.OnDispatch = [&] { ran = ran || logic->IsRunning(); };
        TStartTask task;
        task.Kind = kind;
        task.Paths = kind == TStartKind::Record ? std::vector<std::string>{Data / "there.bin", missing}
                                                : std::vector<std::string>{missing};
        logic->RunStartTask(task);
        EXPECT_FALSE(ran);
        ASSERT_EQ(View.Messages.size(), 1u);
        EXPECT_EQ(View.Messages[0], "Nicht gefunden:\r" + missing);
        EXPECT_EQ(logic->Runs().List().FFileList.Count(), 0);
    }
    // The kinds without a run do nothing.
    View.Messages.clear();
    for (const TStartKind kind : {TStartKind::Window, TStartKind::Help, TStartKind::Version, TStartKind::WrongUsage})
        logic->RunStartTask(TStartTask{kind, {Data / "there.bin"}, "", 0});
    EXPECT_TRUE(View.Messages.empty());
    EXPECT_EQ(logic->Runs().List().FFileList.Count(), 0);
}

TEST_F(TWindowLogicTest, ARelativeStartPathIsTakenFromTheWorkingFolder) {
    Data.WritePatternFile("rel/a.bin", 100, 1);
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(Data.Path());
    auto logic = Make();
    logic->RunStartTask(ParseStartArguments({"rel"}, "1"));
    std::filesystem::current_path(before);
    ASSERT_EQ(logic->Runs().List().FFileList.Count(), 1);
    EXPECT_TRUE(View.Messages.empty());
}

// Where no trash takes the list file (the tests' default), it is deleted.
TEST_F(TWindowLogicTest, LeerenEmptiesTheListAndDeletesTheListFile) {
    TScopedSeam noTrash(&platform::SetTrashSeam, [](const std::string&) { return false; });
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

#ifndef _WIN32
// "Leeren" puts the list file into the freedesktop trash of the user's data folder, where a
// file manager can restore it: the file under files/, its note under info/.
TEST_F(TWindowLogicTest, LeerenMovesTheListFileToTheTrash) {
    TScopedSeam realTrash(&platform::SetTrashSeam, platform::TTrashSeam{});
    const std::string dataHome = Data.MakeDir("xdg");
    const char* before = std::getenv("XDG_DATA_HOME");
    const std::string saved = before ? before : "";
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    struct TRestoreEnv {
        bool Had;
        std::string Value;
        ~TRestoreEnv() { Had ? (void)::setenv("XDG_DATA_HOME", Value.c_str(), 1) : (void)::unsetenv("XDG_DATA_HOME"); }
    } restoreEnv{before != nullptr, saved};

    View.Folder = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 100, 1);
    auto logic = Make();
    for (const char* taken : {"CRCFileData.dat", "CRCFileData.2.dat"}) {
        SCOPED_TRACE(taken);
        logic->Btn1Click();
        ASSERT_TRUE(ListFileExists());
        const std::string listed = ReadWholeFile(Exe / "CRCFileData.dat");
        logic->BtnClearClick();
        EXPECT_FALSE(ListFileExists());
        EXPECT_EQ(View.RowCount, 0);
        EXPECT_EQ(ReadWholeFile(dataHome + "Trash/files/" + taken), listed);
        const std::string info = ReadWholeFile(dataHome + "Trash/info/" + taken + ".trashinfo");
        std::istringstream lines(info);
        std::string head, path, date;
        std::getline(lines, head);
        std::getline(lines, path);
        std::getline(lines, date);
        EXPECT_EQ(head, "[Trash Info]");
        EXPECT_EQ(path, "Path=" + platform::FullPathName(Exe / "CRCFileData.dat"));
        ASSERT_EQ(date.size(), std::string("DeletionDate=2027-01-02T06:31:22").size()) << date;
        EXPECT_EQ(date.substr(0, 13), "DeletionDate=");
        EXPECT_EQ(date[23], 'T') << date;  // local time, YYYY-MM-DDThh:mm:ss
    }
    EXPECT_TRUE(View.Messages.empty());
}
#endif

// Before "Vergleichen" walks the drive that holds the system, a question: Yes checks only the
// chosen folder, No the whole drive, Cancel nothing. A recording asks nothing.
TEST_F(TWindowLogicTest, AVerificationOfTheSystemDiskAsksHowMuchToCheck) {
    const std::string medium = Data.MakeDir("medium");
    const std::string chosen = Data.MakeDir("medium/chosen");
    Data.WritePatternFile("medium/chosen/in.bin", 100, 1);
    Data.WritePatternFile("medium/out.bin", 200, 2);
    std::vector<std::string> asked;
    TScopedSeam system(&platform::SetSystemDiskSeam, [&](const std::string& p) {
        asked.push_back(p);
        return true;
    });
    View.Folder = medium;
    auto logic = Make();
    logic->Btn1Click();
    EXPECT_TRUE(View.Messages.empty()) << View.Messages.front();
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(logic->Runs().List().FFileList.Count(), 2);
    logic->SetMediumRootSeam([medium](const std::string&) { return medium; });

    const struct {
        std::int32_t Answer;
        bool Ran;
        bool OutsideFound;
    } cases[] = {{mrYes, true, false}, {mrNo, true, true}, {mrCancel, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        View.Messages.clear();
        View.Folder = chosen;
        View.Answers = {c.Answer};
        for (int i = 0; i < logic->Runs().List().FFileList.Count(); ++i) logic->Runs().List().FFileList.Record(i).Status = stRecorded;
        logic->BtnRunClick();
        ASSERT_FALSE(View.Messages.empty());
        EXPECT_EQ(View.Messages.front(), SystemDiskQuestion(chosen));
        EXPECT_NE(View.Messages.front().find(chosen), std::string::npos);
        EXPECT_EQ(View.Messages.size(), c.Ran ? 2u : 1u);  // the question, then the summary
        ASSERT_EQ(logic->Runs().List().FFileList.Count(), 2);
        std::int16_t in = 0, out = 0;
        for (int i = 0; i < 2; ++i)
            (logic->Runs().List().FFileList.Name(i) == "in.bin" ? in : out) = logic->Runs().List().FFileList.Record(i).Status;
        EXPECT_EQ(in, c.Ran ? stMatch : stRecorded);
        EXPECT_EQ(out, c.OutsideFound ? stMatch : (c.Ran ? stUnreadable : stRecorded));
        EXPECT_FALSE(logic->IsRunning());
    }
    // Off the system's disk, no question.
    TScopedSeam elsewhere(&platform::SetSystemDiskSeam, [](const std::string&) { return false; });
    View.Messages.clear();
    logic->BtnRunClick();
    ASSERT_EQ(View.Messages.size(), 1u);
    EXPECT_EQ(View.Messages.front().find("Laufwerk des Systems"), std::string::npos);
}

// Each folder dialog opens at the folder last chosen with it, kept in the settings file; at
// its designed folder before that, after a cancel as before, and when that folder is gone.
TEST_F(TWindowLogicTest, EachFolderDialogStartsAtTheFolderLastChosenWithIt) {
    const std::string src = Data.MakeDir("src");
    const std::string disc = Data.MakeDir("disc");
    Data.WritePatternFile("src/a.bin", 100, 1);
    const platform::TUserFolders folders = platform::UserFolders();
    const auto exists = [](const std::string& f) { return std::filesystem::is_directory(f); };
    const std::string designedRecord = FolderDialogStart(TFolderDialog::Record, folders, exists);
    const std::string designedVerify = FolderDialogStart(TFolderDialog::Verify, folders, exists);
    {
        auto logic = Make();
        View.Folder = src;
        logic->Btn1Click();
        View.Folder = "";  // cancelled: remembers nothing
        logic->Btn1Click();
        logic->BtnRunClick();
        View.Folder = disc;
        logic->BtnRunClick();
        logic->Btn1Click();
        logic->BtnRunClick();
        EXPECT_EQ(View.Starts, (std::vector<std::string>{designedRecord, src, designedVerify, designedVerify, src, disc}));
    }
    const platform::TIniProfile ini(Exe / "kelvaro.ini");
    EXPECT_EQ(ini.ReadString(kFolderSection, "Record", ""), disc);  // the last "Ordner öffnen..." chose disc
    EXPECT_EQ(ini.ReadString(kFolderSection, "Verify", ""), disc);
    // A new window starts where the last one left off; a folder gone since: the designed one.
    View.Starts.clear();
    View.Folder = "";
    std::filesystem::remove_all(disc);
    auto logic = Make();
    logic->Btn1Click();
    logic->BtnRunClick();
    EXPECT_EQ(View.Starts, (std::vector<std::string>{designedRecord, designedVerify}));
}

// A stored position that puts part of the window off the screens there are now is moved
// onto the nearest one.
TEST_F(TWindowLogicTest, AStoredPositionOffTheScreensIsMovedOntoTheNearest) {
    Exe.WriteFile("kelvaro.ini", "[WindowPos]\nX=1700\nY=900\n");
    View.Screens = {{0, 0, 1366, 728}};
    auto logic = Make();
    EXPECT_EQ(View.WindowPos, (TPoint{1366 - View.Outer.Width, 728 - View.Outer.Height}));
}

struct TPlaceCase {
    const char* What;
    TRect Frame;
    std::vector<TRect> Areas;
    TPoint Expected;
};

TEST(TPlacement, PlaceOnScreens) {
    const TRect laptop{0, 0, 1366, 728};
    const TRect left{-1920, 0, 1920, 1040};
    const TPlaceCase cases[] = {
        {"wholly on the screen", {100, 50, 433, 316}, {laptop}, {100, 50}},
        {"right and bottom off a smaller screen", {1700, 900, 433, 316}, {laptop}, {933, 412}},
        {"partly off to the left and top", {-37, -12, 433, 316}, {laptop}, {0, 0}},
        {"across two screens side by side", {-200, 100, 433, 316}, {left, laptop}, {-200, 100}},
        {"on a screen that is gone: onto the nearest", {-1500, 300, 433, 316}, {laptop}, {0, 300}},
        {"far below the screen", {500, 5000, 433, 316}, {laptop}, {500, 412}},
        {"mostly on the left screen, partly off its bottom", {-800, 900, 433, 316}, {left, laptop}, {-800, 724}},
        {"larger than the screen: its top-left corner", {50, 50, 2000, 900}, {laptop}, {0, 0}},
        {"no screens known", {-5000, -5000, 433, 316}, {}, {-5000, -5000}},
    };
    for (const TPlaceCase& c : cases) EXPECT_EQ(PlaceOnScreens(c.Frame, c.Areas), c.Expected) << c.What;
}

// The row's tip: the folder, and what is known of why the entry ended as it did.
TEST(TEntryTips, TheFolderAndWhy) {
    const std::string folder = std::string("M:") + platform::kPathDelim + "Fotos" + platform::kPathDelim;
    auto entry = [](std::int16_t status, std::int64_t size, TEntryNote note, std::int32_t value = 0,
                    std::string path = {}, std::string noteFolder = {}) {
        TFileData d;
        d.Status = status;
        d.Size = size;
        d.Note = note;
        d.NoteValue = value;
        d.Path = std::move(path);
        d.NoteFolder = std::move(noteFolder);
        return d;
    };
    const struct {
        const char* What;
        TFileData Entry;
        std::string Tip;
    } cases[] = {
        {"recorded", entry(stRecorded, 10, TEntryNote::None), ""},
        {"matched", entry(stMatch, 10, TEntryNote::None, 0, folder), folder},
        {"not found", entry(stUnreadable, 10, TEntryNote::NotFound),
         "Nicht auf dem Datentr\xC3\xA4ger gefunden"},
        {"found with another size", entry(stUnreadable, 10, TEntryNote::OtherSize, 0, "", folder),
         "Auf dem Datentr\xC3\xA4ger mit anderer Gr\xC3\xB6\xC3\x9F" "e gefunden: " + folder},
        {"no answer", entry(stReadError, 10, TEntryNote::TimedOut, 60, folder),
         folder + "\nKeine Antwort vom Datentr\xC3\xA4ger nach 60 s"},
        {"open refused", entry(stUnreadable, 10, TEntryNote::OpenFailed, EACCES, folder),
         folder + "\nKonnte nicht ge\xC3\xB6" "ffnet werden: keine Berechtigung"},
        {"read failed, reason unknown", entry(stReadError, 10, TEntryNote::ReadFailed, 0, folder),
         folder + "\nLesefehler"},
        {"read failed", entry(stReadError, 10, TEntryNote::ReadFailed, EIO, folder),
         folder + "\nLesefehler: Ein-/Ausgabefehler"},
        {"empty at recording", entry(stUnreadable, 0, TEntryNote::None), kTipEmpty},
        {"unreadable at recording", entry(stUnreadable, 10, TEntryNote::None), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EntryTip(c.Entry), c.Tip) << c.What;
}

// A verification leaves in each entry what its tip needs: not found, found with another
// size (and where), an empty file recorded; the list file keeps none of it.
TEST_F(TWindowLogicTest, AVerificationTellsWhyAnEntryIsNotOk) {
    const std::string src = Data.MakeDir("src");
    Data.WritePatternFile("src/gone.bin", 100, 1);
    Data.WritePatternFile("src/Grown.bin", 200, 2);
    Data.WritePatternFile("src/empty.bin", 0, 3);
    View.Folder = src;
    auto logic = Make();
    logic->Btn1Click();
    const TFileList& list = logic->List();
    auto tipOf = [&](const std::string& name) {
        for (int i = 0; i < list.Count(); ++i)
            if (list.Name(i) == name) return RowTip(list, i);
        return std::string("(no row)");
    };
    EXPECT_EQ(tipOf("empty.bin"), kTipEmpty);
    EXPECT_EQ(tipOf("gone.bin"), "");
    const std::string listed = ReadWholeFile(Exe / "CRCFileData.dat");

    std::filesystem::remove(src + "gone.bin");
    std::filesystem::remove(src + "Grown.bin");
    const std::string sub = Data.MakeDir("src/sub");
    Data.WritePatternFile("src/sub/grown.bin", 250, 2);
    logic->BtnRunClick();
    EXPECT_EQ(tipOf("gone.bin"), kTipNotFound);
    EXPECT_EQ(tipOf("Grown.bin"), kTipOtherSize + sub);
    EXPECT_EQ(tipOf("grown.bin"), sub);  // the new file: its folder
    EXPECT_EQ(tipOf("empty.bin"), src);  // found, and OK
    EXPECT_EQ(ReadWholeFile(Exe / "CRCFileData.dat"), listed);
}

// Reads of "bad.bin" that reach its last MiB fail with EIO, as on a damaged medium; the
// samples of a 5 MiB file (B = 2 MB) read the tail there, and so does a full read.
std::ptrdiff_t FailingTailPread(int fd, void* buffer, std::size_t count, std::int64_t offset) {
    const std::string name = testsupport::PathOfDescriptor(fd);
    const std::string bad = "bad.bin";
    const std::int64_t from = 4 << 20;
    if (name.size() >= bad.size() && name.compare(name.size() - bad.size(), bad.size(), bad) == 0 &&
        offset + static_cast<std::int64_t>(count) > from) {
        errno = EIO;
        return -1;
    }
    return platform::SystemPread(fd, buffer, count, offset);
}

// A read the medium fails: the row's tip names the system's reason, read one at a time
// (depth 1) or queued (depth 8), by io_uring or by the reader threads, by samples or every
// byte; at recording (the file is unreadable) and at verification (a difference, or with every
// byte a read error). Statuses stay as they were.
struct TReadReasonCase {
    int Depth;
    bool Threads;
    bool ReadAll;
};
class TWindowReadReason : public TWindowLogicTest, public ::testing::WithParamInterface<TReadReasonCase> {};

TEST_P(TWindowReadReason, AFailedReadsTipNamesTheSystemsReason) {
    const TReadReasonCase c = GetParam();
    const std::string src = Data.MakeDir("src");
    Data.WritePatternFile("src/bad.bin", 5 << 20, 4);
    Data.WritePatternFile("src/good.bin", 5 << 20, 5);
    View.Folder = src;
    TScopedSeam depth(&platform::SetQueueDepthSeam, [&](const std::string&) { return c.Depth; });
#ifdef __linux__
    std::optional<TScopedSeam<platform::TRingSetupSeam>> threads;
    if (c.Threads) threads.emplace(&platform::SetRingSetupSeam, &testsupport::NoRing);
#endif
    auto logic = Make();
    const TFileList& list = logic->List();
    auto rowOf = [&](const std::string& name) {
        for (int i = 0; i < list.Count(); ++i)
            if (list.Name(i) == name) return i;
        return -1;
    };
    const std::string reason = "Lesefehler: Ein-/Ausgabefehler";
    const std::string tip = src + "\n" + reason;
    {
        TScopedSeam failing(&platform::SetPreadSeam, &FailingTailPread);
        logic->Btn1Click(c.ReadAll);
    }
    ASSERT_GE(rowOf("bad.bin"), 0);
    // A recorded entry's tip has no folder, only the reason.
    EXPECT_EQ(list.Record(rowOf("bad.bin")).Status, stUnreadable);
    EXPECT_EQ(RowTip(list, rowOf("bad.bin")), reason);
    EXPECT_EQ(list.Record(rowOf("good.bin")).Status, stRecorded);
    EXPECT_EQ(RowTip(list, rowOf("good.bin")), "");

    // Recorded again while every byte reads; then verified with the tail unreadable.
    logic->Btn1Click(c.ReadAll);
    ASSERT_EQ(list.Record(rowOf("bad.bin")).Status, stRecorded);
    const std::string listed = ReadWholeFile(Exe / "CRCFileData.dat");
    {
        TScopedSeam failing(&platform::SetPreadSeam, &FailingTailPread);
        logic->BtnRunClick(c.ReadAll);
    }
    ASSERT_GE(rowOf("bad.bin"), 0);
    EXPECT_EQ(list.Record(rowOf("bad.bin")).Status, c.ReadAll ? stReadError : stCRCError);
    EXPECT_EQ(RowTip(list, rowOf("bad.bin")), tip);
    EXPECT_EQ(list.Record(rowOf("good.bin")).Status, stMatch);
    EXPECT_EQ(RowTip(list, rowOf("good.bin")), src);
    EXPECT_EQ(ReadWholeFile(Exe / "CRCFileData.dat"), listed);
}

INSTANTIATE_TEST_SUITE_P(Reads, TWindowReadReason, ::testing::Values(
    TReadReasonCase{1, false, false}, TReadReasonCase{8, false, false}, TReadReasonCase{1, false, true},
    TReadReasonCase{8, false, true}
#ifdef __linux__
    , TReadReasonCase{8, true, false}, TReadReasonCase{8, true, true}
#endif
    ),
    [](const auto& info) {
        return "Depth" + std::to_string(info.param.Depth) + (info.param.Threads ? "Threads" : "") +
               (info.param.ReadAll ? "ReadAll" : "Samples");
    });

// F1 and the list's context menu item "Hilfe" show the help, while idle.
TEST_F(TWindowLogicTest, HelpExplainsStatusesSamplesAndWhereTheListLives) {
    auto logic = Make();
    logic->HelpRequested();
    const auto items = logic->ContextMenuItems(TWindowLogic::TMenuPlace::List);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), "Hilfe");
    logic->ContextMenuChosen(TWindowLogic::TMenuPlace::List, items.size() - 1);
    ASSERT_EQ(View.Messages.size(), 2u);
    EXPECT_EQ(View.Messages[0], View.Messages[1]);
    const std::string& help = View.Messages[0];
    for (const std::string& word : {std::string("gelesen"), std::string("OK (gr\xC3\xBCn)"), std::string("lesbar (blau)"),
                                    std::string("CRC Fehler (rot)"), std::string("Fehler (rot)"), std::string("nicht lesbar (rot)"),
                                    std::string("2 MB"), std::string("20 MB"), std::string("alle Daten lesen"),
                                    logic->Runs().ListFilePath()})
        EXPECT_NE(help.find(word), std::string::npos) << word << " not in:\n" << help;
    // During a run, neither shows anything.
    bool running = false;
    View.Folder = Data.MakeDir("src");
    View.OnDispatch = [&] {
        if (!logic->IsRunning() || running) return;
        running = true;
        logic->HelpRequested();
        EXPECT_TRUE(logic->ContextMenuItems(TWindowLogic::TMenuPlace::List).empty());
    };
    View.Messages.clear();
    logic->Btn1Click();
    EXPECT_TRUE(running);
    for (const std::string& m : View.Messages) EXPECT_EQ(m.find("Die Liste:"), std::string::npos);
}

// --- The window and the command line on one list ---

const std::string kListInUse = testsupport::kListInUseFirst + "\r" + testsupport::kListInUseSecond;

class TWindowAndCli : public TWindowLogicTest {
protected:
    // kelvaro-cli with its files beside the window's program; `hook` at each of its dispatches.
    int Cli(const std::vector<std::string>& args, std::string* err = nullptr, std::function<void()> hook = {}) {
        const testsupport::TCliResult r = testsupport::RunCli(Exe, args, {.OnProcessMessages = std::move(hook)});
        if (err) *err = r.Err;
        return r.Code;
    }
    // A window that recorded the folder src with old.bin; cli.bin and drop.bin lie beside it,
    // to be added by the command line and by a drop.
    std::unique_ptr<TWindowLogic> RecordedWindow() {
        View.Folder = Data.MakeDir("src");
        Data.WritePatternFile("src/old.bin", 100, 1);
        ViaCli = Data.WritePatternFile("cli.bin", 100, 2);
        Dropped = Data.WritePatternFile("drop.bin", 100, 3);
        auto logic = Make();
        logic->Btn1Click();
        return logic;
    }
    // A second window, which shows what was saved.
    std::unique_ptr<TWindowLogic> ReopenedWindow() {
        auto logic = std::make_unique<TWindowLogic>(View, TFormOptions{Exe.Path(), Exe / "kelvaro.ini"});
        logic->FormCreate();
        return logic;
    }
    std::string ViaCli;
    std::string Dropped;
};

// The window loaded the list at start; a command-line add saved meanwhile; the window's drop
// loads the list again before it adds, so that every entry stays.
TEST_F(TWindowAndCli, ADropAfterACommandLineAddKeepsBothFiles) {
    auto logic = RecordedWindow();
    ASSERT_EQ(Cli({"add", ViaCli}), cli::kExitClean);
    EXPECT_TRUE(logic->DropFiles({Dropped}));
    EXPECT_TRUE(View.Messages.empty());
    EXPECT_EQ(logic->Runs().List().FFileList.Count(), 3);
    auto second = ReopenedWindow();  // a new window shows what was saved
    ASSERT_EQ(second->Runs().List().FFileList.Count(), 3);
    EXPECT_EQ(second->Runs().List().FFileList.Name(0), "cli.bin");
    EXPECT_EQ(second->Runs().List().FFileList.Name(1), "drop.bin");
    EXPECT_EQ(second->Runs().List().FFileList.Name(2), "old.bin");
}

#ifndef _WIN32  // a second process by fork
// A command-line add in another process holds the list: the window's drop, recording and
// "Leeren" each show the message box and change nothing, in the window or on disk.
TEST_F(TWindowAndCli, WhileTheCommandLineHoldsTheListTheWindowChangesNothing) {
    auto logic = RecordedWindow();
    const std::string listBefore = ReadWholeFile(Exe / "CRCFileData.dat");
    testsupport::TPausingChild other([&](testsupport::TPausingChild& self) {
        bool paused = false;
        return Cli({"add", ViaCli}, nullptr, [&] {
            if (!paused) self.Pause();
            paused = true;
        });
    });
    ASSERT_TRUE(other.WaitPaused());
    bool ranMeanwhile = false;
    View.OnDispatch = [&] { ranMeanwhile |= logic->IsRunning(); };
    logic->DropFiles({Dropped});
    logic->Btn1Click();
    logic->BtnClearClick();
    EXPECT_FALSE(ranMeanwhile);
    EXPECT_EQ(View.Messages, (std::vector<std::string>{kListInUse, kListInUse, kListInUse}));
    EXPECT_EQ(logic->Runs().List().FFileList.Count(), 1);
    EXPECT_EQ(View.RowCount, 1);
    EXPECT_FALSE(logic->IsRunning());
    EXPECT_EQ(ReadWholeFile(Exe / "CRCFileData.dat"), listBefore);
    other.Resume();
    EXPECT_EQ(other.Wait(), cli::kExitClean);
    // Free again: the drop now goes through, on top of what the command line saved.
    View.OnDispatch = nullptr;
    EXPECT_TRUE(logic->DropFiles({Dropped}));
    EXPECT_EQ(View.Messages.size(), 3u);
    EXPECT_EQ(logic->Runs().List().FFileList.Count(), 3);
}

// The window's drop holds the list; a command-line add in another process meanwhile is
// refused with the message and exit 2, and the window's save keeps its entries.
TEST_F(TWindowAndCli, WhileTheWindowHoldsTheListTheCommandLineIsRefused) {
    auto logic = RecordedWindow();
    int refused = -1;
    View.OnDispatch = [&] {
        if (refused != -1 || !logic->IsRunning()) return;
        testsupport::TPausingChild other([&](testsupport::TPausingChild&) {
            std::string err;
            const int code = Cli({"add", ViaCli}, &err);
            return code == cli::kExitUsage && err.find(testsupport::kListInUseFirst + "\n") == 13 ? 0 : 1;
        });
        refused = other.Wait();
    };
    EXPECT_TRUE(logic->DropFiles({Dropped}));
    EXPECT_EQ(refused, 0);
    EXPECT_TRUE(View.Messages.empty());
    auto second = ReopenedWindow();
    ASSERT_EQ(second->Runs().List().FFileList.Count(), 2);
    EXPECT_EQ(second->Runs().List().FFileList.Name(0), "drop.bin");
    EXPECT_EQ(second->Runs().List().FFileList.Name(1), "old.bin");
}
#endif

TEST_F(TWindowLogicTest, WithoutSettingsTheWindowIsCentredByItsOuterSize) {
    auto logic = Make();
    EXPECT_EQ(View.WindowPos, (TPoint{(1920 - 433) / 2, (1040 - 316) / 2}));
    View.HasScreen = false;
    auto noScreen = Make();
    EXPECT_EQ(View.WindowPos, (TPoint{0, 0}));
}

TEST_F(TWindowLogicTest, ThePositionRoundTripsAndIsKeptWhenNotNormal) {
    View.Screens = {{-1280, -100, 3200, 1200}};  // a screen left of and above the primary one
    {
        auto logic = Make();
        View.WindowPos = {-37, -12};
        logic->FormDestroy();
    }
    EXPECT_NE(ReadWholeFile(Exe / "kelvaro.ini").find("X=-37"), std::string::npos);
    {
        auto logic = Make();
        EXPECT_EQ(View.WindowPos, (TPoint{-37, -12}));
        View.WindowPos = {5, 6};
        View.Normal = false;
        logic->FormDestroy();
    }
    EXPECT_NE(ReadWholeFile(Exe / "kelvaro.ini").find("Y=-12"), std::string::npos);
}

TEST_F(TWindowLogicTest, FolderDialogsOpenAtHomeOrWhereMediaAreMountedNeverAtTheRoot) {
    auto logic = Make();
    logic->Btn1Click();
    logic->BtnRunClick();
    ASSERT_EQ(View.Starts.size(), 2u);
    const platform::TUserFolders folders = platform::UserFolders();
    EXPECT_EQ(View.Starts[0], folders.Home);
    EXPECT_EQ(View.Starts[1], FolderDialogStart(TFolderDialog::Verify, folders,
                                                [](const std::string& f) { return std::filesystem::is_directory(f); }));
    for (const std::string& start : View.Starts) {
        EXPECT_NE(start, "/");
        EXPECT_FALSE(start.empty());
    }
}

// A button disabled by the run loses the focus; when the run ends it goes back to the button
// that started it (a drop: to the button that held it), not to "Schließen".
TEST_F(TWindowLogicTest, TheFocusGoesBackToTheButtonThatStartedTheRun) {
    View.Folder = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 100, 1);
    const std::string dropped = Data.WritePatternFile("dropped.bin", 100, 2);
    auto logic = Make();
    View.Answers = {mrYes, mrYes, mrYes};
    View.OnDispatch = [&] {
        if (logic->IsRunning()) View.Focused = TButton::BtnCancel;  // the platform moved it
    };
    logic->Btn1Click();
    EXPECT_EQ(View.Focused, TButton::Btn1);
    logic->BtnRunClick();
    EXPECT_EQ(View.Focused, TButton::BtnRun);
    View.Focused = TButton::BtnClear;
    ASSERT_TRUE(logic->DropFiles({dropped}));
    EXPECT_EQ(View.Focused, TButton::BtnClear);
}

// The second click of a double click on "Abbrechen" lands on "Schließen" once the run has
// wound down: within the double-click time it is ignored; later, it closes.
TEST_F(TWindowLogicTest, ADoubleClickOnAbbrechenDoesNotClose) {
    View.Folder = Data.MakeDir("medium");
    for (int i = 0; i < 5; ++i) Data.WritePatternFile("medium/d" + std::to_string(i) + "/f.bin", 100, i + 1);
    struct TCase {
        int DoubleClickMs;
        int Closes;
    };
    for (const TCase c : {TCase{60000, 0}, TCase{0, 1}}) {
        auto logic = Make();
        View.DoubleClickMs = c.DoubleClickMs;
        View.CloseRequests = 0;
        View.Answers = {mrYes};
        int passes = 0;
        View.OnDispatch = [&] {
            if (logic->IsRunning() && ++passes == 2) logic->BtnCancelClick();
        };
        logic->BtnRunClick();
        View.OnDispatch = nullptr;
        ASSERT_FALSE(logic->IsRunning());
        logic->BtnCancelClick();
        EXPECT_EQ(View.CloseRequests, c.Closes) << c.DoubleClickMs;
    }
    // Without a cancelled run a click on "Schließen" closes at once.
    auto logic = Make();
    View.DoubleClickMs = 60000;
    View.CloseRequests = 0;
    logic->BtnCancelClick();
    EXPECT_EQ(View.CloseRequests, 1);
}

// A session that ends during a run cancels it; no box is shown and the stored list stays as
// it was. When idle, the position is stored.
TEST_F(TWindowLogicTest, TheSessionEndCancelsARunAndStoresThePosition) {
    View.Folder = Data.MakeDir("src");
    Data.WritePatternFile("src/a.bin", 100, 1);
    Data.WritePatternFile("src/sub/b.bin", 100, 2);
    auto logic = Make();
    logic->Btn1Click();
    const std::string before = ReadWholeFile(Exe / "CRCFileData.dat");
    ASSERT_FALSE(before.empty());
    Data.WritePatternFile("src/c.bin", 100, 3);
    View.Messages.clear();
    bool asked = false;
    View.OnDispatch = [&] {  // once, at the run's first dispatch, before its walk begins
        if (logic->IsRunning() && !asked) asked = logic->QueryEndSession();
    };
    logic->Btn1Click();
    View.OnDispatch = nullptr;
    EXPECT_TRUE(asked);
    EXPECT_TRUE(View.Messages.empty());
    EXPECT_EQ(ReadWholeFile(Exe / "CRCFileData.dat"), before);
    View.WindowPos = {123, 45};
    logic->EndSession(true);
    const std::string ini = ReadWholeFile(Exe / "kelvaro.ini");
    EXPECT_NE(ini.find("X=123"), std::string::npos);
    EXPECT_NE(ini.find("Y=45"), std::string::npos);
    // The session went on after all: messages show again.
    logic->EndSession(false);
    logic->ShowMsg("Hallo", TMsgKind::Information, mbOK);
    EXPECT_EQ(View.Messages, std::vector<std::string>{"Hallo"});
}

// The first placement counts an assumed frame; once the real one is known, a window placed
// by default is centred again with it. A stored position is used unchanged.
TEST_F(TWindowLogicTest, TheDefaultPositionIsCorrectedOnceTheRealFrameIsKnown) {
    {
        auto logic = Make();
        View.Outer = {kClientWidth + 6, kClientHeight + 25};
        logic->FrameKnown();
        EXPECT_EQ(View.WindowPos, (TPoint{(1920 - 431) / 2, (1040 - 310) / 2}));
        View.WindowPos = {7, 8};
        logic->FrameKnown();  // once only
        EXPECT_EQ(View.WindowPos, (TPoint{7, 8}));
        logic->FormDestroy();
    }
    View.Outer = {kClientWidth + 8, kClientHeight + 31};
    auto stored = Make();
    View.Outer = {kClientWidth + 6, kClientHeight + 25};
    stored->FrameKnown();
    EXPECT_EQ(View.WindowPos, (TPoint{7, 8}));
}

struct TStartCase {
    TFolderDialog Dialog;
    std::vector<std::string> Existing;
    const char* Start;
};

TEST(TDecisions, FolderDialogStart) {
    const platform::TUserFolders folders{"/home/ann/", {"/run/media/ann/", "/media/ann/", "/media/", "/mnt/"}};
    for (const TStartCase& c : {
             TStartCase{TFolderDialog::Record, {"/run/media/ann/", "/media/"}, "/home/ann/"},
             TStartCase{TFolderDialog::Verify, {"/run/media/ann/", "/media/"}, "/run/media/ann/"},
             TStartCase{TFolderDialog::Verify, {"/media/ann/", "/mnt/"}, "/media/ann/"},
             TStartCase{TFolderDialog::Verify, {"/mnt/"}, "/mnt/"},
             TStartCase{TFolderDialog::Verify, {}, "/home/ann/"},
         }) {
        auto exists = [&](const std::string& f) {
            return std::find(c.Existing.begin(), c.Existing.end(), f) != c.Existing.end();
        };
        EXPECT_EQ(FolderDialogStart(c.Dialog, folders, exists), c.Start);
    }
}

TEST(TDecisions, MinimumClientSizeSnappingScreenPixelsAndTheEmptyBar) {
    EXPECT_EQ(MinimumClientSize({8, 31}), (TSize{425, 169}));
    EXPECT_EQ(MinimumClientSize({16, 39}), (TSize{417, 161}));
    EXPECT_EQ(MinimumClientSize({0, 0}), (TSize{425, 200}));  // the designed width stays reachable
    const TRect work{0, 0, 1920, 1040};
    EXPECT_EQ(MoveResult({5, 300, 433, 316}, work, true, true), (TPoint{0, 300}));
    EXPECT_EQ(MoveResult({5, 300, 433, 316}, work, false, true), (TPoint{5, 300}));  // the program's own
    EXPECT_EQ(MoveResult({5, 300, 433, 316}, work, true, false), (TPoint{5, 300}));  // maximised
    EXPECT_EQ(ToScreenPixels(200, 1.5), 300);
    EXPECT_EQ(ToLogicalPixels(300, 1.5), 200);
    EXPECT_EQ(ToScreenPixels(-37, 1.0), -37);
    EXPECT_EQ(ToLogicalPixels(451, 1.5), 301);
    EXPECT_EQ(ShownProgress(0, 0).Max, 1);
    EXPECT_EQ(ShownProgress(0, 0).Position, 0);
    EXPECT_EQ(ShownProgress(10, 4).Position, 4);
}

// The start of both programs: an installed one makes its per-user folders, a failure comes
// back as the error box's text; a portable one makes nothing.
TEST(TDecisions, CreateUserFolders) {
    TTempDir dir;
    platform::TAppPaths paths = platform::PortablePaths(dir / "none" + std::string(1, platform::kPathDelim));
    EXPECT_EQ(CreateUserFolders(paths), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
    paths.Layout = platform::TAppLayout::Installed;
    paths.DataDir = dir / "data" + std::string(1, platform::kPathDelim);
    paths.ConfigDir = dir / "config" + std::string(1, platform::kPathDelim);
    EXPECT_EQ(CreateUserFolders(paths), "");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "data"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "config"));
    dir.WriteFile("file", "x");
    paths.DataDir = dir / "file" + std::string(1, platform::kPathDelim) + "sub";
    const std::string error = CreateUserFolders(paths);
    EXPECT_EQ(error.rfind("Kann Ordner f\xC3\xBCr die Vergleichsliste nicht anlegen:\r", 0), 0u) << error;
    EXPECT_NE(error.find(paths.DataDir), std::string::npos);
    paths.Problem = "kein Benutzerordner bekannt";
    EXPECT_EQ(CreateUserFolders(paths), "kein Benutzerordner bekannt");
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
    EXPECT_EQ(CellText(list, 0, 2), "1 KB");
    EXPECT_EQ(CellText(list, 0, 3), "");
    EXPECT_EQ(RowColour(list, 0), (TColour{0, 0, 255}));
    EXPECT_EQ(RowTip(list, 0), "/media/dvd/");
}

TEST(TListRows, RowsPastTheListShowNothing) {
    TFileList list;
    TFileData rec;
    rec.Path = "/media/dvd/";
    list.Add("a", rec);
    TColour colour{1, 2, 3};
    std::string tip = "before";
    EXPECT_EQ(ShownCellText(list, 0, 0), "a");
    EXPECT_EQ(ShownCellText(list, 0, 3), "");
    EXPECT_EQ(ShownCellText(list, 1, 0), "");
    EXPECT_EQ(ShownCellText(list, -1, 0), "");
    EXPECT_FALSE(ShownRowColour(list, 1, colour));
    EXPECT_EQ(colour, (TColour{1, 2, 3}));
    EXPECT_FALSE(ShownRowTip(list, 1, tip));
    EXPECT_EQ(tip, "before");
    EXPECT_TRUE(ShownRowTip(list, 0, tip));
    EXPECT_EQ(tip, "/media/dvd/");
}

TEST(TLayout, TheTabOrderComesFromTheTable) {
    std::vector<std::string> names;
    for (const TControlDef* c : TabOrder()) names.push_back(c->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"LV", "BtnRun", "BtnCancel", "Btn1", "BtnClear"}));
}

TEST(TLayout, ControlsFollowTheirAnchors) {
    EXPECT_EQ(Anchored(ControlDef(TControl::LV), 525, 385), (TRect{7, 8, 510, 311}));
    EXPECT_EQ(Anchored(ControlDef(TControl::BtnRun), 525, 385), (TRect{421, 347, 75, 25}));
    EXPECT_EQ(Anchored(ControlDef(TControl::Btn1), 525, 385), (TRect{30, 347, 103, 25}));
    EXPECT_EQ(Anchored(ControlDef(TControl::LV), 0, 0), (TRect{7, 8, 0, 0}));  // never negative
}

TEST(TMessages, ButtonsInBitOrderAndTheirKeys) {
    std::vector<std::string> texts;
    for (const TMessageButton& b : MessageButtons(mbYes | mbNo | mbOK | mbCancel)) texts.push_back(b.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"&Ja", "&Nein", "OK", "Abbrechen"}));
    EXPECT_EQ(EnterAnswer(mbYesCancel), mrYes);
    EXPECT_EQ(EscapeAnswer(mbYesCancel), mrCancel);
    EXPECT_EQ(EscapeAnswer(mbYesNo), mrNo);
    EXPECT_EQ(EscapeAnswer(mbOK), mrOk);
    EXPECT_EQ(MessageCaption(TMsgKind::Confirmation, "Kelvaro"), "Bestätigen");
    EXPECT_EQ(MessageCaption(TMsgKind::Custom, "Kelvaro"), "Kelvaro");
}

// Enter arrives as command 1 and Escape as 2 whatever the buttons; the set decides.
TEST(TMessages, CommandsIconsAndSounds) {
    EXPECT_EQ(CommandAnswer(mbYesNo, 1), mrYes);
    EXPECT_EQ(CommandAnswer(mbYesNo, 2), mrNo);
    EXPECT_EQ(CommandAnswer(mbYesCancel, 2), mrCancel);
    EXPECT_EQ(CommandAnswer(mbOK, 2), mrOk);
    EXPECT_EQ(CommandAnswer(mbYesNo, mrNo), mrNo);
    EXPECT_EQ(CommandAnswer(mbOK, mrYes), 0);  // no such button
    EXPECT_EQ(MessageIcon(TMsgKind::Confirmation), TMsgIcon::Question);
    EXPECT_EQ(MessageIcon(TMsgKind::Custom), TMsgIcon::None);
    EXPECT_EQ(MessageSound(TMsgKind::Custom), TMsgSound::Warning);
    EXPECT_EQ(MessageSound(TMsgKind::Confirmation), TMsgSound::Information);
    EXPECT_EQ(MessageSound(TMsgKind::Error), TMsgSound::Error);
}

// The checksum files in the list's menu: "Prüfsummendatei schreiben..." only after a
// recording that read every byte of one folder, until the next run; the file written in that
// folder by the chosen type (SHA-256 proposed, SFV) holds each file's checksum; saved
// elsewhere, it is refused with a message and nothing is written.
TEST_F(TWindowLogicTest, AChecksumFileIsWrittenAfterAFullReadOfOneFolder) {
    View.Folder = Data.MakeDir("src");
    const std::string bytes = testsupport::PatternBytes(3 << 20, 7);
    Data.WriteFile("src/f.bin", bytes);
    Data.WriteFile("src/sub/g.txt", "g");
    using TPlace = TWindowLogic::TMenuPlace;
    auto logic = Make();
    auto hasWriteItem = [&] {
        const auto items = logic->ContextMenuItems(TPlace::List);
        return std::find(items.begin(), items.end(), TWindowLogic::kWriteChecksumsItem) != items.end();
    };
    logic->Btn1Click();  // samples only: nothing to write
    EXPECT_FALSE(hasWriteItem());
    logic->Btn1Click(true);
    ASSERT_TRUE(hasWriteItem());
    const auto listItems = logic->ContextMenuItems(TPlace::List);
    ASSERT_GE(listItems.size(), 2u);
    EXPECT_EQ(listItems[listItems.size() - 2], "Pr\xC3\xBC" "fsummendatei schreiben...");  // before "Hilfe"
    EXPECT_FALSE(logic->Runs().Settings().ChecksumAlgorithm.has_value());

    struct TCase {
        const char* Chosen;  // relative to Data; "" cancels
        std::size_t Type;
        const char* Written;  // relative to Data; "" when nothing is
        bool Refused;
    } cases[] = {
        {"src/src.sha256", 0, "src/src.sha256", false},
        {"src/disc", 1, "src/disc.sfv", false},
        {"src/named.sfv", 1, "src/named.sfv", false},
        {"", 0, "", false},
        {"elsewhere.sha256", 0, "", true},
        {"src/sub/in-sub.sha256", 0, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Chosen);
        View.Messages.clear();
        std::string proposedFolder, proposedName;
        logic->SetSaveFileSeam([&](const std::string& folder, const std::string& name, const std::vector<TFileType>& types,
                                   std::size_t& type) {
            proposedFolder = folder;
            proposedName = name;
            EXPECT_EQ(types.size(), 2u);
            EXPECT_EQ(type, 0u);
            type = c.Type;
            return *c.Chosen ? Data / c.Chosen : std::string();
        });
        const auto items = logic->ContextMenuItems(TPlace::List);
        const auto write = std::find(items.begin(), items.end(), TWindowLogic::kWriteChecksumsItem);
        ASSERT_NE(write, items.end());
        logic->ContextMenuChosen(TPlace::List, static_cast<std::size_t>(write - items.begin()));
        EXPECT_EQ(proposedFolder, View.Folder);
        EXPECT_EQ(proposedName, "src.sha256");
        EXPECT_EQ(View.Messages.size(), *c.Chosen ? 1u : 0u);
        if (c.Refused) {
            EXPECT_EQ(View.Messages[0].rfind("Die Pr\xC3\xBC" "fsummendatei muss im aufgenommenen Ordner liegen", 0), 0u)
                << View.Messages[0];
            EXPECT_FALSE(std::filesystem::exists(Data / c.Chosen));
        }
        if (!*c.Written) continue;
        ASSERT_FALSE(View.Messages.empty());
        EXPECT_EQ(View.Messages[0].rfind("Pr\xC3\xBC" "fsummendatei geschrieben:\r" + Data / c.Written + "\r", 0), 0u)
            << View.Messages[0];
        const auto parsed = ParseChecksumFile(ReadWholeFile(Data / c.Written));
        ASSERT_EQ(parsed.Entries.size(), 2u);
        const TChecksumAlgorithm algorithm = c.Type == 1 ? TChecksumAlgorithm::Crc32 : TChecksumAlgorithm::Sha256;
        for (const auto& e : parsed.Entries) {
            EXPECT_EQ(e.Algorithm, algorithm);
            const std::string content = e.Name == "f.bin" ? bytes : "g";
            EXPECT_TRUE(e.Name == "f.bin" || e.Name == "sub/g.txt" || e.Name == "sub\\g.txt") << e.Name;
            TChecksum sum(algorithm);
            sum.Update(content.data(), content.size());
            EXPECT_EQ(HexOf(e.Checksum), HexOf(sum.Finish())) << e.Name;
        }
        std::filesystem::remove(Data / c.Written);  // the next recording would list it
    }
    // A verification replaces what the list shows: nothing left to write.
    View.Answers = {mrYes, mrOk};
    logic->BtnRunClick();
    EXPECT_FALSE(hasWriteItem());
}

// "Prüfsummendatei prüfen...": the file the dialog gives is checked, its rows and the
// verification's summary shown, the list file untouched; a file that is no checksum file is
// told and nothing runs.
TEST_F(TWindowLogicTest, AChecksumFileIsCheckedFromTheListsMenu) {
    Data.WriteFile("disc/a.txt", "abc");
    Data.WriteFile("disc/b.txt", "changed");
    const std::string sums = Data.WriteFile(
        "disc/SHA256SUMS",
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  a.txt\n"
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  b.txt\n"
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  gone.txt\n"
        "not a line\n");
    const std::string foreign = Data.WriteFile("foreign.txt", "[MaxReadCRC]\nRead_MB=2\n");
    using TPlace = TWindowLogic::TMenuPlace;
    auto logic = Make();
    const std::string listBefore = ReadWholeFile(Exe / "CRCFileData.dat");
    for (const std::string& chosen : {sums, foreign, std::string()}) {
        SCOPED_TRACE(chosen);
        View.Messages.clear();
        bool ran = false;
        View.OnDispatch = [&] { ran = ran || logic->IsRunning(); };
        logic->SetOpenFileSeam([&](const std::vector<TFileType>& types) {
            EXPECT_EQ(types.size(), 2u);
            return chosen;
        });
        const auto items = logic->ContextMenuItems(TPlace::List);
        const auto check = std::find(items.begin(), items.end(), std::string(TWindowLogic::kCheckChecksumsItem));
        ASSERT_NE(check, items.end());
        logic->ContextMenuChosen(TPlace::List, static_cast<std::size_t>(check - items.begin()));
        View.OnDispatch = nullptr;
        EXPECT_FALSE(logic->IsRunning());
        // A chosen file is read in the running state (Cancel ends a read that hangs); no file
        // chosen, nothing runs.
        EXPECT_EQ(ran, !chosen.empty());
        if (chosen.empty()) {
            EXPECT_TRUE(View.Messages.empty());
        } else if (chosen == foreign) {
            ASSERT_EQ(View.Messages.size(), 1u);
            EXPECT_EQ(View.Messages[0].rfind("Das ist keine Pr\xC3\xBC" "fsummendatei", 0), 0u) << View.Messages[0];
        } else {
            ASSERT_EQ(View.Messages.size(), 1u);
            EXPECT_EQ(View.Messages[0].rfind("Bei 1 Dateien CRC Differenzen gefunden.\r1 Dateien konnten nicht gelesen werden.\r", 0), 0u)
                << View.Messages[0];
            EXPECT_NE(View.Messages[0].find("\rZeile 4 der Pr\xC3\xBC" "fsummendatei: "), std::string::npos);
            ASSERT_EQ(logic->List().Count(), 3);
            EXPECT_EQ(logic->List().Record(0).Status, stMatch);
            EXPECT_EQ(logic->List().Record(1).Status, stCRCError);
            EXPECT_EQ(logic->List().Record(2).Status, stUnreadable);
            EXPECT_EQ(View.RowCount, 3);
        }
    }
    EXPECT_EQ(ReadWholeFile(Exe / "CRCFileData.dat"), listBefore);
    // A drop after the check adds to the stored list, not to the check's rows.
    const std::string dropped = Data.WriteFile("drop.txt", "dropped");
    ASSERT_TRUE(logic->DropFiles({dropped}));
    std::vector<std::string> stored;
    ASSERT_TRUE(listfile::ParseList(ReadWholeFile(Exe / "CRCFileData.dat"),
                                    [&](std::string&& name, const TFileData&) { stored.push_back(name); }));
    EXPECT_EQ(stored, std::vector<std::string>{"drop.txt"});
}

}  // namespace
}  // namespace kelvaro::window
