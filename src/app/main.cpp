// Program entry: ExeDir before the window, the application object, the main
// window (its creation runs FormCreate, with the settings file beside the executable and
// the stored list loaded, an error box shown before the window), the message loop, and
// FormDestroy when the window goes.
#include <QApplication>

#include "platform/ExePath.h"
#include "ui/qt/CRCCheck.h"
#include "ui/qt/Translations.h"

int main(int argc, char** argv) {
    // 1. ExeDir is worked out once, before anything else.
    const std::string exeDir = kelvaro::platform::ExeDir();
    const std::string iniPath = kelvaro::platform::IniPathOf(kelvaro::platform::ExePath());

    // 2. The application object. No command-line argument of the program's own is used.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kelvaro::ui::kAppTitle));
    kelvaro::ui::InstallGermanTranslations(exeDir);

    int result = 0;
    {
        // 3. The main window. An error box of LoadList may come and go before the window
        // shows: it must not count as the last window closing.
        QApplication::setQuitOnLastWindowClosed(false);
        kelvaro::ui::TForm1 form({exeDir, iniPath});
        form.show();
        QApplication::setQuitOnLastWindowClosed(true);
        // 4. The message loop until the main window closes.
        result = QApplication::exec();
    }  // FormDestroy
    return result;
}
