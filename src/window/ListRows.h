// What the list view shows of each entry: the texts of its three columns, its colour and
// its tip, computed from the checksum list on demand (LVData, LVCustomDrawItem, LVInfoTip).
#pragma once

#include <cstdint>
#include <string>

#include "core/FileList.h"

namespace kelvaro::window {

struct TColour {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    friend bool operator==(const TColour&, const TColour&) = default;
};

struct TColumn {
    const char* Header;  // UTF-8
    int Width;           // pixels
};
inline constexpr int kColumnCount = 3;
inline constexpr TColumn kColumns[kColumnCount] = {
    {"Dateiname", 200}, {"Status", 90}, {"Gr\xC3\xB6\xC3\x9F" "e", 90}};

// "0 Byte", "1023 Byte", "1 KB", "1023 KB", "1 MB", "5120 MB": powers of two, rounded down.
std::string SizeText(std::int64_t size);
// Black for stRecorded and unknown codes, green (0,128,0) for stMatch, blue for stNewFile,
// red for the three error codes.
TColour StatusColour(std::int16_t status);

// The guard of the three handlers: a row past the list's count (the list shrank before
// the view's item count was set) shows no texts, the default colour and no tip.
bool RowInList(const TFileList& list, int row);
// Column 0 the file name, 1 the status text, 2 the size text; empty for other columns.
// Only for rows that pass the guard.
std::string CellText(const TFileList& list, int row, int column);
TColour RowColour(const TFileList& list, int row);
// The folder in which the last verification found the file, and what is known of why the
// entry ended as it did (EntryTip); empty: no tip.
std::string RowTip(const TFileList& list, int row);

// What the view shows, the guard included: a row past the list (or a column past the
// three) shows an empty text, and no colour and no tip of its own (false).
std::string ShownCellText(const TFileList& list, int row, int column);
bool ShownRowColour(const TFileList& list, int row, TColour& colour);
// The tip is the folder, and for a file read only slowly a line below it:
// "Langsam gelesen: 12,4 s" (SlowReadTip).
bool ShownRowTip(const TFileList& list, int row, std::string& tip);
std::string SlowReadTip(std::int32_t ms);

}  // namespace kelvaro::window
