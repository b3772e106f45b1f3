// The result as a user reads and keeps it, without a toolkit: the view's order (a header
// click sorts, a second reverses, the filter shows only deviations) while the list and its
// file keep theirs; the rows Ctrl+C copies; the report that "Ergebnis speichern..." writes;
// the status line that keeps its words and shortens only the path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/FileData.h"
#include "core/FileList.h"
#include "platform/fs/FileSystem.h"
#include "runs/Runs.h"
#include "support/TempDir.h"
#include "support/TestText.h"
#include "window/Layout.h"
#include "window/ListRows.h"
#include "window/MainWindow.h"
#include "window/Report.h"
#include "window/Texts.h"
#include "window/ViewOrder.h"

namespace kelvaro::window {
namespace {

using testsupport::TenPerChar;

using testsupport::ReadWholeFile;
using testsupport::TTempDir;

// A list of entries by name and status, in this order.
struct TEntrySpec {
    const char* Name;
    std::int16_t Status;
    std::int64_t Size;
};

void Fill(TFileList& list, const std::vector<TEntrySpec>& entries) {
    list.SetSorted(false);
    for (const auto& e : entries) {
        TFileData r;
        r.Status = e.Status;
        r.Size = e.Size;
        r.Path = "/m/";
        list.Add(e.Name, r);
    }
}

std::vector<std::string> ShownNames(const TFileList& list, const TViewOrder& order) {
    std::vector<std::string> names;
    for (int row = 0; row < order.Count(); ++row) names.push_back(list.Name(order.ListIndex(row)));
    return names;
}

const std::vector<TEntrySpec> kMixed = {
    {"b-ok", stMatch, 30},      {"d-crc", stCRCError, 10}, {"a-new", stNewFile, 50},
    {"e-gone", stUnreadable, 20}, {"c-err", stReadError, 40}, {"f-ok", stMatch, 5},
};

struct TOrderCase {
    std::vector<int> Clicks;  // header columns clicked, in turn
    bool OnlyDeviations;
    std::vector<std::string> Shown;
    int Column;
    bool Descending;
};

// Status: failures first (CRC Fehler, Fehler, nicht lesbar), then new, then OK, equal ones in
// the list's order both ways; a second click reverses, a click on another column starts
// ascending there; the filter leaves out OK (and merely recorded) entries.
TEST(TViewOrder, HeaderClicksSortAndReverseTheFilterLeavesOutWhatIsOk) {
    const TOrderCase cases[] = {
        {{}, false, {"b-ok", "d-crc", "a-new", "e-gone", "c-err", "f-ok"}, -1, false},
        {{1}, false, {"d-crc", "c-err", "e-gone", "a-new", "b-ok", "f-ok"}, 1, false},
        {{1, 1}, false, {"b-ok", "f-ok", "a-new", "e-gone", "c-err", "d-crc"}, 1, true},
        {{1, 1, 1}, false, {"d-crc", "c-err", "e-gone", "a-new", "b-ok", "f-ok"}, 1, false},
        {{0}, false, {"a-new", "b-ok", "c-err", "d-crc", "e-gone", "f-ok"}, 0, false},
        {{0, 0}, false, {"f-ok", "e-gone", "d-crc", "c-err", "b-ok", "a-new"}, 0, true},
        {{2}, false, {"f-ok", "d-crc", "e-gone", "b-ok", "c-err", "a-new"}, 2, false},
        {{2, 2}, false, {"a-new", "c-err", "b-ok", "e-gone", "d-crc", "f-ok"}, 2, true},
        {{2, 2, 1}, false, {"d-crc", "c-err", "e-gone", "a-new", "b-ok", "f-ok"}, 1, false},
        {{}, true, {"d-crc", "a-new", "e-gone", "c-err"}, -1, false},
        {{1}, true, {"d-crc", "c-err", "e-gone", "a-new"}, 1, false},
        {{5, -1}, false, {"b-ok", "d-crc", "a-new", "e-gone", "c-err", "f-ok"}, -1, false},  // no such column
    };
    TFileList list;
    Fill(list, kMixed);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Clicks) + (c.OnlyDeviations ? " filtered" : ""));
        TViewOrder order;
        for (const int column : c.Clicks) order.HeaderClicked(column);
        order.SetOnlyDeviations(c.OnlyDeviations);
        order.Rebuild(list, list.Count());
        EXPECT_EQ(ShownNames(list, order), c.Shown);
        EXPECT_EQ(order.SortColumn(), c.Column);
        EXPECT_EQ(order.Descending(), c.Descending);
        EXPECT_EQ(order.ListIndex(order.Count()), -1);
        EXPECT_EQ(order.ListIndex(-1), -1);
        // The list itself keeps its order.
        EXPECT_EQ(list.Name(0), "b-ok");
        EXPECT_EQ(list.Name(5), "f-ok");
    }
}

// The same name twice (a listed entry and the file found with another size): both stay in
// the list's order whichever way the names are sorted.
TEST(TViewOrder, EqualNamesKeepTheListsOrderBothWays) {
    TFileList list;
    Fill(list, {{"x", stUnreadable, 1}, {"b", stMatch, 2}, {"a", stMatch, 3}, {"x", stNewFile, 4}, {"c", stMatch, 5}});
    auto sizes = [&](const TViewOrder& order) {
        std::vector<std::int64_t> out;
        for (int row = 0; row < order.Count(); ++row) out.push_back(list.Record(order.ListIndex(row)).Size);
        return out;
    };
    TViewOrder order;
    order.HeaderClicked(0);
    order.Rebuild(list, list.Count());
    EXPECT_EQ(sizes(order), (std::vector<std::int64_t>{3, 2, 5, 1, 4}));
    order.HeaderClicked(0);
    order.Rebuild(list, list.Count());
    EXPECT_EQ(sizes(order), (std::vector<std::int64_t>{1, 4, 5, 2, 3}));
}

// A view count below the list's (the view has not caught up yet) maps only those entries;
// merely recorded entries are no deviation.
TEST(TViewOrder, MapsOnlyTheViewsCountAndRecordedEntriesAreNoDeviation) {
    TFileList list;
    Fill(list, {{"x", stRecorded, 1}, {"y", stCRCError, 1}, {"z", stCRCError, 1}});
    TViewOrder order;
    order.SetOnlyDeviations(true);
    order.Rebuild(list, 2);
    EXPECT_EQ(ShownNames(list, order), std::vector<std::string>{"y"});
    order.Rebuild(list, 10);  // more than the list holds: only what exists
    EXPECT_EQ(order.Count(), 2);
    EXPECT_FALSE(IsDeviation(stRecorded));
    EXPECT_FALSE(IsDeviation(stMatch));
    EXPECT_TRUE(IsDeviation(stNewFile));
    EXPECT_TRUE(IsDeviation(stUnreadable));
}

// Status, name, size as the column shows it, folder; tab-separated, a line per row in the
// order given; control characters of a name or folder escaped so that a row stays a line.
TEST(TCopyText, OneTabSeparatedLinePerRowWithControlCharactersEscaped) {
    TFileList list;
    list.SetSorted(false);
    TFileData r;
    r.Status = stCRCError;
    r.Size = 5 * 1024 * 1024 + 1;
    r.Path = "/m/a\tb/";
    list.Add("two\tparts\nand a line\x01.txt", r);
    r.Status = stMatch;
    r.Size = 0;
    r.Path = "/m/";
    list.Add("plain.txt", r);
    TViewOrder order;
    order.Rebuild(list, list.Count());
    EXPECT_EQ(CopyText(list, order, {1, 0}),
              "OK\tplain.txt\t0 Byte\t/m/\n"
              "CRC Fehler\ttwo\\tparts\\nand a line\\x01.txt\t5 MB\t/m/a\\tb/\n");
    EXPECT_EQ(CopyText(list, order, {7}), "");  // past the view: left out
    order.HeaderClicked(1);
    order.Rebuild(list, list.Count());
    EXPECT_EQ(CopyText(list, order, {1}), "OK\tplain.txt\t0 Byte\t/m/\n");  // view rows, not entries
}

// ---- The status line -------------------------------------------------------------------

std::string P(const std::string& slashed) {
    std::string s = slashed;
    for (char& c : s)
        if (c == '/') c = platform::kPathDelim;
    return s;
}

struct TShortenCase {
    std::string Text;
    int Width;
    std::string Shown;
};

// Each run's words stay and so does the bracket after the path; only folders of the path go.
TEST(TStatusLine, TheWordsAndTheBracketStayOnlyThePathIsShortened) {
    const std::string pruefe = "Pr\xC3\xBC" "fe: ";
    const std::string warte = "Warte auf Datentr\xC3\xA4ger: ";
    const TShortenCase cases[] = {
        {"Lese: " + P("/Daten/Foto/bild.jpg"), 260, "Lese: " + P("/Daten/Foto/bild.jpg")},
        {"Lese: " + P("/Daten/Foto/bild.jpg"), 250, "Lese: " + P("/.../Foto/bild.jpg")},
        {"Lese: " + P("/Daten/Foto/bild.jpg"), 190, "Lese: " + P("/.../bild.jpg")},
        {"Lese: " + P("/Daten/Foto/bild.jpg"), 189, "Lese: " + P(".../bild.jpg")},
        {"Lese: " + P("/Daten/Foto/bild.jpg"), 10, "Lese: bild.jpg"},  // too wide still: the words stay
        {pruefe + P("/media/dvd/a/b.txt"), 0, pruefe + "b.txt"},
        {"Lese alle Daten: " + P("/m/x/y/a.bin") + " (1 MB von 4 MB, noch 5 s)", 530,
         "Lese alle Daten: " + P("/.../a.bin") + " (1 MB von 4 MB, noch 5 s)"},
        {"Lese alle Daten: " + P("/m/x (2)/a (1).bin") + " (1 MB von 4 MB)", 0, "Lese alle Daten: a (1).bin (1 MB von 4 MB)"},
        {warte + "a.bin (12 s)", 0, warte + "a.bin (12 s)"},
        {"Bereit", 0, "Bereit"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShortenStatusText(c.Text, TenPerChar, c.Width), c.Shown) << c.Text;
}

#ifdef _WIN32
// The drive belongs to the path, not to the words: "Lese alle Daten:" is never cut away.
TEST(TStatusLine, ADrivePathKeepsTheWordsOnWindows) {
    EXPECT_EQ(ShortenStatusText("Lese alle Daten: C:\\Daten\\Foto\\a.bin (1 MB von 4 MB)", TenPerChar, 450),
              "Lese alle Daten: C:\\...\\a.bin (1 MB von 4 MB)");
}
#endif

// ---- The report ------------------------------------------------------------------------

// Hostile names are escaped in HTML; CSV quotes per RFC 4180, guards formulas, and carries
// only UTF-8; entries that are not OK come first in both.
TEST(TReport, EscapesHostileNamesAndPutsWhatIsNotOkFirst) {
    TFileList list;
    list.SetSorted(false);
    TFileData r;
    r.Status = stMatch;
    r.Size = 3;
    r.Path = "/m/";
    list.Add("<b>&'\".txt", r);
    r.Status = stCRCError;
    list.Add("=HYPERLINK(\"x\");a\r\nb\xFF.txt", r);
    TReportHead head{"02.01.2027 08:00:00", "Gepr\xC3\xBC" "fter Datentr\xC3\xA4ger", "/m<x>", "1.2.3", "Eins\rZwei & drei"};
    const std::string html = ReportHtml(list, head);
    EXPECT_NE(html.find("&lt;b&gt;&amp;&#39;&quot;.txt"), std::string::npos);
    EXPECT_EQ(html.find("<b>&"), std::string::npos);
    EXPECT_NE(html.find("/m&lt;x&gt;"), std::string::npos);
    EXPECT_NE(html.find("Eins<br>\nZwei &amp; drei"), std::string::npos);
    EXPECT_NE(html.find("a\\x0d\\x0ab\xEF\xBF\xBD.txt"), std::string::npos);  // no raw control, no bad byte
    EXPECT_LT(html.find("CRC Fehler</td>", html.find("id=\"entries\"")), html.find("&lt;b&gt;"));

    const std::string csv = ReportCsv(list, head);
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    const std::string rows = csv.substr(csv.find("\r\n") + 2);
    EXPECT_EQ(rows,
              "CRC Fehler;\"'=HYPERLINK(\"\"x\"\");a\r\nb\xEF\xBF\xBD.txt\";3;/m/;00000000;00000000;00000000;\r\n"
              "OK;\"<b>&'\"\".txt\";3;/m/;00000000;00000000;00000000;\r\n");
    EXPECT_EQ(ReportFormatOf("a.CSV"), TReportFormat::Csv);
    EXPECT_EQ(ReportFormatOf("a.html"), TReportFormat::Html);
    EXPECT_EQ(ReportFormatOf("csv"), TReportFormat::Html);
}

// Written as a whole or not at all: a folder that does not exist fails with the system's
// reason and leaves nothing behind.
TEST(TReport, AFailedWriteLeavesNothingAndTellsWhy) {
    TTempDir dir;
    TFileList list;
    const std::string missing = dir / "no/such/report.html";
    EXPECT_EQ(WriteReport(missing, TReportFormat::Html, list, {}), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(missing));
    const std::string good = dir / "r.csv";
    ASSERT_EQ(WriteReport(good, TReportFormat::Csv, list, {}), 0);
    EXPECT_EQ(ReadWholeFile(good), "\xEF\xBB\xBFStatus;Dateiname;Gr\xC3\xB6\xC3\x9F" "e (Byte);Ordner;CRC Anfang;CRC Mitte;"
                                   "CRC Ende;CRC Datei\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator{}), 1);
}

// ---- Through the window's logic --------------------------------------------------------

class TResultView : public TWindowView {
public:
    int RowCount = -1;
    std::string Clipboard;
    int SortColumn = -2;
    bool SortDescending = false;
    std::vector<std::string> Messages;
    std::string Folder;
    std::string ReportPath;  // what the save dialog answers; empty: cancelled
    TReportFormat ReportType = TReportFormat::Html;
    std::vector<std::string> SaveTitles;
    std::string Status;
    bool Running = false;

    void SetButtonEnabled(TButton, bool) override {}
    void SetButtonCaption(TButton b, const std::string& c) override {
        if (b == TButton::BtnCancel) Running = c == "Abbrechen";
    }
    bool FocusedButton(TButton&) const override { return false; }
    void FocusButton(TButton) override {}
    int DoubleClickTime() const override { return 500; }
    void SetStatusLine(const std::string& text) override { Status = text; }
    int StatusTextWidth(const std::string& text) const override { return static_cast<int>(text.size()) * 10; }
    int StatusLineLeft() const override { return ControlDef(TControl::Label1).Design.Left; }
    void SetProgress(int, int) override {}
    void FreezeList() override {}
    void ThawList() override {}
    void SetListRowCount(int count) override { RowCount = count; }
    void RepaintListRows() override {}
    std::int32_t ShowMessageBox(const std::string& text, TMsgKind, TMsgButtons buttons) override {
        Messages.push_back(text);
        return buttons & mbYes ? mrYes : mrOk;
    }
    std::string ChooseFolder(const std::string&, const std::string&) override { return Folder; }
    void DispatchMessages() override {}
    void RequestClose() override {}
    void AcceptDroppedFiles() override {}
    TSize ClientSize() const override { return {kClientWidth, kClientHeight}; }
    TSize OuterSize() const override { return {kClientWidth + 8, kClientHeight + 31}; }
    bool PrimaryScreen(TScreenAreas& areas) const override {
        areas = {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
        return true;
    }
    TPoint WindowPosition() const override { return {}; }
    void MoveWindow(TPoint) override {}
    bool IsWindowNormal() const override { return true; }
    bool ChooseReportFile(const std::string& title, const std::string&, std::string& path,
                          TReportFormat& format) override {
        SaveTitles.push_back(title);
        path = ReportPath;
        format = ReportType;
        return !ReportPath.empty();
    }
    void SetClipboardText(const std::string& text) override { Clipboard = text; }
    void ShowSortIndicator(int column, bool descending) override {
        SortColumn = column;
        SortDescending = descending;
    }
};

// A medium recorded, then changed: one file with other bytes (CRC Fehler), one gone (nicht
// lesbar), one new (lesbar), two unchanged (OK).
class TWindowResultTest : public ::testing::Test {
protected:
    TTempDir Exe;
    TTempDir Data;
    TResultView View;
    std::unique_ptr<TWindowLogic> Logic;

    void SetUp() override {
        View.Folder = Data.MakeDir("m");
        Data.WritePatternFile("m/a.bin", 3000, 1);
        Data.WritePatternFile("m/b.bin", 1000, 2);
        Data.WritePatternFile("m/c.bin", 2000, 3);
        Data.WritePatternFile("m/d.bin", 4000, 4);
        Logic = std::make_unique<TWindowLogic>(View, TFormOptions{Exe.Path(), Exe / "kelvaro.ini"});
        Logic->ShowInitialState();
        Logic->FormCreate();
        Logic->SetMediumRootSeam([](const std::string& folder) { return folder; });
        Logic->Btn1Click();
        Data.WritePatternFile("m/b.bin", 1000, 9);
        std::filesystem::remove(Data / "m/c.bin");
        Data.WritePatternFile("m/e.bin", 10, 5);
        Logic->BtnRunClick();
        View.Messages.clear();
    }
    std::vector<std::string> Shown() const {
        std::vector<std::string> rows;
        for (int row = 0; row < View.RowCount; ++row)
            rows.push_back(CellText(Logic->List(), Logic->ListIndexOfRow(row), 0) + " " +
                           CellText(Logic->List(), Logic->ListIndexOfRow(row), 1));
        return rows;
    }
};

TEST_F(TWindowResultTest, AHeaderClickSortsTheViewNotTheListNorItsFile) {
    const std::vector<std::string> listOrder{"a.bin OK", "b.bin CRC Fehler", "c.bin nicht lesbar", "d.bin OK",
                                             "e.bin lesbar"};
    ASSERT_EQ(Shown(), listOrder);
    const std::string listFile = Exe / "CRCFileData.dat";
    ASSERT_FALSE(Logic->Runs().List().SaveList().Failed());
    const std::string before = ReadWholeFile(listFile);
    Logic->HeaderClick(1);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"b.bin CRC Fehler", "c.bin nicht lesbar", "e.bin lesbar", "a.bin OK",
                                                 "d.bin OK"}));
    EXPECT_EQ(View.SortColumn, 1);
    EXPECT_FALSE(View.SortDescending);
    Logic->HeaderClick(1);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a.bin OK", "d.bin OK", "e.bin lesbar", "c.bin nicht lesbar",
                                                 "b.bin CRC Fehler"}));
    EXPECT_TRUE(View.SortDescending);
    // The list keeps its order; a save writes it as before.
    EXPECT_EQ(Logic->List().Name(0), "a.bin");
    ASSERT_FALSE(Logic->Runs().List().SaveList().Failed());
    EXPECT_EQ(ReadWholeFile(listFile), before);
    // A verification again: the view stays sorted as chosen.
    Logic->BtnRunClick();
    EXPECT_EQ(Shown().front(), "a.bin OK");
    EXPECT_EQ(Shown().back(), "b.bin CRC Fehler");
}

TEST_F(TWindowResultTest, TheMenuItemShowsOnlyDeviationsAndTogglesBack) {
    using TPlace = TWindowLogic::TMenuPlace;
    using TCheck = TWindowLogic::TMenuCheck;
    const std::vector<std::string> items = Logic->ContextMenuItems(TPlace::List);
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[2], "Nur Abweichungen zeigen");
    EXPECT_EQ(Logic->ContextMenuItemCheck(TPlace::List, 3), TCheck::None);
    EXPECT_EQ(Logic->ContextMenuItemCheck(TPlace::List, 0), TCheck::None);
    EXPECT_EQ(Logic->ContextMenuItemCheck(TPlace::List, 2), TCheck::Off);
    Logic->ContextMenuChosen(TPlace::List, 2);
    EXPECT_EQ(Logic->ContextMenuItemCheck(TPlace::List, 2), TCheck::On);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"b.bin CRC Fehler", "c.bin nicht lesbar", "e.bin lesbar"}));
    Logic->HeaderClick(0);
    Logic->HeaderClick(0);  // filtered and sorted at once
    EXPECT_EQ(Shown(), (std::vector<std::string>{"e.bin lesbar", "c.bin nicht lesbar", "b.bin CRC Fehler"}));
    Logic->ContextMenuChosen(TPlace::List, 2);
    EXPECT_EQ(View.RowCount, 5);
    EXPECT_EQ(Logic->ContextMenuItemCheck(TPlace::List, 2), TCheck::Off);
    EXPECT_EQ(Logic->ContextMenuItemCheck(TPlace::BtnRun, 0), TCheck::None);
}

TEST_F(TWindowResultTest, NoSortFilterCopyNorSaveDuringARun) {
    View.ReportPath = Data / "r.html";
    Logic->SetRunning(true);
    EXPECT_TRUE(Logic->ContextMenuItems(TWindowLogic::TMenuPlace::List).empty());
    Logic->HeaderClick(1);
    Logic->ToggleOnlyDeviations();
    Logic->SaveReportClick();
    Logic->SetRunning(false);
    EXPECT_EQ(View.SortColumn, -2);  // never told
    EXPECT_FALSE(Logic->ViewOrder().OnlyDeviations());
    EXPECT_TRUE(View.SaveTitles.empty());
    EXPECT_FALSE(std::filesystem::exists(View.ReportPath));
}

TEST_F(TWindowResultTest, CtrlCCopiesTheSelectedViewRows) {
    Logic->HeaderClick(1);
    Logic->CopyRows({0, 4});
    const std::string folder = View.Folder;
    EXPECT_EQ(View.Clipboard, "CRC Fehler\tb.bin\t1000 Byte\t" + folder + "\nOK\td.bin\t3 KB\t" + folder + "\n");
    View.Clipboard = "unchanged";
    Logic->CopyRows({});
    EXPECT_EQ(View.Clipboard, "unchanged");
}

struct TSaveCase {
    const char* Name;       // as typed in the dialog
    TReportFormat Chosen;   // the type chosen in the dialog
    const char* Written;    // the file written
    bool Csv;
};

// The type by the name's ending when it names one, else the chosen type with its ending.
TEST_F(TWindowResultTest, SaveWritesTheReportByTheChosenTypeWithTheRunsSummary) {
    const TSaveCase cases[] = {
        {"r1.html", TReportFormat::Html, "r1.html", false}, {"r2", TReportFormat::Csv, "r2.csv", true},
        {"r3", TReportFormat::Html, "r3.html", false},      {"r4.CSV", TReportFormat::Html, "r4.CSV", true},
        {"r5.htm", TReportFormat::Csv, "r5.htm", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        View.ReportPath = Data / c.Name;
        View.ReportType = c.Chosen;
        Logic->SaveReportClick();
        const std::string text = ReadWholeFile(Data / c.Written);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.rfind("\xEF\xBB\xBFStatus;", 0) == 0, c.Csv);
        if (!c.Csv) {
            EXPECT_NE(text.find("Bei 1 Dateien CRC Differenzen gefunden."), std::string::npos);
            EXPECT_NE(text.find(View.Folder.substr(0, View.Folder.size() - 1)), std::string::npos);
            EXPECT_NE(text.find(std::string("Kelvaro ") + ProgramVersion()), std::string::npos);
        }
    }
    EXPECT_EQ(View.SaveTitles.front(), "Ergebnis speichern");
    EXPECT_TRUE(View.Messages.empty());
    // Cancelled: nothing; a folder that does not exist: the error, with the path.
    View.ReportPath.clear();
    Logic->SaveReportClick();
    EXPECT_TRUE(View.Messages.empty());
    View.ReportPath = Data / "none/r.html";
    Logic->SaveReportClick();
    ASSERT_EQ(View.Messages.size(), 1u);
    EXPECT_EQ(View.Messages[0].rfind("Das Ergebnis konnte nicht gespeichert werden:\r" + View.ReportPath + "\r", 0), 0u);
    // The menu item does the same.
    View.ReportPath = Data / "menu.csv";
    Logic->ContextMenuChosen(TWindowLogic::TMenuPlace::List, 1);
    EXPECT_TRUE(std::filesystem::exists(View.ReportPath));
}

}  // namespace
}  // namespace kelvaro::window
