// kelvaro-cli: the recording and verification runs from a terminal.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/store/AppPaths.h"

namespace kelvaro::cli {

// Exit statuses.
inline constexpr int kExitClean = 0;       // no differences, no unreadable entries
inline constexpr int kExitFindings = 1;    // differences or unreadable entries
inline constexpr int kExitUsage = 2;       // wrong usage, or the list file cannot be read or written
inline constexpr int kExitCancelled = 3;   // cancelled (Ctrl-C) or a question answered No

// What a run of the command line talks to; Main fills it from the real process.
struct TCliEnv {
    std::ostream* Out;
    std::ostream* Err;
    std::istream* In;
    bool InIsTerminal = false;
    bool ErrIsTerminal = false;
    // Whether that terminal erases with "\x1b[K"; if not, the progress line is overwritten
    // with blanks.
    bool ErrUnderstandsErase = true;
    // Default list and settings files: beside the program or per user (platform::AppPaths()).
    platform::TAppPaths Paths;
};

// Test seam (platform/Seam.h): while set, called at every message dispatch of a run, before
// the cancel request is looked at (tests raise SIGINT from here). Process-wide.
using TProcessMessagesSeam = std::function<void()>;
TProcessMessagesSeam SetProcessMessagesSeam(TProcessMessagesSeam replacement);

// args: the arguments without the program name. Returns the exit status.
int Run(const std::vector<std::string>& args, TCliEnv& env);

int Main(int argc, char** argv);

}  // namespace kelvaro::cli
