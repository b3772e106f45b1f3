// The order in which the list view shows the checksum list: the list's own order, or sorted
// by a column (a header click), reversed by a second click on the same header, with or
// without the entries that are OK. The list itself (and so the list file) keeps its order:
// this is only a map from the view's rows to the list's entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/FileList.h"

namespace kelvaro::window {

// Where a status stands when the view sorts by status: failures first ("CRC Fehler",
// "Fehler", "nicht lesbar"), then new files ("lesbar"), then "OK", then "gelesen".
int StatusRank(std::int16_t status);
// An entry that is not OK and not merely recorded: a failure or a new file.
bool IsDeviation(std::int16_t status);

class TViewOrder {
public:
    static constexpr int kNoColumn = -1;

    // A click on the header of `column`: sorts by it; a second click on the same one reverses
    // the order. Call Rebuild afterwards.
    void HeaderClicked(int column);
    int SortColumn() const { return FColumn; }
    bool Descending() const { return FDescending; }
    bool OnlyDeviations() const { return FOnlyDeviations; }
    void SetOnlyDeviations(bool only) { FOnlyDeviations = only; }

    // Maps the first `count` entries of `list` (the view's item count) anew. Without memory
    // for the map, the order falls back to the list's own (no column, no filter).
    void Rebuild(const TFileList& list, int count) noexcept;
    // The number of rows the view shows.
    int Count() const;
    // The list's entry of view row `row`; -1 for a row past the map.
    int ListIndex(int row) const;

private:
    bool Identity() const { return FColumn == kNoColumn && !FOnlyDeviations; }
    void Map(const TFileList& list);

    int FColumn = kNoColumn;
    bool FDescending = false;
    bool FOnlyDeviations = false;
    int FCount = 0;                  // entries mapped (identity: the view's rows)
    std::vector<std::int32_t> FRows; // view row -> entry, unless the order is the list's
};

// The lines that Ctrl+C puts on the clipboard for the view rows `rows` (in the order given):
// status, name, size (as the size column shows it) and folder, separated by tabs, one line
// per row ending in "\n". Tabs, line breaks and other control characters of a name or folder
// show as "\t", "\n", "\r" or "\xHH", so that each entry stays one line of four fields. Rows
// past the map are left out.
std::string CopyText(const TFileList& list, const TViewOrder& order, const std::vector<int>& rows);

}  // namespace kelvaro::window
