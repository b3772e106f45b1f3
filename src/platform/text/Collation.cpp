// What the collation of either system shares: the root locale's names, the order with
// bytes as the tie-break, and keys as whole strings.
#include "platform/text/Collation.h"

namespace kelvaro::platform {

std::string TCollation::LocaleId(const std::string& localeName) {
    std::string id = localeName;
    const auto cut = id.find_first_of(".@");
    if (cut != std::string::npos) id.erase(cut);
    if (id == "C" || id == "POSIX") return "";
    return id;
}

const TCollation& TCollation::UserDefault() {
    static const TCollation collation(UserLocaleName());
    return collation;
}

int TCollation::CompareThenBytes(std::string_view a, std::string_view b) const {
    const int c = Compare(a, b);
    if (c != 0) return c;
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

std::string TCollation::SortKey(std::string_view s) const {
    std::string key;
    AppendSortKey(s, key);
    return key;
}

}  // namespace kelvaro::platform
