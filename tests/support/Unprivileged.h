// Tests of permissions run as root in CI, where permissions do not bite: such a test runs its
// check in a child process that has dropped to the user "nobody".
#pragma once

#include <functional>

namespace kelvaro::testsupport {

// Forks; the child drops to nobody (when running as root), runs `body` and exits with its
// result. Returns the child's exit status, or -1 if it did not exit normally.
// Inside `body` use no gtest assertions: return a non-zero code for a failure.
int RunUnprivileged(const std::function<int()>& body);

}  // namespace kelvaro::testsupport
