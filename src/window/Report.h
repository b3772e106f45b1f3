// The report of a list as a user keeps it: an HTML page that opens in any browser and prints
// well, or a CSV table for spreadsheets set to German. The window (Ctrl+S, "Ergebnis
// speichern...") and kelvaro-cli (--report) write the same files through this one writer.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "core/FileList.h"

namespace kelvaro {
class TRateCurve;
}

namespace kelvaro::window {

enum class TReportFormat : std::uint8_t { Html, Csv };

// What the report says about its run, besides the entries.
struct TReportHead {
    std::string When;        // date and time, e.g. "02.01.2027 08:15:03"
    std::string PlaceLabel;  // e.g. "Gepr\xC3\xBC" "fter Datentr\xC3\xA4ger"
    std::string Place;       // the medium or folder checked (raw bytes)
    std::string Version;     // the program's version
    std::string Summary;     // the run's messages, lines separated by "\n" (or "\r")
    // The read rate of the run, when it read every byte: drawn as a picture after the counts.
    const TRateCurve* Curve = nullptr;
};

// The program's version, as --version tells it.
const char* ProgramVersion();
// Local date and time as "DD.MM.YYYY HH:MM:SS".
std::string LocalTimeText(std::time_t when);

// ".csv" (any case) at the end of `path` writes CSV; anything else HTML.
TReportFormat ReportFormatOf(const std::string& path);

// The HTML page: title, date and time, place, version, the summary (where there is one), a
// table of the counts per status, then every entry (status in its colour, name, size, folder,
// CRCs), entries not OK first, otherwise in the list's order. Every text is escaped; bytes
// that are not UTF-8 show as U+FFFD and control characters as "\xHH".
std::string ReportHtml(const TFileList& list, const TReportHead& head);
// The CSV table: UTF-8 with byte order mark, ";" between fields, CRLF after each record, one
// header row, fields quoted per RFC 4180 where they hold ";", '"', CR or LF. Entries in the
// HTML page's order. A name or folder beginning with "=", "+", "-", "@", tab or CR gets a
// leading "'", so that a spreadsheet never takes it for a formula; bytes that are not UTF-8
// become U+FFFD.
std::string ReportCsv(const TFileList& list, const TReportHead& head);

// Writes the report atomically (a failure leaves an existing file as it was). 0 on success,
// else the system's errno value.
int WriteReport(const std::string& path, TReportFormat format, const TFileList& list, const TReportHead& head);

// The message of a report that could not be written.
std::string ReportErrorText(const std::string& path, int error);

}  // namespace kelvaro::window
