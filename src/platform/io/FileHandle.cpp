// What TFileHandle does alike on every system: the read seam, moving a handle, and reading
// at an offset until every asked byte has come.
#include "platform/io/FileHandle.h"

#include <cerrno>
#include <limits>

#include "platform/io/FileHandleSystem.h"

namespace kelvaro::platform {
namespace {

TPreadSeam GPreadSeam;
TDirectReadSeam GDirectReadSeam;

}  // namespace

TDirectReadSeam SetDirectReadSeam(TDirectReadSeam replacement) {
    return std::exchange(GDirectReadSeam, std::move(replacement));
}

int DirectReadRefusal(int fd) noexcept { return GDirectReadSeam ? GDirectReadSeam(fd) : 0; }

TPreadSeam SetPreadSeam(TPreadSeam replacement) { return std::exchange(GPreadSeam, std::move(replacement)); }

bool PreadSeamSet() noexcept { return static_cast<bool>(GPreadSeam); }

std::ptrdiff_t PositionedRead(int fd, void* buffer, std::size_t count, std::int64_t offset) noexcept {
    return GPreadSeam ? GPreadSeam(fd, buffer, count, offset) : SystemPread(fd, buffer, count, offset);
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        FFd = std::exchange(other.FFd, -1);
        FSize = std::exchange(other.FSize, 0);
        FUnbuffered = std::exchange(other.FUnbuffered, false);
    }
    return *this;
}

std::size_t PreadFully(int fd, unsigned char* out, std::size_t count, std::int64_t offset) noexcept {
    std::size_t done = 0;
    // The first call is made even for count 0; afterwards only while bytes are missing.
    for (;;) {
        if (offset > std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(done))
            break;
        const std::ptrdiff_t n = PositionedRead(fd, out + done, count - done,
                                                offset + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // a read error
        }
        if (n == 0) break;  // end of file (or the one call for count 0)
        done += static_cast<std::size_t>(n);
        if (done >= count) break;
    }
    return done;
}

bool TFileHandle::ReadAt(void* buffer, std::size_t count, std::int64_t offset,
                         std::size_t* delivered) const noexcept {
    if (delivered) *delivered = 0;
    if (FFd < 0 || offset < 0) return false;
    if (count > 0 && buffer == nullptr) return false;
    auto* out = static_cast<unsigned char*>(buffer);
    const std::size_t done =
        FUnbuffered ? ReadUnbuffered(out, count, offset) : PreadFully(FFd, out, count, offset);
    if (delivered) *delivered = done;
    return done == count;
}

}  // namespace kelvaro::platform
