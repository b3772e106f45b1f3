#include "platform/process/DynamicLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kelvaro::platform {
namespace {

// A loaded component runs with the user's rights: only its owner or root may have put it there,
// and no one else may change it.
std::string RefusalOf(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "keine Datei";
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) return "gehört einem anderen Benutzer";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "auch für andere beschreibbar";
    return "";
}

}  // namespace

std::string ComponentRefusal(const std::string& fullPath) {
    struct stat st {};
    if (::stat(fullPath.c_str(), &st) != 0) return "nicht vorhanden";
    return RefusalOf(st);
}

bool TDynamicLibrary::Load(const std::string& fullPath, std::string* refusal) {
    Unload();
    if (refusal) refusal->clear();
    if (fullPath.empty() || fullPath.find('/') == std::string::npos) return false;  // a full path only
    // The file is checked on a descriptor and loaded through that very descriptor, so that it
    // cannot be swapped between the check and the load.
    int fd;
    do {
        fd = ::open(fullPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (refusal) *refusal = "nicht vorhanden";
        return false;
    }
    struct stat st {};
    std::string why = ::fstat(fd, &st) == 0 ? RefusalOf(st) : "nicht lesbar";
    if (why.empty()) {
        char self[40];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        FHandle = ::dlopen(self, RTLD_NOW | RTLD_LOCAL);
        if (!FHandle) why = "nicht ladbar";
    }
    ::close(fd);
    if (refusal) *refusal = why;
    return FHandle != nullptr;
}

void* TDynamicLibrary::Symbol(const char* name) const { return FHandle ? ::dlsym(FHandle, name) : nullptr; }

void TDynamicLibrary::Unload() noexcept {
    if (FHandle) ::dlclose(FHandle);
    FHandle = nullptr;
}

}  // namespace kelvaro::platform
