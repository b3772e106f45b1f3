#include "platform/Console.h"

#include <windows.h>

#include <shellapi.h>

#include <csignal>

#include "platform/WinText.h"

namespace kelvaro::platform {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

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

void PrepareConsole() {
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE h = ::GetStdHandle(which);
        DWORD mode = 0;
        if (::GetConsoleMode(h, &mode)) ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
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
    gInterrupted = 0;
    FOld = reinterpret_cast<void*>(std::signal(SIGINT, OnInterrupt));
}

TInterruptWatch::~TInterruptWatch() {
    std::signal(SIGINT, reinterpret_cast<void (*)(int)>(FOld));
}

bool TInterruptWatch::Requested() { return gInterrupted != 0; }
void TInterruptWatch::Reset() { gInterrupted = 0; }

}  // namespace kelvaro::platform
