#include "platform/fs/LongPath_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string_view>

namespace kelvaro::platform {
namespace {

// Well below PATH_MAX, so that every piece is taken in one call.
constexpr std::size_t kPieceBytes = 2048;

// Runs `call` (dirFd, name) on the last piece of `path`, the folders before it opened piece by
// piece. Every descriptor opened on the way is closed again before this returns.
int InPieces(const std::string& path, const std::function<int(int, const char*)>& call) {
    std::string_view rest(path);
    int dirFd = AT_FDCWD;
    auto closeDir = [&dirFd] {
        if (dirFd != AT_FDCWD) ::close(dirFd);
        dirFd = AT_FDCWD;
    };
    std::string piece;
    while (rest.size() >= kPieceBytes) {
        // The longest run of whole names that fits; a path beginning with "/" keeps it.
        const std::size_t cut = rest.substr(0, kPieceBytes).rfind('/');
        if (cut == std::string_view::npos || cut == 0) {  // one name alone is too long
            closeDir();
            errno = ENAMETOOLONG;
            return -1;
        }
        piece.assign(rest.substr(0, cut));
        int next;
        do {
            next = ::openat(dirFd, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        } while (next < 0 && errno == EINTR);
        const int error = errno;
        closeDir();
        if (next < 0) {
            errno = error;
            return -1;
        }
        dirFd = next;
        rest.remove_prefix(cut);
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    }
    piece.assign(rest.empty() ? std::string_view(".") : rest);
    const int result = call(dirFd, piece.c_str());
    const int error = errno;
    closeDir();
    errno = error;
    return result;
}

int OpenAt(int dirFd, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(dirFd, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

int OpenPath(const std::string& path, int flags) {
    const int fd = OpenAt(AT_FDCWD, path.c_str(), flags);
    if (fd >= 0 || errno != ENAMETOOLONG) return fd;
    return InPieces(path, [flags](int dirFd, const char* name) { return OpenAt(dirFd, name, flags); });
}

int StatPath(const std::string& path, struct stat& st, bool follow) {
    const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::fstatat(AT_FDCWD, path.c_str(), &st, flags) == 0) return 0;
    if (errno != ENAMETOOLONG) return -1;
    return InPieces(path, [&st, flags](int dirFd, const char* name) {
        return ::fstatat(dirFd, name, &st, flags);
    });
}

}  // namespace kelvaro::platform
