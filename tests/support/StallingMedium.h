// A medium whose reads can hang: a small FUSE file system (libfuse3) served by threads of the
// test process, with files of pattern bytes. A file made to stall blocks every read of it
// until the test releases them, as a drive retrying a bad sector or a lost share does; the
// reads ignore the kernel's interrupt, so that no cancel can end them early. Header-only, for
// the test programs that link libfuse3 (KELVARO_HAVE_FUSE3); without it SkipReason() says why.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef KELVARO_HAVE_FUSE3
#define FUSE_USE_VERSION 312
#include <fuse.h>
#endif

#include "support/TempDir.h"

namespace kelvaro::testsupport {

class TStallingMedium {
public:
    struct TFile {
        std::string Name;
        std::int64_t Size;
    };

    // The byte at `offset` of file number `file`.
    static unsigned char ByteOf(int file, std::int64_t offset) {
        return static_cast<unsigned char>((static_cast<std::uint64_t>(offset) * 2654435761u + file * 7919u) >> 13);
    }

    explicit TStallingMedium(std::vector<TFile> files) : FFiles(std::move(files)) {
#ifndef KELVARO_HAVE_FUSE3
        FSkipReason = "built without libfuse3 (install libfuse3-dev and fuse3)";
#else
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            FSkipReason = "/dev/fuse is missing or not accessible: no FUSE file system can be mounted here";
            return;
        }
        FMount = FDir.MakeDir("medium");
        static const struct fuse_operations ops = [] {
            struct fuse_operations o {};
            o.getattr = Getattr;
            o.readdir = Readdir;
            o.open = Open;
            o.read = Read;
            return o;
        }();
        char arg0[] = "kelvaro-test-stalling-medium";
        char* argv[] = {arg0, nullptr};
        struct fuse_args args = FUSE_ARGS_INIT(1, argv);
        FFs = fuse_new(&args, &ops, sizeof ops, this);
        fuse_opt_free_args(&args);
        if (!FFs) {
            FSkipReason = "libfuse3 could not set up a file system";
            return;
        }
        if (fuse_mount(FFs, FMount.c_str()) != 0) {
            fuse_destroy(FFs);
            FFs = nullptr;
            FSkipReason = "mounting a FUSE file system failed (needs root or fusermount3, and /dev/fuse)";
            return;
        }
        // Many threads: reads that hang must not hold up the others, nor the opens of a walk.
        FLoop = std::thread([this] {
            struct fuse_loop_config* config = fuse_loop_cfg_create();
            fuse_loop_cfg_set_max_threads(config, 256);
            fuse_loop_mt(FFs, config);
            fuse_loop_cfg_destroy(config);
        });
#endif
    }

    ~TStallingMedium() {
#ifdef KELVARO_HAVE_FUSE3
        if (FFs) {
            ReleaseAll();
            fuse_exit(FFs);
            fuse_unmount(FFs);
            if (FLoop.joinable()) FLoop.join();
            fuse_destroy(FFs);
        }
#endif
    }
    TStallingMedium(const TStallingMedium&) = delete;
    TStallingMedium& operator=(const TStallingMedium&) = delete;

    const std::string& SkipReason() const { return FSkipReason; }
    // The mount point, with a final "/".
    const std::string& Mount() const { return FMount; }
    std::string PathOf(const std::string& name) const { return FMount + name; }

    // From now on every read of file `name` blocks until Release or ReleaseAll (several files
    // may stall at once); with `from`, only the reads that reach past that offset (a damaged
    // region there), so that a short read of the file's first bytes is still answered.
    void Stall(const std::string& name, std::int64_t from = 0) {
        std::lock_guard<std::mutex> lock(FMutex);
        const int i = Index(name.c_str());
        if (i < 0) return;
        FStalled[static_cast<std::size_t>(i)] = true;
        FStallFrom[static_cast<std::size_t>(i)] = from;
    }
    // Lets the blocked reads of file `name` go on; it stalls no more.
    void Release(const std::string& name) {
        std::lock_guard<std::mutex> lock(FMutex);
        const int i = Index(name.c_str());
        if (i >= 0) FStalled[static_cast<std::size_t>(i)] = false;
        FChanged.notify_all();
    }
    // From now on every read of every file blocks until ReleaseAll: a medium that answers no more.
    void StallEverything() {
        std::lock_guard<std::mutex> lock(FMutex);
        FStallEverything = true;
    }
    // Lets every blocked read go on; no file stalls any more.
    void ReleaseAll() {
        std::lock_guard<std::mutex> lock(FMutex);
        FStalled.assign(FStalled.size(), false);
        FStallEverything = false;
        FChanged.notify_all();
    }
    // The next opens of file `name` answer these errors in turn (an errno; 0: it opens), as a
    // file that cannot be read or a system short of memory does; then it opens as usual.
    void FailOpens(const std::string& name, std::vector<int> errors) {
        std::lock_guard<std::mutex> lock(FMutex);
        FOpenFailing = Index(name.c_str());
        FOpenErrors = std::move(errors);
    }
    // Reads blocked now.
    int Blocked() const {
        std::lock_guard<std::mutex> lock(FMutex);
        return FBlocked;
    }
    // Waits until a read blocks (true) or `ms` pass (false).
    bool WaitForBlockedRead(int ms) {
        std::unique_lock<std::mutex> lock(FMutex);
        return FChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FBlocked > 0; });
    }
    // Waits until no read is blocked any more.
    bool WaitUntilNoneBlocked(int ms) {
        std::unique_lock<std::mutex> lock(FMutex);
        return FChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FBlocked == 0; });
    }
    // Reads of file `name` answered so far (blocked ones once they are released).
    int ReadsServed(const std::string& name) const {
        std::lock_guard<std::mutex> lock(FMutex);
        const int i = Index(name.c_str());
        return i < 0 ? 0 : FServed[static_cast<std::size_t>(i)];
    }

private:
    int Index(const char* name) const {
        if (name[0] == '/') ++name;
        for (std::size_t i = 0; i < FFiles.size(); ++i)
            if (FFiles[i].Name == name) return static_cast<int>(i);
        return -1;
    }

#ifdef KELVARO_HAVE_FUSE3
    static TStallingMedium& Self() { return *static_cast<TStallingMedium*>(fuse_get_context()->private_data); }

    static int Getattr(const char* path, struct stat* st, struct fuse_file_info*) {
        std::memset(st, 0, sizeof *st);
        if (std::strcmp(path, "/") == 0) {
            st->st_mode = S_IFDIR | 0755;
            st->st_nlink = 2;
            return 0;
        }
        const TStallingMedium& m = Self();
        const int i = m.Index(path);
        if (i < 0) return -ENOENT;
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = m.FFiles[static_cast<std::size_t>(i)].Size;
        return 0;
    }

    static int Readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
                       enum fuse_readdir_flags) {
        if (std::strcmp(path, "/") != 0) return -ENOENT;
        fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
        fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
        for (const TFile& f : Self().FFiles) {
            struct stat st {};
            st.st_mode = S_IFREG | 0444;
            fill(buffer, f.Name.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0));
        }
        return 0;
    }

    static int Open(const char* path, struct fuse_file_info* fi) {
        TStallingMedium& m = Self();
        const int i = m.Index(path);
        if (i < 0) return -ENOENT;
        if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
        {
            std::lock_guard<std::mutex> lock(m.FMutex);
            if (i == m.FOpenFailing && !m.FOpenErrors.empty()) {
                const int error = m.FOpenErrors.front();
                m.FOpenErrors.erase(m.FOpenErrors.begin());
                if (error != 0) return -error;
            }
        }
        fi->direct_io = 1;  // every read comes here, none from the page cache
        return 0;
    }

    static int Read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
        TStallingMedium& m = Self();
        const int i = m.Index(path);
        if (i < 0) return -ENOENT;
        {
            std::unique_lock<std::mutex> lock(m.FMutex);
            const auto file = static_cast<std::size_t>(i);
            const bool reachesDamage = offset + static_cast<off_t>(size) > m.FStallFrom[file];
            const auto stalled = [&] { return (m.FStalled[file] && reachesDamage) || m.FStallEverything; };
            if (stalled()) {
                ++m.FBlocked;
                m.FChanged.notify_all();
                m.FChanged.wait(lock, [&] { return !stalled(); });
                --m.FBlocked;
                m.FChanged.notify_all();
            }
            ++m.FServed[static_cast<std::size_t>(i)];
        }
        const std::int64_t end =
            std::min<std::int64_t>(m.FFiles[static_cast<std::size_t>(i)].Size, offset + static_cast<std::int64_t>(size));
        if (offset >= end) return 0;
        for (std::int64_t o = offset; o < end; ++o) buffer[o - offset] = static_cast<char>(ByteOf(i, o));
        return static_cast<int>(end - offset);
    }

    struct fuse* FFs = nullptr;
    std::thread FLoop;
#endif

    TTempDir FDir;
    std::vector<TFile> FFiles;
    std::vector<int> FServed = std::vector<int>(FFiles.size());
    std::string FMount;
    std::string FSkipReason;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<bool> FStalled = std::vector<bool>(FFiles.size());
    std::vector<std::int64_t> FStallFrom = std::vector<std::int64_t>(FFiles.size());
    bool FStallEverything = false;
    int FOpenFailing = -1;
    std::vector<int> FOpenErrors;
    int FBlocked = 0;
};

}  // namespace kelvaro::testsupport
