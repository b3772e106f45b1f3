/*
 * Turns entry rows, unread-folder rows and the outcome of a run into tab-separated text, CSV or
 * JSON Lines. MakeOutputWriter picks the writer, and the caller then drives it through
 * TOutputWriter: Begin, the rows as they come, Summary last. The writers hold references to the
 * caller's streams, which must outlive them, and carry nothing over from one row to the next. Text
 * from outside passes through the escaping of its format on the way out: EscapeControls, CsvField
 * or JsonString.
 */
#include "cli/OutputWriter.h"

#include <cstdio>
#include <ostream>

#include "cli/ConsoleHost.h"
#include "core/FileData.h"
#include "runs/ReadTiming.h"

namespace kelvaro::cli {
namespace {

// Zero-padded to a fixed width: 0xAB gives "000000AB". The buffer holds the eight digits and the
// terminating zero.
std::string Hex8(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v));
    return buf;
}

void AppendJsonEscape(std::string& out, char32_t cp) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
    out += buf;
}

// The messages of a run as one text: the window's line breaks (carriage returns) as "\n",
// the messages one below the other.
std::string SummaryText(const TRunSummary& summary) {
    std::string text;
    for (const std::string& m : summary.Messages) {
        // The separator depends on the text so far, not on the position, so empty messages at the
        // start leave no blank line. "a\rb" and "c" give "a\nb\nc".
        if (!text.empty()) text += '\n';
        for (const char c : m) text += c == '\r' ? '\n' : c;
    }
    return text;
}

// Nothing is quoted here and a field is known by its position alone, which is why names, folders
// and reasons are escaped before they are written.
class TTsvWriter : public TOutputWriter {
public:
    TTsvWriter(std::ostream& out, bool flushEachRow, bool crcFile)
        : FOut(out), FFlush(flushEachRow), FCRCFile(crcFile) {}

    void Entry(const TEntryRow& r) override {
        FOut << r.Status << '\t' << StatusText(r.Status) << '\t' << r.Size << '\t' << Hex8(r.CRCHead) << '\t'
             << Hex8(r.CRCMiddle) << '\t' << Hex8(r.CRCTail) << '\t' << EscapeControls(r.Name) << '\t'
             << EscapeControls(r.Folder);
        // The ninth field, where asked for: eight hex digits, or empty without a CRC of the whole file.
        if (FCRCFile) FOut << '\t' << (r.CRCFile ? Hex8(*r.CRCFile) : std::string());
        // This field has no fixed position: it is the ninth without the whole-file CRC field and
        // the tenth with it.
        if (r.SlowReadMs > 0) FOut << '\t' << SlowReadSeconds(r.SlowReadMs, false);
        FOut << '\n';
        if (FFlush) FOut.flush();
    }

    // Eight fields as an entry's: no size and no CRCs, the folder as the folder, the reason
    // behind the status text.
    void Folder(const TFolderRow& r) override {
        // The six tabs close the status field and leave fields three to seven empty (size, three
        // CRCs, name), so the path lands in field eight, where an entry has its folder.
        FOut << kUnreadFolderCode << '\t' << kUnreadFolderText << ": " << EscapeControls(r.Reason) << "\t\t\t\t\t\t"
             << EscapeControls(r.Path) << '\n';
        if (FFlush) FOut.flush();
    }

    void Summary(const TRunSummary& summary) override {
        for (const auto& m : summary.Messages) FOut << MessageLines(m) << '\n';
        if (FFlush) FOut.flush();
    }

private:
    std::ostream& FOut;
    bool FFlush;
    bool FCRCFile;
};

// RFC 4180 ends records with CRLF. On Windows standard output is in text mode and adds the
// CR to each line feed itself.
#ifdef _WIN32
constexpr const char* kCsvLineEnd = "\n";
#else
constexpr const char* kCsvLineEnd = "\r\n";
#endif

class TCsvWriter : public TOutputWriter {
public:
    TCsvWriter(std::ostream& out, std::ostream& err, bool flushEachRow) : FOut(out), FErr(err), FFlush(flushEachRow) {}

    void Begin() override {
        // Entry and Folder must keep to these eleven columns in this order; a column added here
        // needs its value or its empty place in both.
        FOut << "code,status,size,crc_head,crc_middle,crc_tail,crc_file,name,folder,reason,slow_read_s" << kCsvLineEnd;
        if (FFlush) FOut.flush();
    }

    void Entry(const TEntryRow& r) override {
        FOut << r.Status << ',' << CsvField(StatusText(r.Status)) << ',' << r.Size << ',' << Hex8(r.CRCHead) << ','
             << Hex8(r.CRCMiddle) << ',' << Hex8(r.CRCTail) << ',' << (r.CRCFile ? Hex8(*r.CRCFile) : "") << ','
             << CsvField(r.Name) << ',' << CsvField(r.Folder) << ',' << CsvField(r.Reason) << ','
             << (r.SlowReadMs > 0 ? SlowReadSeconds(r.SlowReadMs, false) : std::string()) << kCsvLineEnd;
        if (FFlush) FOut.flush();
    }

    void Folder(const TFolderRow& r) override {
        // Seven commas end the status field and leave six columns empty, size to name, so the path
        // falls under folder. The comma after the reason leaves slow_read_s empty.
        FOut << kUnreadFolderCode << ',' << CsvField(kUnreadFolderText) << ",,,,,,," << CsvField(r.Path) << ','
             << CsvField(r.Reason) << ',' << kCsvLineEnd;
        if (FFlush) FOut.flush();
    }

    void Summary(const TRunSummary& summary) override {
        // Buffered rows go out before the messages, so that the table comes first where both
        // streams end in the same place.
        FOut.flush();
        for (const auto& m : summary.Messages) FErr << MessageLines(m) << '\n';
        FErr.flush();
    }

private:
    std::ostream& FOut;
    std::ostream& FErr;
    bool FFlush;
};

class TJsonWriter : public TOutputWriter {
public:
    TJsonWriter(std::ostream& out, bool flushEachRow) : FOut(out), FFlush(flushEachRow) {}

    void Entry(const TEntryRow& r) override {
        std::string line = "{\"type\":\"entry\",\"code\":" + std::to_string(r.Status) +
                           ",\"status\":" + JsonString(StatusText(r.Status)) +
                           ",\"size\":" + std::to_string(r.Size) + ",\"crc_head\":\"" + Hex8(r.CRCHead) +
                           "\",\"crc_middle\":\"" + Hex8(r.CRCMiddle) + "\",\"crc_tail\":\"" + Hex8(r.CRCTail) +
                           "\"";
        // The test is for presence, not for the value: a recorded CRC of zero is still printed, as
        // "00000000".
        if (r.CRCFile) line += ",\"crc_file\":\"" + Hex8(*r.CRCFile) + "\"";
        AppendName(line, "name", r.Name);
        AppendName(line, "folder", r.Folder);
        if (!r.Reason.empty()) line += ",\"reason\":" + JsonString(r.Reason);
        // Written without quotes, so the text has to be a JSON number, with a point as decimal
        // mark.
        if (r.SlowReadMs > 0) line += ",\"slow_read_s\":" + SlowReadSeconds(r.SlowReadMs, false);
        line += "}\n";
        FOut << line;
        if (FFlush) FOut.flush();
    }

    void Folder(const TFolderRow& r) override {
        std::string line = "{\"type\":\"folder\",\"code\":" + std::to_string(kUnreadFolderCode) +
                           ",\"status\":" + JsonString(kUnreadFolderText);
        AppendName(line, "folder", r.Path);
        line += ",\"reason\":" + JsonString(r.Reason) + "}\n";
        FOut << line;
        if (FFlush) FOut.flush();
    }

    void Summary(const TRunSummary& s) override {
        // Outcome goes out as it is, without JsonString: it must not be null and must hold nothing
        // that JSON would need escaped.
        FOut << "{\"type\":\"summary\",\"outcome\":\"" << s.Outcome << "\",\"exit\":" << s.ExitStatus
             << ",\"entries\":" << s.Entries << ",\"checked\":" << s.Checked << ",\"new\":" << s.New
             << ",\"differences\":" << s.Differences << ",\"unreadable\":" << s.Unreadable
             << ",\"unreadable_folders\":" << s.UnreadFolders
             << ",\"summary\":" << JsonString(SummaryText(s)) << "}\n";
        // Flushed whatever FFlush says, as this is the last row.
        FOut.flush();
    }

private:
    // A name that is not valid UTF-8 also goes as its bytes, so that nothing is lost.
    static void AppendName(std::string& line, const char* key, const std::string& value) {
        // Starts with a comma, so the object must already hold a member. The key is not escaped.
        // With key "name", the bytes 61 ff give a "name" of "a" and U+FFFD, then
        // "name_bytes":"61ff".
        line += ",\"";
        line += key;
        line += "\":" + JsonString(value);
        if (!IsValidUtf8(value)) {
            line += ",\"";
            line += key;
            line += "_bytes\":\"" + HexBytes(value) + "\"";
        }
    }

    std::ostream& FOut;
    bool FFlush;
};

}  // namespace

std::unique_ptr<TOutputWriter> MakeOutputWriter(TOutputFormat format, std::ostream& out, std::ostream& err,
                                                bool flushEachRow, bool tsvCRCFile) {
    switch (format) {
    case TOutputFormat::Csv: return std::make_unique<TCsvWriter>(out, err, flushEachRow);
    case TOutputFormat::Json: return std::make_unique<TJsonWriter>(out, flushEachRow);
    // Leaves the switch for the return below it, so a value outside the enumeration also gets a
    // writer and not a null pointer.
    case TOutputFormat::Tsv: break;
    }
    return std::make_unique<TTsvWriter>(out, flushEachRow, tsvCRCFile);
}

bool IsValidUtf8(const std::string& text) {
    // No step in the loop header: each branch moves on by the bytes it has checked. An empty text
    // is valid.
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = Utf8SequenceAt(text, i, cp);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            char32_t cp = 0;
            const std::size_t length = Utf8SequenceAt(text, i, cp);
            if (length == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD; the bytes go in the *_bytes field
                // Moves on by one byte only, so the next byte gets its own chance to begin a
                // sequence; ff followed by 41 gives U+FFFD and "A".
                ++i;
            } else {
                if (IsHiddenControl(cp))
                    AppendJsonEscape(out, cp);
                else
                    out.append(text, i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F)
                AppendJsonEscape(out, c);
            else
                out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string HexBytes(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative, and the shift below would
        // give a negative index.
        const auto c = static_cast<unsigned char>(ch);
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

std::string CsvField(const std::string& text) {
    const std::string escaped = EscapeControls(text, kDoubleBackslash, true);
    // Looks at the escaped text, since that is what gets written. Line breaks are not searched
    // for, so EscapeControls must have replaced them. The test for empty guards front() and
    // back(). Example: a,"b holds a comma, so it is wrapped and its quote doubled, giving "a,""b".
    const bool quote = escaped.find_first_of(",\"") != std::string::npos ||
                       (!escaped.empty() && (escaped.front() == ' ' || escaped.back() == ' '));
    if (!quote) return escaped;
    std::string out = "\"";
    for (const char c : escaped) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace kelvaro::cli
