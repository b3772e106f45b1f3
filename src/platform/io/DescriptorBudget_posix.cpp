#include "platform/io/DescriptorBudget.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace kelvaro::platform {

unsigned DescriptorsForReadingAhead() noexcept {
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t most = limit.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_cur;
    // Descriptors open now: the entries of /proc/self/fd, less the one that lists them.
    rlim_t open = 16;  // a guess where /proc is not mounted
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        open = 0;
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++open;
        ::closedir(dir);
        if (open > 0) --open;
    }
    const rlim_t reserve = std::max<rlim_t>(kDescriptorReserve, most / 4);
    if (most <= open + reserve) return 0;
    return static_cast<unsigned>(std::min<rlim_t>(most - open - reserve, 1u << 20));
}

}  // namespace kelvaro::platform
