// io_uring made unavailable, as a container's seccomp filter does: io_uring_setup answers
// ENOSYS in this process and in every process it starts from then on (the filter is inherited
// and cannot be lifted), so that the queued reads fall back to their reader threads.
#pragma once

#ifdef __linux__
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#endif

namespace kelvaro::testsupport {

#ifdef __linux__
// False when the filter could not be set.
inline bool ForbidIoUring() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// With KELVARO_TEST_NO_IO_URING set (tests/CMakeLists.txt registers suites so once more), the
// filter is set when the test program starts; a program that cannot set it ends at once.
inline const bool kNoIoUringFromEnvironment = [] {
    if (!std::getenv("KELVARO_TEST_NO_IO_URING")) return false;
    if (!ForbidIoUring()) std::abort();
    return true;
}();
#endif

}  // namespace kelvaro::testsupport
