// The Windows window while a read of the medium hangs (under wine, a drive letter on a stalling
// FUSE file system: support/RemoteStallingMedium.h): it is served (timers, repaints), refuses to
// close, and "Abbrechen" ends the run at once, read one at a time and queued.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>

#include "WindowHelpers.h"
#include "runs/Runs.h"
#include "support/RemoteStallingMedium.h"

namespace kelvaro {
namespace {

using testsupport::TRemoteStallingMedium;
using testsupport::TWinFormFixture;
using namespace ui::win32;
using TClock = std::chrono::steady_clock;

double MsBetween(TClock::time_point a, TClock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// What the timer sees while the run waits for the medium.
struct TWatch {
    TRemoteStallingMedium* Medium = nullptr;
    TForm1* Form = nullptr;
    HWND Cancel = nullptr;
    HWND Main = nullptr;
    TClock::time_point BlockedAt{}, ClickedAt{}, Last{};
    double LongestGap = 0;
    int Paints = 0;
    int PaintsAsked = -1;
    bool CloseTried = false;
};
TWatch* GWatch = nullptr;

// Every 20 ms from the window's own message dispatch: measures the gaps between ticks, asks
// for a repaint and a close once the read hangs, and half a second later presses "Abbrechen".
void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) {
    TWatch& w = *GWatch;
    const auto now = TClock::now();
    if (!w.Form->IsRunning() || w.ClickedAt != TClock::time_point{}) return;
    if (w.BlockedAt == TClock::time_point{}) {
        if (w.Medium->Blocked() > 0) w.BlockedAt = w.Last = now;
        return;
    }
    w.LongestGap = std::max(w.LongestGap, MsBetween(w.Last, now));
    w.Last = now;
    if (w.PaintsAsked < 0) {
        w.PaintsAsked = w.Paints;
        ::InvalidateRect(w.Main, nullptr, TRUE);
        ::PostMessageW(w.Main, WM_CLOSE, 0, 0);  // refused during a run
        w.CloseTried = true;
    } else if (MsBetween(w.BlockedAt, now) > 500) {
        w.ClickedAt = TClock::now();
        ::PostMessageW(w.Cancel, BM_CLICK, 0, 0);
    }
}

LRESULT CALLBACK CountPaints(HWND h, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    if (m == WM_PAINT && GWatch) ++GWatch->Paints;
    return ::DefSubclassProc(h, m, wp, lp);
}

// What hangs: a read of b.bin past its first bytes (none named), or the attributes of c.bin,
// which wine asks for when it lists the folder: the listing of the medium hangs then.
struct TWin32HangCase {
    int Depth;
    const char* HangAttributesOf;
};

class Win32StalledRead : public ::testing::TestWithParam<TWin32HangCase>, public TWinFormFixture {
protected:
    TRemoteStallingMedium Medium;
    void SetUp() override {
        if (!Medium.SkipReason().empty()) {
            if (TRemoteStallingMedium::Required()) FAIL() << Medium.SkipReason();
            GTEST_SKIP() << Medium.SkipReason();
        }
        // No time limit from the settings file: only Cancel ends the wait.
        Dir.WriteFile("kelvaro.ini", "[MaxReadCRC]\nRead_MB=1\nMinFileSize_MB=3\nReadTimeout_s=0\n");
    }
};

TEST_P(Win32StalledRead, TheWindowIsServedAndCancelsDuringAHangingRead) {
    Open();
    Form->SetBrowseSeam([&](const std::string&, const std::string&) { return Medium.Root(); });
    Form->SetMediumRootSeam([](const std::string& folder) { return folder; });
    Click(idBtn1);  // record the medium while it reads
    ASSERT_EQ(Form->Window().ListItemCount(), 4);
    EXPECT_EQ(Form->Runs().Settings().Fingerprint.ReadTimeoutSeconds, 0);
    Messages.clear();

    const TWin32HangCase& c = GetParam();
    ASSERT_TRUE(c.HangAttributesOf ? Medium.Hang("getattr", c.HangAttributesOf) : Medium.Stall("b.bin"));
    Reconfigure(Form->Runs(), [&](TRunSettings& s) { s.QueueDepth = c.Depth; });
    TWatch watch{&Medium, Form.get(), Control(idBtnCancel), Main()};
    GWatch = &watch;
    ASSERT_TRUE(::SetWindowSubclass(Main(), &CountPaints, 7, 0));
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &OnTick);
    const auto start = TClock::now();
    Click(idBtnRun);  // returns when the run has ended
    const auto end = TClock::now();
    ::KillTimer(nullptr, timer);
    ::RemoveWindowSubclass(Main(), &CountPaints, 7);
    GWatch = nullptr;

    ASSERT_NE(watch.BlockedAt, TClock::time_point{}) << "no read hung";
    ASSERT_NE(watch.ClickedAt, TClock::time_point{}) << "the window was not served during the hanging read";
    const double cancelMs = MsBetween(watch.ClickedAt, end);
    std::printf("depth %d, %s hanging: Cancel ended the run after %.0f ms; longest gap between ticks %.0f ms; "
                "run %.0f ms\n",
                c.Depth, c.HangAttributesOf ? "a listing" : "a read", cancelMs, watch.LongestGap, MsBetween(start, end));
    EXPECT_LT(cancelMs, 5000.0);  // generous: a hang guard; the figure is printed
    EXPECT_LT(watch.LongestGap, 1000.0);
    EXPECT_GT(watch.Paints, watch.PaintsAsked);  // repainted during the hanging read
    EXPECT_TRUE(watch.CloseTried);
    EXPECT_TRUE(::IsWindow(Main()));  // the close during the run was refused
    EXPECT_FALSE(Form->IsRunning());
    EXPECT_EQ(Form->Window().Caption(idBtnCancel), "Schlie\xC3\x9F" "en");
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, "Abbruch durch User");
    if (!c.HangAttributesOf) EXPECT_GE(Form->Runs().AbandonedReads(), 1u);  // the hanging read's buffer is kept

    ASSERT_TRUE(Medium.Release());
    EXPECT_TRUE(Medium.WaitUntilNoneBlocked(5000));
}

INSTANTIATE_TEST_SUITE_P(Depths, Win32StalledRead,
                         ::testing::Values(TWin32HangCase{1, nullptr}, TWin32HangCase{8, nullptr},
                                           TWin32HangCase{1, "c.bin"}, TWin32HangCase{8, "c.bin"}),
                         [](const ::testing::TestParamInfo<TWin32HangCase>& info) {
                             return std::string(info.param.HangAttributesOf ? "Listing" : "Read") + "Depth" +
                                    std::to_string(info.param.Depth);
                         });

}  // namespace
}  // namespace kelvaro
