// Name order of the sorted lists: the user's locale collation with letter case ignored and
// accents counted (ICU, secondary strength; on Windows CompareString with NORM_IGNORECASE).
// Names are raw bytes; they are read as UTF-8 for collation only, an invalid sequence
// counting as U+FFFD. Nothing is ever re-encoded.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct UCollator;

namespace kelvaro::platform {

class TCollation {
public:
    // localeName as in "de_DE.UTF-8" (Windows: also "de-DE"); empty, "C" or "POSIX" mean
    // the root locale (Windows: the invariant locale).
    explicit TCollation(const std::string& localeName);
    ~TCollation();
    TCollation(const TCollation&) = delete;
    TCollation& operator=(const TCollation&) = delete;

    // The collation of the user's locale (LC_ALL, LC_COLLATE, LANG, else root), made once.
    static const TCollation& UserDefault();
    // The locale name that UserDefault() uses, from the environment.
    static std::string UserLocaleName();

    // <0, 0, >0. Example: Compare("a.txt", "A.TXT") == 0, Compare("a", "ä") < 0.
    int Compare(std::string_view a, std::string_view b) const;
    // Collation first; names that collate equal are ordered by their bytes, so only
    // byte-identical names compare equal. Example: "Foto.jpg" < "foto.jpg".
    int CompareThenBytes(std::string_view a, std::string_view b) const;
    // A key whose byte order (memcmp, shorter first on a common prefix) equals Compare's
    // order; equal keys exactly for names that Compare calls equal.
    std::string SortKey(std::string_view s) const;
    // Appends the key to `out` (no allocation when `out` has room).
    void AppendSortKey(std::string_view s, std::string& out) const;

private:
    // The locale part of a name: "de_DE.UTF-8" -> "de_DE"; "" for the root locale.
    static std::string LocaleId(const std::string& localeName);

#ifdef _WIN32
    unsigned long FLocale = 0;  // LCID
#else
    UCollator* FCollator = nullptr;
#endif
};

}  // namespace kelvaro::platform
