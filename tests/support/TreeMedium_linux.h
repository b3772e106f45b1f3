// A FUSE medium holding a fixed tree, served by kelvaro-tree-server (TreeServer_linux.cpp) in
// a child process of the test: the source of a run that can go away while the run reads it,
// the way a USB disk is pulled or a share's server dies: its server killed (every operation
// then fails with ENOTCONN) or the mount detached lazily (umount -l: what is open stays
// readable, paths lead to the folder below the mount). Mounting needs root; without it, or
// without the server program, Error() says why.
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace kelvaro::testsupport {

class TTreeMedium {
public:
    struct TFile {
        std::string Path;  // below the mount, folders separated by "/"
        long long Size;
    };

    // Mounts the files at `mount`, an empty folder that must exist.
    TTreeMedium(const std::string& mount, const std::vector<TFile>& files) : FMount(mount) {
#ifndef KELVARO_TREE_SERVER_PATH
        (void)files;
        FError = "built without libfuse3: no tree server";
#else
        if (::geteuid() != 0) {
            FError = "mounting a FUSE medium of its own needs root";
            return;
        }
        int channel[2];
        if (::pipe(channel) != 0) {
            FError = "no pipe";
            return;
        }
        std::vector<std::string> args{KELVARO_TREE_SERVER_PATH, "--channel", std::to_string(channel[1]), mount};
        for (const TFile& f : files) args.push_back(f.Path + ":" + std::to_string(f.Size));
        FPid = ::fork();
        if (FPid == 0) {
            ::close(channel[0]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(channel[1]);
        std::string line;
        char c;
        while (::read(channel[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(channel[0]);
        if (line != "mounted") {
            FError = line.empty() ? "the tree server ended before it mounted" : line;
            Kill();
            return;
        }
        FMounted = true;
#endif
    }

    ~TTreeMedium() {
        if (FPid > 0) {
            // It unmounts and ends on SIGTERM; one that does not within 10 s is killed.
            ::kill(FPid, SIGTERM);
            for (int i = 0; i < 1000 && FPid > 0; ++i) {
                if (::waitpid(FPid, nullptr, WNOHANG) == FPid) FPid = -1;
                else ::usleep(10000);
            }
            Kill();  // only while it has not been reaped: its id is still its own
        }
        // Killed, or detached while a descriptor still held it: whatever is left goes.
        if (FMounted) (void)::umount2(FMount.c_str(), MNT_DETACH);
    }
    TTreeMedium(const TTreeMedium&) = delete;
    TTreeMedium& operator=(const TTreeMedium&) = delete;

    const std::string& Error() const { return FError; }

    // The server dies: the medium's every operation fails from now on (ENOTCONN).
    void Kill() {
        if (FPid <= 0) return;
        ::kill(FPid, SIGKILL);
        Reap();
    }
    // umount -l: the mount leaves the folder tree at once; what is open stays served.
    bool DetachLazily() { return ::umount2(FMount.c_str(), MNT_DETACH) == 0; }

private:
    void Reap() {
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
    }

    std::string FMount;
    std::string FError;
    pid_t FPid = -1;
    bool FMounted = false;
};

}  // namespace kelvaro::testsupport
