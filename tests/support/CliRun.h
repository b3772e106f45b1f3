// One call of the command line inside the test's process, its standard streams captured.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "platform/store/AppPaths.h"

namespace kelvaro::testsupport {

class TTempDir;

struct TCliResult {
    int Code = -1;
    std::string Out;
    std::string Err;
};

// What the call sees besides its arguments and file places.
struct TCliCall {
    std::string Input{};         // standard input
    std::istream* In = nullptr;  // standard input instead of Input, when set
    bool InIsTerminal = false;
    bool ErrIsTerminal = false;
    bool ErrUnderstandsErase = true;
    // Called at every message dispatch of the run (cli::SetProcessMessagesSeam).
    std::function<void()> OnProcessMessages{};
};

TCliResult RunCli(const std::vector<std::string>& args, const platform::TAppPaths& paths,
                  const TCliCall& call = {});
// The program "lies" in `home`: the list and settings files default to it.
TCliResult RunCli(const TTempDir& home, const std::vector<std::string>& args, const TCliCall& call = {});

}  // namespace kelvaro::testsupport
