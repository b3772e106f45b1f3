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

#include "BenchDir.h"
#include "core/CheckList.h"
#include "WindowBenchList.h"
#include "ui/qt/MainForm.h"
#include "ui/qt/FileListModel.h"

namespace {

using kelvaro::bench::Clock;
using kelvaro::bench::Seconds;
using kelvaro::bench::WriteListFile;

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

    const kelvaro::bench::TBenchDir folder("window");
    const std::string dir = folder.Text();
    WriteListFile(dir + kelvaro::kListFileName, count);

    kelvaro::bench::CompareAndReport(dir, count, OpenWindow);
    return 0;
}
