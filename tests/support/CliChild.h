// kelvaro-cli started as a child process (POSIX), for tests that send it signals or watch it
// while it runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kelvaro::testsupport {

struct TCliChildOptions {
    // A SIGINT is pending (and blocked) when the program starts, as a Ctrl-C that comes before
    // the program could have set up its handling.
    bool InterruptPending = false;
    // Where its standard output goes; empty: /dev/null. Standard error always goes there.
    std::string StdoutPath;
};

// Starts `exe` with `args`; returns the child's id (or -1 when fork failed).
inline pid_t StartCliChild(const char* exe, const std::vector<std::string>& args,
                           const TCliChildOptions& options = {}) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::signal(SIGINT, SIG_DFL);
    if (options.InterruptPending) {
        ::sigprocmask(SIG_BLOCK, &interrupt, nullptr);
        ::kill(::getpid(), SIGINT);
    } else {
        ::sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
    }
    const int devnull = ::open("/dev/null", O_WRONLY);
    const int out = options.StdoutPath.empty()
                        ? devnull
                        : ::open(options.StdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(devnull, STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(exe, argv.data());
    ::_exit(127);
}

}  // namespace kelvaro::testsupport
