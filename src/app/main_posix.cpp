// Program entry: ExeDir and the places of the list and settings files before the window
// (beside the program, or per user when the program is installed), the application object,
// the main window (its creation runs FormCreate, with the settings file read and the stored
// list loaded, an error box shown before the window), the message loop, and FormDestroy
// when the window goes.
#include <QApplication>
#include "platform/AppPaths.h"
#include "platform/ExePath.h"
#include "ui/qt/MainForm.h"
#include "ui/qt/Translations.h"
#include "window/Decisions.h"

int main(int argc, char** argv) {
    namespace platform = kelvaro::platform;
    // 1. ExeDir and the file places are worked out once, before anything else.
    const std::string exeDir = platform::ExeDir();
    const platform::TAppPaths& paths = platform::AppPaths();
    kelvaro::ui::TFormOptions options{exeDir, paths.SettingsFile, paths.ListFile};
    options.PickerFile = paths.PickerFile;

    // 2. The application object. No command-line argument of the program's own is used.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kelvaro::ui::kAppTitle));
    kelvaro::ui::InstallGermanTranslations(exeDir);
    // The desktop entry kelvaro.desktop (the window sets its icon itself).
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvaro"));

    // The per-user folders of an installed program; a failure is told once the window
    // exists. After the application object, whose locale gives the system's reason in the
    // user's language.
    const std::string folderError = kelvaro::window::CreateUserFolders(paths);

    int result = 0;
    {
        // 3. The main window. An error box of LoadList may come and go before the window
        // shows: it must not count as the last window closing.
        QApplication::setQuitOnLastWindowClosed(false);
        kelvaro::ui::TForm1 form(options);
        if (!folderError.empty()) form.ShowMsg(folderError, kelvaro::TMsgKind::Error, kelvaro::mbOK);
        form.show();
        QApplication::setQuitOnLastWindowClosed(true);
        // 4. The message loop until the main window closes.
        result = QApplication::exec();
    }  // FormDestroy
    return result;
}
