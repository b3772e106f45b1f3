/*
 * Tells what a path names and whether it may be written, and reads, stamps, removes and replaces
 * files through POSIX calls. ProbePath, the stamps and TInputFile go through StatPath and OpenPath
 * for the sake of long paths, while ReadWholeFile and ReplaceFileContents pass the path to the
 * system in one call. Replacing a file normally means writing a temporary file beside it and
 * renaming that over the target, so a reader finds either the old contents or the new; writing in
 * place is the fallback.
 */
#include "platform/fs/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/fs/LongPath_posix.h"

namespace kelvaro::platform {

TPathKind PathKindOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return (errno == ENOENT || errno == ENOTDIR) ? TPathKind::kMissing : TPathKind::kUnknown;
    if (S_ISREG(st.st_mode)) return TPathKind::kFile;
    if (S_ISDIR(st.st_mode)) return TPathKind::kFolder;
    return TPathKind::kOther;
}

TPathProbe ProbePath(const std::string& path) {
    struct stat st {};
    if (StatPath(path, st, true) == 0) {
        if (S_ISREG(st.st_mode)) return {TPathKind::kFile, false, 0};
        if (S_ISDIR(st.st_mode)) return {TPathKind::kFolder, false, 0};
        return {TPathKind::kOther, false, 0};
    }
    // Saved at once, because the second StatPath below may overwrite errno.
    const int error = errno;
    if (error != ENOENT) return {TPathKind::kUnknown, false, error};
    // ENOENT after following may come from a link whose target is missing. Looking again without
    // following finds the link itself, which tells it from a name that does not exist.
    if (StatPath(path, st, false) == 0) return {TPathKind::kOther, true, ENOENT};
    return {TPathKind::kMissing, false, ENOENT};
}

namespace {
TFileStamp StampOfStat(const struct stat& st) {
    TFileStamp stamp;
    stamp.Exists = true;
    stamp.Device = static_cast<std::uint64_t>(st.st_dev);
    stamp.Inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.Size = static_cast<std::int64_t>(st.st_size);
    // Seconds are widened first, then turned into nanoseconds: 2 s and 5 ns give 2000000005.
    stamp.Modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The system sets this time itself on every change, so it gives away a write whose
    // modification time was set back afterwards.
    stamp.Changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}
}  // namespace

TFileStamp FileStampOf(const std::string& path) {
    struct stat st {};
    return StatPath(path, st, true) == 0 ? StampOfStat(st) : TFileStamp{};
}

std::string FullPathName(const std::string& path) {
    // With a null buffer realpath allocates the result, which is freed below. It fails when a part
    // of the path does not exist, and the path then comes back as given, perhaps still relative.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string full = real;
    std::free(real);
    return full;
}

// Removes the name itself: for a symbolic link the link goes and its target stays. A folder is
// refused.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// Creating a file takes both write and search permission on the folder, hence W_OK together with
// X_OK at the end.
int FolderWriteError(const std::string& folder) {
    const TPathProbe probe = ProbePath(folder);
    if (probe.Kind == TPathKind::kMissing || probe.Kind == TPathKind::kUnknown) return probe.Error;
    if (probe.Kind != TPathKind::kFolder) return ENOTDIR;
    // With the real user's rights, and read-only mounts known (EROFS).
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

unsigned DescriptorsAtHand(unsigned wanted) noexcept {
    // A fixed array needs no allocation, but it bounds the answer: asking for 100 gives 64 at
    // most.
    constexpr unsigned kMostCounted = 64;
    int held[kMostCounted];
    unsigned got = 0;
    if (wanted > kMostCounted) wanted = kMostCounted;
    // The root folder opens for everyone; only the limit makes it fail.
    while (got < wanted) {
        const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) break;
        // Kept open until the count is done: closing each one at once would free its place for the
        // next, and the limit would never be met.
        held[got++] = fd;
    }
    for (unsigned i = 0; i < got; ++i) ::close(held[i]);
    return got;
}

int FileWriteProtection(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // The mark is the owner's write bit taken away (chmod a-w, chmod 0444): by the owner for
    // the owner, and no write bit at all for anyone, root included. Another user's file that
    // only lacks this user's permission is no such mark; the folder decides for it as before.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    // Example: mode 0464 passes the test above through its group bit, yet counts as protected for
    // the file's owner; for another user the answer is 0.
    if (st.st_uid == ::geteuid() && (st.st_mode & S_IWUSR) == 0) return EACCES;
    return 0;
}

bool TInputFile::Open(const std::string& path) {
    Close();
    // A FIFO must not block; a path too long for one call is opened piece by piece.
    const int fd = OpenPath(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // A successful open also clears the error left by an earlier file.
    FError = fd < 0 ? errno : 0;
    FHandle = fd;
    return fd >= 0;
}

void TInputFile::Close() noexcept {
    if (FHandle >= 0) ::close(static_cast<int>(FHandle));
    FHandle = -1;
}

std::int64_t TInputFile::Size() const {
    struct stat st {};
    // Asks the descriptor, not the name, so the answer holds for the opened file even if it has
    // been renamed or replaced since.
    if (FHandle < 0 || ::fstat(static_cast<int>(FHandle), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

TFileStamp TInputFile::Stamp() const {
    struct stat st {};
    // Stamps whatever was opened, not just a regular file. Comparing it with FileStampOf for the
    // same path shows whether the name still leads to this file unchanged.
    if (FHandle < 0 || ::fstat(static_cast<int>(FHandle), &st) != 0) return {};
    return StampOfStat(st);
}

std::size_t TInputFile::Read(void* buffer, std::size_t count) {
    if (FHandle < 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // One read may give less than asked, so the loop runs until count is reached, the end (0)
        // or an error. Bytes read before an error are still returned, so a short result needs a
        // look at Error().
        const ssize_t got = ::read(static_cast<int>(FHandle), out + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) FError = errno;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool ReadWholeFile(const std::string& path, std::string& text, bool& exists, std::size_t mostBytes) {
    text.clear();
    exists = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // A missing file is a success with empty text; any other refusal must fail, or the caller
    // would take an unreadable file for an empty one.
    if (fd < 0) return errno == ENOENT;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    exists = true;
    // Too large already by its size: not read at all. One that grows meanwhile is stopped at
    // the bound.
    bool ok = static_cast<std::uint64_t>(st.st_size) <= mostBytes;
    char buf[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        // text never exceeds mostBytes, so this subtraction cannot wrap, whereas adding n to the
        // size could pass the largest size_t. Example: bound 10, 8 held, 5 read: 5 > 2, refused.
        if (static_cast<std::size_t>(n) > mostBytes - text.size()) {
            ok = false;
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Swapping with an empty string gives the memory back; clear() may keep it.
    if (!ok) std::string().swap(text);
    return ok;
}

namespace {

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only a part: after 4096 of 10000 bytes the next call offers the remaining
        // 5904.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool ReplaceFileContents(const std::string& path, const std::string& text, bool exists) {
    std::string target = path;
    mode_t mode = 0;  // new files: 0666 less the umask, below
    if (exists) {
        // Opened for writing but without O_TRUNC, this tests the permission and changes nothing.
        // The rename below needs rights on the folder only and would replace a write-protected
        // file.
        const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0) return false;
        struct stat st {};
        const bool ok = ::fstat(probe, &st) == 0;
        ::close(probe);
        if (!ok) return false;
        mode = st.st_mode & 07777;
        if (char* real = ::realpath(path.c_str(), nullptr)) {  // keep a symbolic link a link
            target = real;
            std::free(real);
        }
    }
    // Placed in the target's own folder, because rename cannot cross file systems.
    std::string temp = target + ".XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        // No room for a temporary file beside it (e.g. a folder without write access): write
        // in place instead.
        const int direct = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        if (direct < 0) return false;
        const bool ok = WriteAll(direct, text);
        // close may report a late write error, so its result counts; it stands first so that it
        // runs even after a failed write.
        return (::close(direct) == 0) && ok;
    }
    bool ok = WriteAll(fd, text);
    if (exists) ok = ok && ::fchmod(fd, mode) == 0;
    else {
        // The umask can be read only by setting it, so it is put back at once. mkstemp makes files
        // with mode 0600; with umask 022 the new file gets 0644 instead.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ok = ok && ::fchmod(fd, 0666 & ~mask) == 0;
    }
    // fsync and close stand before "&& ok" so that both run after a failure too. The data must
    // reach the disk before the rename, or a crash could leave the name on an incomplete file.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(name.data(), target.c_str()) == 0;
    // After any failure the temporary file goes, and the old file is still as it was.
    if (!ok) ::unlink(name.data());
    return ok;
}

}  // namespace kelvaro::platform
