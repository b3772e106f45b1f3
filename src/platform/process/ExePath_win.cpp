#include "platform/process/ExePath.h"

#include <windows.h>

#include "platform/text/WinText_win.h"

namespace kelvaro::platform {

// GetModuleFileName of the running program, UTF-8; empty if it cannot be told.
std::string ExePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return "";
        if (n < buf.size()) return win::Narrow(std::wstring_view(buf.data(), n));
        if (buf.size() >= 32768) return "";
        buf.resize(buf.size() * 2);
    }
}

}  // namespace kelvaro::platform
