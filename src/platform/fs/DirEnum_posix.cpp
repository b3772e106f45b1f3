#include "platform/fs/DirEnum.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/LongPath_posix.h"

namespace kelvaro::platform {
namespace {

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// fstatat never triggers an automount and never opens the entry.
bool StatAt(int dirFd, const char* name, bool follow, struct stat& st) {
    const int flags = AT_NO_AUTOMOUNT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
    int rc;
    do {
        rc = ::fstatat(dirFd, name, &st, flags);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace

bool TDirReader::Open(const std::string& path, unsigned flags) {
    Close();
    FFlags = flags;
    FError = 0;
    if (path.empty()) {
        FError = ENOENT;
        return false;
    }
    if (FolderOpenSeam()) {
        FError = FolderOpenSeam()(path);
        if (FError != 0) return false;
    }
    const int fd = OpenPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        FError = errno;
        return false;
    }
    FDir = ::fdopendir(fd);
    if (!FDir) {
        FError = errno;
        ::close(fd);
        return false;
    }
    FFd = fd;
    FSearchable = ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
    return true;
}

void TDirReader::Close() noexcept {
    if (FDir) ::closedir(static_cast<DIR*>(FDir));  // also closes FFd
    FDir = nullptr;
    FFd = -1;
}

bool TDirReader::Next(TDirEntry& entry) {
    if (!FDir) return false;
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(static_cast<DIR*>(FDir));
        if (!d) {  // end, or a read error: the folder ends here
            FError = errno;
            return false;
        }
        const char* name = d->d_name;
        if (IsDotOrDotDot(name)) continue;

        entry = TDirEntry{};
        entry.Name = std::string_view(name);
        entry.Hidden = name[0] == '.';

        unsigned char type = d->d_type;
        struct stat st;
        bool haveStat = false;
        if (type == DT_UNKNOWN) {  // some file systems do not fill d_type
            if (!StatAt(FFd, name, false, st)) continue;  // vanished, or cannot be told
            haveStat = true;
            type = S_ISREG(st.st_mode)   ? DT_REG
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISLNK(st.st_mode) ? DT_LNK
                                         : DT_FIFO;  // some other non-file
        }

        switch (type) {
        case DT_REG:
            entry.Kind = TEntryKind::kFile;
            // In a folder that can be read but not searched the file cannot be sized: it is
            // still reported, with its size unknown (FileSizeAt then answers -1, not gone).
            if (((FFlags & deFileSizes) || haveStat) && FSearchable) {
                if (!haveStat && !StatAt(FFd, name, false, st)) {
                    if (errno == ENOENT) continue;  // vanished since readdir
                    return true;                    // size unknown
                }
                if (!S_ISREG(st.st_mode)) continue;  // replaced since readdir
                entry.Size = static_cast<std::int64_t>(st.st_size);
                entry.Device = static_cast<std::uint64_t>(st.st_dev);
                entry.SizeKnown = true;
            }
            return true;
        case DT_DIR:
            entry.Kind = TEntryKind::kFolder;
            if (FFlags & deFolderDevices) {
                if (!haveStat && !StatAt(FFd, name, false, st)) continue;
                if (!S_ISDIR(st.st_mode)) continue;
                entry.Device = static_cast<std::uint64_t>(st.st_dev);
            }
            return true;
        case DT_LNK: {
            // Only a link whose target is a regular file counts (as that file). A link to
            // a folder, a dangling link and a link to anything else are passed over, and so
            // is a link in a folder that cannot be searched: its target cannot be told.
            struct stat target;
            if (!StatAt(FFd, name, true, target) || !S_ISREG(target.st_mode)) {
                entry.Kind = TEntryKind::kOther;
                return true;
            }
            entry.Kind = TEntryKind::kFile;
            entry.Link = true;
            entry.Size = static_cast<std::int64_t>(target.st_size);
            entry.Device = static_cast<std::uint64_t>(target.st_dev);
            entry.SizeKnown = true;
            return true;
        }
        default:  // FIFO, socket, character or block device: never a file, never opened
            entry.Kind = TEntryKind::kOther;
            return true;
        }
    }
}

bool FolderExists(const std::string& path, std::uint64_t* device) {
    if (path.empty()) return false;
    struct stat st;
    if (StatPath(path, st, true) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (device) *device = static_cast<std::uint64_t>(st.st_dev);
    return true;
}

bool FolderIdentityOf(const std::string& path, TFolderIdentity& identity) {
    if (path.empty()) return false;
    struct stat st;
    if (StatPath(path, st, true) != 0 || !S_ISDIR(st.st_mode)) return false;
    identity.Device = static_cast<std::uint64_t>(st.st_dev);
    identity.Inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

bool MediumGoneError(int error) noexcept {
    return error == ENOTCONN || error == ENODEV || error == ENXIO || error == ESTALE || error == EIO;
}

std::int64_t RegularFileSize(const std::string& path) {
    if (path.empty()) return -1;
    struct stat st;
    if (StatPath(path, st, true) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t FileSizeAt(int dirFd, const char* name, bool* gone, bool followLink) {
    if (gone) *gone = false;
    struct stat st;
    if (dirFd < 0) return -1;
    if (!StatAt(dirFd, name, followLink, st)) {
        // No such name (or a link to no such name): gone. A refusal (no search permission,
        // a loop of links, an I/O error) says nothing of whether the file is there.
        if (gone) *gone = errno == ENOENT;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        if (gone) *gone = true;  // no longer a regular file
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

bool MaskMatchesAll(std::string_view mask) { return mask == "*.*" || mask == "*"; }

bool MatchesMask(const std::string& mask, const char* name) {
    if (mask.empty()) return false;
    if (MaskMatchesAll(mask)) return true;
    return ::fnmatch(mask.c_str(), name, FNM_CASEFOLD) == 0;
}

}  // namespace kelvaro::platform
