// The Windows window's part of the result: a click on a header sorts the view and a second
// reverses it, with the header's arrow; the list's menu item shows only the deviations;
// Ctrl+A selects every row, Ctrl+C copies the selected ones as tab-separated lines, Ctrl+S
// saves the report from any control of the window.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WindowHelpers.h"
#include "runs/Runs.h"
#include "support/TempDir.h"

namespace kelvaro {
namespace {

using testsupport::CellText;
using testsupport::ReadWholeFile;
using testsupport::TWinFormFixture;
using namespace ui::win32;
using platform::win::Narrow;
using platform::win::Widen;

// The Control key as GetKeyState reports it to this thread.
void HoldControl(bool down) {
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_CONTROL] = down ? 0x80 : 0;
    ::SetKeyboardState(keys);
}

// A key pressed with Control held, posted to `target` and dispatched as the message loop does.
void CtrlKey(HWND target, WPARAM key) {
    HoldControl(true);
    ::PostMessageW(target, WM_KEYDOWN, key, 0);
    ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
    TWinMainWindow::ProcessMessages();
    HoldControl(false);
}

std::string ClipboardText(HWND owner) {
    std::string text;
    if (!::OpenClipboard(owner)) return "(no clipboard)";
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = Narrow(p);
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

// After a recording and a verification of a changed tree: a.txt OK, b.txt "CRC Fehler",
// c.txt "nicht lesbar", d.txt OK, e.txt "lesbar", in the list's order.
class TResultWindow : public ::testing::Test, public TWinFormFixture {
protected:
    std::string Tree;

    void SetUp() override {
        Dir.WriteFile("tree/a.txt", std::string(3000, 'a'));
        Dir.WriteFile("tree/b.txt", "bravo");
        Dir.WriteFile("tree/c.txt", "charlie");
        Dir.WriteFile("tree/d.txt", std::string(4000, 'd'));
        Open();
        Tree = Dir / "tree\\";
        Form->SetBrowseSeam([this](const std::string&, const std::string&) { return Tree; });
        Form->SetMediumRootSeam([this](const std::string&) { return Tree; });
        Click(idBtn1);
        Dir.WriteFile("tree/b.txt", "brave");
        ASSERT_TRUE(::DeleteFileW(Widen(Dir / "tree/c.txt").c_str()));
        Dir.WriteFile("tree/e.txt", "echo");
        Click(idBtnRun);
        Messages.clear();
    }
    std::vector<std::string> Column(int column) {
        std::vector<std::string> out;
        for (int i = 0; i < Form->Window().ListItemCount(); ++i) out.push_back(CellText(Control(idLV), i, column));
        return out;
    }
    // A click on the header's section, as the list view tells its parent (LVN_COLUMNCLICK). A
    // mouse click sent to the header would start its drag tracking, which waits for the real
    // mouse.
    void ClickHeader(int section) {
        NMLISTVIEW click{};
        click.hdr.hwndFrom = Control(idLV);
        click.hdr.idFrom = idLV;
        click.hdr.code = LVN_COLUMNCLICK;
        click.iItem = -1;
        click.iSubItem = section;
        ::SendMessageW(Main(), WM_NOTIFY, idLV, reinterpret_cast<LPARAM>(&click));
        TWinMainWindow::ProcessMessages();
    }
    int ArrowOf(int section) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        Header_GetItem(ListView_GetHeader(Control(idLV)), section, &item);
        return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    }
};

TEST_F(TResultWindow, AHeaderClickSortsASecondReversesWithTheArrow) {
    ASSERT_EQ(Column(0), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));
    const LONG_PTR style = ::GetWindowLongPtrW(Control(idLV), GWL_STYLE);
    EXPECT_FALSE(style & LVS_NOSORTHEADER);
    EXPECT_FALSE(style & LVS_SINGLESEL);
    ClickHeader(1);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"CRC Fehler", "nicht lesbar", "lesbar", "OK", "OK"}));
    EXPECT_EQ(Column(0), (std::vector<std::string>{"b.txt", "c.txt", "e.txt", "a.txt", "d.txt"}));
    EXPECT_EQ(ArrowOf(1), HDF_SORTUP);
    EXPECT_EQ(testsupport::RowTextColour(Main(), Control(idLV), 0), RGB(255, 0, 0));  // the colour goes with the row
    ClickHeader(1);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"a.txt", "d.txt", "e.txt", "c.txt", "b.txt"}));
    EXPECT_EQ(ArrowOf(1), HDF_SORTDOWN);
    ClickHeader(0);
    EXPECT_EQ(ArrowOf(1), 0);
    EXPECT_EQ(ArrowOf(0), HDF_SORTUP);
    EXPECT_EQ(Form->Runs().List().FFileList.Name(1), "b.txt");  // the list keeps its order
}

TEST_F(TResultWindow, TheMenuItemShowsOnlyTheDeviationsAndBack) {
    using TPlace = window::TWindowLogic::TMenuPlace;
    auto chooseThird = [this] {
        for (int i = 0; i < 3; ++i) ::PostMessageW(Main(), WM_KEYDOWN, VK_DOWN, 0);
        ::PostMessageW(Main(), WM_KEYDOWN, VK_RETURN, 0);
        RECT r{};
        ::GetWindowRect(Control(idLV), &r);
        ::SendMessageW(Main(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Control(idLV)),
                       MAKELPARAM(r.left + 5, r.top + 5));
        TWinMainWindow::ProcessMessages();
    };
    chooseThird();
    EXPECT_EQ(Column(0), (std::vector<std::string>{"b.txt", "c.txt", "e.txt"}));
    EXPECT_EQ(Form->ContextMenuItemCheck(TPlace::List, 2), window::TWindowLogic::TMenuCheck::On);
    chooseThird();
    EXPECT_EQ(Column(0).size(), 5u);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(TResultWindow, CtrlASelectsEveryRowCtrlCCopiesTheSelectedOnes) {
    HWND lv = Control(idLV);
    ::SetFocus(lv);
    ListView_SetItemState(lv, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    CtrlKey(lv, 'C');
    EXPECT_EQ(ClipboardText(Main()), "CRC Fehler\tb.txt\t5 Byte\t" + Tree + "\r\n");
    CtrlKey(lv, 'A');
    EXPECT_EQ(ListView_GetSelectedCount(lv), 5u);
    CtrlKey(lv, 'C');
    const std::string all = ClipboardText(Main());
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 5);
    EXPECT_EQ(all.rfind("OK\ta.txt\t2 KB\t", 0), 0u);
}

TEST_F(TResultWindow, CtrlSSavesTheReportFromAnyControl) {
    const std::string report = Dir / "bericht.csv";
    Form->SetReportFileSeam([&](std::string& path, window::TReportFormat& format) {
        path = report;
        format = window::TReportFormat::Csv;
        return true;
    });
    ::SetFocus(Control(idBtnRun));
    CtrlKey(Control(idBtnRun), 'S');
    const std::string csv = ReadWholeFile(report);
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBFStatus;Dateiname;", 0), 0u);
    EXPECT_LT(csv.find("CRC Fehler;b.txt;5;"), csv.find("OK;a.txt;3000;"));  // not OK first
    EXPECT_TRUE(Messages.empty());
}

}  // namespace
}  // namespace kelvaro
