// The Windows window after a verification with every status colour, for the README's
// screenshot (scripts/screenshot-windows.sh runs it under wine on Xvfb and grabs the screen).
// A folder is recorded, then changed as a medium would be (one file damaged, one missing, one
// new) and verified: rows in green, red and blue. The window then stays up for `seconds`;
// once it is painted, its outer rectangle "left top width height" is written to `ready`.
//
//   kelvaro_win32_screenshot <ready-file> [seconds]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui/win32/MainForm.h"
#include "ui/win32/MainWindow.h"
#include "platform/text/WinText_win.h"

namespace {

namespace fs = std::filesystem;
using kelvaro::platform::win::Narrow;
using kelvaro::platform::win::Widen;

void WriteFile(const fs::path& path, std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned x = seed * 2654435761u + 1u;
    for (auto& b : bytes) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        b = static_cast<char>(x & 0xFF);
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
}

std::string gReady;
HWND gMain = nullptr;
bool gWritten = false;
std::chrono::steady_clock::time_point gEnd;

BOOL CALLBACK FindBox(HWND hwnd, LPARAM data) {
    if (hwnd != gMain && ::IsWindowVisible(hwnd) && ::GetWindow(hwnd, GW_OWNER) == gMain) {
        *reinterpret_cast<HWND*>(data) = hwnd;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK WatchHelpBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindBox, reinterpret_cast<LPARAM>(&box));
    if (!box) return;
    if (!gWritten) {
        RECT r{};
        ::GetWindowRect(box, &r);
        std::ofstream(gReady) << r.left << ' ' << r.top << ' ' << (r.right - r.left) << ' ' << (r.bottom - r.top) << '\n';
        gWritten = true;
    }
    if (std::chrono::steady_clock::now() >= gEnd) {
        ::KillTimer(nullptr, timer);
        ::PostMessageW(box, WM_CLOSE, 0, 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelvaro_win32_screenshot <ready-file> [seconds [help]]\n");
        return 2;
    }
    const std::string ready = argv[1];
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const bool help = argc > 3 && std::string(argv[3]) == "help";

    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const fs::path root = fs::path(temp) / L"kelvaro-screenshot";
    fs::remove_all(root);
    const fs::path exe = root / L"bin";
    const fs::path medium = root / L"DVD_2026-12";
    fs::create_directories(exe);
    WriteFile(medium / L"Urlaub" / L"Strand.jpg", 2621440 + 1234, 1);
    WriteFile(medium / L"Urlaub" / L"Sonnenuntergang.jpg", 3407872, 2);
    WriteFile(medium / L"Urlaub" / L"Video_Hafen.mp4", 734003200 / 40, 3);
    WriteFile(medium / L"Dokumente" / L"Bericht.pdf", 312000, 4);
    WriteFile(medium / L"Dokumente" / L"Notizen.txt", 812, 5);
    WriteFile(medium / L"Dokumente" / L"Steuer_2025.xlsx", 48211, 6);
    WriteFile(medium / L"Musik" / L"Track01.flac", 28311552, 7);
    WriteFile(medium / L"Musik" / L"Track02.flac", 25165824 + 5000, 8);

    const std::string exeDir = Narrow(exe.wstring()) + "\\";
    const std::string mediumDir = Narrow(medium.wstring()) + "\\";
    int result = 0;
    {
        kelvaro::ui::win32::TFormOptions options{{exeDir, exeDir + "kelvaro.ini", exeDir + "CRCFileData.dat"}};
        // Every message answered with its default button, as a user pressing Enter.
        kelvaro::ui::win32::SetShowMsgSeam(
            [](const std::string&, kelvaro::TMsgKind, kelvaro::TMsgButtons buttons) {
                return (buttons & kelvaro::mbOK) ? kelvaro::mrOk : kelvaro::mrYes;
            });
        kelvaro::ui::win32::TForm1 form(options);
        form.SetMediumRootSeam([](const std::string& folder) { return folder; });
        form.SetBrowseSeam([&](const std::string&, const std::string&) { return mediumDir; });
        form.Window().MoveTo(40, 40);
        form.Window().Show(SW_SHOWNORMAL);
        form.ProcessMessages();
        form.Btn1Click();  // record

        // The medium after burning: one file damaged (same size), one missing, one new.
        WriteFile(medium / L"Musik" / L"Track02.flac", 25165824 + 5000, 99);
        fs::remove(medium / L"Dokumente" / L"Steuer_2025.xlsx");
        WriteFile(medium / L"Dokumente" / L"Nachtrag.odt", 20480, 10);

        // KELVARO_SHOT_RATE=1: "Lesegeschwindigkeit anzeigen..." first, the verification reads
        // every byte, and the rectangle written is the rate window's.
        const char* rate = std::getenv("KELVARO_SHOT_RATE");
        const bool rateShot = rate && *rate == '1';
        if (rateShot) form.ContextMenuChosen(kelvaro::window::TWindowLogic::TMenuPlace::List, 3);
        form.BtnRunClick(rateShot);  // verify
        // KELVARO_SHOT_FILTER=1: "Nur Abweichungen zeigen" on, sorted by status;
        // KELVARO_SHOT_REPORT=<file>: the result saved there, as "Ergebnis speichern..." does.
        if (const char* filter = std::getenv("KELVARO_SHOT_FILTER"); filter && *filter == '1') {
            form.ToggleOnlyDeviations();
            form.HeaderClick(1);
        }
        if (const char* report = std::getenv("KELVARO_SHOT_REPORT"); report && *report) {
            form.SetReportFileSeam([report](std::string& path, kelvaro::window::TReportFormat& format) {
                path = report;
                format = kelvaro::window::ReportFormatOf(path);
                return true;
            });
            form.SaveReportClick();
        }
        ::RedrawWindow(form.Window().Handle(), nullptr, nullptr,
                       RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        form.ProcessMessages();
        if (help) {
            // The help box (F1) over the window: its rectangle is written once it is shown,
            // and it is closed when the time is up.
            kelvaro::ui::win32::SetShowMsgSeam({});
            gReady = ready;
            gMain = form.Window().Handle();
            gEnd = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            ::SetTimer(nullptr, 0, 200, &WatchHelpBox);
            static_cast<kelvaro::window::TWindowLogic&>(form).HelpRequested();
            fs::remove_all(root);
            return result;
        }
        RECT r = form.Window().OuterRect();
        if (rateShot && form.RateWindow() && form.RateWindow()->Handle()) {
            HWND rateWindow = form.RateWindow()->Handle();
            ::SetWindowPos(rateWindow, HWND_TOP, 10, 10, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
            form.RateWindow()->Repaint();
            form.ProcessMessages();
            ::GetWindowRect(rateWindow, &r);
        }
        {
            std::ofstream(ready) << r.left << ' ' << r.top << ' ' << (r.right - r.left) << ' '
                                 << (r.bottom - r.top) << '\n';
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end && form.Window().Exists()) {
            form.ProcessMessages();
            ::Sleep(50);
        }
    }
    fs::remove_all(root);
    return result;
}
