// An ordered list of strings, each with an optional 64-bit value attached. Unsorted: strings
// keep the order of adding and duplicates are accepted. Sorted: the order of the user's
// locale collation with case ignored; strings that collate equal but differ in their bytes
// are both kept, ordered by bytes, and only a byte-identical string is not added again
// (one folder may hold Foto.jpg and foto.jpg: neither may be dropped).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro {

class TStringList {
public:
    TStringList() = default;
    explicit TStringList(bool sorted) : FSorted(sorted) {}

    bool Sorted() const { return FSorted; }
    void SetSorted(bool sorted);

    // Returns the index of the string; in a sorted list an identical string already
    // present is not added again and its index is returned.
    int Add(const std::string& s, std::int64_t object = 0);
    int IndexOf(const std::string& s) const;  // exact bytes; -1
    void Delete(int index);
    void Clear();

    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& operator[](int index) const { return FItems[static_cast<size_t>(index)].Text; }
    const std::string& Strings(int index) const { return (*this)[index]; }
    std::int64_t Object(int index) const { return FItems[static_cast<size_t>(index)].Object; }
    std::vector<std::string> ToVector() const;

    // Comma text: split and joined by the platform's rules (quotes, doubled quotes, blanks
    // and control characters as separators).
    std::string CommaText() const;
    void SetCommaText(const std::string& text);

private:
    struct TItem {
        std::string Text;
        std::int64_t Object = 0;
    };
    std::vector<TItem> FItems;
    bool FSorted = false;
};

}  // namespace kelvaro
