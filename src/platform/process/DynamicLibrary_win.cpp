#include "platform/process/DynamicLibrary.h"

#include <windows.h>

#include "platform/text/WinText_win.h"

namespace kelvaro::platform {

std::string ComponentRefusal(const std::string& fullPath) {
    const DWORD attributes = ::GetFileAttributesW(win::Widen(fullPath).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "nicht vorhanden";
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "keine Datei" : "";
}

// LoadLibraryA by the full path; LOAD_WITH_ALTERED_SEARCH_PATH makes the component's own
// dependencies come from its folder, not from the current one. A missing file shows no
// system error box.
bool TDynamicLibrary::Load(const std::string& fullPath, std::string* refusal) {
    Unload();
    if (refusal) refusal->clear();
    if (fullPath.empty() || fullPath.find('\\') == std::string::npos) return false;  // a full path only
    const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    FHandle = ::LoadLibraryExW(win::Widen(fullPath).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ::SetErrorMode(oldMode);
    if (!FHandle && refusal) {
        *refusal = ComponentRefusal(fullPath);
        if (refusal->empty()) *refusal = "nicht ladbar";
    }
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
