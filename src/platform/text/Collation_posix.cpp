/*
 * Orders names through one ICU collator, opened and configured by the constructor and closed by
 * the destructor. Compare and AppendSortKey both turn their bytes into UTF-16 with TUtf16 first,
 * so an invalid sequence is replaced alike in both and their orders agree. The converted text
 * lives only for the call; the collator is what the calls share.
 */
#include "platform/text/Collation.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kelvaro::platform {
namespace {

// UTF-8 bytes to UTF-16 with U+FFFD for invalid sequences; small names stay on the stack.
class TUtf16 {
public:
    explicit TUtf16(std::string_view s) {
        UErrorCode err = U_ZERO_ERROR;
        int32_t len = 0;
        u_strFromUTF8WithSub(FStack, kStack, &len, s.data(), static_cast<int32_t>(s.size()),
                             0xFFFD, nullptr, &err);
        // A name of 300 units does not fit the 256 on the stack, but ICU still reports the full
        // length in len, so the second pass gets a buffer of 301, one for the terminator.
        if (err == U_BUFFER_OVERFLOW_ERROR || len > kStack) {
            FHeap.resize(static_cast<size_t>(len) + 1);
            err = U_ZERO_ERROR;
            u_strFromUTF8WithSub(FHeap.data(), len + 1, &len, s.data(),
                                 static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &err);
            FData = FHeap.data();
        } else {
            FData = FStack;
        }
        // Exactly 256 units fill FStack without a terminator, which is only a warning, as users
        // pass Length() along with Data(). A failed conversion counts as empty text.
        FLen = U_SUCCESS(err) || err == U_STRING_NOT_TERMINATED_WARNING ? len : 0;
    }
    const UChar* Data() const { return FData; }
    int32_t Length() const { return FLen; }

private:
    static constexpr int32_t kStack = 256;
    UChar FStack[kStack];
    std::vector<UChar> FHeap;
    // Points into FStack or FHeap of this same object, so it is valid only while the object lives.
    const UChar* FData = nullptr;
    int32_t FLen = 0;
};

}  // namespace

TCollation::TCollation(const std::string& localeName) {
    UErrorCode err = U_ZERO_ERROR;
    const std::string id = LocaleId(localeName);  // "" is ICU's root
    FCollator = ucol_open(id.c_str(), &err);
    // A locale that ICU cannot open falls back to the root. err is reset before the next call
    // because ICU functions do nothing when handed a failure code.
    if (U_FAILURE(err) || !FCollator) {
        err = U_ZERO_ERROR;
        FCollator = ucol_open("", &err);
    }
    if (FCollator) {
        err = U_ZERO_ERROR;
        ucol_setStrength(FCollator, UCOL_SECONDARY);
        // With normalization on, a composed "ä" and an "a" followed by U+0308 collate as equal.
        ucol_setAttribute(FCollator, UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
    }
}

TCollation::~TCollation() {
    if (FCollator) ucol_close(FCollator);
}

std::string TCollation::UserLocaleName() {
    for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(var);
        // A variable that is set but empty counts as unset, and the next one is asked.
        if (value && *value) return value;
    }
    return "";
}

int TCollation::Compare(std::string_view a, std::string_view b) const {
    if (a == b) return 0;
    const TUtf16 ua(a), ub(b);
    switch (ucol_strcoll(FCollator, ua.Data(), ua.Length(), ub.Data(), ub.Length())) {
    case UCOL_LESS: return -1;
    case UCOL_GREATER: return 1;
    default: return 0;
    }
}

void TCollation::AppendSortKey(std::string_view s, std::string& out) const {
    const TUtf16 u(s);
    const size_t start = out.size();
    // A first guess: 10 units get 56 bytes. If the key is longer, ICU returns the size it needs
    // and the next round has exactly that room.
    size_t room = static_cast<size_t>(u.Length()) * 4 + 16;
    for (;;) {
        out.resize(start + room);
        const int32_t need = ucol_getSortKey(FCollator, u.Data(), u.Length(),
                                             reinterpret_cast<uint8_t*>(&out[start]),
                                             static_cast<int32_t>(room));
        if (need <= 0) {  // cannot happen with a valid collator; keep the key empty
            out.resize(start);
            return;
        }
        if (static_cast<size_t>(need) <= room) {
            out.resize(start + static_cast<size_t>(need) - 1);  // drop the terminating NUL
            return;
        }
        room = static_cast<size_t>(need);
    }
}

}  // namespace kelvaro::platform
