#include "platform/text/Console.h"

#include <windows.h>

#include <shellapi.h>

#include <csignal>

#include "platform/text/WinText_win.h"

namespace kelvaro::platform {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;
int gWatchDepth = 0;  // watches alive; only the outermost one installs and restores

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

// A console, not a file, pipe or the NUL device.
bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool StdinIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StderrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return 80;
}

TConsoleSetup::TConsoleSetup() {
    // The output code page belongs to the console, shared with the shell that started us.
    const UINT oldCodePage = ::GetConsoleOutputCP();
    if (oldCodePage != 0 && oldCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) FOldOutputCodePage = oldCodePage;
    const DWORD which[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 2; ++i) {
        const HANDLE h = ::GetStdHandle(which[i]);
        DWORD mode = 0;
        if (!::GetConsoleMode(h, &mode)) {
            if (i == 1) FErrUnderstandsErase = false;
            continue;
        }
        bool on = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
        if (!on && ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
            // Asked back: a console that takes the flag without knowing it keeps it unset.
            DWORD now = 0;
            on = ::GetConsoleMode(h, &now) && (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
            FOldModes[i] = mode;
            FModeChanged[i] = true;
        }
        if (i == 1) FErrUnderstandsErase = on;
    }
}

TConsoleSetup::~TConsoleSetup() {
    const DWORD which[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 2; ++i)
        if (FModeChanged[i]) ::SetConsoleMode(::GetStdHandle(which[i]), static_cast<DWORD>(FOldModes[i]));
    if (FOldOutputCodePage != 0) ::SetConsoleOutputCP(FOldOutputCodePage);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        return args;
    }
    for (int i = 1; i < count; ++i) args.push_back(win::Narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

// The C run time turns Ctrl-C on a console into SIGINT, and takes the handler away when it
// calls it, as SA_RESETHAND does on Linux.
TInterruptWatch::TInterruptWatch() {
    if (gWatchDepth++ > 0) return;
    FOld = reinterpret_cast<void*>(std::signal(SIGINT, OnInterrupt));
    FOutermost = true;
}

TInterruptWatch::~TInterruptWatch() {
    --gWatchDepth;
    if (FOutermost) std::signal(SIGINT, reinterpret_cast<void (*)(int)>(FOld));
}

bool TInterruptWatch::Requested() { return gInterrupted != 0; }
void TInterruptWatch::Reset() { gInterrupted = 0; }

}  // namespace kelvaro::platform
