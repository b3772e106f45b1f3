/*
 * Runs the command line against string streams and returns its exit code with what it wrote; the
 * overload taking a home folder only derives the paths and forwards.
 */
#include "support/CliRun.h"

#include <sstream>

#include "cli/Cli.h"
#include "platform/Seam.h"
#include "support/TempDir.h"

namespace kelvaro::testsupport {

TCliResult RunCli(const std::vector<std::string>& args, const platform::TAppPaths& paths, const TCliCall& call) {
    // The environment gets only the addresses of these streams, so they have to outlive cli::Run.
    std::ostringstream out, err;
    std::istringstream in(call.Input);
    cli::TCliEnv env;
    env.Out = &out;
    env.Err = &err;
    env.In = call.In ? call.In : &in;
    env.InIsTerminal = call.InIsTerminal;
    env.ErrIsTerminal = call.ErrIsTerminal;
    env.ErrUnderstandsErase = call.ErrUnderstandsErase;
    env.Paths = paths;
    TScopedSeam dispatch(&cli::SetProcessMessagesSeam, call.OnProcessMessages);
    const int code = cli::Run(args, env);
    return {code, out.str(), err.str()};
}

TCliResult RunCli(const TTempDir& home, const std::vector<std::string>& args, const TCliCall& call) {
    return RunCli(args, platform::PortablePaths(home.Path()), call);
}

}  // namespace kelvaro::testsupport
