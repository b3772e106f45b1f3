// The freedesktop trash: a file goes to files/NAME of a trash folder, with a note
// info/NAME.trashinfo telling where it came from and when, so that a file manager can put it
// back. The home trash ($XDG_DATA_HOME/Trash) takes the files of the file system it lies on;
// another file system's files go to the trash at its top ($topdir/.Trash/$uid where the
// administrator made .Trash sticky, else $topdir/.Trash-$uid), never across file systems.
#include "platform/fs/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "platform/fs/MountPoint.h"

namespace kelvaro::platform {
namespace {

std::string WithoutFinalSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The device of `path`, or of the nearest folder above it that exists (a trash made later
// lies on that one's file system).
bool DeviceOf(std::string path, dev_t& device) {
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            device = st.st_dev;
            return true;
        }
        const auto slash = path.rfind('/');
        if (slash == std::string::npos) return false;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

bool MakeFolders(const std::string& path, mode_t mode) {
    std::string::size_type at = 1;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A trash folder with its files/ and info/, made private to the user where missing.
bool PrepareTrash(const std::string& trash) {
    return MakeFolders(trash, 0700) && MakeFolders(trash + "/files", 0700) && MakeFolders(trash + "/info", 0700);
}

// The Path key's value: the bytes of the path, percent-escaped except the unreserved ones
// and "/" (RFC 2396), as the trash's info files are read back.
std::string EscapedPath(const std::string& path) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == '!' || c == '*' ||
                           c == '\'' || c == '(' || c == ')';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Moves `path` into `trash` under a name not taken yet (NAME, NAME.2, NAME.3, ...): the note
// is made first, exclusively, so that two programs never take the same name; it is removed
// again when the move fails. `shownPath`: the Path key's path.
bool MoveInto(const std::string& trash, const std::string& path, const std::string& shownPath) {
    if (!PrepareTrash(trash)) return false;
    const auto slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int n = 1; n < 10000; ++n) {
        const std::string taken = n == 1 ? name : stem + "." + std::to_string(n) + ext;
        const std::string info = trash + "/info/" + taken + ".trashinfo";
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const bool written = WriteAll(fd, "[Trash Info]\nPath=" + EscapedPath(shownPath) +
                                              "\nDeletionDate=" + LocalTimeNow() + "\n");
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(info.c_str());
            return false;
        }
        const std::string target = trash + "/files/" + taken;
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) continue;  // a file without its note: keep it, try the next name
        if (::rename(path.c_str(), target.c_str()) == 0) return true;
        ::unlink(info.c_str());
        return false;
    }
    return false;
}

TTrashSeam& TrashSeam() {
    static TTrashSeam seam;
    return seam;
}

}  // namespace

TTrashSeam SetTrashSeam(TTrashSeam replacement) { return std::exchange(TrashSeam(), std::move(replacement)); }

bool MoveToTrash(const std::string& given) {
    if (TrashSeam()) return TrashSeam()(given);
    // The folder is resolved, the file itself is not: a link goes to the trash as the link.
    const auto givenSlash = given.rfind('/');
    const std::string name = givenSlash == std::string::npos ? given : given.substr(givenSlash + 1);
    const std::string givenFolder = givenSlash == std::string::npos ? "." : given.substr(0, givenSlash + 1);
    char* real = ::realpath(givenFolder.c_str(), nullptr);
    if (!real) return false;
    const std::string folder = real;
    std::free(real);
    const std::string path = (folder == "/" ? "" : folder) + "/" + name;
    struct stat st {};
    if (name.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;

    // The home trash, for a file on the file system it lies on.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string homeTrash;
    if (dataHome && dataHome[0] == '/')
        homeTrash = WithoutFinalSlash(dataHome) + "/Trash";
    else if (home && home[0] == '/')
        homeTrash = WithoutFinalSlash(home) + "/.local/share/Trash";
    dev_t trashDevice{};
    if (!homeTrash.empty() && DeviceOf(homeTrash, trashDevice) && trashDevice == st.st_dev)
        return MoveInto(homeTrash, path, path);

    // The trash at the top of the file's own file system; its Path key is relative to it.
    const std::string top = WithoutFinalSlash(MountPointOf(folder));
    if (top.empty()) return false;
    const std::string prefix = top == "/" ? "/" : top + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string relative = path.substr(prefix.size());
    const std::string uid = std::to_string(::getuid());
    struct stat shared {};
    const std::string sharedTrash = prefix + ".Trash";
    if (::lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0 &&
        MoveInto(sharedTrash + "/" + uid, path, relative))
        return true;
    return MoveInto(prefix + ".Trash-" + uid, path, relative);
}

}  // namespace kelvaro::platform
