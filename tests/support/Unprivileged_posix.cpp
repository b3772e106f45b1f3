/*
 * Runs test bodies in forked children and turns the way each child ended into an int. Children
 * leave through _exit, so they do not run on into the parent's test code; 120 means the user could
 * not be changed, 122 that the body threw. TPausingChild adds two pipes: a byte tells the parent
 * of a pause, and closing the other pipe lets the child go on.
 */
#include "support/Unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace kelvaro::testsupport {

namespace {

int RunInChild(const std::function<int()>& body, bool dropPrivileges, unsigned alarmSeconds) {
    // Text still buffered at the fork would be printed by both processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (alarmSeconds > 0) ::alarm(alarmSeconds);
        if (dropPrivileges && !DropToUnprivileged()) ::_exit(120);
        int code = 121;
        try {
            code = body();
        } catch (...) {
            code = 122;
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // Only the low eight bits of an exit code arrive, so 256 would read as 0. Death by a signal,
    // such as the alarm, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool DropToUnprivileged() {
    if (::geteuid() != 0) return true;
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    // The user goes last: without root the process could no longer change its groups.
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

TPausingChild::TPausingChild(const std::function<int(TPausingChild&)>& body) {
    if (::pipe(FToParent) != 0 || ::pipe(FToChild) != 0) return;
    std::fflush(nullptr);
    FPid = ::fork();
    // Each side closes the ends it does not use; a leftover write end would keep the other side's
    // read from seeing the end of the pipe.
    if (FPid == 0) {
        ::close(FToParent[0]);
        ::close(FToChild[1]);
        int code = 121;
        try {
            code = body(*this);
        } catch (...) {
            code = 122;
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    ::close(FToParent[1]);
    ::close(FToChild[0]);
    FToParent[1] = FToChild[0] = -1;
}

TPausingChild::~TPausingChild() {
    Resume();
    (void)Wait();
    for (const int fd : {FToParent[0], FToChild[1]})
        if (fd >= 0) ::close(fd);
}

bool TPausingChild::WaitPaused() {
    char c = 0;
    // A child that ends without pausing closes its write end, so read returns 0.
    return FPid > 0 && ::read(FToParent[0], &c, 1) == 1;
}

void TPausingChild::Resume() {
    // This releases later pauses as well, since their reads then return at once.
    if (FToChild[1] >= 0) ::close(FToChild[1]);  // the child's read ends
    FToChild[1] = -1;
}

int TPausingChild::Wait() {
    if (FPid <= 0) return FStatus;
    // Waiting for a child still held in Pause would never end.
    Resume();
    int status = 0;
    if (::waitpid(FPid, &status, 0) == FPid) FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FPid = -1;
    return FStatus;
}

void TPausingChild::Pause() {
    char c = 'p';
    (void)!::write(FToParent[1], &c, 1);
    (void)!::read(FToChild[0], &c, 1);
}

int RunUnprivileged(const std::function<int()>& body) { return RunInChild(body, true, 0); }

int RunWithAlarm(const std::function<int()>& body, unsigned seconds) {
    return RunInChild(body, false, seconds);
}

}  // namespace kelvaro::testsupport
