// The window while a read of the medium hangs (tests/support/StallingMedium.h), or another call
// of the walk (the listing of a folder, the open or the attributes of a file): it repaints,
// refuses to close, tells the wait in its status line, and "Abbrechen" ends the run at once,
// read one at a time and queued. Needs /dev/fuse and the right to mount (root, as in CI).
#include "support/QtSupport.h"

#include <QEvent>

#include <chrono>
#include <cstdio>

#include "runs/Runs.h"
#include "support/NoIoUring.h"
#include "support/StallingMedium.h"
#include "support/TempDir.h"
#include "support/TestForm.h"

namespace kelvaro::uitest {
namespace {

using testsupport::TStallingMedium;
using testsupport::TTempDir;
using testsupport::TTestForm;
using TClock = std::chrono::steady_clock;

double MsBetween(TClock::time_point a, TClock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

class UiStalledRead : public ::testing::TestWithParam<int> {
protected:
    TStallingMedium Medium{{{"a.bin", 100000}, {"b.bin", 200000}, {"c.bin", 300000}}};
    TTempDir Exe;
    TDialogAnswerer Answerer;

    void SetUp() override {
        if (!Medium.SkipReason().empty()) GTEST_SKIP() << Medium.SkipReason();
        ASSERT_TRUE(Medium.Failure().empty()) << Medium.Failure();
        // Small samples, and no time limit from the settings file: only Cancel ends the wait.
        Exe.WriteFile("kelvaro.ini", "[MaxReadCRC]\nRead_MB=1\nMinFileSize_MB=3\nReadTimeout_s=0\n");
    }

    std::unique_ptr<TTestForm> MakeForm() {
        auto form = uitest::MakeForm({Exe.Path(), Exe / "kelvaro.ini"}, Answerer);
        form->SetBrowseSeam([this](const std::string&, const std::string&) { return Medium.Mount(); });
        return form;
    }
};

TEST_P(UiStalledRead, TheWindowIsServedAndCancelsDuringAHangingRead) {
    auto f = MakeForm();
    f->show();
    f->Btn1Click();  // record the medium while it reads
    ASSERT_EQ(f->Runs().List().FFileList.Count(), 3);
    EXPECT_EQ(f->Runs().Settings().Fingerprint.ReadTimeoutSeconds, 0);  // from the settings file
    Answerer.Seen.clear();

    Medium.Stall("b.bin");
    Reconfigure(f->Runs(), [&](TRunSettings& s) { s.QueueDepth = GetParam(); });
    TPaintCounter paints;
    f->installEventFilter(&paints);
    TClock::time_point blockedAt{}, clickedAt{}, last{};
    double longestGap = 0;
    int paintsAtUpdate = -1;
    bool closedDuringRun = false;
    bool statusTold = false;
    {
        TEveryPass watch([&] {
            const auto now = TClock::now();
            if (!f->IsRunning() || clickedAt != TClock::time_point{}) return;
            if (Medium.Blocked() > 0 && blockedAt == TClock::time_point{}) blockedAt = now;
            if (blockedAt == TClock::time_point{}) return;
            if (last != TClock::time_point{}) longestGap = std::max(longestGap, MsBetween(last, now));
            last = now;
            const double blockedMs = MsBetween(blockedAt, now);
            if (paintsAtUpdate < 0 && blockedMs > 300) {
                paintsAtUpdate = paints.Paints;
                f->update();  // must reach the screen while the read hangs
                closedDuringRun |= f->close();
            }
            if (f->StatusLine() == QStringLiteral("Warte auf Datentr\u00e4ger: b.bin (2 s)")) statusTold = true;
            if (blockedMs > 2600) {
                clickedAt = now;
                QTest::mouseClick(f->BtnCancel, Qt::LeftButton);
            }
        });
        f->BtnRunClick();
    }
    const auto ended = TClock::now();
    ASSERT_NE(clickedAt, TClock::time_point{}) << "the read never blocked";
    const double cancelMs = MsBetween(clickedAt, ended);
    std::printf("depth %d: longest time between two passes of the event loop during the hang %.1f ms, "
                "click on Abbrechen to the end of the run (its message answered) %.1f ms\n",
                GetParam(), longestGap, cancelMs);
    EXPECT_LT(longestGap, 1000.0);  // generous: a hang guard; the figures are printed
    EXPECT_LT(cancelMs, 5000.0);
    EXPECT_GT(paints.Paints, paintsAtUpdate);
    EXPECT_FALSE(closedDuringRun);
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(statusTold);
    ASSERT_EQ(Answerer.Seen.size(), 1u);
    EXPECT_EQ(Answerer.Seen[0].Text, "Abbruch durch User");
    EXPECT_FALSE(f->IsRunning());
    EXPECT_EQ(f->Runs().List().FFileList.Count(), 0);
    EXPECT_GE(f->Runs().AbandonedReads(), 1u);  // the hanging read keeps its buffer
    Medium.ReleaseAll();
}

INSTANTIATE_TEST_SUITE_P(Depths, UiStalledRead, ::testing::Values(1, 8),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

// One call of the walk that hangs: "readdir" of folder "hang", "open" or "getattr" of m.bin.
struct TUiHangCase {
    const char* Call;
    const char* Name;
    int Depth;
};

class UiStalledCall : public ::testing::TestWithParam<TUiHangCase> {
protected:
    TStallingMedium Medium{{{"a.bin", 100000}, {"m.bin", 200000}, {"hang/b.bin", 300000}}};
    TTempDir Exe;
    TDialogAnswerer Answerer;

    void SetUp() override {
        if (!Medium.SkipReason().empty()) GTEST_SKIP() << Medium.SkipReason();
        ASSERT_TRUE(Medium.Failure().empty()) << Medium.Failure();
        Exe.WriteFile("kelvaro.ini", "[MaxReadCRC]\nRead_MB=1\nMinFileSize_MB=3\nReadTimeout_s=0\n");
    }
};

TEST_P(UiStalledCall, TheWindowIsServedAndCancelsWhileTheCallHangs) {
    const auto& c = GetParam();
    auto f = uitest::MakeForm({Exe.Path(), Exe / "kelvaro.ini"}, Answerer);
    f->SetBrowseSeam([this](const std::string&, const std::string&) { return Medium.Mount(); });
    f->show();
    f->Btn1Click();  // record the medium while it answers
    ASSERT_EQ(f->Runs().List().FFileList.Count(), 3);
    Answerer.Seen.clear();

    Medium.Hang(c.Call, c.Name);
    Reconfigure(f->Runs(), [&](TRunSettings& s) { s.QueueDepth = c.Depth; });
    TPaintCounter paints;
    f->installEventFilter(&paints);
    TClock::time_point blockedAt{}, clickedAt{}, last{};
    double longestGap = 0;
    int paintsAtUpdate = -1;
    bool statusTold = false;
    const QString waiting = QStringLiteral("Warte auf Datentr\u00e4ger: ") + QString::fromUtf8(c.Name) +
                            QStringLiteral(" (2 s)");
    {
        TEveryPass watch([&] {
            const auto now = TClock::now();
            if (!f->IsRunning() || clickedAt != TClock::time_point{}) return;
            if (Medium.Blocked() > 0 && blockedAt == TClock::time_point{}) blockedAt = now;
            if (blockedAt == TClock::time_point{}) return;
            if (last != TClock::time_point{}) longestGap = std::max(longestGap, MsBetween(last, now));
            last = now;
            const double blockedMs = MsBetween(blockedAt, now);
            if (paintsAtUpdate < 0 && blockedMs > 300) {
                paintsAtUpdate = paints.Paints;
                f->update();  // must reach the screen while the call hangs
            }
            if (f->StatusLine() == waiting) statusTold = true;
            if (blockedMs > 2600) {
                clickedAt = now;
                QTest::mouseClick(f->BtnCancel, Qt::LeftButton);
            }
        });
        f->BtnRunClick();
    }
    const auto ended = TClock::now();
    ASSERT_NE(clickedAt, TClock::time_point{}) << "the call never blocked";
    const double cancelMs = MsBetween(clickedAt, ended);
    std::printf("%s %s, depth %d: longest time between two passes of the event loop %.1f ms, "
                "click on Abbrechen to the end of the run (its message answered) %.1f ms\n",
                c.Call, c.Name, c.Depth, longestGap, cancelMs);
    // 50 ms and 0.3 s are the aims; room for a loaded machine, the figures are printed.
    EXPECT_LT(longestGap, 500.0);
    EXPECT_LT(cancelMs, 1500.0);
    EXPECT_GT(paints.Paints, paintsAtUpdate);
    EXPECT_TRUE(statusTold) << waiting.toStdString();
    ASSERT_EQ(Answerer.Seen.size(), 1u);
    EXPECT_EQ(Answerer.Seen[0].Text, "Abbruch durch User");
    EXPECT_FALSE(f->IsRunning());
    Medium.ReleaseAll();
}

INSTANTIATE_TEST_SUITE_P(Calls, UiStalledCall,
                         ::testing::Values(TUiHangCase{"readdir", "hang", 1}, TUiHangCase{"readdir", "hang", 8},
                                           TUiHangCase{"open", "m.bin", 1}, TUiHangCase{"open", "m.bin", 8},
                                           TUiHangCase{"getattr", "m.bin", 1}, TUiHangCase{"getattr", "m.bin", 8}),
                         [](const ::testing::TestParamInfo<TUiHangCase>& info) {
                             std::string name = std::string(info.param.Call) + "_" + info.param.Name;
                             return name.substr(0, name.find('.')) + "_Depth" + std::to_string(info.param.Depth);
                         });

// A medium frozen before the verification starts: already the question for the chosen folder's
// drive (and whether it holds the system) hangs. The window is served meanwhile; with no limit
// "Abbrechen" ends the wait at once, with a limit of 1 s the box of a medium that does not
// answer comes at the limit.
class UiFrozenBeforeTheRun : public ::testing::TestWithParam<int> {
protected:
    TStallingMedium Medium{{{"a.bin", 100000}, {"m.bin", 200000}}};
    TTempDir Exe;
    TDialogAnswerer Answerer;

    void SetUp() override {
        if (!Medium.SkipReason().empty()) GTEST_SKIP() << Medium.SkipReason();
        ASSERT_TRUE(Medium.Failure().empty()) << Medium.Failure();
        Exe.WriteFile("kelvaro.ini", "[MaxReadCRC]\nRead_MB=1\nMinFileSize_MB=3\nReadTimeout_s=" +
                                         std::to_string(GetParam()) + "\n");
    }
};

TEST_P(UiFrozenBeforeTheRun, TheWindowIsServedAndTheWaitEnds) {
    const int limit = GetParam();
    auto f = std::make_unique<TTestForm>(ui::TFormOptions{Exe.Path(), Exe / "kelvaro.ini"});
    Answerer.MainWindow = f.get();
    f->SetBrowseSeam([this](const std::string&, const std::string&) { return Medium.Mount(); });
    f->show();
    f->Btn1Click();  // record the medium while it answers
    ASSERT_EQ(f->Runs().List().FFileList.Count(), 2);
    Answerer.Seen.clear();

    Medium.HangEverything();
    TClock::time_point blockedAt{}, clickedAt{}, last{};
    double longestGap = 0;
    {
        TEveryPass watch([&] {
            const auto now = TClock::now();
            if (!f->IsRunning() || clickedAt != TClock::time_point{}) return;
            if (Medium.Blocked() > 0 && blockedAt == TClock::time_point{}) blockedAt = now;
            if (blockedAt == TClock::time_point{}) return;
            if (last != TClock::time_point{}) longestGap = std::max(longestGap, MsBetween(last, now));
            last = now;
            if (limit == 0 && MsBetween(blockedAt, now) > 500) {
                clickedAt = now;
                QTest::mouseClick(f->BtnCancel, Qt::LeftButton);
            }
        });
        f->BtnRunClick();
    }
    const auto ended = TClock::now();
    ASSERT_NE(blockedAt, TClock::time_point{}) << "the medium never blocked";
    const double endMs = MsBetween(limit == 0 ? clickedAt : blockedAt, ended);
    std::printf("limit %d s: longest time between two passes of the event loop %.1f ms, %s to the end %.1f ms\n",
                limit, longestGap, limit == 0 ? "click on Abbrechen" : "first blocked call", endMs);
    EXPECT_LT(longestGap, 500.0);  // 50 ms is the aim; room for a loaded machine
    if (limit == 0) {
        ASSERT_NE(clickedAt, TClock::time_point{});
        EXPECT_LT(endMs, 1500.0);  // 0.3 s is the aim
    } else {
        EXPECT_LT(endMs, 10000.0);
        ASSERT_GE(Answerer.Seen.size(), 1u);
        const std::string text = Answerer.Seen[0].Text.toStdString();
        EXPECT_EQ(text.rfind("Der Datentr\xC3\xA4ger antwortet nicht mehr:", 0), 0u) << text;
        EXPECT_NE(text.find(Medium.Mount()), std::string::npos) << text;
    }
    EXPECT_FALSE(f->IsRunning());
    Medium.ReleaseAll();
}

INSTANTIATE_TEST_SUITE_P(Limits, UiFrozenBeforeTheRun, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? std::string("Cancel") : std::string("Limit1s"); });

}  // namespace
}  // namespace kelvaro::uitest
