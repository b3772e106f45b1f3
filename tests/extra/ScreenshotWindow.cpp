// The window after a verification with every status colour, saved as a PNG (scripts/
// screenshot.sh runs it under Xvfb). A folder is recorded, then changed as a medium would be
// (one file damaged, one missing, one new) and verified: rows in green, red and blue.
//
//   kelvaro_screenshot <output.png> [help]
//
// With "help", the picture is the help box (F1) over that window instead.
// KELVARO_SHOT_FILTER=1 shows the window with "Nur Abweichungen zeigen" on, sorted by status;
// KELVARO_SHOT_REPORT=<file> saves the result there, as "Ergebnis speichern..." does;
// KELVARO_SHOT_RATE=<file.png> opens "Lesegeschwindigkeit anzeigen..." first, verifies reading
// every byte, and saves the rate window's picture there as well.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui/qt/MainForm.h"
#include "ui/qt/MessageDialog.h"
#include "ui/qt/RateWindow.h"

namespace {

void WriteFile(const std::string& path, std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned x = seed * 2654435761u + 1u;
    for (auto& b : bytes) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        b = static_cast<char>(x & 0xFF);
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelvaro_screenshot <output.png>\n");
        return 2;
    }
    const std::string out = argv[1];
    const bool help = argc > 2 && std::string(argv[2]) == "help";
    QApplication app(argc, argv);

    char templ[] = "/tmp/kelvaro-screenshot-XXXXXX";
    if (!::mkdtemp(templ)) return 1;
    const std::string root = std::string(templ) + "/";
    const std::string exe = root + "bin/";
    const std::string medium = root + "DVD_2026-12/";
    std::filesystem::create_directories(exe);

    WriteFile(medium + "Urlaub/Strand.jpg", 2621440 + 1234, 1);
    WriteFile(medium + "Urlaub/Sonnenuntergang.jpg", 3407872, 2);
    WriteFile(medium + "Urlaub/Video_Hafen.mp4", 734003200 / 40, 3);
    WriteFile(medium + "Dokumente/Bericht.pdf", 312000, 4);
    WriteFile(medium + "Dokumente/Notizen.txt", 812, 5);
    WriteFile(medium + "Dokumente/Steuer_2025.xlsx", 48211, 6);
    WriteFile(medium + "Musik/Track01.flac", 28311552, 7);
    WriteFile(medium + "Musik/Track02.flac", 25165824 + 5000, 8);

    int result = 0;
    {
        kelvaro::ui::TForm1 form({exe, exe + "kelvaro.ini"});
        form.SetMediumRootSeam([](const std::string& folder) { return folder; });
        form.SetBrowseSeam([&](const std::string&, const std::string&) { return medium; });
        // Answers every message with its default button.
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto* dlg = qobject_cast<kelvaro::ui::TMessageDialog*>(QApplication::activeModalWidget()))
                dlg->done(dlg->EnterCode() ? dlg->EnterCode() : kelvaro::mrOk);
        });
        answer.start();

        form.move(40, 40);
        form.resize(425, 285);
        form.show();
        QApplication::processEvents();
        form.Btn1Click();  // record

        // The medium after burning: one file damaged (same size), one missing, one new.
        WriteFile(medium + "Musik/Track02.flac", 25165824 + 5000, 99);
        std::filesystem::remove(medium + "Dokumente/Steuer_2025.xlsx");
        WriteFile(medium + "Dokumente/Nachtrag.odt", 20480, 10);

        const char* rate = std::getenv("KELVARO_SHOT_RATE");
        const bool rateShot = rate && *rate;
        if (rateShot) form.ContextMenuChosen(kelvaro::window::TWindowLogic::TMenuPlace::List, 3);
        form.BtnRunClick(rateShot);  // verify, reading every byte for the rate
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
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        form.LV->clearSelection();
        form.repaint();
        QApplication::processEvents();

        if (help) {
            // The help box, grabbed once it is shown, then closed.
            answer.stop();
            QTimer::singleShot(300, [&] {
                auto* dlg = qobject_cast<kelvaro::ui::TMessageDialog*>(QApplication::activeModalWidget());
                if (!dlg) return;
                QScreen* at = dlg->screen();
                const QRect f = dlg->frameGeometry();
                QPixmap box = at ? at->grabWindow(0, f.x() - at->geometry().x(), f.y() - at->geometry().y(),
                                                  f.width(), f.height())
                                 : dlg->grab();
                if (box.isNull() || box.toImage().allGray()) box = dlg->grab();
                if (!box.save(QString::fromStdString(out))) result = 1;
                dlg->done(kelvaro::mrOk);
            });
            form.HelpRequested();
            std::filesystem::remove_all(root);
            return result;
        }
        if (rateShot && form.RateWindow()) {
            form.RateWindow()->move(480, 40);
            form.RateWindow()->repaint();
            QApplication::processEvents();
            if (!form.RateWindow()->grab().save(QString::fromUtf8(rate))) {
                std::fprintf(stderr, "cannot write %s\n", rate);
                result = 1;
            }
        }
        QScreen* screen = form.screen();
        const QRect frame = form.frameGeometry();
        QPixmap shot = screen ? screen->grabWindow(0, frame.x() - screen->geometry().x(),
                                                   frame.y() - screen->geometry().y(),
                                                   frame.width(), frame.height())
                              : form.grab();
        if (shot.isNull() || shot.toImage().allGray()) shot = form.grab();  // no screen contents
        if (!shot.save(QString::fromStdString(out))) {
            std::fprintf(stderr, "cannot write %s\n", out.c_str());
            result = 1;
        }
    }
    std::filesystem::remove_all(root);
    return result;
}
