#include "support/Unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace kelvaro::testsupport {

namespace {

int RunInChild(const std::function<int()>& body, bool dropPrivileges, unsigned alarmSeconds) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (alarmSeconds > 0) ::alarm(alarmSeconds);
        if (dropPrivileges && ::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            const uid_t uid = nobody ? nobody->pw_uid : 65534;
            const gid_t gid = nobody ? nobody->pw_gid : 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(120);
        }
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunUnprivileged(const std::function<int()>& body) { return RunInChild(body, true, 0); }

int RunWithAlarm(const std::function<int()>& body, unsigned seconds) {
    return RunInChild(body, false, seconds);
}

}  // namespace kelvaro::testsupport
