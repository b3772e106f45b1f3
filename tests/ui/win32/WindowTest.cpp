// The Windows window read back through Win32: rectangles, captions, font, hints, tab order,
// the list view's make-up, minimum size, snapping, the update block, the close rule, the
// buttons, and the settings file.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "WindowHelpers.h"
#include "support/ExpectedTexts.h"
#include "support/DesignedRects.h"
#include "core/FileList.h"
#include "runs/Runs.h"
#include "platform/store/AppPaths.h"
#include "window/Layout.h"

namespace kelvaro {
namespace {

using testsupport::ClientRectOf;
using testsupport::TWinFormFixture;
using namespace ui::win32;
using platform::win::Widen;
using platform::win::Narrow;

// Each test calls Open itself instead of leaving it to a SetUp, so it can first put a settings
// file or a folder tree into Dir, which the form then finds when it starts. Click sends BM_CLICK
// with SendMessage, so the button's handler has run to its end before the next line checks the
// result.
class TWindowTest : public ::testing::Test, public TWinFormFixture {};

// Every rectangle of the table gets its own test and its own window, so growing the window for one
// control cannot disturb the check of the next.
class TControlRects : public ::testing::TestWithParam<testsupport::TDesignedRect>, public TWinFormFixture {};

// Pixel-exact at 96 dpi: the shared table of designed rectangles (tests/support).
TEST_P(TControlRects, SitAtTheDesignAndFollowTheirAnchors) {
    const testsupport::TDesignedRect& c = GetParam();
    const int id = ControlIdOf(c.Control);
    Open();
    RECT client{};
    ::GetClientRect(Main(), &client);
    // The designed rectangles are in client coordinates and hold only for this client size. With
    // any other size the comparisons below would mean nothing, so the test stops here.
    ASSERT_EQ(client.right, 425);
    ASSERT_EQ(client.bottom, 285);
    auto check = [&](const window::TRect& want) {
        const RECT r = ClientRectOf(Control(id));
        EXPECT_EQ(r.left, want.Left);
        EXPECT_EQ(r.top, want.Top);
        // The left and top edges are checked for every control. A control sized to its text takes
        // its width and height from the font's measurements, so its right and bottom edges are
        // left out.
        if (!c.SizedToText) {
            EXPECT_EQ(r.right, want.Right());
            EXPECT_EQ(r.bottom, want.Bottom());
        }
    };
    check(c.Designed);
    // The frame keeps its thickness, so growing the outer rectangle by kGrowWidth and kGrowHeight
    // grows the client area by the same amounts. No messages are pumped before the second check:
    // the controls must have been moved by the time SetWindowPos returns.
    const RECT outer = Form->Window().OuterRect();
    ::SetWindowPos(Main(), nullptr, 0, 0, outer.right - outer.left + testsupport::kGrowWidth,
                   outer.bottom - outer.top + testsupport::kGrowHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    check(c.Grown);
}

INSTANTIATE_TEST_SUITE_P(Window, TControlRects, ::testing::ValuesIn(testsupport::kDesignedRects),
                         [](const ::testing::TestParamInfo<testsupport::TDesignedRect>& info) {
                             // The name becomes part of the test's name, so each table entry needs
                             // a unique one made of letters, digits and underscores.
                             return std::string(info.param.Name);
                         });

TEST_F(TWindowTest, CaptionsAreTheDesignedOnesAndTheLabelShowsOneAmpersand) {
    Open();
    EXPECT_EQ(WindowTextOf(Main()), "Kelvaro");
    EXPECT_EQ(Form->Window().Caption(idBtnRun), "Vergleichen");
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, \x9F and the "e" of "en" would be read as one escape. The "f" of "ffnen" needs the
    // same break; the "g" in the status line below is no hex digit and needs none.
    EXPECT_EQ(Form->Window().Caption(idBtnCancel), "Schlie\xC3\x9F" "en");
    EXPECT_EQ(Form->Window().Caption(idBtn1), "Ordner \xC3\xB6" "ffnen...");
    EXPECT_EQ(Form->Window().Caption(idBtnClear), "Leeren");
    EXPECT_EQ(Form->Window().StatusLine(), "Bereit:  Mehrere Datein mit Drag & Drop hinzuf\xC3\xBCgen");
    // The label shows its text literally (no access-key processing of its own).
    EXPECT_TRUE(::GetWindowLongPtrW(Control(idLabel1), GWL_STYLE) & SS_NOPREFIX);
}

TEST_F(TWindowTest, EveryControlUsesTahomaAtHeightMinusEleven) {
    Open();
    for (int id : {idLV, idBtnRun, idBtnCancel, idBtn1, idPR, idBtnClear, idLabel1}) {
        HFONT font = reinterpret_cast<HFONT>(::SendMessageW(Control(id), WM_GETFONT, 0, 0));
        // WM_GETFONT gives null for a control that still draws with the system font, so this
        // catches a control that was never given one.
        ASSERT_NE(font, nullptr) << id;
        LOGFONTW lf{};
        ASSERT_GT(::GetObjectW(font, sizeof(lf), &lf), 0);
        EXPECT_STREQ(lf.lfFaceName, L"Tahoma") << id;
        // A negative height asks for the character height without internal leading. 8 points at 96
        // dpi are 8 * 96 / 72 = 10.67 pixels, rounded to 11.
        EXPECT_EQ(lf.lfHeight, -11) << id;
        EXPECT_EQ(lf.lfWeight, FW_NORMAL) << id;
        EXPECT_FALSE(lf.lfItalic) << id;
    }
}

TEST_F(TWindowTest, StaysOnTopWithASizeableFrameAndMinimumSize) {
    Open();
    EXPECT_TRUE(::GetWindowLongPtrW(Main(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    const LONG_PTR style = ::GetWindowLongPtrW(Main(), GWL_STYLE);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_SYSMENU);
    MINMAXINFO info{};
    // Windows fills in the structure before it sends this message. The value set here stands in
    // for that, so finding 5000 again shows that the handler changed only the minimum.
    info.ptMaxTrackSize = {5000, 5000};
    ::SendMessageW(Main(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 433);
    EXPECT_EQ(info.ptMinTrackSize.y, 200);
    EXPECT_EQ(info.ptMaxTrackSize.x, 5000);  // no maximum of its own
}

TEST_F(TWindowTest, HintsOnlyForVergleichenAndOrdnerOeffnen) {
    Open();
    HWND tip = Form->Window().Tooltip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(::SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
    // The tooltip finds a tool by its owner window and its id, and the id here is the control's
    // handle. For a control without a tool the zeroed buffer stays as it is, so the result is an
    // empty string.
    auto hintOf = [&](int id) {
        wchar_t buffer[128] = {};
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof(ti);
        ti.hwnd = Main();
        ti.uId = reinterpret_cast<UINT_PTR>(Control(id));
        ti.lpszText = buffer;
        ::SendMessageW(tip, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&ti));
        return Narrow(buffer);
    };
    EXPECT_EQ(hintOf(idBtnRun), "Nach dem brennen");
    EXPECT_EQ(hintOf(idBtn1), "Vor dem brennen");
    EXPECT_EQ(hintOf(idBtnCancel), "");
    EXPECT_EQ(hintOf(idBtnClear), "");
}

TEST_F(TWindowTest, TabGoesListRunCancelFolderClearAndRound) {
    Open();
    std::vector<HWND> order{Control(idLV)};
    // Five steps from the list pass the four buttons and must arrive at the list again. The
    // repeated last entry proves that the order is a closed ring with no further stop.
    for (int i = 0; i < 5; ++i) order.push_back(::GetNextDlgTabItem(Main(), order.back(), FALSE));
    const std::vector<HWND> expected{Control(idLV),    Control(idBtnRun),   Control(idBtnCancel),
                                     Control(idBtn1),  Control(idBtnClear), Control(idLV)};
    EXPECT_EQ(order, expected);
    // No default button and no access keys on the buttons.
    for (int id : {idBtnRun, idBtnCancel, idBtn1, idBtnClear}) {
        EXPECT_EQ(::GetWindowLongPtrW(Control(id), GWL_STYLE) & BS_DEFPUSHBUTTON, 0) << id;
        EXPECT_EQ(Form->Window().Caption(id).find('&'), std::string::npos) << id;
    }
}

TEST_F(TWindowTest, ListViewIsAVirtualReportWithTheDesignedColumns) {
    Open();
    HWND lv = Control(idLV);
    wchar_t cls[64] = {};
    ::GetClassNameW(lv, cls, 64);
    EXPECT_STREQ(cls, L"SysListView32");
    const LONG_PTR style = ::GetWindowLongPtrW(lv, GWL_STYLE);
    // The view types share bits: LVS_REPORT is 1 and LVS_LIST is 3, so a plain bit test would
    // accept a list as well. The mask compares the whole type field.
    EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
    // With LVS_OWNERDATA the view stores only a row count and asks its parent for the texts when
    // it needs them. The repaint test below relies on this.
    EXPECT_TRUE(style & LVS_OWNERDATA);
    EXPECT_FALSE(style & LVS_SINGLESEL);      // Ctrl+A and Shift clicks select several rows
    EXPECT_FALSE(style & LVS_SHOWSELALWAYS);  // the selection hides without the focus
    EXPECT_FALSE(style & LVS_EDITLABELS);
    EXPECT_FALSE(style & LVS_NOSORTHEADER);   // a click on a header sorts the view
    const DWORD ex = static_cast<DWORD>(::SendMessageW(lv, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    EXPECT_FALSE(ex & LVS_EX_FULLROWSELECT);  // only the first column is highlighted
    EXPECT_FALSE(ex & LVS_EX_INFOTIP);  // the window's own tip shows the rows' tips
    EXPECT_EQ(::SendMessageW(lv, LVM_GETBKCOLOR, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(::SendMessageW(lv, LVM_GETTEXTBKCOLOR, 0, 0), RGB(255, 255, 255));
    const char* headers[] = {"Dateiname", "Status", "Gr\xC3\xB6\xC3\x9F" "e"};
    const int widths[] = {200, 90, 90};
    for (int i = 0; i < 3; ++i) {
        wchar_t text[64] = {};
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        col.pszText = text;
        col.cchTextMax = 64;
        ASSERT_TRUE(::SendMessageW(lv, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&col)));
        EXPECT_EQ(Narrow(text), headers[i]);
        EXPECT_EQ(col.cx, widths[i]);
        EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
    }
    LVCOLUMNW fourth{};
    fourth.mask = LVCF_WIDTH;
    // Asking for index 3 must fail, which shows that there are no more than the three columns read
    // above.
    EXPECT_FALSE(::SendMessageW(lv, LVM_GETCOLUMNW, 3, reinterpret_cast<LPARAM>(&fourth)));
}

// Counts the rows the list view asks texts for: a view that paints asks, one that does not,
// does not.
LRESULT CALLBACK CountDispInfo(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) {
    // The list view sends its notifications to its parent, so the main window is the one to
    // subclass. The message is counted and still passed on, so the window answers as usual. The
    // count is of requests, and one painted row can cause several.
    if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == LVN_GETDISPINFOW)
        ++*reinterpret_cast<int*>(data);
    return ::DefSubclassProc(h, m, w, l);
}

TEST_F(TWindowTest, UpdateBlocksNestAndOnlyTheOutermostEndRepaints) {
    Open();
    HWND lv = Control(idLV);
    int asked = 0;
    ASSERT_TRUE(::SetWindowSubclass(Main(), &CountDispInfo, 1, reinterpret_cast<DWORD_PTR>(&asked)));
    // Forces a complete repaint and returns how many texts were asked for during it. RDW_UPDATENOW
    // paints before the call returns, and the pump then deals with whatever is still queued.
    auto paint = [&] {
        asked = 0;
        ::RedrawWindow(lv, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        ui::win32::TWinMainWindow::ProcessMessages();
        return asked;
    };
    Form->ListBeginUpdate();
    Form->ListSetItemCount(5);
    EXPECT_EQ(paint(), 0);  // WM_SETREDRAW off: no repaint
    // The depth goes from 1 to 2 and back to 1 here, so drawing must stay off although an end has
    // been called.
    Form->ListBeginUpdate();
    Form->ListEndUpdate();
    EXPECT_EQ(paint(), 0);  // the outer block still lasts
    EXPECT_EQ(Form->ListUpdateDepth(), 1);
    // The counter is reset by hand because paint() invalidates the view itself and would hide
    // whether the end did so. UpdateWindow paints only what is already invalid, so a count above 0
    // must come from ListEndUpdate.
    asked = 0;
    Form->ListEndUpdate();
    ::UpdateWindow(lv);
    EXPECT_GT(asked, 0);  // the outermost end repaints the whole view
    Form->ListEndUpdate();  // one end too many changes nothing
    EXPECT_EQ(Form->ListUpdateDepth(), 0);
    EXPECT_GT(paint(), 0);
    ::RemoveWindowSubclass(Main(), &CountDispInfo, 1);
}

TEST_F(TWindowTest, AUserMoveSnapsAndAProgramMoveDoesNot) {
    Open();
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Six pixels from the edge lies within the snapping distance, since a user's move that ends
    // seven pixels away snaps below. Only the kind of move makes the difference.
    Form->Window().MoveTo(work.left + 6, 120);
    EXPECT_EQ(Form->Window().OuterRect().left, work.left + 6);  // a stored position stays
    ::SendMessageW(Main(), WM_ENTERSIZEMOVE, 0, 0);
    ::SetWindowPos(Main(), nullptr, work.left + 7, 140, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(Main(), WM_EXITSIZEMOVE, 0, 0);
    // WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE around the move mark it as the user's dragging. The
    // left edge goes from 7 pixels off to the work area's edge, while the top, far from any edge,
    // stays at 140.
    EXPECT_EQ(Form->Window().OuterRect().left, work.left);
    EXPECT_EQ(Form->Window().OuterRect().top, 140);
}

TEST_F(TWindowTest, CloseIsRefusedDuringARunAndAllowedWhenIdle) {
    Open();
    // Puts the form into its running state without starting a run, so the test needs no files and
    // no timing.
    Form->SetRunning(true);
    EXPECT_FALSE(::IsWindowEnabled(Control(idBtn1)));
    EXPECT_FALSE(::IsWindowEnabled(Control(idBtnRun)));
    EXPECT_FALSE(::IsWindowEnabled(Control(idBtnClear)));
    EXPECT_EQ(Form->Window().Caption(idBtnCancel), "Abbrechen");
    ::SendMessageW(Main(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(::IsWindow(Main()));
    EXPECT_FALSE(Form->Runs().Cancelled());  // a refused close sets no cancel request
    Click(idBtnCancel);                     // "Abbrechen": only the request
    EXPECT_TRUE(Form->Runs().Cancelled());
    EXPECT_TRUE(::IsWindow(Main()));
    Form->SetRunning(false);
    // The handle is kept from before the click, because the form's own handle cannot be relied on
    // once the window is destroyed.
    HWND main = Main();
    ::Sleep(::GetDoubleClickTime() + 50);  // not the second click of a double click
    Click(idBtnCancel);                    // "Schließen" closes
    EXPECT_FALSE(::IsWindow(main));
}

TEST_F(TWindowTest, CancelledFolderChoiceSetsTheRecordingIdleTextVerifyChoiceChangesNothing) {
    Open();
    std::vector<std::string> titles;
    // An empty string from the seam stands for a cancelled folder dialog. The titles are logged to
    // show which dialog each button opened, and in which order.
    Form->SetBrowseSeam([&](const std::string& title, const std::string& start) {
        titles.push_back(title);
        EXPECT_EQ(start, platform::UserFolders().Home);  // Windows mounts no media in folders
        return std::string();
    });
    // A position of 5 out of 10 makes the two cancelled choices tell apart: the one for verifying
    // leaves the 5, the one for recording sets it back to 0.
    Form->ProgressSetMax(10);
    Form->ProgressSetPosition(5);
    Click(idBtnRun);
    EXPECT_EQ(Form->Window().StatusLine(), "Bereit:  Mehrere Datein mit Drag & Drop hinzuf\xC3\xBCgen");
    EXPECT_EQ(::SendMessageW(Control(idPR), PBM_GETPOS, 0, 0), 5);
    Click(idBtn1);
    EXPECT_EQ(Form->Window().StatusLine(), testsupport::kIdleDropShown);
    EXPECT_EQ(::SendMessageW(Control(idPR), PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(titles, (std::vector<std::string>{"Medium \xC3\xB6" "ffnen",
                                                 "Ordner mit Unterordnern \xC3\xB6" "ffnen..."}));
    EXPECT_EQ(Form->Window().Caption(idBtnCancel), "Schlie\xC3\x9F" "en");
    EXPECT_TRUE(::IsWindowEnabled(Control(idBtn1)));
}

TEST_F(TWindowTest, LeerenEmptiesTheViewAndDeletesTheListFile) {
    Dir.WriteFile("tree/a.txt", "alpha");
    Open();
    Form->SetBrowseSeam([&](const std::string&, const std::string&) { return Dir / "tree\\"; });
    Click(idBtn1);
    ASSERT_EQ(Form->Window().ListItemCount(), 1);
    // Recording must have written the list file; otherwise its absence after "Leeren" would prove
    // nothing.
    ASSERT_EQ(::GetFileAttributesW(Widen(ListPath()).c_str()) != INVALID_FILE_ATTRIBUTES, true);
    Click(idBtnClear);
    EXPECT_EQ(Form->Window().ListItemCount(), 0);
    EXPECT_EQ(::GetFileAttributesW(Widen(ListPath()).c_str()), INVALID_FILE_ATTRIBUTES);
    Click(idBtnClear);  // no list file: nothing reported
    EXPECT_TRUE(Messages.empty());
}

TEST_F(TWindowTest, StoredPositionIsUsedAndTheNewOneWrittenAtClose) {
    // Written before Open, because the form takes its position and block size from this file when
    // it is created. The hexadecimal 0x4 must be understood as 4 MB, that is 4 * 1048576 = 4194304
    // bytes.
    Dir.WriteFile("kelvaro.ini", "[WindowPos]\r\nX=20\r\nY=37\r\n[MaxReadCRC]\r\nRead_MB=0x4\r\n");
    Open();
    EXPECT_EQ(Form->Window().OuterRect().left, 20);
    EXPECT_EQ(Form->Window().OuterRect().top, 37);
    EXPECT_EQ(Form->Runs().BlockSize(), 4 * 1048576);
    // The negative coordinate checks that the position is written with its sign.
    Form->Window().MoveTo(55, -3);
    Click(idBtnCancel);
    ASSERT_FALSE(Form->Window().Exists());
    const std::string ini = testsupport::ReadWholeFile(IniPath());
    EXPECT_NE(ini.find("X=55"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Y=-3"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Read_MB=0x4"), std::string::npos) << ini;  // left as it was
}

// A position stored on a larger screen (or left of this one) is moved onto the screen:
// the whole window is visible.
TEST_F(TWindowTest, AStoredPositionOffTheScreenIsMovedOntoIt) {
    // The first position lies beyond the right and bottom edges, the second beyond the left and
    // top ones.
    for (const char* stored : {"X=5000\r\nY=3000\r\n", "X=-300\r\nY=-40\r\n"}) {
        SCOPED_TRACE(stored);
        Dir.WriteFile("kelvaro.ini", std::string("[WindowPos]\r\n") + stored);
        Open();
        const RECT r = Form->Window().OuterRect();
        RECT work{};
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        // The work area is taken from the monitor the window ended up on, which need not be the
        // primary one.
        ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(Main(), MONITOR_DEFAULTTONEAREST), &info));
        work = info.rcWork;
        EXPECT_GE(r.left, work.left);
        EXPECT_GE(r.top, work.top);
        EXPECT_LE(r.right, work.right);
        EXPECT_LE(r.bottom, work.bottom);
        // X=5000 must end with the right edge on the work area's right edge, X=-300 with the left
        // edge on its left one. A window that was merely centred would fail here.
        EXPECT_TRUE(r.left == work.left || r.right == work.right);  // moved no further than needed
        // The window of this round goes before the next settings file is written and the next form
        // opened.
        Form.reset();
    }
}

// The focused control is kept while another window is active (a message box, a folder
// dialog) and comes back with the window; after a run it is the button that started it.
TEST_F(TWindowTest, TheFocusSurvivesOtherWindowsAndRuns) {
    Dir.WriteFile("tree/a.txt", "alpha");
    Open();
    ::SetForegroundWindow(Main());
    ::SetActiveWindow(Main());
    ::SetFocus(Control(idBtnClear));
    ASSERT_EQ(::GetFocus(), Control(idBtnClear));
    // A second top-level window of the same thread: activating it takes the focus away from the
    // main window, as a message box would.
    HWND other = ::CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                   nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    ::SetActiveWindow(other);
    TWinMainWindow::ProcessMessages();
    ::SetActiveWindow(Main());
    TWinMainWindow::ProcessMessages();
    ::DestroyWindow(other);
    EXPECT_EQ(::GetFocus(), Control(idBtnClear));

    Form->SetBrowseSeam([&](const std::string&, const std::string&) { return Dir / "tree\\"; });
    ::SetFocus(Control(idBtn1));
    // The running state disables this button, and a disabled control cannot hold the focus, so the
    // form has to give it back when the run ends.
    Click(idBtn1);
    EXPECT_EQ(::GetFocus(), Control(idBtn1));
    ::SetFocus(Control(idBtnRun));
    Click(idBtnRun);
    EXPECT_EQ(::GetFocus(), Control(idBtnRun));
}

// The session ends: idle, the position is stored; during a run, the run is cancelled and
// the stored list stays as it was.
TEST_F(TWindowTest, TheSessionEndStoresThePositionAndCancelsARun) {
    Dir.WriteFile("tree/a.txt", "alpha");
    Dir.WriteFile("tree/b/c.txt", "gamma");
    Open();
    Form->SetBrowseSeam([&](const std::string&, const std::string&) { return Dir / "tree\\"; });
    Click(idBtn1);
    const std::string before = testsupport::ReadWholeFile(ListPath());
    ASSERT_FALSE(before.empty());
    // The additional file would change the list if the second recording were completed, so an
    // unchanged list file proves that the run was cancelled before it stored anything.
    Dir.WriteFile("tree/d.txt", "delta");
    Answer = mrYes;
    Messages.clear();
    // The session's end arrives while the run dispatches messages.
    ::PostMessageW(Main(), WM_QUERYENDSESSION, 0, 0);
    // The posted message waits in the queue, since the click is sent straight to the button, and
    // is handled only when the run dispatches messages.
    Click(idBtn1);
    EXPECT_EQ(testsupport::ReadWholeFile(ListPath()), before);
    // Cancelling with the button reports "Abbruch durch User"; the end of the session must show no
    // message, as nobody may be there to answer it.
    EXPECT_TRUE(Messages.empty());
    Form->Window().MoveTo(61, 27);
    ::SendMessageW(Main(), WM_ENDSESSION, TRUE, 0);
    // The window has not been closed here, so the position must have been written while
    // WM_ENDSESSION was handled.
    const std::string ini = testsupport::ReadWholeFile(IniPath());
    EXPECT_NE(ini.find("X=61"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Y=27"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\r\n"), std::string::npos);  // a new settings file, as Windows writes it
}

TEST_F(TWindowTest, WithoutSettingsTheWindowIsCentredAndAMaximisedCloseWritesNothing) {
    Open();
    const RECT r = Form->Window().OuterRect();
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Across, the window is centred on the whole screen; down, the height of the work area counts.
    // A window 433 pixels wide on a screen of 1024 would start at (1024 - 433) / 2 = 295.
    EXPECT_EQ(r.left, (::GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2);
    EXPECT_EQ(r.top, ((work.bottom - work.top) - (r.bottom - r.top)) / 2);
    // The defaults without a settings file: blocks of 2 MB and a minimum size of 20 MB for the
    // middle part.
    EXPECT_EQ(Form->Runs().BlockSize(), 2 * 1048576);
    EXPECT_EQ(Form->Runs().MiddleMinSize(), 20 * 1048576);
    ::ShowWindow(Main(), SW_MAXIMIZE);
    Click(idBtnCancel);
    // There was no settings file at the start, so its absence shows that the close wrote neither a
    // position nor anything else.
    EXPECT_EQ(::GetFileAttributesW(Widen(IniPath()).c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace kelvaro
