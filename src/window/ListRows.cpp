/*
 * Turns list entries into the text, colour and tip of a row, read from the list at each call. The
 * Shown functions check the row first and then call the plain ones, which index the list without a
 * check.
 */
#include "window/ListRows.h"

#include "core/FileData.h"
#include "runs/ReadTiming.h"
#include "window/Explain.h"

namespace kelvaro::window {

// The largest unit with a whole part wins: 1048575 has no full MB and gives "1023 KB". Zero and
// negative sizes end as "0 Byte".
std::string SizeText(std::int64_t size) {
    const std::int64_t mb = (size / 1024) / 1024;  // truncates toward zero
    if (mb > 0) return std::to_string(mb) + " MB";
    const std::int64_t kb = size / 1024;
    if (kb > 0) return std::to_string(kb) + " KB";
    if (size > 0) return std::to_string(size) + " Byte";
    return "0 Byte";
}

TColour StatusColour(std::int16_t status) {
    switch (status) {
    case stMatch: return {0, 128, 0};
    case stNewFile: return {0, 0, 255};
    case stCRCError:
    case stReadError:
    case stUnreadable:
    case stNameTooLong: return {255, 0, 0};
    default: return {0, 0, 0};
    }
}

bool RowInList(const TFileList& list, int row) { return row >= 0 && row < list.Count(); }

std::string CellText(const TFileList& list, int row, int column) {
    switch (column) {
    case 0: return list.Name(row);
    case 1: return StatusText(list.Record(row).Status);
    case 2: return SizeText(list.Record(row).Size);
    default: return {};
    }
}

TColour RowColour(const TFileList& list, int row) { return StatusColour(list.Record(row).Status); }

std::string RowTip(const TFileList& list, int row) { return EntryTip(list.Record(row)); }

std::string ShownCellText(const TFileList& list, int row, int column) {
    // Checked before CellText, as the row would otherwise reach the list unchecked.
    if (!RowInList(list, row) || column < 0 || column >= kColumnCount) return {};
    return CellText(list, row, column);
}

// On false `colour` keeps the caller's value.
bool ShownRowColour(const TFileList& list, int row, TColour& colour) {
    if (!RowInList(list, row)) return false;
    colour = RowColour(list, row);
    return true;
}

std::string SlowReadTip(std::int32_t ms) { return "Langsam gelesen: " + SlowReadSeconds(ms, true) + " s"; }

bool ShownRowTip(const TFileList& list, int row, std::string& tip) {
    if (!RowInList(list, row)) return false;
    tip = RowTip(list, row);
    // A file read only slowly says so below its folder.
    const std::int32_t slowMs = list.Record(row).SlowReadMs;
    // An entry without folder or note still gets a tip here, then without a leading line break.
    if (slowMs > 0) tip += (tip.empty() ? "" : "\n") + SlowReadTip(slowMs);
    return true;
}

}  // namespace kelvaro::window
