// Recording and verification driven through the Windows window's buttons and a drop, read
// back from the list view: texts, row colours and tips.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <map>
#include <string>
#include <vector>

#include "WindowHelpers.h"
#include "core/FileList.h"
#include "runs/Runs.h"
#include "support/ExpectedTexts.h"

namespace kelvaro {
namespace {

using testsupport::CellText;
using testsupport::DropOnto;
using testsupport::RowInfoTip;
using testsupport::RowTextColour;
using testsupport::TWinFormFixture;
using namespace ui::win32;
using platform::win::Widen;

struct TRow {
    std::string Status, Size;
    COLORREF Colour;
    std::string Tip;
};

class TRunsThroughWindow : public ::testing::Test, public TWinFormFixture {
protected:
    std::map<std::string, TRow> Rows() {
        std::map<std::string, TRow> rows;
        HWND lv = Control(idLV);
        const int n = Form->Window().ListItemCount();
        for (int i = 0; i < n; ++i) {
            const std::string name = CellText(lv, i, 0);
            rows[name] = {CellText(lv, i, 1), CellText(lv, i, 2), RowTextColour(Main(), lv, i),
                          RowInfoTip(Main(), lv, i, name)};
        }
        return rows;
    }
};

TEST_F(TRunsThroughWindow, RecordThenVerifyShowsEveryStatusColour) {
    Dir.WriteFile("tree/same.txt", "unchanged");
    Dir.WriteFile("tree/sub/changed.txt", "bravo");
    Dir.WriteFile("tree/gone.txt", "charlie");
    Dir.WriteFile("tree/\xC3\xBC" "ber.txt", std::string(1536, 'u'));
    Open();
    const std::string tree = Dir / "tree\\";
    Form->SetBrowseSeam([&](const std::string&, const std::string&) { return tree; });
    Form->SetMediumRootSeam([&](const std::string& folder) {
        EXPECT_EQ(folder, tree);
        return tree;  // the tree stands for the drive
    });

    Click(idBtn1);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& [name, row] : rows) {
        EXPECT_EQ(row.Status, "gelesen") << name;
        EXPECT_EQ(row.Colour, RGB(0, 0, 0)) << name;
        EXPECT_EQ(row.Tip, "") << name;  // recorded entries have no tip
    }
    EXPECT_EQ(rows["\xC3\xBC" "ber.txt"].Size, "1 KB");
    EXPECT_EQ(rows["changed.txt"].Size, "5 Byte");
    EXPECT_EQ(Form->Window().StatusLine(), testsupport::kIdleDropShown);
    EXPECT_EQ(::SendMessageW(Control(idPR), PBM_GETPOS, 0, 0), 0);

    Dir.WriteFile("tree/sub/changed.txt", "brave");  // same size, other bytes
    ASSERT_TRUE(::DeleteFileW(Widen(Dir / "tree/gone.txt").c_str()));
    Dir.WriteFile("tree/new.txt", "delta");
    Messages.clear();
    Click(idBtnRun);

    rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows["same.txt"].Status, "OK");
    EXPECT_EQ(rows["same.txt"].Colour, RGB(0, 128, 0));
    EXPECT_EQ(rows["same.txt"].Tip, tree);
    EXPECT_EQ(rows["\xC3\xBC" "ber.txt"].Status, "OK");
    EXPECT_EQ(rows["changed.txt"].Status, "CRC Fehler");
    EXPECT_EQ(rows["changed.txt"].Colour, RGB(255, 0, 0));
    EXPECT_EQ(rows["changed.txt"].Tip, Dir / "tree\\sub\\");
    EXPECT_EQ(rows["gone.txt"].Status, "nicht lesbar");
    EXPECT_EQ(rows["gone.txt"].Colour, RGB(255, 0, 0));
    EXPECT_EQ(rows["gone.txt"].Tip, "Nicht auf dem Datentr\xC3\xA4ger gefunden");  // not found: it says so
    EXPECT_EQ(rows["new.txt"].Status, "lesbar");
    EXPECT_EQ(rows["new.txt"].Colour, RGB(0, 0, 255));
    EXPECT_EQ(rows["new.txt"].Tip, tree);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text.rfind("Bei ", 0), 0u) << Messages[0].Text;
    EXPECT_EQ(Form->Window().StatusLine(), "Bereit");
    EXPECT_EQ(Form->Window().Caption(idBtnCancel), "Schlie\xC3\x9F" "en");
    // The bar stays where the verification left it: full.
    EXPECT_EQ(::SendMessageW(Control(idPR), PBM_GETPOS, 0, 0),
              ::SendMessageW(Control(idPR), PBM_GETRANGE, FALSE, 0));
}

TEST_F(TRunsThroughWindow, RowsPastTheListShowNothingAndKeepTheViewsColour) {
    Dir.WriteFile("tree/a.txt", "a");
    Open();
    Form->SetBrowseSeam([&](const std::string&, const std::string&) { return Dir / "tree\\"; });
    Click(idBtn1);
    ASSERT_EQ(Form->Window().ListItemCount(), 1);
    Form->Window().ListSetItemCount(3);  // the count ran ahead of the list
    EXPECT_EQ(CellText(Control(idLV), 2, 0), "");
    EXPECT_EQ(CellText(Control(idLV), 2, 1), "");
    EXPECT_EQ(RowTextColour(Main(), Control(idLV), 2), RGB(1, 2, 3));
    EXPECT_EQ(RowInfoTip(Main(), Control(idLV), 2, "caption"), "caption");
}

TEST_F(TRunsThroughWindow, ADropRecordsFilesOnceInSortedOrderAndAddsToTheList) {
    const std::string b = Dir.WriteFile("drop/B.txt", "bb");
    Dir.WriteFile("drop/a.txt", "a");
    Dir.WriteFile("drop/deep/c.txt", "ccc");
    Dir.MakeDir("empty");
    Dir.WriteFile("tree/first.txt", "1");
    Open();
    Form->SetBrowseSeam([&](const std::string&, const std::string&) { return Dir / "tree\\"; });
    Click(idBtn1);
    ASSERT_EQ(Form->Window().ListItemCount(), 1);

    DropOnto(Main(), {b, Dir / "drop"});  // a file together with the folder that holds it
    HWND lv = Control(idLV);
    ASSERT_EQ(Form->Window().ListItemCount(), 4);
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) names.push_back(CellText(lv, i, 0));
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "B.txt", "c.txt", "first.txt"}));
    EXPECT_EQ(Form->Window().StatusLine(), testsupport::kIdleDropShown);

    DropOnto(Main(), {Dir / "empty"});  // nothing collected: no run
    EXPECT_EQ(Form->Window().ListItemCount(), 4);

    Form->SetRunning(true);  // a drop during a run starts none
    DropOnto(Main(), {Dir / "tree\\first.txt"});
    EXPECT_EQ(Form->Window().ListItemCount(), 4);
    Form->SetRunning(false);
}

// The Shift key as GetKeyState reports it to this thread.
void HoldShift(bool down) {
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_SHIFT] = down ? 0x80 : 0;
    ::SetKeyboardState(keys);
}

// Opens the context menu over `control` and chooses its first item: the keys are queued
// before, so that the menu's own loop takes them.
void ChooseFirstMenuItem(HWND main, HWND control) {
    ::PostMessageW(main, WM_KEYDOWN, VK_DOWN, 0);
    ::PostMessageW(main, WM_KEYDOWN, VK_RETURN, 0);
    RECT r{};
    ::GetWindowRect(control, &r);
    ::SendMessageW(main, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control), MAKELPARAM(r.left + 5, r.top + 5));
}

// Shift held at a click on "Ordner öffnen..." or at a drop, and the item of the button's
// context menu: the recording reads every byte, and each entry it makes carries a whole-file
// CRC; without Shift none does.
TEST_F(TRunsThroughWindow, ShiftAtAClickOrADropAndTheMenuRecordReadingEveryByte) {
    Dir.WriteFile("tree/a.txt", "alpha");
    const std::string plainDrop = Dir.WriteFile("drop/d.txt", "delta");
    const std::string shiftDrop = Dir.WriteFile("drop/e.txt", "echo");
    Open();
    Form->SetBrowseSeam([&](const std::string&, const std::string&) { return Dir / "tree\\"; });
    auto whole = [&](const std::string& name) {
        for (int i = 0; i < Form->List().Count(); ++i)
            if (Form->List().Name(i) == name) return Form->List().Record(i).HasCRCWhole ? 1 : 0;
        return -1;  // not listed
    };
    Click(idBtn1);
    EXPECT_EQ(whole("a.txt"), 0);
    HoldShift(true);
    Click(idBtn1);
    HoldShift(false);
    EXPECT_EQ(whole("a.txt"), 1);
    DropOnto(Main(), {plainDrop});
    EXPECT_EQ(whole("d.txt"), 0);
    HoldShift(true);
    DropOnto(Main(), {shiftDrop});
    HoldShift(false);
    EXPECT_EQ(whole("e.txt"), 1);
    EXPECT_EQ(whole("d.txt"), 0);  // kept as it was recorded
    EXPECT_EQ(whole("a.txt"), 1);

    Click(idBtn1);
    EXPECT_EQ(whole("a.txt"), 0);
    ChooseFirstMenuItem(Main(), Control(idBtn1));
    EXPECT_EQ(whole("a.txt"), 1);
    EXPECT_FALSE(Form->Runs().Settings().ReadAllData);
}

TEST_F(TRunsThroughWindow, CancelDuringARecordingEmptiesTheListAndTheWindowStays) {
    for (int i = 0; i < 20; ++i) Dir.WriteFile("tree/f" + std::to_string(i) + ".txt", "x");
    Open();
    Form->SetBrowseSeam([&](const std::string&, const std::string&) { return Dir / "tree\\"; });
    int shown = 0;
    // The third status line of the run presses "Abbrechen" and then tries to close the window.
    HWND label = Control(idLabel1);
    HWND cancel = Control(idBtnCancel);
    HWND main = Main();
    struct THook {
        static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) {
            auto* state = reinterpret_cast<std::pair<int*, std::pair<HWND, HWND>>*>(data);
            if (m == WM_SETTEXT && ++*state->first == 3) {
                ::PostMessageW(state->second.first, BM_CLICK, 0, 0);
                ::PostMessageW(state->second.second, WM_CLOSE, 0, 0);
            }
            return ::DefSubclassProc(h, m, w, l);
        }
    };
    std::pair<int*, std::pair<HWND, HWND>> state{&shown, {cancel, main}};
    ASSERT_TRUE(::SetWindowSubclass(label, &THook::Proc, 1, reinterpret_cast<DWORD_PTR>(&state)));
    Click(idBtn1);
    ::RemoveWindowSubclass(label, &THook::Proc, 1);
    EXPECT_TRUE(::IsWindow(main));  // the close during the run was refused
    EXPECT_EQ(Form->Window().ListItemCount(), 0);
    EXPECT_EQ(Form->Window().Caption(idBtnCancel), "Schlie\xC3\x9F" "en");
    EXPECT_GE(shown, 3);
}

}  // namespace
}  // namespace kelvaro
