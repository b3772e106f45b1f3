// Program entry on Windows: ExeDir before the window, COM for the shell's folder dialog, the
// main window (its creation runs FormCreate, with the settings file beside the executable and
// the stored list loaded, an error box shown before the window), the message loop until the
// window closes (FormDestroy runs as it goes).
#include <windows.h>
#include <objbase.h>

#include "platform/AppPaths.h"
#include "platform/ExePath.h"
#include "ui/win32/Form.h"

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
    // 1. ExeDir is worked out once, before anything else.
    const std::string exeDir = kelvaro::platform::ExeDir();
    const std::string iniPath = kelvaro::platform::IniPathOf(kelvaro::platform::ExePath());
    // 2. The application: COM for the shell dialogs. No command-line argument is used.
    TComApartment com;
    int result = 0;
    {
        // 3. The main window, hidden until FormCreate has placed it.
        // The list and the settings beside the program: a portable program, unpacked
        // anywhere writable.
        kelvaro::ui::win32::TForm1 form(
            kelvaro::ui::win32::TFormOptions{{exeDir, iniPath, exeDir + kelvaro::platform::kListFileName}});
        form.Window().Show(showCommand);
        // 4. The message loop until the main window closes.
        result = kelvaro::ui::win32::TWinMainWindow::RunMessageLoop();
    }
    return result;
}
