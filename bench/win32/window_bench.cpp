// The Windows window with a stored list of 1,000,000 entries: opening it (FormCreate with
// LoadList) and painting the list view once, against loading the same list without a window.
// The view is virtual (owner data) and asks only for the visible rows, so the window should
// add little: target <= 1.5x. Built by the cross-build (scripts/test-windows.sh); runs under
// wine on an X server, for example: xvfb-run -a wine build-win/src/ui/win32/window_bench_win32.exe
//
//   window_bench_win32.exe [entries]      (default 1000000)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/CheckList.h"
#include "platform/Seam.h"
#include "../BenchDir.h"
#include "../WindowBenchList.h"
#include "ui/win32/MainForm.h"
#include "ui/win32/MainWindow.h"
#include "platform/text/WinText_win.h"

namespace {

using kelvaro::bench::Clock;
using kelvaro::bench::Seconds;
using kelvaro::bench::WriteListFile;

// The window: FormCreate (settings, ClearList, LoadList), shown, the view painted once.
double OpenWindow(const std::string& dir, int expected) {
    const auto t0 = Clock::now();
    double elapsed = 0;
    {
        kelvaro::ui::win32::TFormOptions options{{dir, dir + "kelvaro.ini", dir + kelvaro::kListFileName}};
        kelvaro::TScopedSeam messages(&kelvaro::ui::win32::SetShowMsgSeam,
                                      [](const std::string& text, kelvaro::TMsgKind, kelvaro::TMsgButtons) {
                                          std::fprintf(stderr, "message: %s\n", text.c_str());
                                          return kelvaro::mrOk;
                                      });
        kelvaro::ui::win32::TForm1 form(options);
        form.Window().SetQuitOnDestroy(false);
        form.Window().Show(SW_SHOWNOACTIVATE);
        ::UpdateWindow(form.Window().Control(kelvaro::ui::win32::idLV));  // one synchronous paint
        kelvaro::ui::win32::TWinMainWindow::ProcessMessages();
        elapsed = Seconds(t0, Clock::now());
        if (form.Window().ListItemCount() != expected)
            std::fprintf(stderr, "window shows %d rows\n", form.Window().ListItemCount());
        form.Window().MoveTo(0, 0);
    }
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    const kelvaro::bench::TBenchDir folder("window");
    const std::string dir = folder.Text();
    WriteListFile(folder.Path() / kelvaro::kListFileName, count);

    kelvaro::bench::CompareAndReport(dir, count, OpenWindow);
    return 0;
}
