// Files that read correctly but only slowly (weak files): a FUSE medium (tests/support/
// StallingMedium.h) slows every read of one chosen file by seconds; that file is named with its
// time in every output format, the row's tip and the run's message, its status unchanged; the
// files read at full speed are not. Delays are several seconds against a threshold of 2 s, so
// that a busy machine cannot tip a result either way. Needs /dev/fuse and the right to mount.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/RunsTestHelpers.h"
#include "core/FileData.h"
#include "runs/RateCurve.h"
#include "runs/ReadTiming.h"
#include "runs/Runs.h"
#include "runs/Settings.h"
#include "support/CliRun.h"
#include "support/RecordingHost.h"
#include "support/StallingMedium.h"
#include "support/TempDir.h"
#include "core/FileList.h"
#include "window/ListRows.h"
#include "window/RateView.h"
#include "window/Report.h"

namespace kelvaro {
namespace {

const bool kRootCollation = ::setenv("LC_ALL", "C.UTF-8", 1) == 0;

using testsupport::RunCli;
using testsupport::TCliResult;
using testsupport::TRecordingHost;
using testsupport::TStallingMedium;
using testsupport::TTempDir;

// Every read of the slow file waits this long; it needs at least one read.
constexpr int kDelayMs = 3000;
const char* const kSlowName = "slow.bin";
const std::vector<TStallingMedium::TFile> kFiles = {
    {"a.bin", 200000}, {"bad.bin", 150000}, {"slow.bin", 100000}, {"z.bin", 300000}};
const std::string kOneSlowLine =
    "1 Datei lie\xC3\x9F sich nur langsam lesen: der Datentr\xC3\xA4ger k\xC3\xB6nnte nachlassen. Daten jetzt sichern.";

class SlowReads : public ::testing::Test {
protected:
    TStallingMedium Medium{kFiles};
    TTempDir Dir;
    std::string ListPath = Dir / "CRCFileData.dat";

    void SetUp() override {
        if (!Medium.SkipReason().empty()) GTEST_SKIP() << Medium.SkipReason();
        ASSERT_TRUE(Medium.Failure().empty()) << Medium.Failure();
    }

    std::string Ini(const std::string& extra) const {
        return Dir.WriteFile("kelvaro.ini", std::string(testsupport::kSmallSamplesIni) + extra);
    }

    TCliResult Cli(const std::string& ini, std::vector<std::string> args) const {
        std::vector<std::string> all = {"--list", ListPath, "--settings", ini};
        all.insert(all.end(), args.begin(), args.end());
        return RunCli(Dir, all);
    }

    void RecordFast(const std::string& ini) const {
        const TCliResult r = Cli(ini, {"record", Medium.Mount()});
        ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
    }
};

// The seconds of the slow file in a TSV line (its last field), or -1 when its line has none;
// `fields` gets the number of fields of that file's line.
double TsvSeconds(const std::string& out, const std::string& name, int& fields) {
    fields = 0;
    const std::regex line("(^|\n)(-?[0-9]+\t[^\n]*\t" + name + "\t[^\n]*)\n");
    std::smatch m;
    if (!std::regex_search(out, m, line)) return -2;
    const std::string text = m[2];
    fields = 1;
    for (const char c : text) fields += c == '\t';
    if (fields != 9) return -1;
    return std::atof(text.substr(text.rfind('\t') + 1).c_str());
}

struct TSlowRunCase {
    const char* Label;
    std::vector<std::string> Args;  // the run, the medium's mount added last
    bool Verify;                    // a verification (else the recording itself is slowed)
    const char* Status;             // the slow file's status text, unchanged by its slowness
};

class SlowRunKinds : public SlowReads, public ::testing::WithParamInterface<TSlowRunCase> {};

// Sampled, reading every byte, and recording: the slow file's line carries its seconds as a
// last field, the others keep their eight; the message ends with the one sentence.
TEST_P(SlowRunKinds, TheSlowFileIsNamedWithItsTimeAndTheOthersAreNot) {
    const std::string ini = Ini("");
    if (GetParam().Verify) RecordFast(ini);
    Medium.Delay(kSlowName, kDelayMs);
    std::vector<std::string> args = GetParam().Args;
    args.push_back(Medium.Mount());
    const TCliResult r = Cli(ini, args);
    EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
    int fields = 0;
    const double seconds = TsvSeconds(r.Out, kSlowName, fields);
    EXPECT_EQ(fields, 9) << r.Out;
    EXPECT_GE(seconds, kDelayMs / 1000.0 - 0.1) << r.Out;
    EXPECT_NE(r.Out.find(std::string("\t") + GetParam().Status + "\t100000\t"), std::string::npos) << r.Out;
    for (const char* fast : {"a.bin", "z.bin"}) {
        EXPECT_EQ(TsvSeconds(r.Out, fast, fields), -1) << fast << "\n" << r.Out;
        EXPECT_EQ(fields, 8) << fast << "\n" << r.Out;
    }
    EXPECT_NE(r.Out.find(kOneSlowLine), std::string::npos) << r.Out;
}

INSTANTIATE_TEST_SUITE_P(Runs, SlowRunKinds,
                         ::testing::Values(TSlowRunCase{"Sampled", {"verify", "--tree"}, true, "OK"},
                                           TSlowRunCase{"EveryByte", {"verify", "--tree", "--read-all"}, true, "OK"},
                                           TSlowRunCase{"Recording", {"record"}, false, "gelesen"},
                                           TSlowRunCase{"RecordingEveryByte", {"record", "--read-all"}, false,
                                                        "gelesen"},
                                           TSlowRunCase{"Adding", {"add"}, false, "gelesen"}),
                         [](const ::testing::TestParamInfo<TSlowRunCase>& info) { return std::string(info.param.Label); });

// CSV: a last column slow_read_s, empty for the fast files; JSON: "slow_read_s" only on the
// slow file's object; both with the sentence in the message.
TEST_F(SlowReads, CsvAndJsonCarryTheSeconds) {
    const std::string ini = Ini("");
    RecordFast(ini);
    Medium.Delay(kSlowName, kDelayMs);
    const TCliResult csv = Cli(ini, {"--format", "csv", "verify", "--tree", Medium.Mount()});
    EXPECT_NE(csv.Out.find("name,folder,reason,slow_read_s\r\n"), std::string::npos) << csv.Out;
    EXPECT_TRUE(std::regex_search(csv.Out, std::regex(",slow\\.bin,[^,\r]*,,[0-9]+\\.[0-9]\r\n"))) << csv.Out;
    EXPECT_TRUE(std::regex_search(csv.Out, std::regex(",a\\.bin,[^,\r]*,,\r\n"))) << csv.Out;
    EXPECT_NE(csv.Err.find(kOneSlowLine), std::string::npos) << csv.Err;

    const TCliResult json = Cli(ini, {"--format", "json", "verify", "--tree", Medium.Mount()});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(json.Out, m, std::regex("\"name\":\"slow\\.bin\"[^\n]*\"slow_read_s\":([0-9]+\\.[0-9])\\}")))
        << json.Out;
    EXPECT_GE(std::atof(std::string(m[1]).c_str()), kDelayMs / 1000.0 - 0.1);
    EXPECT_FALSE(std::regex_search(json.Out, std::regex("\"name\":\"a\\.bin\"[^\n]*slow_read_s"))) << json.Out;
    EXPECT_NE(json.Out.find(kOneSlowLine), std::string::npos) << json.Out;
}

// The threshold setting: off (0) or above the delay, no file is slow and the message is today's.
TEST_F(SlowReads, TheThresholdSettingDecides) {
    for (const char* setting : {"SlowRead_s=0\n", "SlowRead_s=600\n"}) {
        const std::string ini = Ini(setting);
        RecordFast(ini);
        Medium.Delay(kSlowName, kDelayMs);
        const TCliResult r = Cli(ini, {"verify", "--tree", Medium.Mount()});
        Medium.Delay(kSlowName, 0);
        EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
        int fields = 0;
        EXPECT_EQ(TsvSeconds(r.Out, kSlowName, fields), -1) << setting << r.Out;
        EXPECT_EQ(r.Out.find("langsam"), std::string::npos) << setting << r.Out;
        EXPECT_NE(r.Out.find("Keine CRC Differenzen gefunden.\n"), std::string::npos) << r.Out;
    }
}

// Without a delay nothing is slow, and the message is exactly today's.
TEST_F(SlowReads, AHealthyMediumNamesNoFile) {
    const std::string ini = Ini("");
    RecordFast(ini);
    const TCliResult r = Cli(ini, {"--format", "json", "verify", "--tree", "--read-all", Medium.Mount()});
    EXPECT_EQ(r.Out.find("slow_read_s"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("langsam"), std::string::npos) << r.Out;
}

// The window's tip of the slow file's row: its folder, then "Langsam gelesen: N,N s"; the fast
// files' tips are their folders alone.
TEST_F(SlowReads, TheRowTipNamesTheTime) {
    const std::string ini = Ini("");
    RecordFast(ini);
    Medium.Delay(kSlowName, kDelayMs);
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    runs.Configure({LoadFingerprintSettings(ini)});
    runs.VerifyMedium(Medium.Mount());
    ASSERT_EQ(runs.List().FFileList.Count(), 4);
    EXPECT_EQ(runs.SlowReadCount(), 1);
    // The window's message: the designed text, then the one sentence.
    ASSERT_EQ(host.MessageTexts().size(), 1u);
    EXPECT_EQ(host.MessageTexts()[0], std::string("Keine CRC Differenzen gefunden.\r\r\r") + kOneSlowLine);
    for (int i = 0; i < runs.List().FFileList.Count(); ++i) {
        std::string tip;
        ASSERT_TRUE(window::ShownRowTip(runs.List().FFileList, i, tip));
        const TFileData& r = runs.List().FFileList.Record(i);
        EXPECT_EQ(r.Status, stMatch);
        if (runs.List().FFileList.Name(i) == kSlowName) {
            EXPECT_TRUE(std::regex_match(tip, std::regex(r.Path + "\nLangsam gelesen: [0-9]+,[0-9] s"))) << tip;
            EXPECT_GE(r.SlowReadMs, kDelayMs - 100);
        } else {
            EXPECT_EQ(tip, r.Path);
            EXPECT_EQ(r.SlowReadMs, 0);
        }
    }
}

// Reading every byte, the rate curve follows the medium: the points cover the bytes in the
// walk's order (a.bin, bad.bin, slow.bin, z.bin), the slow file's stretch is far below the
// others, the failed file is marked red and the slow one orange at their places.
TEST_F(SlowReads, TheRateCurveFollowsTheMedium) {
    const std::string ini = Ini("");
    RecordFast(ini);
    Medium.Delay(kSlowName, kDelayMs);
    Medium.FailReads("bad.bin", 0, 150000);
    TRecordingHost host;
    TCheckRuns runs(host, ListPath);
    runs.Configure({LoadFingerprintSettings(ini)});
    Reconfigure(runs, [&](TRunSettings& s) { s.ReadAllData = true; });
    runs.VerifyMedium(Medium.Mount());
    Medium.StopFailingReads();
    const TRateCurve& curve = runs.RateCurve;
    // bad.bin gives no bytes: its reads fail.
    EXPECT_EQ(curve.Position(), 200000 + 100000 + 300000);
    std::int64_t at = 0;
    double slowRate = -1;
    double fastRate = 1e30;
    for (const TRatePoint& p : curve.Points()) {
        EXPECT_EQ(p.Start, at);
        at += p.Bytes;
        if (p.Name == kSlowName) {
            EXPECT_EQ(p.Start, 200000);
            EXPECT_LE(p.Start + p.Bytes, 300000);
            slowRate = std::max(slowRate, p.Rate());
        } else {
            fastRate = std::min(fastRate, p.Rate());
        }
    }
    EXPECT_EQ(at, curve.Position());
    // 100000 bytes in at least one read delayed by 3 s: at most 0.034 bytes per microsecond.
    ASSERT_GT(slowRate, 0);
    EXPECT_LE(slowRate, 100000.0 / (kDelayMs * 1000.0 - 100000));
    EXPECT_GT(fastRate, 10 * slowRate);
    ASSERT_EQ(curve.Marks().size(), 2u);
    const TRateMark& bad = curve.Marks()[0];
    EXPECT_EQ(bad.Kind, TRateMarkKind::Failed);
    EXPECT_EQ(bad.Name, "bad.bin");
    EXPECT_EQ(bad.Start, 200000);
    const TRateMark& slow = curve.Marks()[1];
    EXPECT_EQ(slow.Kind, TRateMarkKind::Weak);
    EXPECT_EQ(slow.Name, kSlowName);
    EXPECT_EQ(slow.Start, 200000);
    EXPECT_EQ(slow.End, 300000);
}

// kelvaro-cli --report after a full read of that medium: the slow file in the list of files
// read only slowly, the curve with the failed and the slow file's bars. KELVARO_KEEP_REPORT=
// <file> keeps a copy (for a look in a browser).
TEST_F(SlowReads, TheReportListsTheSlowFileAndDrawsTheCurve) {
    const std::string ini = Ini("");
    RecordFast(ini);
    Medium.Delay(kSlowName, kDelayMs);
    Medium.FailReads("bad.bin", 0, 150000);
    const std::string report = Dir / "report.html";
    const TCliResult r = Cli(ini, {"--report", report, "verify", "--tree", "--read-all", Medium.Mount()});
    Medium.StopFailingReads();
    EXPECT_EQ(r.Code, 1) << r.Out << r.Err;  // bad.bin is a read error
    const std::string html = testsupport::ReadWholeFile(report);
    const auto slow = html.find("<table id=\"slow\">");
    ASSERT_NE(slow, std::string::npos) << html;
    EXPECT_NE(html.find(">slow.bin</td>", slow), std::string::npos);
    EXPECT_TRUE(std::regex_search(html, std::regex("<td class=\"count\">[0-9]+,[0-9] s</td>")));
    EXPECT_NE(html.find("<svg id=\"rate\""), std::string::npos);
    EXPECT_NE(html.find("<title>bad.bin (Fehler)</title>"), std::string::npos);
    EXPECT_NE(html.find("<title>slow.bin (langsam)</title>"), std::string::npos);
    EXPECT_NE(html.find(kOneSlowLine), std::string::npos);
    if (const char* keep = std::getenv("KELVARO_KEEP_REPORT"); keep && *keep)
        std::ofstream(keep, std::ios::binary) << html;
}

}  // namespace

// A medium of a million files keeps a few thousand points and marks: the bytes and times add
// up, the slowest file's name survives the merging at its place, failed wins over weak.
TEST(RateCurveMemory, AMillionFilesStayBounded) {
    TRateCurve curve;
    std::int64_t micros = 0;
    const int slowFile = 654321;
    for (int f = 0; f < 1000000; ++f) {
        const std::string name = "f" + std::to_string(f);
        const std::int64_t start = curve.Position();
        for (int k = 0; k < 3; ++k) {
            const std::int64_t us = f == slowFile && k == 1 ? 5000000 : 2000;
            curve.Add(4096, us, name);
            micros += us;
        }
        if (f % 10 == 0) curve.Mark(start, f % 500 == 0 ? TRateMarkKind::Failed : TRateMarkKind::Weak, name);
        ASSERT_LT(curve.Points().size(), 2 * kMostRatePoints);
        ASSERT_LT(curve.Marks().size(), 2 * kMostRateMarks);
    }
    EXPECT_LE(curve.Points().capacity(), 2 * kMostRatePoints);
    EXPECT_LE(curve.Marks().capacity(), 2 * kMostRateMarks);
    EXPECT_GE(curve.Points().size(), kMostRatePoints);
    EXPECT_EQ(curve.Position(), 1000000LL * 3 * 4096);
    std::int64_t bytes = 0;
    std::int64_t us = 0;
    for (const TRatePoint& p : curve.Points()) {
        EXPECT_EQ(p.Start, bytes);
        bytes += p.Bytes;
        us += p.Micros;
        if (p.Name == "f" + std::to_string(slowFile)) {
            const std::int64_t slowAt = static_cast<std::int64_t>(slowFile) * 3 * 4096 + 4096;
            EXPECT_LE(p.Start, slowAt);
            EXPECT_GT(p.Start + p.Bytes, slowAt);
        }
    }
    EXPECT_EQ(bytes, curve.Position());
    EXPECT_EQ(us, micros);
    std::int32_t files = 0;
    std::size_t wide = 0;
    for (const TRateMark& m : curve.Marks()) {
        files += m.Files;
        // A merged run of 64 marks spans 640 files, one of them failed.
        if (m.Files < 64) continue;
        ++wide;
        EXPECT_EQ(m.Kind, TRateMarkKind::Failed) << m.Name;
    }
    EXPECT_EQ(files, 100000);
    EXPECT_GE(wide, kMostRateMarks - 1);
}

// The seconds' wording, rounded to tenths, and which statuses can be slow at all.
TEST(SlowReadWords, SecondsAndStatuses) {
    EXPECT_EQ(SlowReadSeconds(12400, true), "12,4");
    EXPECT_EQ(SlowReadSeconds(12449, false), "12.4");
    EXPECT_EQ(SlowReadSeconds(12450, false), "12.5");
    EXPECT_EQ(SlowReadSeconds(999, true), "1,0");
    EXPECT_EQ(window::SlowReadTip(12400), "Langsam gelesen: 12,4 s");
    EXPECT_EQ(SlowReadsLine(0), "");
    EXPECT_EQ(SlowReadsLine(3), "\r3 Dateien lie\xC3\x9F" "en sich nur langsam lesen: der Datentr\xC3\xA4ger k\xC3\xB6nnte "
                                "nachlassen. Daten jetzt sichern.");
    for (const std::int16_t ok : {stRecorded, stMatch, stNewFile, stCRCError}) {
        EXPECT_TRUE(IsSlowRead(ok, 2001, 2000)) << ok;
        EXPECT_FALSE(IsSlowRead(ok, 2000, 2000)) << ok;
        EXPECT_FALSE(IsSlowRead(ok, 50000, 0)) << ok;  // the setting 0: none
    }
    for (const std::int16_t failed : {stReadError, stUnreadable}) EXPECT_FALSE(IsSlowRead(failed, 50000, 2000));
}

// The rate rule of a full read: it names a file far below its size class's median, and never
// a healthy disk's spread, a machine busy all along, a cold first read, a short read or a class
// too small to have a median.
TEST(SlowReadWords, TheRateRule) {
    constexpr std::int64_t MiB = 1048576;
    // `n` files of `size` at `ms` each, the `jitter`-th ones 40 % slower (a healthy disk's spread).
    auto even = [](int n, std::int64_t size, std::int64_t ms) {
        std::vector<TFileReadTime> files;
        for (int i = 0; i < n; ++i) files.push_back({size, ms + (i % 3 == 0 ? ms * 2 / 5 : 0)});
        return files;
    };
    struct {
        const char* Label;
        std::vector<TFileReadTime> Files;
        std::vector<std::size_t> Weak;
    } cases[] = {
        {"healthy", even(20, 64 * MiB, 1500), {}},
        {"busy machine all along", even(20, 64 * MiB, 9000), {}},
        {"too few files", even(5, 64 * MiB, 1500), {}},
        {"small files", even(20, MiB / 2, 10), {}},
    };
    // One file 20 times slower than the rest: weak; as the first file: a cold start.
    auto withSlow = [&](std::size_t at) {
        std::vector<TFileReadTime> files = even(20, 64 * MiB, 500);
        files[at].Ms = 10000;
        return files;
    };
    for (auto& c : cases) EXPECT_EQ(RateOutliers(c.Files), c.Weak) << c.Label;
    EXPECT_EQ(RateOutliers(withSlow(7)), std::vector<std::size_t>{7});
    EXPECT_EQ(RateOutliers(withSlow(0)), std::vector<std::size_t>{});
    // Under a second is never weak by rate, however slow beside the others.
    std::vector<TFileReadTime> quick = even(20, 64 * MiB, 10);
    quick[5].Ms = 900;
    EXPECT_EQ(RateOutliers(quick), std::vector<std::size_t>{});
    // Compared within its size class only: a 4 GiB file beside 64 MiB ones has no class of its own.
    std::vector<TFileReadTime> mixed = even(20, 64 * MiB, 500);
    mixed.push_back({4096 * MiB, 600000});
    EXPECT_EQ(RateOutliers(mixed), std::vector<std::size_t>{});
}

// [MaxReadCRC] SlowRead_s: absent 2, 0 kept, negative the default, at most a day.
TEST(SlowReadWords, TheSetting) {
    TTempDir dir;
    struct {
        const char* Line;
        std::int32_t Seconds;
    } const cases[] = {{"", 2}, {"SlowRead_s=0\n", 0}, {"SlowRead_s=7\n", 7}, {"SlowRead_s=-4\n", 2},
                       {"SlowRead_s=999999\n", kMostReadTimeoutSeconds}};
    for (const auto& c : cases) {
        const std::string ini = dir.WriteFile("k.ini", std::string("[MaxReadCRC]\n") + c.Line);
        EXPECT_EQ(LoadFingerprintSettings(ini).SlowReadSeconds, c.Seconds) << c.Line;
    }
}

}  // namespace kelvaro

namespace kelvaro::window {

// A scripted curve: 1 MB at 100 MB/s, 1 MB at 1 MB/s (marked weak), 2 MB at 100 MB/s, and a
// failed file without bytes at the end. The drawing puts each at its share of the axis and its
// height, the bars at the files' places, and the hover names the file under the mouse.
TEST(RateCurveDrawing, PositionsRatesAndMarksOfAScriptedMedium) {
    TRateCurve curve;
    curve.Add(1000000, 10000, "a");
    curve.Add(1000000, 1000000, "slow");
    curve.Mark(1000000, TRateMarkKind::Weak, "slow");
    curve.Add(2000000, 20000, "z");
    ASSERT_EQ(curve.Points().size(), 3u);  // each a point of its own: none is short enough to join
    curve.Mark(4000000, TRateMarkKind::Failed, "bad");
    const TRateDrawing d = DrawRateCurve(curve, {400, 200}, 14);
    const TRect& p = d.Plot;
    auto x = [&](double share) { return p.Left + static_cast<int>(std::lround(share * p.Width)); };
    // Axes, then per point a level (and a joint between levels).
    ASSERT_GE(d.Lines.size(), 2u + 3u);
    std::vector<TRateLine> levels;
    for (std::size_t i = 2; i < d.Lines.size(); ++i)
        if (d.Lines[i].From.Y == d.Lines[i].To.Y) levels.push_back(d.Lines[i]);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0].From.X, x(0));
    EXPECT_EQ(levels[0].To.X, x(0.25));
    EXPECT_EQ(levels[1].From.X, x(0.25));
    EXPECT_EQ(levels[1].To.X, x(0.5));
    EXPECT_EQ(levels[2].To.X, x(1));
    // 100 MB/s is the top less a tenth; 1 MB/s lies a hundredth of that above the axis.
    EXPECT_NEAR(levels[0].From.Y, p.Bottom() - p.Height / 1.1, 1);
    EXPECT_NEAR(levels[1].From.Y, p.Bottom() - p.Height / 110.0, 1);
    ASSERT_EQ(d.Bars.size(), 2u);  // weak first, failed over it
    EXPECT_EQ(d.Bars[0].Colour, (TColour{255, 140, 0}));
    EXPECT_EQ(d.Bars[0].Rect.Left, x(0.25));
    EXPECT_EQ(d.Bars[0].Rect.Right(), x(0.5));
    EXPECT_EQ(d.Bars[0].Tip, "slow (langsam)");
    EXPECT_EQ(d.Bars[1].Colour, (TColour{255, 0, 0}));
    EXPECT_GE(d.Bars[1].Rect.Width, 2);  // no bytes, still seen
    EXPECT_EQ(RateCurveHover(curve, d, {x(0.375), p.Top + p.Height / 2}), "slow: 1,0 MB/s bei 1,0 MB");
    EXPECT_EQ(RateCurveHover(curve, d, {x(0.1), p.Top + 1}), "a: 100,0 MB/s bei 0 Byte");
    EXPECT_EQ(RateCurveHover(curve, d, {x(0.375), d.Bars[0].Rect.Top + 1}), "slow (langsam)");
    EXPECT_EQ(RateCurveHover(curve, d, {p.Left - 3, p.Top + 5}), "");

    const std::string svg = RateCurveSvg(curve);
    EXPECT_NE(svg.find("fill=\"#ff8c00\"><title>slow (langsam)</title>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("fill=\"#ff0000\"><title>bad (Fehler)</title>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<title>slow: 1,0 MB/s bei 1,0 MB</title>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">4,0 MB</text>"), std::string::npos) << svg;
}

// Bytes read ahead that arrive at once (a stretch of a microsecond) do not set the scale; they
// are drawn at the top.
TEST(RateCurveDrawing, AStretchTooShortToTrustDoesNotSetTheScale) {
    TRateCurve curve;
    curve.Add(1000000, 30000, "a");  // 33,3 MB/s
    curve.Add(5000000, 1, "ahead");
    ASSERT_EQ(curve.Points().size(), 2u);
    const TRateDrawing d = DrawRateCurve(curve, {400, 200}, 14);
    bool top = false;
    for (const TRateLabel& l : d.Labels) top = top || l.Text == "36,7 MB/s";
    EXPECT_TRUE(top);
    int highest = d.Plot.Bottom();
    for (const TRateLine& l : d.Lines) highest = std::min({highest, l.From.Y, l.To.Y});
    EXPECT_EQ(highest, d.Plot.Top);  // the axis; the spike is clipped to it
}

TEST(RateCurveDrawing, AnEmptyCurveSaysHowToMeasure) {
    const TRateCurve curve;
    const TRateDrawing d = DrawRateCurve(curve, {400, 200}, 14);
    ASSERT_EQ(d.Labels.size(), 1u);
    EXPECT_EQ(d.Labels[0].Text, kRateCurveEmpty);
    EXPECT_EQ(RateCurveHover(curve, d, {200, 100}), "");
    EXPECT_EQ(RateCurveSvg(curve), "");
}

// The report: the slow files slowest first with their seconds, the curve as a picture; a
// report without either is as before.
TEST(SlowReadReport, ListsSlowFilesSlowestFirstAndDrawsTheCurve) {
    TFileList list;
    TFileData r;
    r.Status = stMatch;
    list.Add("fast", r);
    r.SlowReadMs = 2500;
    list.Add("medium", r);
    r.SlowReadMs = 12400;
    list.Add("slowest", r);
    TRateCurve curve;
    curve.Add(1000, 100, "fast");
    TReportHead head;
    head.Curve = &curve;
    const std::string html = ReportHtml(list, head);
    const auto section = html.find("<table id=\"slow\">");
    ASSERT_NE(section, std::string::npos) << html;
    const auto slowest = html.find(">slowest</td>", section);
    const auto medium = html.find(">medium</td>", section);
    ASSERT_NE(slowest, std::string::npos);
    ASSERT_NE(medium, std::string::npos);
    EXPECT_LT(slowest, medium);
    EXPECT_EQ(html.find(">fast</td>", section), html.find(">fast</td>", html.find("id=\"entries\"")));
    EXPECT_NE(html.find("12,4 s</td>"), std::string::npos);
    EXPECT_NE(html.find("<svg id=\"rate\""), std::string::npos);

    TFileList plain;
    TFileData ok;
    ok.Status = stMatch;
    plain.Add("fast", ok);
    TReportHead none;
    const std::string before = ReportHtml(plain, none);
    EXPECT_EQ(before.find("Langsam"), std::string::npos);
    EXPECT_EQ(before.find("<svg"), std::string::npos);
    const TRateCurve empty;
    none.Curve = &empty;
    EXPECT_EQ(ReportHtml(plain, none), before);
}

}  // namespace kelvaro::window
