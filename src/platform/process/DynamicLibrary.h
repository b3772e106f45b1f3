// A component loaded by its full path for one use and unloaded when the object goes:
// dlopen/dlsym/dlclose on Linux, LoadLibrary/GetProcAddress/FreeLibrary on Windows.
#pragma once

#include <string>

namespace kelvaro::platform {

// Why the component at `fullPath` would not be loaded; "" when it would. Linux: it must be a
// regular file owned by root or by the user, writable by no one else (the user runs its code).
// Windows: only a missing file is refused here. Example: a file of another user -> "gehört
// einem anderen Benutzer".
std::string ComponentRefusal(const std::string& fullPath);

class TDynamicLibrary {
public:
    TDynamicLibrary() = default;
    ~TDynamicLibrary() { Unload(); }
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    // Loads the component at `fullPath` (no search along any path). False when it is missing,
    // may not be trusted (see ComponentRefusal) or cannot be loaded; `refusal` then says why
    // in a few German words.
    bool Load(const std::string& fullPath, std::string* refusal = nullptr);
    // The address of an exported function; nullptr when there is none or nothing is loaded.
    void* Symbol(const char* name) const;
    void Unload() noexcept;
    bool IsLoaded() const noexcept { return FHandle != nullptr; }

private:
    void* FHandle = nullptr;
};

}  // namespace kelvaro::platform
