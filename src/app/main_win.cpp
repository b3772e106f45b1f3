// Program entry on Windows: ExeDir and the places of the list and settings files before the
// window (beside the program when its folder is writable, else in the user's local
// application data), COM for the shell's folder dialog, the main window (its creation runs
// FormCreate, with the settings file read and the stored list loaded, an error box shown
// before the window), the message loop until the window closes (FormDestroy runs as it goes).
#include <windows.h>
#include <objbase.h>

#include "platform/AppPaths.h"
#include "platform/ExePath.h"
#include "ui/win32/MainForm.h"
#include "window/Decisions.h"

namespace {

// COM for the calling thread, for the lifetime of the program (the folder dialog needs it).
class TComApartment {
public:
    TComApartment() : FReady(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~TComApartment() {
        if (FReady) ::CoUninitialize();
    }
    TComApartment(const TComApartment&) = delete;
    TComApartment& operator=(const TComApartment&) = delete;

private:
    bool FReady;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    namespace platform = kelvaro::platform;
    // 1. ExeDir and the file places are worked out once, before anything else.
    const std::string exeDir = platform::ExeDir();
    const platform::TAppPaths& paths = platform::AppPaths();
    // The per-user folders of an installed program; a failure is told once the window exists.
    const std::string folderError = kelvaro::window::CreateUserFolders(paths);
    // 2. The application: COM for the shell dialogs. No command-line argument is used.
    TComApartment com;
    int result = 0;
    {
        // 3. The main window, hidden until FormCreate has placed it.
        kelvaro::ui::win32::TForm1 form(kelvaro::ui::win32::TFormOptions{{exeDir, paths.SettingsFile, paths.ListFile}});
        if (!folderError.empty()) form.ShowMsg(folderError, kelvaro::TMsgKind::Error, kelvaro::mbOK);
        form.Window().Show(showCommand);
        // 4. The message loop until the main window closes.
        result = kelvaro::ui::win32::TWinMainWindow::RunMessageLoop();
    }
    return result;
}
