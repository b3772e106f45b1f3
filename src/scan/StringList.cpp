#include "scan/StringList.h"

#include <algorithm>

#include "platform/text/Collation.h"

namespace kelvaro {
namespace {

const platform::TCollation& Collation() { return platform::TCollation::UserDefault(); }

// Collation order by key, then bytes: only byte-identical strings compare equal.
int CompareKeyed(const std::string& keyA, const std::string& a, const std::string& keyB,
                 const std::string& b) {
    const int byKey = keyA.compare(keyB);
    if (byKey != 0) return byKey;
    return a.compare(b);
}

// Blanks and control characters separate outside quotes (codes 1 to 32).
bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }

}  // namespace

TStringList::TStringList(const TStringList& other) : FSorted(other.FSorted) {
    FItems.reserve(other.FItems.size());
    for (const auto& item : other.FItems) FItems.push_back(std::make_unique<TItem>(*item));
}

TStringList& TStringList::operator=(const TStringList& other) {
    if (this != &other) {
        TStringList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

int TStringList::FindSorted(const std::string& s, const std::string& key, bool& found) const {
    // Appending in order is the common case (sorted input): check the end first.
    found = false;
    if (FItems.empty()) return 0;
    const TItem& last = *FItems.back();
    const int vsLast = CompareKeyed(last.Key, last.Text, key, s);
    if (vsLast < 0) return Count();
    if (vsLast == 0) {
        found = true;
        return Count() - 1;
    }
    int lo = 0, hi = Count() - 1;  // answer in [lo, hi]
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const TItem& m = *FItems[static_cast<size_t>(mid)];
        if (CompareKeyed(m.Key, m.Text, key, s) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    const TItem& at = *FItems[static_cast<size_t>(lo)];
    found = at.Text == s;
    return lo;
}

int TStringList::Add(const std::string& s, std::int64_t object) {
    if (!FSorted) {
        FItems.push_back(std::make_unique<TItem>(TItem{s, object, {}}));
        return Count() - 1;
    }
    std::string key = Collation().SortKey(s);
    bool found = false;
    const int at = FindSorted(s, key, found);
    if (found) return at;  // the string already present stays, with its object
    FItems.insert(FItems.begin() + at, std::make_unique<TItem>(TItem{s, object, std::move(key)}));
    return at;
}

int TStringList::IndexOf(const std::string& s) const {
    if (FSorted) {
        bool found = false;
        const int at = FindSorted(s, Collation().SortKey(s), found);
        return found ? at : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)]->Text == s) return i;
    return -1;
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    FItems.erase(FItems.begin() + index);
}

void TStringList::Clear() { FItems.clear(); }

void TStringList::Put(int index, const std::string& s) {
    if (index < 0 || index >= Count()) return;
    if (!FSorted) {
        FItems[static_cast<size_t>(index)]->Text = s;
        return;
    }
    const std::int64_t object = FItems[static_cast<size_t>(index)]->Object;
    Delete(index);
    Add(s, object);
}

void TStringList::SetSorted(bool sorted) {
    if (sorted == FSorted) return;
    FSorted = sorted;
    if (!sorted) {
        for (auto& item : FItems) std::string().swap(item->Key);
        return;
    }
    for (auto& item : FItems) item->Key = Collation().SortKey(item->Text);
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) {
        return CompareKeyed(a->Key, a->Text, b->Key, b->Text) < 0;
    });
    // Byte-identical strings now stand together, the first added first: keep that one.
    FItems.erase(std::unique(FItems.begin(), FItems.end(),
                             [](const auto& a, const auto& b) { return a->Text == b->Text; }),
                 FItems.end());
}

std::vector<std::string> TStringList::ToVector() const {
    std::vector<std::string> out;
    out.reserve(FItems.size());
    for (const auto& item : FItems) out.push_back(item->Text);
    return out;
}

// The platform's comma-text reading (TStrings.DelimitedText with "," and '"', not strict):
// leading blanks skipped; a part is either quoted (doubled quotes stand for one) or runs up
// to the next blank, control character or comma; blanks after a part are skipped; a comma
// that is the last character of the text adds one empty part. The text ends at its first NUL.
// Choice where the platform is odd: an unclosed quote takes the rest of the text (the
// platform would drop its last character).
void SplitCommaText(const std::string& text, std::vector<std::string>& parts) {
    const size_t nul = text.find('\0');
    const size_t n = nul == std::string::npos ? text.size() : nul;
    auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    size_t i = 0;
    while (i < n && IsBlank(at(i))) ++i;
    while (i < n) {
        std::string part;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        part += '"';
                        i += 2;
                        continue;
                    }
                    ++i;  // closing quote
                    break;
                }
                part += text[i++];
            }
        } else {
            const size_t start = i;
            while (i < n && at(i) > 32 && text[i] != ',') ++i;
            part.assign(text, start, i - start);
        }
        parts.push_back(std::move(part));
        while (i < n && IsBlank(at(i))) ++i;
        if (i < n && text[i] == ',') {
            if (i + 1 == n) parts.emplace_back();
            do {
                ++i;
            } while (i < n && IsBlank(at(i)));
        }
    }
}

void TStringList::SetCommaText(const std::string& text) {
    Clear();
    std::vector<std::string> parts;
    SplitCommaText(text, parts);
    for (const auto& part : parts) Add(part);
}

std::string TStringList::CommaText() const {
    if (Count() == 1 && (*this)[0].empty()) return "\"\"";
    std::string out;
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = (*this)[i];
        bool quote = false;
        for (const char ch : s) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == 0) break;  // the platform stops looking at a NUL
            if (c <= 32 || c == '"' || c == ',') {
                quote = true;
                break;
            }
        }
        if (i > 0) out += ',';
        if (!quote) {
            out += s;
            continue;
        }
        out += '"';
        for (const char ch : s) {
            if (ch == '"') out += '"';
            out += ch;
        }
        out += '"';
    }
    return out;
}

}  // namespace kelvaro
