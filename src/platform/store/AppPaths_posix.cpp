// The inputs of the folder choice on Linux: the program's folder, whether the user may
// write to it, and the XDG base folders.
#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/store/AppPaths.h"
#include "platform/process/ExePath.h"

namespace kelvaro::platform {
namespace {

// $HOME when it is an absolute path, otherwise the account's home folder.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return "";
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TAppPathInputs ReadAppPathInputs(const std::string& exeDir) {
    TAppPathInputs in;
    in.ExeDir = exeDir;
    // access() asks with the real user's rights and knows read-only mounts (EROFS).
    in.ExeDirWritable = !exeDir.empty() && ::access(exeDir.c_str(), W_OK | X_OK) == 0;
    const std::string home = HomeFolder();
    in.DataHome = XdgBaseDir(std::getenv("XDG_DATA_HOME"), home, ".local/share");
    in.ConfigHome = XdgBaseDir(std::getenv("XDG_CONFIG_HOME"), home, ".config");
#ifndef KELVARO_COMPONENT_SUBDIR
#define KELVARO_COMPONENT_SUBDIR "lib/kelvaro/"
#endif
    in.ComponentDir = InstalledComponentDir(exeDir, KELVARO_COMPONENT_SUBDIR);
    return in;
}

TAppPathInputs ReadAppPathInputs() { return ReadAppPathInputs(ExeDir()); }

TUserFolders UserFolders() {
    TUserFolders folders;
    folders.Home = HomeFolder();
    if (!folders.Home.empty() && folders.Home.back() != '/') folders.Home += '/';
    std::string user;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        user = found->pw_name;
    if (!user.empty()) {
        folders.MediaFolders.push_back("/run/media/" + user + "/");
        folders.MediaFolders.push_back("/media/" + user + "/");
    }
    folders.MediaFolders.push_back("/media/");
    folders.MediaFolders.push_back("/mnt/");
    return folders;
}

bool CreateFolders(const std::string& folder, int& error) {
    error = 0;
    if (folder.empty()) {
        error = ENOENT;
        return false;
    }
    // Each prefix ending before a "/" (and the whole path) in turn, from the root down.
    std::size_t pos = 1;
    for (;;) {
        const std::size_t slash = folder.find('/', pos);
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && part.back() != '/') {
            if (::mkdir(part.c_str(), 0700) != 0) {
                // An existing folder is fine whatever mkdir says (some file systems answer
                // EACCES or EROFS before EEXIST).
                const int e = errno;
                if (!IsFolder(part)) {
                    error = (e == EEXIST) ? ENOTDIR : e;
                    return false;
                }
            }
        }
        if (slash == std::string::npos || slash + 1 >= folder.size()) break;
        pos = slash + 1;
    }
    return true;
}

}  // namespace kelvaro::platform
