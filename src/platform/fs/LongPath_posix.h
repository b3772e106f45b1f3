// Opening and sizing by path where the path may be longer than the system takes in one call.
// Linux refuses a path of PATH_MAX (4096) bytes or more with ENAMETOOLONG, although such files
// exist (a deep nest of long folder names) and `find` reaches them. These calls first try the
// path as it is; only when the system refuses it as too long do they walk it in pieces: each
// piece of whole folder names, short enough for one call, is opened relative to the folder
// the previous piece reached (openat), and the last piece is opened or sized relative to that
// folder. The result is the same as one call with the whole path would give (links in the
// folders on the way are followed, ".." goes up from where the walk stands).
#pragma once

#include <sys/stat.h>

#include <string>

namespace kelvaro::platform {

// open(path, flags) for any length of path; a descriptor, or -1 with errno set.
// EINTR is retried.
int OpenPath(const std::string& path, int flags);

// stat(path) (follow) or lstat(path) for any length of path; 0, or -1 with errno set.
int StatPath(const std::string& path, struct stat& st, bool follow);

}  // namespace kelvaro::platform
