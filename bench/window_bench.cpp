// Opening the window with a stored list of 1,000,000 entries and painting the list view
// once, against loading the same list without a window (the view is virtual and
// reads only the visible rows, so the window should add little: target <= 1.5x).
//
//   window_bench [entries]      (default 1000000; QT_QPA_PLATFORM defaults to offscreen)
#include <QApplication>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/CheckList.h"
#include "ui/qt/CRCCheck.h"
#include "ui/qt/FileListModel.h"
#include "BenchHost.h"

namespace {

using Clock = std::chrono::steady_clock;

// A window interface that does nothing: the reference has no window.

void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// CRCFileData.dat with `count` entries in name order.
void WriteListFile(const std::string& path, int count) {
    std::string buf;
    buf.reserve(static_cast<size_t>(count) * 64);
    for (int i = 0; i < count; ++i) {
        char name[40];
        const int len = std::snprintf(name, sizeof name, "datei_%07d.jpg", i);
        Put32(buf, 0x0076B249u);
        Put32(buf, static_cast<std::uint32_t>(len));
        buf.append(name, static_cast<size_t>(len));
        const std::int64_t size = 1000 + static_cast<std::int64_t>(i) * 977;
        Put32(buf, static_cast<std::uint32_t>(size & 0xFFFFFFFF));
        Put32(buf, static_cast<std::uint32_t>(size >> 32));
        Put32(buf, 0x11111111u + static_cast<std::uint32_t>(i));
        Put32(buf, 0x22222222u + static_cast<std::uint32_t>(i));
        Put32(buf, 0x33333333u + static_cast<std::uint32_t>(i));
        const std::int16_t status = static_cast<std::int16_t>(i % 6 - 3);
        buf.push_back(static_cast<char>(status & 0xFF));
        buf.push_back(static_cast<char>((status >> 8) & 0xFF));
        buf.append(10, '\0');
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(buf.data(), static_cast<std::streamsize>(buf.size()));
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The list as start-up loads it, without a window: an empty sorted list, ClearList, LoadList.
double LoadWithoutWindow(const std::string& dir, int expected) {
    kelvaro::bench::TQuietHost host(true);
    const auto t0 = Clock::now();
    double elapsed = 0;
    {
        kelvaro::TCheckList list(host, dir + kelvaro::kListFileName);
        list.FFileList.SetSorted(true);
        list.ClearList();
        list.LoadList();
        elapsed = Seconds(t0, Clock::now());
        if (list.FFileList.Count() != expected) std::fprintf(stderr, "reference loaded %d entries\n", list.FFileList.Count());
    }
    return elapsed;
}

// The window: FormCreate (settings, ClearList, LoadList), shown, the view painted once.
double OpenWindow(const std::string& dir, int expected) {
    const auto t0 = Clock::now();
    double elapsed = 0;
    {
        kelvaro::ui::TForm1 form({dir, dir + "kelvaro.ini"});
        form.show();
        form.LV->viewport()->repaint();  // one synchronous paint of the visible rows
        QCoreApplication::processEvents();
        elapsed = Seconds(t0, Clock::now());
        if (form.Model().rowCount() != expected) std::fprintf(stderr, "window shows %d rows\n", form.Model().rowCount());
        form.move(0, 0);
    }
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    QApplication app(argc, argv);

    char templ[] = "/tmp/kelvaro-window-bench-XXXXXX";
    if (!::mkdtemp(templ)) return 1;
    const std::string dir = std::string(templ) + "/";
    WriteListFile(dir + kelvaro::kListFileName, count);

    const int rounds = 3;
    double best_ref = 1e30, best_win = 1e30;
    for (int r = 0; r < rounds; ++r) {
        best_ref = std::min(best_ref, LoadWithoutWindow(dir, count));
        best_win = std::min(best_win, OpenWindow(dir, count));
    }
    std::filesystem::remove_all(dir);

    const double ratio = best_win / best_ref;
    std::printf("entries:                       %d\n", count);
    std::printf("load list without a window:    %.3f s (best of %d)\n", best_ref, rounds);
    std::printf("open window, paint view once:  %.3f s (best of %d)\n", best_win, rounds);
    std::printf("ratio window / no window:      %.2fx (target <= 1.50x) %s\n", ratio,
                ratio <= 1.5 ? "OK" : "OVER");
    return 0;
}
