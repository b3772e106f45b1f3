// An ordered list of strings, each with an optional 64-bit value attached. Unsorted: strings
// keep the order of adding and duplicates are accepted. Sorted: the order of the user's
// locale collation with case ignored; strings that collate equal but differ in their bytes
// are both kept, ordered by bytes, and only a byte-identical string is not added again
// (one folder may hold Foto.jpg and foto.jpg: neither may be dropped).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvaro {

class TStringList {
public:
    TStringList() = default;
    explicit TStringList(bool sorted) : FSorted(sorted) {}

    TStringList(const TStringList& other);
    TStringList& operator=(const TStringList& other);
    TStringList(TStringList&&) noexcept = default;
    TStringList& operator=(TStringList&&) noexcept = default;

    bool Sorted() const { return FSorted; }
    // false -> true sorts what is there; of byte-identical strings the first stays (so a
    // sorted list never holds one string twice). true -> false keeps the order.
    void SetSorted(bool sorted);

    // Returns the index of the string; in a sorted list an identical string already
    // present is not added again and its index is returned.
    int Add(const std::string& s, std::int64_t object = 0);
    int IndexOf(const std::string& s) const;  // exact bytes; -1
    void Delete(int index);
    void Clear();
    // Replaces the string at index, keeping its object. In a sorted list the entry moves to
    // its place (and goes if the new string is there already).
    void Put(int index, const std::string& s);

    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& operator[](int index) const { return FItems[static_cast<size_t>(index)]->Text; }
    const std::string& Strings(int index) const { return (*this)[index]; }
    std::int64_t Object(int index) const { return FItems[static_cast<size_t>(index)]->Object; }
    void SetObject(int index, std::int64_t object) { FItems[static_cast<size_t>(index)]->Object = object; }
    std::vector<std::string> ToVector() const;

    // Comma text: split and joined by the platform's rules (quotes, doubled quotes, blanks
    // and control characters as separators). SetCommaText empties the list and adds each
    // part (a sorted list applies its order and duplicates rule).
    //   "*.txt, *.doc"   -> *.txt | *.doc        ",a"      -> (empty) | a
    //   "\"a b\",c"      -> a b | c              "a,,b"    -> a | (empty) | b
    //   "\"say \"\"hi\"\"\"" -> say "hi"         "a,"      -> a | (empty)
    // CommaText joins with ","; a string holding a blank, control character, comma or
    // double quote is written in double quotes with its quotes doubled; a list of one empty
    // string reads "\"\"".
    std::string CommaText() const;
    void SetCommaText(const std::string& text);

private:
    struct TItem {
        std::string Text;
        std::int64_t Object = 0;
        std::string Key;  // collation sort key, only while sorted
    };
    // Where s goes in the sorted order (first entry not less than s); `found` when the
    // entry there holds exactly s.
    int FindSorted(const std::string& s, const std::string& key, bool& found) const;
    // Pointers keep inserting into a long sorted list cheap (8 bytes moved per entry).
    std::vector<std::unique_ptr<TItem>> FItems;
    bool FSorted = false;
};

// Splits a comma text by the rules above, appending the parts in order.
void SplitCommaText(const std::string& text, std::vector<std::string>& parts);

}  // namespace kelvaro
