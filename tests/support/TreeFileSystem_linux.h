// The fixed tree of the medium's tree mode (StallingServer_linux.cpp, --tree): a FUSE file
// system (libfuse3) of files PATH (folders separated by "/", made as needed; a name may be up to
// the kernel's 1,024 bytes for FUSE) of SIZE bytes, each byte (offset * 7 + file number) & 0xFF,
// with no guard of its own: a test that kills its server meets a mount whose every operation
// fails with ENOTCONN, as a pulled disk's or a dead share's does.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#define FUSE_USE_VERSION 312
#include <fuse.h>

namespace kelvaro::testsupport::tree {


struct TTree {
    std::map<std::string, std::int64_t> Files;               // "/a/b" -> size
    std::map<std::string, int> Numbers;                      // "/a/b" -> file number
    std::map<std::string, std::set<std::string>> Children;   // "/a" -> names in it
};

inline TTree gTree;

inline unsigned char ByteOf(int file, std::int64_t offset) {
    return static_cast<unsigned char>((offset * 7 + file) & 0xFF);
}

inline bool IsFolder(const std::string& path) { return gTree.Children.count(path) > 0; }

inline int Getattr(const char* path, struct stat* st, struct fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    if (IsFolder(path)) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    const auto file = gTree.Files.find(path);
    if (file == gTree.Files.end()) return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = file->second;
    return 0;
}

inline int Readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
    const auto folder = gTree.Children.find(path);
    if (folder == gTree.Children.end()) return -ENOENT;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    const std::string prefix = std::strcmp(path, "/") == 0 ? "/" : std::string(path) + "/";
    for (const std::string& name : folder->second) {
        struct stat st {};
        st.st_mode = IsFolder(prefix + name) ? S_IFDIR | 0755 : S_IFREG | 0444;
        fill(buffer, name.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    return 0;
}

inline int Open(const char* path, struct fuse_file_info* fi) {
    if (gTree.Files.count(path) == 0) return IsFolder(path) ? -EISDIR : -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
    return 0;
}

inline int Read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
    const auto file = gTree.Files.find(path);
    if (file == gTree.Files.end()) return -ENOENT;
    const int number = gTree.Numbers[path];
    const std::int64_t end = std::min<std::int64_t>(file->second, offset + static_cast<std::int64_t>(size));
    if (offset >= end) return 0;
    for (std::int64_t o = offset; o < end; ++o) buffer[o - offset] = static_cast<char>(ByteOf(number, o));
    return static_cast<int>(end - offset);
}

// "a/b/c:12" into the tree; false when it is no such argument.
inline bool AddFileArgument(const std::string& argument, int number) {
    const auto colon = argument.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string path = "/" + argument.substr(0, colon);
    const std::int64_t size = std::strtoll(argument.c_str() + colon + 1, nullptr, 10);
    gTree.Files[path] = size;
    gTree.Numbers[path] = number;
    gTree.Children["/"];
    std::string folder = "/";
    std::size_t start = 1;
    for (;;) {
        const auto slash = path.find('/', start);
        const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        gTree.Children[folder].insert(name);
        if (slash == std::string::npos) break;
        folder = path.substr(0, slash);
        gTree.Children[folder];
        start = slash + 1;
    }
    return true;
}

// Mounts the files at `mount` and serves them until SIGTERM or SIGINT (then it unmounts);
// `say` gets "mounted" or "error <reason>" first. Returns the program's exit code.
inline int Serve(const std::string& mount, const std::vector<std::string>& files,
                 const std::function<void(const std::string&)>& say) {
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!AddFileArgument(files[i], static_cast<int>(i))) {
            say("error bad file argument " + files[i]);
            return 2;
        }
    static const struct fuse_operations ops = [] {
        struct fuse_operations o {};
        o.getattr = Getattr;
        o.readdir = Readdir;
        o.open = Open;
        o.read = Read;
        return o;
    }();
    std::string arg0 = "kelvaro-tree-medium";
    std::string dashO = "-o";
    std::string options = "fsname=kelvaro-tree-medium";
    char* fuseArgv[] = {arg0.data(), dashO.data(), options.data(), nullptr};
    struct fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
    struct fuse* served = fuse_new(&args, &ops, sizeof ops, nullptr);
    fuse_opt_free_args(&args);
    if (!served) {
        say("error libfuse3 could not set up a file system");
        return 1;
    }
    if (fuse_mount(served, mount.c_str()) != 0) {
        fuse_destroy(served);
        say("error mounting at " + mount + " failed");
        return 1;
    }
    // libfuse's own handlers end the loop on SIGTERM and SIGINT; ending it from a handler of
    // our own could meet the loop inside its locks.
    struct fuse_session* session = fuse_get_session(served);
    if (fuse_set_signal_handlers(session) != 0) {
        fuse_unmount(served);
        fuse_destroy(served);
        say("error no signal handlers");
        return 1;
    }
    say("mounted");
    const int rc = fuse_loop(served);
    fuse_remove_signal_handlers(session);
    fuse_unmount(served);
    fuse_destroy(served);
    return rc < 0 ? 1 : 0;
}

}  // namespace kelvaro::testsupport::tree
