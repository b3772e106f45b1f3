#include "platform/text/Collation.h"

#include <windows.h>

#include <climits>

#include "platform/text/WinText_win.h"

namespace kelvaro::platform {

// CompareStringA/LCMapStringA with NORM_IGNORECASE, in their wide forms: under the UTF-8 code
// page the ANSI forms convert exactly this way, and the wide forms give the same order on
// systems without it.
TCollation::TCollation(const std::string& localeName) {
    std::string id = LocaleId(localeName);
    if (id.empty()) {
        FLocale = LOCALE_INVARIANT;
        return;
    }
    for (auto& c : id)
        if (c == '_') c = '-';
    const LCID lcid = ::LocaleNameToLCID(win::Widen(id).c_str(), 0);
    FLocale = lcid != 0 ? lcid : LOCALE_USER_DEFAULT;
}

TCollation::~TCollation() = default;

// The user's locale as Windows knows it ("de-DE"); the environment plays no part.
std::string TCollation::UserLocaleName() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) <= 0) return "";
    return win::Narrow(name);
}

// CompareString's order, taken from the sort keys that LCMapString makes with the same flags
// (documented to order alike), so that lists sorted by Compare and lists merged by keys can
// never disagree. (wine's CompareString calls "" and U+FFFD equal, its keys do not.)
int TCollation::Compare(std::string_view a, std::string_view b) const {
    if (a == b) return 0;
    const int keys = SortKey(a).compare(SortKey(b));
    return (keys > 0) - (keys < 0);
}

void TCollation::AppendSortKey(std::string_view s, std::string& out) const {
    const std::wstring w = win::Widen(s);
    const std::size_t start = out.size();
    if (w.empty()) return;
    const int need = ::LCMapStringW(FLocale, LCMAP_SORTKEY | NORM_IGNORECASE, w.data(),
                                    static_cast<int>(w.size()), nullptr, 0);
    if (need <= 0) return;
    out.resize(start + static_cast<std::size_t>(need));
    const int got = ::LCMapStringW(FLocale, LCMAP_SORTKEY | NORM_IGNORECASE, w.data(),
                                   static_cast<int>(w.size()),
                                   reinterpret_cast<LPWSTR>(&out[start]), need);
    std::size_t len = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (len > 0 && out[start + len - 1] == '\0') --len;  // the terminating zero
    out.resize(start + len);
}

}  // namespace kelvaro::platform
