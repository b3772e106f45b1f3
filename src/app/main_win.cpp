// Program entry on Windows: ExeDir and the places of the list and settings files before the
// window (beside the program when its folder is writable, else in the user's local
// application data), COM for the shell's folder dialog, the main window (its creation runs
// FormCreate, with the settings file read and the stored list loaded, an error box shown
// before the window), the start task from the arguments, the message loop until the window
// closes (FormDestroy runs as it goes).
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/store/AppPaths.h"
#include "platform/process/ExePath.h"
#include "ui/win32/MainForm.h"
#include "window/Decisions.h"
#include "window/StartTask.h"

#ifndef KELVARO_VERSION
#define KELVARO_VERSION "0.0.0"
#endif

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

// The program's arguments after its name, in UTF-8.
std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int count = 0;
    struct TLocalFree {
        void operator()(LPWSTR* p) const { ::LocalFree(p); }
    };
    const std::unique_ptr<LPWSTR, TLocalFree> owned(::CommandLineToArgvW(::GetCommandLineW(), &count));
    LPWSTR* const argv = owned.get();
    if (!argv) return args;
    for (int i = 1; i < count; ++i) {
        const int wide = static_cast<int>(::wcslen(argv[i]));
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], wide, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
        if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, argv[i], wide, arg.data(), size, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    return args;
}

std::wstring Wide(const std::string& utf8) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
    return text;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    namespace platform = kelvaro::platform;
    namespace window = kelvaro::window;
    // 0. The task from the arguments: the help, the version and a wrong call are told in a
    // message box (a GUI program has no console) and end the program.
    const window::TStartTask task = window::ParseStartArguments(Arguments(), KELVARO_VERSION);
    if (task.Kind == window::TStartKind::Help || task.Kind == window::TStartKind::Version ||
        task.Kind == window::TStartKind::WrongUsage) {
        const bool wrong = task.Kind == window::TStartKind::WrongUsage;
        ::MessageBoxW(nullptr, Wide(task.Text).c_str(), L"Kelvaro", MB_OK | (wrong ? MB_ICONERROR : MB_ICONINFORMATION));
        return task.ExitCode;
    }
    // 1. ExeDir and the file places are worked out once, before anything else.
    const std::string exeDir = platform::ExeDir();
    const platform::TAppPaths& paths = platform::AppPaths();
    // The per-user folders of an installed program; a failure is told once the window exists.
    const std::string folderError = kelvaro::window::CreateUserFolders(paths);
    // 2. The application: COM for the shell dialogs.
    TComApartment com;
    int result = 0;
    {
        // 3. The main window, hidden until FormCreate has placed it.
        kelvaro::ui::win32::TForm1 form(kelvaro::ui::win32::TFormOptions{{exeDir, paths.SettingsFile, paths.ListFile}});
        if (!folderError.empty()) form.ShowMsg(folderError, kelvaro::TMsgKind::Error, kelvaro::mbOK);
        form.Window().Show(showCommand);
        // The start task once the window is on the screen.
        form.RunStartTask(task);
        // 4. The message loop until the main window closes.
        result = kelvaro::ui::win32::TWinMainWindow::RunMessageLoop();
    }
    return result;
}
