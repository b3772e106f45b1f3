// The stalling medium (StallingFileSystem_linux.h) as a program of its own, so that a test
// program that crashes is not the one that serves its medium: its reads and the closes of its
// files at exit are still answered, and the medium goes away with it. Two ways to steer it:
//
//   kelvaro-stalling-server --channel FD --parent PID NAME:SIZE...
//     started by a test (StallingMedium.h) with one end of a socket pair as FD. It first sends
//     "mounted <mount point>" or "error <reason>", then answers each message with one (see
//     Execute). It ends when the test closes its end, when PID is no longer its parent, and on
//     the signal the test's end sends it (PR_SET_PDEATHSIG, set before the exec).
//
//   kelvaro-stalling-server CONTROL-FOLDER NAME:SIZE...
//     for tests that run under wine and reach the medium through a drive letter
//     (RemoteStallingMedium.h), steered through files in a control folder that both sides reach:
//       mount     written once the medium is mounted: its mount point
//       command   written by the test: "stall <name> [<from offset>]", "stall-everything",
//                 "hang <call> <name>", "release" or "quit"; removed once done
//       blocked   the number of reads blocked now, rewritten when it changes
//     It ends on "quit", SIGINT or SIGTERM.
//
//   kelvaro-stalling-server --tree --channel FD --parent PID MOUNT PATH:SIZE...
//     a fixed tree at MOUNT (an empty folder of the test's) for tests whose source goes away
//     during a run or holds names other file systems refuse (TreeFileSystem_linux.h). It sends
//     "mounted <MOUNT>" or "error <reason>" and serves until SIGTERM or SIGINT (then it
//     unmounts). No guard: killed, it leaves a mount whose every operation fails (ENOTCONN),
//     which the test detaches.
//
// Either way it lets the blocked reads go and unmounts the medium before it ends. Should it be
// killed instead, a guard process (outside the test's process tree, which a test runner's
// timeout kills whole) unmounts it.
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/StallingFileSystem_linux.h"
#include "support/TempDir.h"
#include "support/TreeFileSystem_linux.h"

namespace {

using kelvaro::testsupport::TStallingFileSystem;

// Owns one descriptor.
struct TDescriptor {
    int Fd = -1;
    explicit TDescriptor(int fd) : Fd(fd) {}
    ~TDescriptor() {
        if (Fd >= 0) ::close(Fd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
};

// Writes `text` to `path` whole: through a file beside it, renamed into place.
void WriteWhole(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::trunc);
        out << text;
    }
    std::rename(part.c_str(), path.c_str());
}

// Whether /proc/self/mountinfo lists a mount at `mount` (no final "/") whose source is `source`.
bool Mounted(const std::string& mount, const std::string& source) {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (point != mount) continue;
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, src;
        tail >> type >> src;
        if (src == source) return true;
    }
    return false;
}

// Starts the guard: a process of its own session, no child of this one, that waits for this
// process to end (the pipe's end) and then unmounts the medium if it is still there. It holds
// no descriptor but the pipe's, so it neither keeps the FUSE connection open nor a pipe of the
// test runner. Call before any thread is started. Returns the pipe's end to keep open.
int StartUnmountGuard(const std::string& mount, const std::string& source) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    const pid_t first = ::fork();
    if (first == 0) {
        if (::fork() != 0) ::_exit(0);
        ::setsid();
        ::signal(SIGTERM, SIG_IGN);
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGHUP, SIG_IGN);
        const int devnull = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) ::dup2(devnull, fd);
        const unsigned keep = static_cast<unsigned>(ends[0]);
        if (keep > 3) ::close_range(3, keep - 1, 0);
        ::close_range(keep + 1, ~0u, 0);
        for (char c;;) {
            const ssize_t n = ::read(ends[0], &c, 1);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
        std::string point = mount;
        if (!point.empty() && point.back() == '/') point.pop_back();
        if (Mounted(point, source)) {
            ::umount2(point.c_str(), MNT_DETACH);
            ::rmdir(point.c_str());
            ::rmdir(point.substr(0, point.rfind('/')).c_str());  // the temporary folder around it
        }
        ::_exit(0);
    }
    ::close(ends[0]);
    if (first > 0) ::waitpid(first, nullptr, 0);
    return ends[1];
}

std::vector<TStallingFileSystem::TFile> ParseFiles(int from, int argc, char** argv) {
    std::vector<TStallingFileSystem::TFile> files;
    for (int i = from; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto colon = arg.rfind(':');
        if (colon == std::string::npos) return {};
        files.push_back({arg.substr(0, colon), std::atoll(arg.c_str() + colon + 1)});
    }
    return files;
}

// One request of the test, one answer:
//   stall NAME [FROM]          reads of NAME (that reach past FROM) block       -> ok
//   release [NAME]             lets the blocked reads of NAME (else all) go     -> ok
//   stall-everything           every read blocks                                -> ok
//   hang-everything            every call blocks, reads and the others          -> ok
//   hang CALL NAME             CALL (getattr, open; readdir: a folder) blocks   -> ok
//   trickle NAME BYTES MS      reads of NAME answer BYTES at most, after MS     -> ok
//   fail-opens NAME E1 E2...   the next opens answer these errnos (0: opens)    -> ok
//   fail-reads NAME FROM TO E  reads touching [FROM, TO) answer errno E ("-": none) -> ok
//   delay NAME MS              every read of NAME takes MS more                 -> ok
//   blocked | delayed          reads blocked now | slowed so far                -> a number
//   served NAME | opened NAME  reads answered | opens of NAME so far            -> a number
// "error ..." for a request it does not know or a name the medium does not have.
std::string Execute(TStallingFileSystem& fs, const std::string& request) {
    std::istringstream in(request);
    std::string verb, name;
    in >> verb >> name;
    bool known = true;
    if (verb == "stall") {
        std::int64_t from = 0;
        in >> from;
        known = fs.Stall(name, from);
    } else if (verb == "release") {
        if (name.empty()) fs.ReleaseAll();
        else known = fs.Release(name);
    } else if (verb == "stall-everything") {
        fs.StallEverything();
    } else if (verb == "hang-everything") {
        fs.HangEverything();
    } else if (verb == "hang") {
        std::string target;
        in >> target;
        known = fs.Hang(name, target);
    } else if (verb == "trickle") {
        int bytes = 0, ms = 0;
        in >> bytes >> ms;
        known = fs.Trickle(name, bytes, ms);
    } else if (verb == "fail-opens") {
        std::vector<int> errors;
        for (int e; in >> e;) errors.push_back(e);
        known = fs.FailOpens(name, errors);
    } else if (verb == "fail-reads") {
        std::int64_t from = 0, to = 0;
        int error = EIO;
        in >> from >> to >> error;
        known = fs.FailReads(name, from, to, error);
    } else if (verb == "delay") {
        int ms = 0;
        in >> ms;
        known = fs.Delay(name, ms);
    } else if (verb == "blocked") {
        return std::to_string(fs.Blocked());
    } else if (verb == "delayed") {
        return std::to_string(fs.DelayedReads());
    } else if (verb == "served" || verb == "opened") {
        const int n = verb == "served" ? fs.ReadsServed(name) : fs.Opens(name);
        if (n >= 0) return std::to_string(n);
        known = false;
    } else {
        known = false;
    }
    return known ? "ok" : "error: " + request;
}

void Send(int channel, const std::string& text) {
    while (::send(channel, text.data(), text.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

int ServeChannel(int channel, pid_t parent, const std::vector<TStallingFileSystem::TFile>& files) {
    // The signals that end it are taken through a descriptor, by the loop below only.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &ending, nullptr);
    const TDescriptor signals(::signalfd(-1, &ending, SFD_CLOEXEC));
    if (::getppid() != parent) return 1;  // the test ended before the death signal was set
    kelvaro::testsupport::TTempDir dir;
    const std::string mount = dir.MakeDir("medium");
    const std::string source = "kelvaro-stalling-" + std::to_string(::getpid());
    std::unique_ptr<TDescriptor> guard;  // closed once the medium is unmounted
    {
        TStallingFileSystem fs(files, mount, source);
        if (!fs.Error().empty()) {
            Send(channel, "error " + fs.Error());
            return 1;
        }
        guard = std::make_unique<TDescriptor>(StartUnmountGuard(mount, source));
        fs.Serve();
        Send(channel, "mounted " + mount);
        std::vector<char> buffer(65536);
        for (;;) {
            pollfd fds[2] = {{channel, POLLIN, 0}, {signals.Fd, POLLIN, 0}};
            // Now and then even without a message: a parent gone before the signal was set.
            const int ready = ::poll(fds, 2, 1000);
            if (ready < 0 && errno != EINTR) break;
            if (::getppid() != parent) break;
            if (fds[1].revents & POLLIN) break;
            if (fds[0].revents & (POLLHUP | POLLERR)) break;
            if (!(fds[0].revents & POLLIN)) continue;
            const ssize_t n = ::recv(channel, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                break;
            }
            Send(channel, Execute(fs, std::string(buffer.data(), static_cast<std::size_t>(n))));
        }
    }  // lets the reads go and unmounts
    return 0;
}

volatile std::sig_atomic_t GStop = 0;
void OnSignal(int) { GStop = 1; }

int ServeControlFolder(const std::string& control, const std::vector<TStallingFileSystem::TFile>& files) {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    kelvaro::testsupport::TTempDir dir;
    const std::string mount = dir.MakeDir("medium");
    const std::string source = "kelvaro-stalling-" + std::to_string(::getpid());
    std::unique_ptr<TDescriptor> guard;  // closed once the medium is unmounted
    {
        TStallingFileSystem fs(files, mount, source);
        if (!fs.Error().empty()) {
            std::fprintf(stderr, "%s\n", fs.Error().c_str());
            return 1;
        }
        guard = std::make_unique<TDescriptor>(StartUnmountGuard(mount, source));
        fs.Serve();
        WriteWhole(control + "blocked", "0");
        WriteWhole(control + "mount", mount);
        int told = 0;
        while (!GStop) {
            std::ifstream in(control + "command");
            if (in) {
                std::string verb, name, target;
                std::int64_t from = 0;
                in >> verb >> name;
                if (verb == "hang") in >> target;
                else in >> from;
                in.close();
                if (verb == "stall") fs.Stall(name, from);
                else if (verb == "hang") fs.Hang(name, target);
                else if (verb == "stall-everything") fs.StallEverything();
                else if (verb == "release") fs.ReleaseAll();
                else if (verb == "quit") GStop = 1;
                std::remove((control + "command").c_str());
            }
            const int blocked = fs.Blocked();
            if (blocked != told) {
                told = blocked;
                WriteWhole(control + "blocked", std::to_string(blocked));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return 0;
}

int ServeTree(int channel, pid_t parent, const std::string& mount, const std::vector<std::string>& files) {
    const TDescriptor owned(channel);
    if (::getppid() != parent) return 1;  // the test ended before the death signal was set
    return kelvaro::testsupport::tree::Serve(mount, files, [channel, &mount](const std::string& what) {
        Send(channel, what == "mounted" ? "mounted " + mount : what);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 8 && std::string(argv[1]) == "--tree" && std::string(argv[2]) == "--channel" &&
        std::string(argv[4]) == "--parent")
        return ServeTree(std::atoi(argv[3]), static_cast<pid_t>(std::atol(argv[5])), argv[6],
                         std::vector<std::string>(argv + 7, argv + argc));
    if (argc >= 6 && std::string(argv[1]) == "--channel" && std::string(argv[3]) == "--parent") {
        const auto files = ParseFiles(5, argc, argv);
        if (files.empty()) return 2;
        return ServeChannel(std::atoi(argv[2]), static_cast<pid_t>(std::atol(argv[4])), files);
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CONTROL-FOLDER NAME:SIZE...\n"
                             "       %s --channel FD --parent PID NAME:SIZE...\n"
                             "       %s --tree --channel FD --parent PID MOUNT PATH:SIZE...\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    const auto files = ParseFiles(2, argc, argv);
    if (files.empty()) return 2;
    return ServeControlFolder(std::string(argv[1]) + "/", files);
}
