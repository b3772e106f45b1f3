// kelvaro-cli as a child process for the tests of a medium that hangs: started with its
// standard output in a file, and the exit status it asked for, seen before the process can be
// reaped (a process whose read the kernel still serves cannot be reaped until it finishes).
#pragma once

#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/CliChild.h"
#include "support/NoIoUring.h"

namespace kelvaro::testsupport {

// The program as a process, with its standard output in a file.
struct TCliProcess {
    pid_t Pid = -1;
    std::string OutPath;
};

// noLeakCheck: see below; by default only where the reads go through reader threads.
inline TCliProcess StartCliProcess(const char* cliPath, const std::vector<std::string>& args,
                                   const std::string& outPath, bool noLeakCheck = kNoIoUringFromEnvironment) {
    TCliProcess p;
    p.OutPath = outPath;
    // LeakSanitizer stops every thread of a program at its end to look for leaks; a thread that
    // waits in the kernel for the medium (a reader thread without io_uring, a worker left in a
    // call given up) cannot stop, so that look would last as long as the medium's silence: the
    // program is started without it then.
    const char* options = std::getenv("ASAN_OPTIONS");
    const bool hadOptions = options != nullptr;
    const std::string saved = hadOptions ? options : "";
    if (noLeakCheck) ::setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    p.Pid = StartCliChild(cliPath, args, {.StdoutPath = outPath});
    if (noLeakCheck) {
        if (hadOptions) ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
        else ::unsetenv("ASAN_OPTIONS");
    }
    return p;
}

// The status the process asked to exit with, -1 while it has not: a process whose read the
// kernel still serves cannot be reaped until the read finishes, but its exit_group call (and
// the status) shows in /proc as soon as it is made. Where a thread of its own waits in the
// read (no io_uring), the main thread has ended by then: a zombie with its exit code.
inline int ExitRequested(pid_t pid, bool& reaped, int& reapedStatus) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        reaped = true;
        reapedStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return reapedStatus;
    }
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string arg;
    if (in >> number >> arg && number == 231)  // exit_group on x86-64
        return static_cast<int>(std::stol(arg, nullptr, 16));
    // /proc/PID/stat: after the name in parentheses, field 3 (the state) and field 52 (the
    // exit code, as waitpid reports it).
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> field{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (field.size() < 50 || field[0] != "Z") return -1;
    const int code = std::stoi(field[49]);
    return WIFEXITED(code) ? WEXITSTATUS(code) : 128 + WTERMSIG(code);
}

// Ctrl-C for the process: SIGINT, then the status it asks to exit with, looked for every 2 ms
// for at most `limitMs`.
struct TInterrupted {
    int Requested = -1;   // -1: none within the limit
    double Ms = 0;        // from the signal to the status (or to the limit)
    bool Reaped = false;  // the process is gone already, with ReapedStatus
    int ReapedStatus = -1;
};

inline TInterrupted Interrupt(pid_t pid, double limitMs) {
    using TClock = std::chrono::steady_clock;
    const auto msSince = [](TClock::time_point t) {
        return std::chrono::duration<double, std::milli>(TClock::now() - t).count();
    };
    TInterrupted r;
    ::kill(pid, SIGINT);
    const auto sent = TClock::now();
    while (r.Requested < 0 && msSince(sent) < limitMs) {
        r.Requested = ExitRequested(pid, r.Reaped, r.ReapedStatus);
        if (r.Requested < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.Ms = msSince(sent);
    return r;
}

}  // namespace kelvaro::testsupport
