#include "platform/DynamicLibrary.h"

#include <windows.h>

#include "platform/WinText.h"

namespace kelvaro::platform {

// LoadLibraryA by the full path; LOAD_WITH_ALTERED_SEARCH_PATH makes the component's own
// dependencies come from its folder, not from the current one. A missing file shows no
// system error box.
bool TDynamicLibrary::Load(const std::string& fullPath) {
    Unload();
    if (fullPath.empty() || fullPath.find('\\') == std::string::npos) return false;  // a full path only
    const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    FHandle = ::LoadLibraryExW(win::Widen(fullPath).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ::SetErrorMode(oldMode);
    return FHandle != nullptr;
}

void* TDynamicLibrary::Symbol(const char* name) const {
    return FHandle ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(FHandle), name)) : nullptr;
}

void TDynamicLibrary::Unload() noexcept {
    if (FHandle) ::FreeLibrary(static_cast<HMODULE>(FHandle));
    FHandle = nullptr;
}

}  // namespace kelvaro::platform
