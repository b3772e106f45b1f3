#include "window/ViewOrder.h"

#include <algorithm>
#include <cstdio>

#include "core/FileData.h"
#include "platform/text/Collation.h"
#include "window/ListRows.h"

namespace kelvaro::window {

int StatusRank(std::int16_t status) {
    switch (status) {
    case stCRCError: return 0;
    case stReadError: return 1;
    case stUnreadable: return 2;
    case stNewFile: return 3;
    case stMatch: return 4;
    default: return 5;
    }
}

bool IsDeviation(std::int16_t status) { return StatusRank(status) <= StatusRank(stNewFile); }

void TViewOrder::HeaderClicked(int column) {
    if (column < 0 || column >= kColumnCount) return;
    if (column == FColumn) {
        FDescending = !FDescending;
    } else {
        FColumn = column;
        FDescending = false;
    }
}

namespace {

// Sorts `rows` by `less`, equal ones in their present order both ways. The list is mostly in
// name order already (a verification appends its new files): the sorted front is kept and
// only the rest is sorted and merged in, so a click on "Dateiname" costs about one comparison
// per entry instead of a full sort's.
template <class TLess>
void SortStably(std::vector<std::int32_t>& rows, TLess less, bool descending) {
    auto front = rows.begin() + (rows.empty() ? 0 : 1);
    while (front != rows.end() && !less(*front, *(front - 1))) ++front;
    std::stable_sort(front, rows.end(), less);
    std::inplace_merge(rows.begin(), front, rows.end(), less);
    if (!descending) return;
    // Reversed, then each run of equal ones turned back into its present order.
    std::reverse(rows.begin(), rows.end());
    for (auto run = rows.begin(); run != rows.end();) {
        auto end = run + 1;
        while (end != rows.end() && !less(*end, *run)) ++end;  // descending: not less is equal
        std::reverse(run, end);
        run = end;
    }
}

}  // namespace

void TViewOrder::Rebuild(const TFileList& list, int count) noexcept {
    // The list's own order keeps the view's count as it is (the rows' guard handles a list
    // that shrank); a map takes only entries that exist.
    FCount = std::max(0, count);
    FRows.clear();
    if (Identity()) return;
    try {
        Map(list);
    } catch (...) {
        // No memory for the map: the view shows the list's own order, unsorted and unfiltered.
        FColumn = kNoColumn;
        FDescending = false;
        FOnlyDeviations = false;
        FRows.clear();
        FRows.shrink_to_fit();
    }
}

void TViewOrder::Map(const TFileList& list) {
    const int mapped = std::min(FCount, list.Count());
    FRows.reserve(static_cast<std::size_t>(mapped));
    for (int i = 0; i < mapped; ++i)
        if (!FOnlyDeviations || IsDeviation(list.Record(i).Status)) FRows.push_back(i);
    if (FColumn == kNoColumn) return;
    auto less = [&](std::int32_t a, std::int32_t b) {
        switch (FColumn) {
        case 0: return list.Collation().CompareThenBytes(list.Name(a), list.Name(b)) < 0;
        case 1: return StatusRank(list.Record(a).Status) < StatusRank(list.Record(b).Status);
        default: return list.Record(a).Size < list.Record(b).Size;
        }
    };
    SortStably(FRows, less, FDescending);
}

int TViewOrder::Count() const { return Identity() ? FCount : static_cast<int>(FRows.size()); }

int TViewOrder::ListIndex(int row) const {
    if (row < 0 || row >= Count()) return -1;
    return Identity() ? row : FRows[static_cast<std::size_t>(row)];
}

namespace {

void AppendField(std::string& out, const std::string& text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
}

}  // namespace

std::string CopyText(const TFileList& list, const TViewOrder& order, const std::vector<int>& rows) {
    std::string out;
    for (const int row : rows) {
        const int entry = order.ListIndex(row);
        if (entry < 0 || entry >= list.Count()) continue;
        const TFileData& r = list.Record(entry);
        out += StatusText(r.Status);
        out += '\t';
        AppendField(out, list.Name(entry));
        out += '\t';
        out += SizeText(r.Size);
        out += '\t';
        AppendField(out, r.Path);
        out += '\n';
    }
    return out;
}

}  // namespace kelvaro::window
