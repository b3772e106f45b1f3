// Checks that run in a child process: tests of permissions (CI runs as root, where permissions
// do not bite, so the child drops to the user "nobody"), and calls that must not block.
#pragma once

#include <functional>

namespace kelvaro::testsupport {

// Forks; the child drops to nobody (when running as root), runs `body` and exits with its
// result. Returns the child's exit status, or -1 if it did not exit normally.
// Inside `body` use no gtest assertions: return a non-zero code for a failure.
int RunUnprivileged(const std::function<int()>& body);

// Forks and runs `body` in the child under an alarm of `seconds`, so that a call that blocks
// fails the test instead of hanging it. Returns the child's exit status, or -1 if it did not
// exit normally (the alarm killed it). Same rules for `body` as above.
int RunWithAlarm(const std::function<int()>& body, unsigned seconds);

// In a child process already forked: drops to nobody when running as root (else stays the
// user it is). False when it cannot.
bool DropToUnprivileged();

// A second process of the test that can stop at a point of its own and wait there: `body`
// runs in a forked child and calls Pause() where the parent is to act (for example while it
// holds a lock); the parent waits for that with WaitPaused, acts, and lets it go on with
// Resume. A child whose parent ends goes on by itself.
class TPausingChild {
public:
    explicit TPausingChild(const std::function<int(TPausingChild&)>& body);
    ~TPausingChild();  // lets the child go on and waits for it
    TPausingChild(const TPausingChild&) = delete;
    TPausingChild& operator=(const TPausingChild&) = delete;

    // Parent: true once the child paused; false when it ended first.
    bool WaitPaused();
    void Resume();
    // Parent: the child's exit status, -1 if it did not exit normally.
    int Wait();
    // Child: tells the parent and waits for Resume.
    void Pause();

private:
    int FPid = -1;
    int FToParent[2] = {-1, -1};
    int FToChild[2] = {-1, -1};
    int FStatus = -1;
};

}  // namespace kelvaro::testsupport
