// What kelvaro-cli writes on standard output, in the three formats (--format): the entries'
// rows and the run's outcome. The writers know nothing of the runs; the command line fills
// the rows.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvaro::cli {

enum class TOutputFormat : std::uint8_t {
    Tsv,   // tab-separated, names escaped for a terminal: the default, unchanged since the start
    Csv,   // RFC 4180 with a header row, valid UTF-8
    Json,  // JSON Lines: one object per row, the outcome last
};

// One entry of the list as it is printed.
struct TEntryRow {
    std::int16_t Status = 0;
    std::int64_t Size = 0;
    std::uint32_t CRCHead = 0;
    std::uint32_t CRCMiddle = 0;
    std::uint32_t CRCTail = 0;
    // The CRC-32 of the whole file, where the entry has one (recorded reading every byte); a
    // writer prints it only when set (JSON "crc_file", CSV column crc_file; TSV as a ninth
    // field, and only when the writer is told to).
    std::optional<std::uint32_t> CRCFile;
    std::string Name;
    std::string Folder;  // where a verification found the file; empty otherwise
    std::string Reason;  // why the entry has its status, where that is known; else empty
    // The milliseconds its reads took when the run found it read only slowly (weak); else 0.
    // Printed as seconds with one decimal: JSON "slow_read_s" (a number, only when weak), CSV
    // the last column slow_read_s (empty when not weak), TSV one more last field, only on the
    // lines of weak files, so that every other line stays as it was.
    std::int32_t SlowReadMs = 0;
};

// A folder that the walk could not list; its row has a code of its own.
inline constexpr int kUnreadFolderCode = -10;
inline constexpr const char* kUnreadFolderText = "Ordner nicht lesbar";
struct TFolderRow {
    std::string Path;    // with a final separator
    std::string Reason;  // the system's reason, in words
};

// How the run ended, for the last row of the machine formats.
struct TRunSummary {
    // completed, cancelled, declined, no_list, list_in_use, medium_stalled, error
    const char* Outcome = "completed";
    int ExitStatus = 0;
    std::int64_t Entries = 0;
    std::int64_t Checked = 0;
    std::int64_t New = 0;
    std::int64_t Differences = 0;
    std::int64_t Unreadable = 0;
    std::int64_t UnreadFolders = 0;
    // The run's messages, each as the window would show it (a carriage return between lines).
    std::vector<std::string> Messages;
};

class TOutputWriter {
public:
    virtual ~TOutputWriter() = default;
    // Before the first row (CSV: the header row).
    virtual void Begin() {}
    virtual void Entry(const TEntryRow& row) = 0;
    virtual void Folder(const TFolderRow& row) = 0;
    // Last: the messages (TSV, on standard output), or the outcome object (JSON). The CSV
    // writer leaves the messages to standard error, so that standard output stays one table.
    virtual void Summary(const TRunSummary& summary) = 0;
};

// `flushEachRow`: every row is flushed as it is written (--stream). `err`: where the CSV
// writer puts the messages. `tsvCRCFile`: the TSV writer's entry lines get a ninth field, the
// CRC of the whole file or empty (show); the runs' lines keep their eight.
std::unique_ptr<TOutputWriter> MakeOutputWriter(TOutputFormat format, std::ostream& out, std::ostream& err,
                                                bool flushEachRow, bool tsvCRCFile = false);

// A text as a JSON string, quotes included: valid UTF-8 as it is (with ", \ and every control
// character, C1 controls, U+2028, U+2029 and the bidirectional controls as \uXXXX); a byte
// that is not part of valid UTF-8 becomes U+FFFD. Example: JsonString("a\"\x01") gives
// "\"a\\\"\\u0001\"".
std::string JsonString(const std::string& text);
// Whether `text` is valid UTF-8 throughout (then JsonString carries it without loss).
bool IsValidUtf8(const std::string& text);
// Every byte as two lowercase hex digits: "\xff/" gives "ff2f".
std::string HexBytes(const std::string& bytes);
// A field of the CSV output: escaped as the tab-separated lines are, every byte outside valid
// UTF-8 as \xHH too, and quoted (with inner quotes doubled) when it holds a comma, a quote or
// begins or ends with a blank.
std::string CsvField(const std::string& text);

}  // namespace kelvaro::cli
