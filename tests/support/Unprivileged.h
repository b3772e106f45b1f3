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

}  // namespace kelvaro::testsupport
