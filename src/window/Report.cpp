/*
 * Builds the result of a run as an HTML page or a semicolon-separated table and saves it.
 * WriteReport drives it: it renders the whole text in memory through ReportHtml or ReportCsv and
 * only then opens, writes and commits the file. Both formats list the entries in the order of
 * ReportOrder and pass names and folders through ForEachCharacter, by way of HtmlText or CsvField,
 * so that damaged UTF-8 in them cannot spoil the output. The HTML page adds the counts, the slowly
 * read files and the rate curve where there is something to show.
 */
#include "window/Report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "core/FileData.h"
#include "platform/store/AtomicFile.h"
#include "runs/ReadTiming.h"
#include "window/ListRows.h"
#include "window/RateView.h"
#include "window/ViewOrder.h"

#ifndef KELVARO_VERSION
// A build that defines its own value must give a string literal, since ProgramVersion returns it
// as a const char*.
#define KELVARO_VERSION "0.0.0"
#endif

namespace kelvaro::window {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    // The narrowed ranges refuse overlong forms and values past U+10FFFF: E0 80 80 fails because
    // 80 is below A0, and F4 90 80 80 because 90 is above 8F.
    unsigned lo = 0x80, hi = 0xBF;  // the second byte's range
    // C0 and C1 could only begin overlong forms of ASCII, so they fall through to 0, as do stray
    // continuation bytes and F5 to FF.
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) { n = 3; lo = 0xA0; }
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) n = 3;
    else if (c == 0xED) { n = 3; hi = 0x9F; }  // no surrogates
    else if (c == 0xF0) { n = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) { n = 4; hi = 0x8F; }
    else return 0;
    // Has to precede the reads of the following bytes: a sequence cut off at the end of the text
    // counts as invalid.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

// Calls emit(piece) for each character of `s`: a valid UTF-8 sequence as it is, an invalid
// byte as U+FFFD.
template <class F>
void ForEachCharacter(const std::string& s, F emit) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8Length(s, i);
        if (n == 0) {
            emit(std::string_view(kReplacement));
            // Moving on by a single byte lets reading recover at once: E4 41 gives one U+FFFD and
            // then "A", which skipping the announced length would swallow.
            ++i;
        } else {
            emit(std::string_view(s).substr(i, n));
            i += n;
        }
    }
}

std::string Hex8(std::uint32_t v) {
    // Eight digits and the final zero. Leading zeros are kept, so 0x1A2B gives "00001A2B".
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

std::string HtmlText(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 8);
    ForEachCharacter(s, [&](std::string_view c) {
        const auto u = static_cast<unsigned char>(c[0]);
        if (c.size() == 1) {
            // Both kinds of quotes are replaced, so the result also fits inside a quoted
            // attribute.
            switch (c[0]) {
            case '&': out += "&amp;"; return;
            case '<': out += "&lt;"; return;
            case '>': out += "&gt;"; return;
            case '"': out += "&quot;"; return;
            case '\'': out += "&#39;"; return;
            default: break;
            }
            // Control characters are spelled out visibly: a line feed within a file name appears
            // as \x0a instead of vanishing as white space.
            if (u < 0x20 || u == 0x7F) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", u);
                out += hex;
                return;
            }
        }
        out += c;
    });
    return out;
}

// The summary with its line breaks (CR, LF or CRLF) as <br>.
std::string HtmlLines(const std::string& s) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        // The breaks must be found before HtmlText runs, which would spell them out as \x0d and
        // \x0a.
        const std::size_t end = s.find_first_of("\r\n", start);
        out += HtmlText(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        out += "<br>\n";
        // CR LF is skipped as a pair, so "a\r\nb" yields one <br> and not two. A break at the very
        // end leaves an empty last piece, which ends the loop.
        start = end + (s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n' ? 2 : 1);
    }
}

std::string CsvField(const std::string& s, bool guardFormula) {
    std::string text;
    text.reserve(s.size());
    ForEachCharacter(s, [&](std::string_view c) { text += c; });
    // Spreadsheets may take a field with such a beginning for a formula; the apostrophe makes it
    // text, so "=1+2" becomes "'=1+2". It goes in before the quoting below, so that it ends up
    // inside the quotes.
    if (guardFormula && !text.empty() && std::strchr("=+-@\t\r", text.front()) != nullptr) text.insert(0, "'");
    // Only a field holding a separator, a quote or a line break needs quotes. Quotes inside are
    // doubled: a;b"c becomes "a;b""c".
    if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The entries in the report's order: not OK first (failures, then new files), then OK,
// then merely recorded; the list's order within each.
std::vector<int> ReportOrder(const TFileList& list) {
    // Sorts row numbers instead of records, so the list itself stays as it is and its accessors
    // can be used with the result.
    std::vector<int> rows(static_cast<std::size_t>(list.Count()));
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        return StatusRank(list.Record(a).Status) < StatusRank(list.Record(b).Status);
    });
    return rows;
}

// The statuses in the order the counts table lists them.
constexpr std::int16_t kStatusOrder[] = {stCRCError, stReadError, stUnreadable, stNewFile, stMatch, stRecorded};

std::string CssColour(const TColour& c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.Red, c.Green, c.Blue);
    return buf;
}

// The names follow "st-" both in the style sheet and in the table cells, so the two have to agree.
// An unknown status shares the class of the recorded ones.
std::string StatusClass(std::int16_t status) {
    switch (status) {
    case stMatch: return "ok";
    case stNewFile: return "new";
    case stCRCError: return "crc";
    case stReadError: return "err";
    case stUnreadable: return "unr";
    default: return "rec";
    }
}

// The literal is split before "fung" because a hex escape takes in each hex digit that follows,
// and "f" is one. The other split literals here do the same before "e".
constexpr const char* kTitle = "Kelvaro \xE2\x80\x93 Ergebnis der Pr\xC3\xBC" "fung";

// The files read only slowly, slowest first (the list's order among equal times); nothing
// when there are none, so that such a report is as it was.
std::string SlowReadsHtml(const TFileList& list) {
    // Holds row numbers of the list, so sorting by time does not disturb the order the other
    // tables use.
    std::vector<int> rows;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Record(i).SlowReadMs > 0) rows.push_back(i);
    if (rows.empty()) return {};
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int a, int b) { return list.Record(a).SlowReadMs > list.Record(b).SlowReadMs; });
    std::string h = "<h2>Langsam gelesen</h2>\n<p>Diese Dateien lie\xC3\x9F" "en sich lesen, aber nur langsam: der "
                    "Datentr\xC3\xA4ger k\xC3\xB6nnte nachlassen. Daten jetzt sichern.</p>\n"
                    "<table id=\"slow\">\n<thead><tr><th>Dateiname</th><th>Ordner</th><th>Lesezeit</th><th>Status</th>"
                    "</tr></thead>\n<tbody>\n";
    for (const int i : rows) {
        const TFileData& r = list.Record(i);
        h += "<tr><td class=\"name\">" + HtmlText(list.Name(i)) + "</td><td class=\"folder\">" + HtmlText(r.Path) +
             "</td><td class=\"count\">" + SlowReadSeconds(r.SlowReadMs, true) + " s</td><td class=\"st-" +
             StatusClass(r.Status) + "\">" + StatusText(r.Status) + "</td></tr>\n";
    }
    return h + "</tbody>\n</table>\n";
}

}  // namespace

const char* ProgramVersion() { return KELVARO_VERSION; }

std::string LocalTimeText(std::time_t when) {
    std::tm tm{};
#ifdef _WIN32
    // The two platform calls take their arguments in opposite order. Both fill the caller's
    // structure, unlike plain localtime, which shares a static one.
    localtime_s(&tm, &when);
#else
    localtime_r(&when, &tm);
#endif
    char buf[32];
    std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
    return buf;
}

TReportFormat ReportFormatOf(const std::string& path) {
    if (path.size() >= 4) {
        std::string end = path.substr(path.size() - 4);
        // Folds ASCII letters only and so does not depend on the locale: "LISTE.CSV" is a table.
        // Any other ending, and a path shorter than four characters, gives HTML.
        std::transform(end.begin(), end.end(), end.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
        if (end == ".csv") return TReportFormat::Csv;
    }
    return TReportFormat::Html;
}

std::string ReportHtml(const TFileList& list, const TReportHead& head) {
    std::string h;
    // An estimate that saves reallocations while the text grows; the result does not depend on it.
    h.reserve(512 + static_cast<std::size_t>(list.Count()) * 200);
    h += "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    h += kTitle;
    h += "</title>\n<style>\n"
         "body{font-family:sans-serif;font-size:10pt;margin:1.5em;color:#000;background:#fff}\n"
         "h1{font-size:14pt;margin:0 0 .5em}\n"
         "table{border-collapse:collapse;margin:.5em 0 1em}\n"
         "th,td{border:1px solid #999;padding:2px 6px;text-align:left;vertical-align:top}\n"
         "th{background:#eee;white-space:nowrap}\n"
         "td.size,td.count{text-align:right;white-space:nowrap}\n"
         "td.crc{font-family:monospace;white-space:nowrap}\n"
         "td.name{overflow-wrap:break-word}\ntd.folder{overflow-wrap:anywhere}\n"
         ".summary{border:1px solid #999;padding:.5em;margin:.5em 0 1em}\n"
         "dl.head{display:grid;grid-template-columns:max-content auto;gap:2px 1em;margin:0}\n"
         "dl.head dt{font-weight:bold}\ndl.head dd{margin:0}\n";
    // One colour rule for each status in kStatusOrder; a status added elsewhere but not there
    // would have no rule of its own.
    for (const std::int16_t s : kStatusOrder)
        h += "td.st-" + StatusClass(s) + "{color:" + CssColour(StatusColour(s)) + ";font-weight:bold;white-space:nowrap}\n";
    // In print the table head repeats on each page, rows are kept from breaking across pages, and
    // the colours are requested as shown, since browsers may otherwise drop them to save ink.
    h += "@media print{body{margin:0;font-size:9pt}thead{display:table-header-group}"
         "tr{break-inside:avoid}*{-webkit-print-color-adjust:exact;print-color-adjust:exact}}\n"
         "</style>\n</head>\n<body>\n<h1>";
    h += kTitle;
    h += "</h1>\n<dl class=\"head\">\n<dt>Datum und Uhrzeit</dt><dd id=\"when\">" + HtmlText(head.When) + "</dd>\n";
    // The place may run over several lines, so it goes through HtmlLines, unlike the date and the
    // version.
    h += "<dt>" + HtmlText(head.PlaceLabel) + "</dt><dd id=\"place\">" + HtmlLines(head.Place) + "</dd>\n";
    h += "<dt>Programmversion</dt><dd id=\"version\">Kelvaro " + HtmlText(head.Version) + "</dd>\n</dl>\n";
    if (!head.Summary.empty())  // a list shown without a run has no message
        h += "<h2>Meldung</h2>\n<div class=\"summary\" id=\"summary\">" + HtmlLines(head.Summary) + "</div>\n";

    int counts[std::size(kStatusOrder)] = {};
    for (int i = 0; i < list.Count(); ++i) {
        const std::int16_t s = list.Record(i).Status;
        const auto at = std::find(std::begin(kStatusOrder), std::end(kStatusOrder), s);
        // A status not in kStatusOrder is counted in the last slot, the recorded ones, which keeps
        // the index in range and the sum of the counts equal to the total row.
        ++counts[at == std::end(kStatusOrder) ? std::size(kStatusOrder) - 1 : at - std::begin(kStatusOrder)];
    }
    h += "<h2>Anzahl je Status</h2>\n<table id=\"counts\">\n<thead><tr><th>Status</th><th>Anzahl</th></tr></thead>\n<tbody>\n";
    for (std::size_t k = 0; k < std::size(kStatusOrder); ++k) {
        // Statuses that do not occur get no row; the total below is shown even for an empty list.
        if (counts[k] == 0) continue;
        h += "<tr><td class=\"st-" + StatusClass(kStatusOrder[k]) + "\">" + StatusText(kStatusOrder[k]) +
             "</td><td class=\"count\">" + std::to_string(counts[k]) + "</td></tr>\n";
    }
    h += "<tr><th>Alle Eintr\xC3\xA4ge</th><td class=\"count\">" + std::to_string(list.Count()) +
         "</td></tr>\n</tbody>\n</table>\n";

    h += SlowReadsHtml(list);
    if (head.Curve) {
        const std::string svg = RateCurveSvg(*head.Curve);
        // The heading depends on the picture, so a curve without measurements leaves no empty
        // section behind.
        if (!svg.empty()) h += "<h2>Lesegeschwindigkeit</h2>\n<div class=\"rate\">" + svg + "</div>\n";
    }

    h += "<h2>Eintr\xC3\xA4ge</h2>\n<table id=\"entries\">\n<thead><tr><th>Status</th><th>Dateiname</th>"
         "<th>Gr\xC3\xB6\xC3\x9F" "e</th><th>Ordner</th><th>CRC Anfang</th><th>CRC Mitte</th><th>CRC Ende</th>"
         "<th>CRC Datei</th></tr></thead>\n<tbody>\n";
    for (const int i : ReportOrder(list)) {
        const TFileData& r = list.Record(i);
        // The cell shows the size in short form and its tooltip the exact number of bytes. The
        // last column stays empty without a whole-file CRC, so that a missing value is not
        // mistaken for 00000000.
        h += "<tr><td class=\"st-" + StatusClass(r.Status) + "\">" + StatusText(r.Status) + "</td><td class=\"name\">" +
             HtmlText(list.Name(i)) + "</td><td class=\"size\" title=\"" + std::to_string(r.Size) + " Byte\">" +
             SizeText(r.Size) + "</td><td class=\"folder\">" + HtmlText(r.Path) + "</td><td class=\"crc\">" +
             Hex8(r.CRCHead) + "</td><td class=\"crc\">" + Hex8(r.CRCMiddle) + "</td><td class=\"crc\">" +
             Hex8(r.CRCTail) + "</td><td class=\"crc\">" + (r.HasCRCWhole ? Hex8(r.CRCWhole) : std::string()) +
             "</td></tr>\n";
    }
    h += "</tbody>\n</table>\n</body>\n</html>\n";
    return h;
}

std::string ReportCsv(const TFileList& list, const TReportHead&) {
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding; without it
    // umlauts may come out garbled.
    std::string c = "\xEF\xBB\xBF";
    c += "Status;Dateiname;Gr\xC3\xB6\xC3\x9F" "e (Byte);Ordner;CRC Anfang;CRC Mitte;CRC Ende;CRC Datei\r\n";
    for (const int i : ReportOrder(list)) {
        const TFileData& r = list.Record(i);
        c += StatusText(r.Status);
        // Name and folder can hold any characters and are guarded and quoted; the numbers and hex
        // values cannot contain a separator. The columns must keep the order of the heading line
        // above.
        c += ';' + CsvField(list.Name(i), true) + ';' + std::to_string(r.Size) + ';' + CsvField(r.Path, true) + ';' +
             Hex8(r.CRCHead) + ';' + Hex8(r.CRCMiddle) + ';' + Hex8(r.CRCTail) + ';' +
             (r.HasCRCWhole ? Hex8(r.CRCWhole) : std::string()) + "\r\n";
    }
    return c;
}

int WriteReport(const std::string& path, TReportFormat format, const TFileList& list, const TReportHead& head) {
    std::string text;
    // Rendering is finished before the file is opened, so a failure here does not touch the
    // target. Whatever is thrown is reported as lack of memory, and no exception from rendering
    // reaches the caller.
    try {
        text = format == TReportFormat::Csv ? ReportCsv(list, head) : ReportHtml(list, head);
    } catch (...) {
        return ENOMEM;
    }
    platform::TAtomicFile file(path);
    // The steps run in this order and stop at the first failure; Commit comes last, after the
    // complete text is written. EIO stands in when the file names no error, because a returned 0
    // means success.
    if (!file.Open() || !file.Write(text.data(), text.size()) || !file.Commit()) return file.Error() ? file.Error() : EIO;
    return 0;
}

std::string ReportErrorText(const std::string& path, int error) {
    // Expects the nonzero code from WriteReport. The carriage returns separate the lines, which
    // LayoutMessageText accepts as line ends.
    return "Das Ergebnis konnte nicht gespeichert werden:\r" + path + "\r" + std::strerror(error);
}

}  // namespace kelvaro::window
