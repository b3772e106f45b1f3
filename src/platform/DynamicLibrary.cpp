/*
 * Keeps at most one dlopen handle, null while nothing is loaded; Load replaces it and Symbol looks
 * names up in it.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace kelvaro::platform {

bool TDynamicLibrary::Load(const std::string& fullPath) {
    // The earlier component goes even when the new path is then refused.
    Unload();
    if (fullPath.empty() || fullPath.find('/') == std::string::npos) return false;  // a full path only
    FHandle = ::dlopen(fullPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    return FHandle != nullptr;
}

void* TDynamicLibrary::Symbol(const char* name) const { return FHandle ? ::dlsym(FHandle, name) : nullptr; }

void TDynamicLibrary::Unload() noexcept {
    if (FHandle) ::dlclose(FHandle);
    FHandle = nullptr;
}

}  // namespace kelvaro::platform
