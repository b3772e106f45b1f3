/*
 * Maps the file window by window and asks mincore which pages are resident, stopping at the first
 * one found. Whatever fails on the way counts as cached.
 */
#include "platform/PageCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace kelvaro::platform {

bool FileHasCachedPages(const std::string& path) noexcept {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the check for a regular file
    // then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return true;
    }
    const std::int64_t size = st.st_size;
    const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    // Mapped a window at a time, so a huge file needs neither much address space nor a huge
    // residency vector.
    constexpr std::int64_t kWindow = std::int64_t{256} << 20;
    bool cached = false;
    try {
        // One byte per page of a full window, reused for each: 65536 entries with 4096-byte pages.
        // The allocation may throw, hence the try in a noexcept function.
        std::vector<unsigned char> resident(static_cast<std::size_t>(kWindow / page));
        for (std::int64_t offset = 0; offset < size && !cached; offset += kWindow) {
            const auto length = static_cast<std::size_t>(size - offset < kWindow ? size - offset : kWindow);
            // The mapping is never read through, so the question itself brings no page into the
            // cache.
            void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
            if (map == MAP_FAILED) {
                cached = true;
                break;
            }
            if (::mincore(map, length, resident.data()) != 0) {
                cached = true;
            } else {
                // Rounded up, as the last window may end inside a page: 10000 bytes in 4096-byte
                // pages make 3.
                const std::size_t pages = (length + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page);
                // Only the lowest bit of each entry tells residency; the others are undefined.
                for (std::size_t i = 0; i < pages; ++i)
                    if (resident[i] & 1) {
                        cached = true;
                        break;
                    }
            }
            ::munmap(map, length);
        }
    } catch (...) {
        cached = true;
    }
    ::close(fd);
    return cached;
}

}  // namespace kelvaro::platform
