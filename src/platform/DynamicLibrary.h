// A component loaded by its full path for one use and unloaded when the object goes:
// dlopen/dlsym/dlclose on Linux, LoadLibrary/GetProcAddress/FreeLibrary on Windows.
#pragma once

#include <string>

namespace kelvaro::platform {

class TDynamicLibrary {
public:
    TDynamicLibrary() = default;
    ~TDynamicLibrary() { Unload(); }
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    // Loads the component at `fullPath` (no search along any path). False when it is missing
    // or cannot be loaded.
    bool Load(const std::string& fullPath);
    // The address of an exported function; nullptr when there is none or nothing is loaded.
    void* Symbol(const char* name) const;
    void Unload() noexcept;
    bool IsLoaded() const noexcept { return FHandle != nullptr; }

private:
    void* FHandle = nullptr;
};

}  // namespace kelvaro::platform
