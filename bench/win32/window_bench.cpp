// The Windows window with a stored list of 1,000,000 entries: opening it (FormCreate with
// LoadList) and painting the list view once, against loading the same list without a window.
// The view is virtual (owner data) and asks only for the visible rows, so the window should
// add little: target <= 1.5x. Runs under wine on an X server (scripts/bench-windows.sh).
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

#include "../BenchHost.h"
#include "core/CheckList.h"
#include "ui/win32/Form.h"
#include "ui/win32/MainWindow.h"
#include "ui/win32/Utf16.h"

namespace {

using Clock = std::chrono::steady_clock;

void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// CRCFileData.dat with `count` entries in name order (the same list as the Linux benchmark's).
void WriteListFile(const std::filesystem::path& path, int count) {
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
        if (list.FFileList.Count() != expected)
            std::fprintf(stderr, "reference loaded %d entries\n", list.FFileList.Count());
    }
    return elapsed;
}

// The window: FormCreate (settings, ClearList, LoadList), shown, the view painted once.
double OpenWindow(const std::string& dir, int expected) {
    const auto t0 = Clock::now();
    double elapsed = 0;
    {
        kelvaro::ui::win32::TFormOptions options{{dir, dir + "kelvaro.ini", dir + kelvaro::kListFileName}};
        options.ShowMsgHook = [](const std::string& text, kelvaro::TMsgKind, kelvaro::TMsgButtons) {
            std::fprintf(stderr, "message: %s\n", text.c_str());
            return kelvaro::mrOk;
        };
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
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path folder =
        std::filesystem::path(temp) / (L"kelvaro-window-bench-" + std::to_wstring(::GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    const std::string dir = kelvaro::ui::win32::Narrow(folder.wstring()) + "\\";
    WriteListFile(folder / kelvaro::kListFileName, count);

    const int rounds = 3;
    double bestRef = 1e30, bestWin = 1e30;
    for (int r = 0; r < rounds; ++r) {
        bestRef = std::min(bestRef, LoadWithoutWindow(dir, count));
        bestWin = std::min(bestWin, OpenWindow(dir, count));
    }
    std::filesystem::remove_all(folder);

    const double ratio = bestWin / bestRef;
    std::printf("entries:                       %d\n", count);
    std::printf("load list without a window:    %.3f s (best of %d)\n", bestRef, rounds);
    std::printf("open window, paint view once:  %.3f s (best of %d)\n", bestWin, rounds);
    std::printf("ratio window / no window:      %.2fx (target <= 1.50x) %s\n", ratio,
                ratio <= 1.5 ? "OK" : "OVER");
    return 0;
}
