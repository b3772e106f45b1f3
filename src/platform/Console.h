// The terminal side of the command-line program: whether standard streams are terminals,
// the terminal's width, the arguments, and the interrupt key (Ctrl-C).
#pragma once

#include <string>
#include <vector>

namespace kelvaro::platform {

bool StdinIsTerminal();
bool StderrIsTerminal();
// Columns of the terminal on standard error; 80 when it cannot be told.
int TerminalColumns();
// Makes the terminal show UTF-8 text and understand the "\x1b[K" line clearing (Windows);
// nothing to do elsewhere.
void PrepareConsole();
// The program's arguments without its name, as UTF-8 (on Windows from the wide command
// line, whatever the code page).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// While one lives, the first Ctrl-C (SIGINT) only sets a flag that Requested() reports; the
// handler is then taken away, so a second Ctrl-C ends the program as usual. The previous
// handler is put back when it goes.
class TInterruptWatch {
public:
    TInterruptWatch();
    ~TInterruptWatch();
    TInterruptWatch(const TInterruptWatch&) = delete;
    TInterruptWatch& operator=(const TInterruptWatch&) = delete;

    static bool Requested();
    static void Reset();

private:
    void* FOld = nullptr;  // the previous handler
};

}  // namespace kelvaro::platform
