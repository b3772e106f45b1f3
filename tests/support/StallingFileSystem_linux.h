// The file system of the stalling medium (StallingMedium.h), served by the program of
// StallingServer_linux.cpp: a small FUSE file system (libfuse3) with files of pattern bytes. A
// file made to stall blocks every read of it until it is released, as a drive retrying a bad
// sector or a lost share does; the reads ignore the kernel's interrupt, so that no cancel can
// end them early. A read stops blocking only when its reader is being killed: a process that
// crashes or is killed waits in its exit for the answers to its reads (and, dumping a core,
// before it even ends its other threads), and must not wait for ever. Reads of a chosen byte
// range can fail, opens can fail, reads can be slowed or made to trickle (a few bytes per
// answer). A file's name may hold "/": the folders on the way are there too. The other calls
// of a walk can hang as reads do: the listing of one folder (opendir and readdir), the open or
// the attributes (getattr) of one file, or every call at once (HangEverything).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/StallingPattern.h"

#define FUSE_USE_VERSION 312
#include <fuse.h>

namespace kelvaro::testsupport {

class TStallingFileSystem {
public:
    using TFile = TStallingFile;

    static unsigned char ByteOf(int file, std::int64_t offset) { return StallingByteOf(file, offset); }

    // Mounts the files at `mount` (an empty folder), the mount's source named `fsname`; Error()
    // says why when that failed.
    TStallingFileSystem(std::vector<TFile> files, const std::string& mount, const std::string& fsname)
        : FFiles(std::move(files)) {
        static const struct fuse_operations ops = [] {
            struct fuse_operations o {};
            o.getattr = Getattr;
            o.opendir = Opendir;
            o.readdir = Readdir;
            o.open = Open;
            o.read = Read;
            o.flush = Flush;
            return o;
        }();
        std::string arg0 = "kelvaro-stalling-medium";
        std::string dashO = "-o";
        // Nothing cached by the kernel: every stat and every lookup of a name asks the server,
        // so that a getattr made to hang is met by the walk's own calls.
        std::string options = "fsname=" + fsname + ",entry_timeout=0,attr_timeout=0,negative_timeout=0";
        char* argv[] = {arg0.data(), dashO.data(), options.data(), nullptr};
        struct fuse_args args = FUSE_ARGS_INIT(3, argv);
        FFs = fuse_new(&args, &ops, sizeof ops, this);
        fuse_opt_free_args(&args);
        if (!FFs) {
            FError = "libfuse3 could not set up a file system";
            return;
        }
        if (fuse_mount(FFs, mount.c_str()) != 0) {
            fuse_destroy(FFs);
            FFs = nullptr;
            FError = "mounting a FUSE file system at " + mount + " failed";
        }
    }

    ~TStallingFileSystem() {
        if (!FFs) return;
        Stop();
        fuse_exit(FFs);
        fuse_unmount(FFs);  // ends the loop: its next read of /dev/fuse fails
        if (FLoop.joinable()) FLoop.join();
        fuse_destroy(FFs);
    }
    TStallingFileSystem(const TStallingFileSystem&) = delete;
    TStallingFileSystem& operator=(const TStallingFileSystem&) = delete;

    const std::string& Error() const { return FError; }

    // Serves the requests from threads of its own; many, so that reads that hang hold up
    // neither the others nor the opens of a walk.
    void Serve() {
        FLoop = std::thread([this] {
            struct fuse_loop_config* config = fuse_loop_cfg_create();
            fuse_loop_cfg_set_max_threads(config, 256);
            fuse_loop_mt(FFs, config);
            fuse_loop_cfg_destroy(config);
        });
    }

    // From now on every read of `name` blocks until Release or ReleaseAll; with `from`, only
    // the reads that reach past that offset (a damaged region there).
    bool Stall(const std::string& name, std::int64_t from) {
        std::lock_guard<std::mutex> lock(FMutex);
        const int i = Index(name.c_str());
        if (i < 0 || FStopped) return i >= 0;
        FStalled[static_cast<std::size_t>(i)] = true;
        FStallFrom[static_cast<std::size_t>(i)] = from;
        return true;
    }
    bool Release(const std::string& name) {
        std::lock_guard<std::mutex> lock(FMutex);
        const int i = Index(name.c_str());
        if (i >= 0) FStalled[static_cast<std::size_t>(i)] = false;
        FChanged.notify_all();
        return i >= 0;
    }
    void StallEverything() {
        std::lock_guard<std::mutex> lock(FMutex);
        if (!FStopped) FStallEverything = true;
    }
    // From now on every call blocks, reads and the others alike: a medium frozen altogether.
    void HangEverything() {
        std::lock_guard<std::mutex> lock(FMutex);
        if (!FStopped) FHangEverything = true;
    }
    // From now on the call `what` ("getattr", "open", "flush" of a file: flush is what a close
    // waits for; "readdir" of a folder: its opendir and readdir) on `name` (a folder without its final "/"; "" the root) blocks
    // until ReleaseAll. False for a name the medium does not have.
    bool Hang(const std::string& what, std::string name) {
        if (name == "/") name.clear();
        std::lock_guard<std::mutex> lock(FMutex);
        const bool known = what == "readdir" ? IsFolder(name) : Index(name.c_str()) >= 0;
        if (!known || (what != "getattr" && what != "open" && what != "flush" && what != "readdir")) return false;
        if (!FStopped) FHanging.push_back(what + " /" + name);
        return true;
    }
    // Every read of `name` answers at most `bytes` bytes, each after `ms` milliseconds.
    bool Trickle(const std::string& name, int bytes, int ms) {
        std::lock_guard<std::mutex> lock(FMutex);
        const int i = Index(name.c_str());
        if (i < 0 || bytes <= 0) return false;
        FTrickleBytes[static_cast<std::size_t>(i)] = bytes;
        FDelayMs[static_cast<std::size_t>(i)] = ms;
        return true;
    }
    void ReleaseAll() {
        std::lock_guard<std::mutex> lock(FMutex);
        FStalled.assign(FStalled.size(), false);
        FStallEverything = false;
        FHanging.clear();
        FHangEverything = false;
        FChanged.notify_all();
    }
    // Lets every blocked read go on and stalls none any more: the medium is going away.
    void Stop() {
        std::lock_guard<std::mutex> lock(FMutex);
        FStopped = true;
        FStalled.assign(FStalled.size(), false);
        FStallEverything = false;
        FHanging.clear();
        FHangEverything = false;
        FChanged.notify_all();
    }
    // The next opens of `name` answer these errors in turn (0: it opens); then it opens as usual.
    bool FailOpens(const std::string& name, std::vector<int> errors) {
        std::lock_guard<std::mutex> lock(FMutex);
        FOpenFailing = Index(name.c_str());
        FOpenErrors = std::move(errors);
        return FOpenFailing >= 0;
    }
    // Reads of `name` that touch the bytes [from, to) answer `error`; an unknown name: none fail.
    bool FailReads(const std::string& name, std::int64_t from, std::int64_t to, int error) {
        std::lock_guard<std::mutex> lock(FMutex);
        FReadFailing = Index(name.c_str());
        FFailFrom = from;
        FFailTo = to;
        FReadError = error;
        return FReadFailing >= 0 || name == "-";
    }
    // Every read of `name` takes `ms` milliseconds more from now on (0: none).
    bool Delay(const std::string& name, int ms) {
        std::lock_guard<std::mutex> lock(FMutex);
        const int i = Index(name.c_str());
        if (i >= 0) FDelayMs[static_cast<std::size_t>(i)] = ms;
        return i >= 0;
    }
    int Blocked() const {
        std::lock_guard<std::mutex> lock(FMutex);
        return FBlocked;
    }
    // -1 for a name the medium does not have.
    int ReadsServed(const std::string& name) const { return Count(FServed, name); }
    int Opens(const std::string& name) const { return Count(FOpened, name); }
    // Reads slowed by Delay so far, counted when they begin.
    int DelayedReads() const {
        std::lock_guard<std::mutex> lock(FMutex);
        return FDelayed;
    }

private:
    int Index(const char* name) const {
        if (name[0] == '/') ++name;
        for (std::size_t i = 0; i < FFiles.size(); ++i)
            if (FFiles[i].Name == name) return static_cast<int>(i);
        return -1;
    }
    // Whether `folder` ("" the root, no final "/") is the folder of a file or of one above.
    bool IsFolder(const std::string& folder) const {
        if (folder.empty()) return true;
        for (const TFile& f : FFiles)
            if (f.Name.size() > folder.size() && f.Name.compare(0, folder.size(), folder) == 0 &&
                f.Name[folder.size()] == '/')
                return true;
        return false;
    }
    // Blocks the calling request while `call` ("getattr /a.bin") hangs or everything stalls,
    // as a stalled read blocks; the lock is held on entry and on return.
    void HoldWhileHanging(std::unique_lock<std::mutex>& lock, const std::string& call) {
        const auto hanging = [&] {
            return FHangEverything || std::find(FHanging.begin(), FHanging.end(), call) != FHanging.end();
        };
        if (!hanging()) return;
        const long caller = fuse_get_context()->pid;
        ++FBlocked;
        FChanged.notify_all();
        while (!FChanged.wait_for(lock, std::chrono::milliseconds(50), [&] { return !hanging(); })) {
            lock.unlock();
            const bool dying = ReaderDying(caller);
            lock.lock();
            if (dying) break;
        }
        --FBlocked;
        FChanged.notify_all();
    }
    int Count(const std::vector<int>& counts, const std::string& name) const {
        std::lock_guard<std::mutex> lock(FMutex);
        const int i = Index(name.c_str());
        return i < 0 ? -1 : counts[static_cast<std::size_t>(i)];
    }

    // The fields "SigPnd", "ShdPnd", "State" and "Tgid" of /proc/<task>/status; false when
    // the task is gone.
    struct TTaskStatus {
        std::uint64_t Pending = 0;
        char State = '?';
        long Tgid = 0;
    };
    static bool ReadTaskStatus(long task, TTaskStatus& status) {
        std::ifstream in("/proc/" + std::to_string(task) + "/status");
        if (!in) return false;
        for (std::string line; std::getline(in, line);) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string key = line.substr(0, colon);
            const auto at = line.find_first_not_of(" \t", colon + 1);
            const char* value = at == std::string::npos ? "" : line.c_str() + at;
            if (key == "SigPnd" || key == "ShdPnd") status.Pending |= std::strtoull(value, nullptr, 16);
            else if (key == "State") status.State = *value ? *value : '?';
            else if (key == "Tgid") status.Tgid = std::strtol(value, nullptr, 10);
        }
        return true;
    }
    // Whether the thread that asked for a read is being killed: a SIGKILL pending for it or
    // its process (a fatal signal, a core dump or an exit of the process puts one there), or
    // its process already gone or a zombie.
    static bool ReaderDying(long task) {
        constexpr std::uint64_t kKill = std::uint64_t{1} << (SIGKILL - 1);
        TTaskStatus thread, process;
        if (task <= 0) return false;
        if (!ReadTaskStatus(task, thread) || (thread.Pending & kKill)) return true;
        if (!ReadTaskStatus(thread.Tgid, process)) return true;
        return (process.Pending & kKill) || process.State == 'Z' || process.State == 'X';
    }

    static TStallingFileSystem& Self() {
        return *static_cast<TStallingFileSystem*>(fuse_get_context()->private_data);
    }

    static int Getattr(const char* path, struct stat* st, struct fuse_file_info*) {
        std::memset(st, 0, sizeof *st);
        TStallingFileSystem& m = Self();
        {
            std::unique_lock<std::mutex> lock(m.FMutex);
            m.HoldWhileHanging(lock, std::string("getattr ") + path);
        }
        if (std::strcmp(path, "/") == 0 || m.IsFolder(path + 1)) {
            st->st_mode = S_IFDIR | 0755;
            st->st_nlink = 2;
            return 0;
        }
        const int i = m.Index(path);
        if (i < 0) return -ENOENT;
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = m.FFiles[static_cast<std::size_t>(i)].Size;
        return 0;
    }

    static int Opendir(const char* path, struct fuse_file_info*) {
        TStallingFileSystem& m = Self();
        std::unique_lock<std::mutex> lock(m.FMutex);
        m.HoldWhileHanging(lock, std::string("readdir ") + (std::strcmp(path, "/") == 0 ? "/" : path));
        return 0;
    }

    static int Readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
                       enum fuse_readdir_flags) {
        TStallingFileSystem& m = Self();
        {
            std::unique_lock<std::mutex> lock(m.FMutex);
            m.HoldWhileHanging(lock, std::string("readdir ") + (std::strcmp(path, "/") == 0 ? "/" : path));
        }
        const std::string folder = std::strcmp(path, "/") == 0 ? std::string() : std::string(path + 1) + "/";
        if (!folder.empty() && !m.IsFolder(folder.substr(0, folder.size() - 1))) return -ENOENT;
        fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
        fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
        std::vector<std::string> folders;
        for (const TFile& f : m.FFiles) {
            if (f.Name.compare(0, folder.size(), folder) != 0) continue;
            const std::string rest = f.Name.substr(folder.size());
            const auto slash = rest.find('/');
            struct stat st {};
            if (slash == std::string::npos) {
                st.st_mode = S_IFREG | 0444;
                fill(buffer, rest.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0));
            } else if (std::find(folders.begin(), folders.end(), rest.substr(0, slash)) == folders.end()) {
                folders.push_back(rest.substr(0, slash));
                st.st_mode = S_IFDIR | 0755;
                fill(buffer, folders.back().c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0));
            }
        }
        return 0;
    }

    static int Open(const char* path, struct fuse_file_info* fi) {
        TStallingFileSystem& m = Self();
        const int i = m.Index(path);
        if (i < 0) return -ENOENT;
        if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
        {
            std::unique_lock<std::mutex> lock(m.FMutex);
            m.HoldWhileHanging(lock, std::string("open ") + path);
            ++m.FOpened[static_cast<std::size_t>(i)];
            if (i == m.FOpenFailing && !m.FOpenErrors.empty()) {
                const int error = m.FOpenErrors.front();
                m.FOpenErrors.erase(m.FOpenErrors.begin());
                if (error != 0) return -error;
            }
        }
        fi->direct_io = 1;  // every read comes here, none from the page cache
        return 0;
    }

    static int Flush(const char* path, struct fuse_file_info*) {
        TStallingFileSystem& m = Self();
        std::unique_lock<std::mutex> lock(m.FMutex);
        m.HoldWhileHanging(lock, std::string("flush ") + path);
        return 0;
    }

    static int Read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
        TStallingFileSystem& m = Self();
        const int i = m.Index(path);
        if (i < 0) return -ENOENT;
        const auto file = static_cast<std::size_t>(i);
        std::int64_t end = std::min<std::int64_t>(m.FFiles[file].Size, offset + static_cast<std::int64_t>(size));
        const long reader = fuse_get_context()->pid;
        int delayMs = 0;
        {
            std::unique_lock<std::mutex> lock(m.FMutex);
            const bool reachesDamage = offset + static_cast<off_t>(size) > m.FStallFrom[file];
            const auto stalled = [&] { return (m.FStalled[file] && reachesDamage) || m.FStallEverything || m.FHangEverything; };
            if (stalled()) {
                ++m.FBlocked;
                m.FChanged.notify_all();
                while (!m.FChanged.wait_for(lock, std::chrono::milliseconds(50), [&] { return !stalled(); })) {
                    lock.unlock();
                    const bool dying = ReaderDying(reader);
                    lock.lock();
                    if (dying) break;
                }
                --m.FBlocked;
                m.FChanged.notify_all();
            }
            ++m.FServed[file];
            if (offset >= end) return 0;
            if (i == m.FReadFailing && offset < m.FFailTo && end > m.FFailFrom) return -m.FReadError;
            delayMs = m.FStopped ? 0 : m.FDelayMs[file];
            if (delayMs > 0) ++m.FDelayed;
            // A trickling file answers a few bytes at a time; the reader asks again for the rest.
            if (m.FTrickleBytes[file] > 0 && !m.FStopped)
                end = std::min<std::int64_t>(end, offset + m.FTrickleBytes[file]);
        }
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        for (std::int64_t o = offset; o < end; ++o) buffer[o - offset] = static_cast<char>(ByteOf(i, o));
        return static_cast<int>(end - offset);
    }

    struct fuse* FFs = nullptr;
    std::thread FLoop;
    std::vector<TFile> FFiles;
    std::string FError;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<int> FServed = std::vector<int>(FFiles.size());
    std::vector<int> FOpened = std::vector<int>(FFiles.size());
    std::vector<bool> FStalled = std::vector<bool>(FFiles.size());
    std::vector<std::int64_t> FStallFrom = std::vector<std::int64_t>(FFiles.size());
    std::vector<int> FDelayMs = std::vector<int>(FFiles.size());
    std::vector<int> FTrickleBytes = std::vector<int>(FFiles.size());
    std::vector<std::string> FHanging;  // calls that hang: "getattr /a.bin", "readdir /sub"
    bool FStallEverything = false;
    bool FHangEverything = false;
    bool FStopped = false;
    int FOpenFailing = -1;
    std::vector<int> FOpenErrors;
    int FReadFailing = -1;
    std::int64_t FFailFrom = 0, FFailTo = 0;
    int FReadError = EIO;
    int FBlocked = 0;
    int FDelayed = 0;
};

}  // namespace kelvaro::testsupport
