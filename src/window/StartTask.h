// What the window is asked to do at start, from the program's arguments: open empty, record
// paths as a drop onto it would, verify the medium that holds a path, or only print the help
// or the version. The same on both systems; the front ends show the texts (Linux on
// standard output, Windows in a message box) and run the task once the window is shown.
#pragma once

#include <string>
#include <vector>

namespace kelvaro::window {

enum class TStartKind { Window, Record, Verify, Help, Version, WrongUsage };

struct TStartTask {
    TStartKind Kind = TStartKind::Window;
    std::vector<std::string> Paths;  // Record: one or more; Verify: exactly one
    std::string Text;                // Help, Version: the text; WrongUsage: the message
    int ExitCode = 0;                // the program's exit status when it ends without a window
};

// The arguments after the program's name:
//   (none)                 the empty window
//   --record PATH...       record the files and folders (also PATH... without an option)
//   --verify PATH          verify the medium that holds PATH
//   -h, --help, --version  the text, exit 0
// "--" ends the options: every argument after it is a path. Anything else (an unknown
// option, --record without a path, --verify with none or more than one, two tasks) is wrong
// usage: a German message and exit status 2. Nothing is looked up on disk here.
// Example: {"--verify", "/media/cd/a"} gives Verify with Paths {"/media/cd/a"}.
TStartTask ParseStartArguments(const std::vector<std::string>& args, const std::string& version);

// The help text of the window program.
std::string StartHelpText();

}  // namespace kelvaro::window
