// A medium whose reads can hang or fail: a small FUSE file system with files of pattern bytes,
// served by a child process (kelvaro-stalling-server, StallingServer_linux.cpp) and steered
// from the test over a socket pair. A file made to stall blocks every read of it until the test
// releases them, as a drive retrying a bad sector or a lost share does; the reads ignore the
// kernel's interrupt, so that no cancel can end them early.
//
// The server is a process of its own so that a test program that crashes, or that a timeout
// kills, still gets its reads and the closes of its files answered and can end: the server
// notices that its parent is gone (PR_SET_PDEATHSIG, the socket's end), lets every blocked
// read go and unmounts the medium. The signal follows the thread that made the medium, so make
// it on a thread that outlives it (a test's own).
//
// The same server serves a fixed tree instead (TStallingMedium(TFixedTree{}, ...)): files in
// folders at a mount point of the test's, for sources that go away while a run reads them, the
// way a USB disk is pulled or a share's server dies: Kill (every operation then fails with
// ENOTCONN) or DetachLazily (umount -l). Mounting one needs root.
//
// SkipReason() tells why the medium cannot be had here (built without libfuse3, no /dev/fuse,
// no right to mount); Failure() why it could not be had where it should have been.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/StallingPattern.h"

namespace kelvaro::testsupport {

class TStallingMedium {
public:
    using TFile = TStallingFile;

    static unsigned char ByteOf(int file, std::int64_t offset) { return StallingByteOf(file, offset); }

    explicit TStallingMedium(const std::vector<TFile>& files) {
#ifndef KELVARO_STALLING_SERVER_PATH
        (void)files;
        FSkipReason = "built without libfuse3 (install libfuse3-dev and fuse3)";
#else
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            FSkipReason = "/dev/fuse is missing or not accessible: no FUSE file system can be mounted here";
            return;
        }
        std::vector<std::string> args{"--channel", "3", "--parent", std::to_string(::getpid())};
        for (const TFile& f : files) args.push_back(f.Name + ":" + std::to_string(f.Size));
        Start(KELVARO_STALLING_SERVER_PATH, args);
#endif
    }

    // Asks for the fixed tree: `files` (names holding their folders, "/" between them) at
    // `mount`, an empty folder that must exist, each byte (offset * 7 + file number) & 0xFF.
    struct TFixedTree {};
    TStallingMedium(TFixedTree, const std::string& mount, const std::vector<TFile>& files) : FTree(true) {
#ifndef KELVARO_STALLING_SERVER_PATH
        (void)mount;
        (void)files;
        FSkipReason = "built without libfuse3: no tree server";
#else
        if (::geteuid() != 0) {
            FSkipReason = "mounting a FUSE medium of its own needs root";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            FSkipReason = "/dev/fuse is missing or not accessible: no FUSE file system can be mounted here";
            return;
        }
        std::vector<std::string> args{"--tree", "--channel", "3", "--parent", std::to_string(::getpid()), mount};
        for (const TFile& f : files) args.push_back(f.Name + ":" + std::to_string(f.Size));
        Start(KELVARO_STALLING_SERVER_PATH, args);
        if (!FMount.empty() && FMount.back() != '/') FMount += '/';
#endif
    }

    ~TStallingMedium() {
        Stop();
        // A tree killed, or detached while a descriptor still held it: whatever is left goes.
        if (FTree && !FMount.empty()) (void)::umount2(FMount.c_str(), MNT_DETACH);
    }
    TStallingMedium(const TStallingMedium&) = delete;
    TStallingMedium& operator=(const TStallingMedium&) = delete;

    const std::string& SkipReason() const { return FSkipReason; }
    const std::string& Failure() const { return FFailure; }
    // The mount point, with a final "/".
    const std::string& Mount() const { return FMount; }
    std::string PathOf(const std::string& name) const { return FMount + name; }
    // The server's process id (-1 when none runs).
    pid_t ServerPid() const { return FServer; }

    // From now on every read of file `name` blocks until Release or ReleaseAll (several files
    // may stall at once); with `from`, only the reads that reach past that offset (a damaged
    // region there), so that a short read of the file's first bytes is still answered.
    void Stall(const std::string& name, std::int64_t from = 0) {
        Ask("stall " + name + " " + std::to_string(from));
    }
    // Lets the blocked reads of file `name` go on; it stalls no more.
    void Release(const std::string& name) { Ask("release " + name); }
    // From now on every read of every file blocks until ReleaseAll: a medium that answers no more.
    void StallEverything() { Ask("stall-everything"); }
    // From now on every call on the medium blocks (reads, the attributes of names, listings,
    // opens) until ReleaseAll: a medium frozen altogether.
    void HangEverything() { Ask("hang-everything"); }
    // From now on `call` blocks until ReleaseAll: "getattr", "open" or "flush" (what a close
    // waits for) of file `name`, or
    // "readdir" of folder `name` (its opendir and readdir; "" the root, no final "/").
    void Hang(const std::string& call, const std::string& name) {
        Ask("hang " + call + " " + (name.empty() ? std::string("/") : name));
    }
    // Every read of file `name` answers at most `bytes` bytes, each after `ms` milliseconds.
    void Trickle(const std::string& name, int bytes, int ms) {
        Ask("trickle " + name + " " + std::to_string(bytes) + " " + std::to_string(ms));
    }
    // Lets every blocked read (and call) go on; nothing stalls any more.
    void ReleaseAll() { Ask("release"); }
    // The next opens of file `name` answer these errors in turn (an errno; 0: it opens), as a
    // file that cannot be read or a system short of memory does; then it opens as usual.
    void FailOpens(const std::string& name, const std::vector<int>& errors) {
        std::string request = "fail-opens " + name;
        for (const int e : errors) request += " " + std::to_string(e);
        Ask(request);
    }
    // Every read of file `name` that touches the bytes [from, to) answers `error` (one file at a
    // time); StopFailingReads ends that.
    void FailReads(const std::string& name, std::int64_t from, std::int64_t to, int error = EIO) {
        Ask("fail-reads " + name + " " + std::to_string(from) + " " + std::to_string(to) + " " +
            std::to_string(error));
    }
    void StopFailingReads() { Ask("fail-reads - 0 0 0"); }
    // Every read of file `name` takes `ms` milliseconds longer from now on (0: no longer).
    void Delay(const std::string& name, int ms) { Ask("delay " + name + " " + std::to_string(ms)); }

    // The server dies: the tree's every operation fails from now on (ENOTCONN).
    void Kill() {
        if (FServer <= 0) return;
        ::kill(FServer, SIGKILL);
        int status = 0;
        while (::waitpid(FServer, &status, 0) < 0 && errno == EINTR) {
        }
        FServer = -1;
    }
    // umount -l: the mount leaves the folder tree at once; what is open stays served.
    bool DetachLazily() { return ::umount2(FMount.c_str(), MNT_DETACH) == 0; }

    // Reads blocked now.
    int Blocked() const { return Number("blocked"); }
    // Reads of file `name` answered so far (blocked ones once they are released).
    int ReadsServed(const std::string& name) const { return Number("served " + name); }
    // Opens of file `name` so far, those answered with an error included.
    int Opens(const std::string& name) const { return Number("opened " + name); }
    // Reads slowed by Delay so far, counted as they begin.
    int DelayedReads() const { return Number("delayed"); }
    // Waits until a read blocks (true) or `ms` pass (false).
    bool WaitForBlockedRead(int ms) const { return WaitFor(ms, [this] { return Blocked() > 0; }); }
    // Waits until no read is blocked any more.
    bool WaitUntilNoneBlocked(int ms) const { return WaitFor(ms, [this] { return Blocked() == 0; }); }

private:
    // Starts `server` with `arguments`, the channel's end as descriptor 3, and waits for it to
    // say "mounted <mount point>".
    void Start(const char* server, const std::vector<std::string>& arguments) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            FFailure = "socketpair failed";
            return;
        }
        // Everything the child needs is made before the fork: between fork and exec a process
        // with threads may only make async-signal-safe calls.
        const pid_t parent = ::getpid();
        std::vector<std::string> args{server};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        FServer = ::fork();
        if (FServer == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(1);
            if (ends[1] == 3) ::fcntl(3, F_SETFD, 0);
            else ::dup2(ends[1], 3);
            if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execv(server, argv.data());
            ::_exit(127);
        }
        if (devnull >= 0) ::close(devnull);
        ::close(ends[1]);
        if (FServer < 0) {
            ::close(ends[0]);
            FFailure = "fork failed";
            return;
        }
        FChannel = ends[0];
        const std::string hello = Receive(30000);
        if (hello.rfind("mounted ", 0) == 0) {
            FMount = hello.substr(8);
            return;
        }
        const std::string reason = hello.rfind("error ", 0) == 0
                                       ? hello.substr(6)
                                       : "the stalling medium's server (" + std::string(server) +
                                             ") ended before it mounted the medium";
        Stop();
        // Without root, mounting takes fusermount3 and a system that allows it to the user.
        if (::geteuid() != 0 && hello.rfind("error ", 0) == 0)
            FSkipReason = reason + " (needs root or fusermount3)";
        else
            FFailure = reason;
    }

    // Closing its end of the channel ends the server: it lets the reads go and unmounts. The
    // tree's server ends on SIGTERM, and unmounts.
    void Stop() noexcept {
        if (FChannel >= 0) {
            ::close(FChannel);
            FChannel = -1;
        }
        if (FServer <= 0) return;
        if (FTree) ::kill(FServer, SIGTERM);
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(FServer, &status, WNOHANG) != 0) {
                FServer = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(FServer, SIGKILL);  // its guard unmounts the medium then
        ::waitpid(FServer, &status, 0);
        FServer = -1;
    }

    // One message from the server; "" when none came within `ms` or the server is gone.
    std::string Receive(int ms) const {
        pollfd fd{FChannel, POLLIN, 0};
        int ready;
        while ((ready = ::poll(&fd, 1, ms)) < 0 && errno == EINTR) {
        }
        if (ready <= 0) return {};
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(FChannel, buffer, sizeof buffer, 0)) < 0 && errno == EINTR) {
        }
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

    // Sends one request and returns the answer; a server that does not answer (reported once,
    // it is not asked again), or does not know the request (a name the medium does not have),
    // is a failure of the test.
    std::string Ask(const std::string& request) const {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FChannel < 0 || FSilent) {
            if (!FSilent) ADD_FAILURE() << "the stalling medium is not mounted: " << request;
            FSilent = true;
            return {};
        }
        ssize_t sent;
        while ((sent = ::send(FChannel, request.data(), request.size(), MSG_NOSIGNAL)) < 0 && errno == EINTR) {
        }
        const std::string answer = sent < 0 ? std::string() : Receive(10000);
        if (answer.empty()) {
            ADD_FAILURE() << "the stalling medium's server did not answer \"" << request << "\"";
            FSilent = true;
        } else if (answer.rfind("error", 0) == 0) {
            ADD_FAILURE() << "the stalling medium's server answered \"" << answer << "\"";
        }
        return answer;
    }

    int Number(const std::string& request) const {
        const std::string answer = Ask(request);
        return !answer.empty() && answer.find_first_not_of("0123456789") == std::string::npos ? std::stoi(answer) : -1;
    }

    template <class TDone>
    static bool WaitFor(int ms, TDone done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    bool FTree = false;
    std::string FSkipReason;
    std::string FFailure;
    std::string FMount;
    pid_t FServer = -1;
    int FChannel = -1;
    mutable std::mutex FMutex;
    mutable bool FSilent = false;
};

}  // namespace kelvaro::testsupport
