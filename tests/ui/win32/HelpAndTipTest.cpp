// The Windows window's help and the list's tips: F1 from any control shows the help, and the
// row's tip shows under a pointer that rests on the row, driven through the X server as a
// user's mouse would.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "WindowHelpers.h"
#include "core/FileData.h"
#include "core/FileList.h"
#include "runs/Runs.h"
#include "window/Explain.h"

namespace kelvaro {
namespace {

using testsupport::TWinFormFixture;
using namespace ui::win32;
using platform::win::Narrow;

class THelpAndTip : public ::testing::Test, public TWinFormFixture {};

void PressKey(HWND target, WPARAM key) {
    ::PostMessageW(target, WM_KEYDOWN, key, 1);
    ::PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
    TWinMainWindow::ProcessMessages();
}

TEST_F(THelpAndTip, F1OnAnyControlShowsTheHelp) {
    Open();
    PressKey(Control(idLV), VK_F1);
    PressKey(Control(idBtnRun), VK_F1);
    ASSERT_EQ(Messages.size(), 2u);
    for (const auto& m : Messages) {
        EXPECT_EQ(m.Kind, TMsgKind::Information);
        EXPECT_EQ(m.Buttons, mbOK);
        EXPECT_NE(m.Text.find("nicht lesbar (rot)"), std::string::npos) << m.Text;
        EXPECT_NE(m.Text.find(ListPath()), std::string::npos) << m.Text;
    }
    // The list's context menu has the item too.
    const auto items = Form->ContextMenuItems(window::TWindowLogic::TMenuPlace::List);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), "Hilfe");
}

struct TShownTip {
    bool Visible = false;
    std::string Text;
};

// The pointer moved as the mouse moves it: through the input queue.
void MovePointer(int x, int y) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = static_cast<LONG>((x * 65535LL) / (::GetSystemMetrics(SM_CXSCREEN) - 1));
    in.mi.dy = static_cast<LONG>((y * 65535LL) / (::GetSystemMetrics(SM_CYSCREEN) - 1));
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    ::SendInput(1, &in, sizeof(in));
}

int gMoves = 0;
int gAsks = 0;
LRESULT CALLBACK CountMoves(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
    if (m == WM_MOUSEMOVE) ++gMoves;
    if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == TTN_GETDISPINFOW) ++gAsks;
    return ::DefSubclassProc(h, m, w, l);
}

BOOL CALLBACK FindShownTip(HWND hwnd, LPARAM data) {
    wchar_t cls[64] = {};
    ::GetClassNameW(hwnd, cls, 64);
    if (::lstrcmpiW(cls, TOOLTIPS_CLASSW) == 0 && ::IsWindowVisible(hwnd)) {
        auto* seen = reinterpret_cast<TShownTip*>(data);
        seen->Visible = true;
        seen->Text = WindowTextOf(hwnd);
    }
    return TRUE;
}

// The pointer rests on a row: the tip with the row's folder and why it is not OK appears.
TEST_F(THelpAndTip, TheRowsTipShowsUnderTheRestingPointer) {
    Open();
    Form->Window().Show(SW_SHOW);
    ::SetForegroundWindow(Main());
    TFileList& list = Form->Runs().List().FFileList;
    TFileData found;
    found.Status = stMatch;
    found.Path = "M:\\Fotos\\";
    TFileData missing;
    missing.Status = stUnreadable;
    missing.Size = 10;
    missing.Note = TEntryNote::NotFound;
    list.SetSorted(false);
    list.Add("a.jpg", found);
    list.Add("b.jpg", missing);
    Form->ListSetItemCount(2);
    Form->ListInvalidate();
    TWinMainWindow::ProcessMessages();

    HWND lv = Control(idLV);
    ::SetWindowSubclass(lv, &CountMoves, 7, 0);
    ::SetWindowSubclass(Main(), &CountMoves, 7, 0);
    for (int row : {1, 0}) {
        SCOPED_TRACE(row);
        RECT r{};
        ASSERT_TRUE(ListView_GetItemRect(lv, row, &r, LVIR_LABEL));
        POINT at{r.left + 10, (r.top + r.bottom) / 2};
        ::ClientToScreen(lv, &at);
        TShownTip seen;
        for (int i = 0; i < 150 && !(seen.Visible && !seen.Text.empty()); ++i) {
            if (i == 0 || i == 60) MovePointer(at.x + i / 60, at.y);  // onto the row, then a nudge
            TWinMainWindow::ProcessMessages();
            ::Sleep(20);
            seen = {};
            ::EnumThreadWindows(::GetCurrentThreadId(), &FindShownTip, reinterpret_cast<LPARAM>(&seen));
        }
        EXPECT_TRUE(seen.Visible) << gMoves << " moves " << gAsks << " asks";
        EXPECT_EQ(seen.Text, row == 1 ? std::string(window::kTipNotFound) : std::string("M:\\Fotos\\"));
        MovePointer(0, 0);
        for (int i = 0; i < 10; ++i) {
            TWinMainWindow::ProcessMessages();
            ::Sleep(20);
        }
    }
}

}  // namespace
}  // namespace kelvaro
