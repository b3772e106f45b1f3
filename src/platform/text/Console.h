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

// While one lives, the console shows UTF-8 text (output code page 65001) and standard output
// and error understand escape sequences (virtual terminal processing), as far as the console
// allows; the previous code page and modes come back when it goes (Windows). Nothing to do
// elsewhere.
class TConsoleSetup {
public:
    TConsoleSetup();
    ~TConsoleSetup();
    TConsoleSetup(const TConsoleSetup&) = delete;
    TConsoleSetup& operator=(const TConsoleSetup&) = delete;

    // Whether a terminal on standard error takes "\x1b[K" as "erase to the end of the line"
    // rather than printing it: on Windows only when virtual terminal processing is on.
    bool ErrUnderstandsErase() const { return FErrUnderstandsErase; }

private:
    bool FErrUnderstandsErase = true;
#ifdef _WIN32
    unsigned FOldOutputCodePage = 0;  // 0: not changed
    unsigned long FOldModes[2] = {0, 0};
    bool FModeChanged[2] = {false, false};
#endif
};
// The program's arguments without its name, as UTF-8 (on Windows from the wide command
// line, whatever the code page).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// While one lives, the first Ctrl-C (SIGINT) only sets a flag that Requested() reports; the
// handler is then taken away, so a second Ctrl-C ends the program as usual. The previous
// handler is put back when the outermost one goes; one made while another lives changes
// nothing, and neither clears a request already made (a program makes the first one before
// anything else, so that a Ctrl-C at any time after start cancels). A SIGINT that the
// starting process left blocked is let through (Linux): a Ctrl-C made before the handler was
// there is then delivered to it.
class TInterruptWatch {
public:
    TInterruptWatch();
    ~TInterruptWatch();
    TInterruptWatch(const TInterruptWatch&) = delete;
    TInterruptWatch& operator=(const TInterruptWatch&) = delete;

    static bool Requested();
    static void Reset();

private:
    void* FOld = nullptr;  // the previous handler, held by the outermost watch
    bool FOutermost = false;
};

}  // namespace kelvaro::platform
