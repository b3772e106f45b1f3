#include <windows.h>

#include "platform/store/ListNames.h"
#include "platform/text/WinText_win.h"

namespace kelvaro::platform {
namespace {

// The system's ANSI code page as its locale sets it; GetACP() answers 65001 under our
// manifest, so it is asked of the locale.
unsigned SystemAnsiCodePage() {
    DWORD codePage = 0;
    if (::GetLocaleInfoEx(LOCALE_NAME_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                          reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(wchar_t)) <= 0 ||
        codePage == 0 || codePage == CP_UTF8)
        return 1252;
    return codePage;
}

}  // namespace

std::string NameFromListFile(std::string name) {
    if (IsValidUtf8(name)) return name;
    static const unsigned codePage = SystemAnsiCodePage();
    return win::ToUtf8(name, codePage);
}

}  // namespace kelvaro::platform
