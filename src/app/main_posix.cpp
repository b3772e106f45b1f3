// Program entry: ExeDir and the places of the list and settings files before the window
// (beside the program, or per user when the program is installed), the application object,
// the main window (its creation runs FormCreate, with the settings file read and the stored
// list loaded, an error box shown before the window), the start task from the arguments,
// the message loop, and FormDestroy when the window goes.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/store/AppPaths.h"
#include "platform/process/ExePath.h"
#include "ui/qt/MainForm.h"
#include "ui/qt/Translations.h"
#include "window/Decisions.h"
#include "window/StartTask.h"

#ifndef KELVARO_VERSION
#define KELVARO_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
    namespace platform = kelvaro::platform;
    namespace window = kelvaro::window;
    // 0. The task from the arguments: the help, the version and a wrong call end here,
    // before a display is needed.
    const window::TStartTask task =
        window::ParseStartArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), KELVARO_VERSION);
    if (task.Kind == window::TStartKind::Help || task.Kind == window::TStartKind::Version) {
        std::fputs(task.Text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? task.ExitCode : 1;
    }
    if (task.Kind == window::TStartKind::WrongUsage) {
        std::fprintf(stderr, "%s\n", task.Text.c_str());
        return task.ExitCode;
    }

    // 1. ExeDir and the file places are worked out once, before anything else.
    const std::string exeDir = platform::ExeDir();
    const platform::TAppPaths& paths = platform::AppPaths();
    kelvaro::ui::TFormOptions options{exeDir, paths.SettingsFile, paths.ListFile};
    options.PickerFile = paths.PickerFile;

    // 2. The application object.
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
        // The start task once the loop runs, so that the window is on the screen first.
        QTimer::singleShot(0, &form, [&form, &task] { form.RunStartTask(task); });
        // 4. The message loop until the main window closes.
        result = QApplication::exec();
    }  // FormDestroy
    return result;
}
