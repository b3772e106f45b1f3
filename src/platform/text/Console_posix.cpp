/*
 * Asks the system about the terminal and turns SIGINT into a flag that the program polls. The
 * watches share gWatchDepth, which decides who installs the handler, and gInterrupted, which the
 * handler sets and Reset() clears. The outermost watch keeps the previous action and puts it back
 * when it goes.
 */
#include "platform/text/Console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kelvaro::platform {
namespace {

// Written by a signal handler while ordinary code reads it, hence volatile sig_atomic_t.
volatile sig_atomic_t gInterrupted = 0;
int gWatchDepth = 0;  // watches alive; only the outermost one installs and restores

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

}  // namespace

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int TerminalColumns() {
    winsize ws {};
    // A terminal whose size was never set can report 0 columns; that gives 80 too.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

TConsoleSetup::TConsoleSetup() = default;
TConsoleSetup::~TConsoleSetup() = default;

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

TInterruptWatch::TInterruptWatch() {
    if (gWatchDepth++ > 0) return;
    using TAction = struct sigaction;
    auto* old = new TAction{};
    TAction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a question waiting for its answer is interrupted and taken as No.
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &sa, old);
    FOld = old;
    FOutermost = true;
    // Only now that the handler is in place: a pending SIGINT is delivered on unblocking and would
    // otherwise meet the previous action.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
}

TInterruptWatch::~TInterruptWatch() {
    --gWatchDepth;
    if (!FOutermost) return;
    auto* old = static_cast<const struct sigaction*>(FOld);
    ::sigaction(SIGINT, old, nullptr);
    delete old;
}

bool TInterruptWatch::Requested() { return gInterrupted != 0; }
void TInterruptWatch::Reset() { gInterrupted = 0; }

}  // namespace kelvaro::platform
