// What kelvaro-cli writes for scripts: the formats, read back by real parsers; only what
// matters; the exit status alone; the options named in every place a user looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/RunsTestHelpers.h"
#include "cli/Cli.h"
#include "cli/ConsoleHost.h"
#include "cli/OutputWriter.h"
#include "support/CliOutput.h"
#include "support/CliRun.h"
#include "support/ExpectedTexts.h"
#include "support/TempDir.h"

namespace kelvaro::cli {
namespace {

using testsupport::ReadWholeFile;
using testsupport::Shown;
using testsupport::TCliResult;
using testsupport::TTempDir;

class CliOutput : public ::testing::Test {
protected:
    TTempDir Dir;

    void SetUp() override {
        Dir.WriteFile("kelvaro.ini", testsupport::kSmallSamplesIni);
        TCancelSignal::Reset();
    }

    TCliResult Run(const std::vector<std::string>& args) { return testsupport::RunCli(Dir, args); }

    // A tree of three files recorded, then one changed and one added: OK, CRC Fehler, lesbar.
    void MakeCheckedTree() {
        Dir.WriteFile("src/same", "same");
        Dir.WriteFile("src/changed", "before");
        ASSERT_EQ(Run({"record", Dir / "src"}).Code, kExitClean);
        Dir.WriteFile("src/changed", "after!");
        Dir.WriteFile("src/new", "new");
    }

    // The status codes of the tab-separated rows in `out`, in order, then the first message line.
    static std::string Codes(const std::string& out) {
        std::istringstream in(out);
        std::string line, codes;
        while (std::getline(in, line)) {
            const auto tab = line.find('\t');
            codes += (tab == std::string::npos ? "[" + line + "]" : line.substr(0, tab)) + " ";
            if (tab == std::string::npos) break;
        }
        return codes;
    }
};

TEST_F(CliOutput, TsvIsTheDefaultAndUnchanged) {
    MakeCheckedTree();
    for (const std::vector<std::string>& call :
         {std::vector<std::string>{"verify", "--tree", Dir / "src"}, std::vector<std::string>{"show"}}) {
        const TCliResult plain = Run(call);
        std::vector<std::string> withFormat{"--format", "tsv"};
        withFormat.insert(withFormat.end(), call.begin(), call.end());
        const TCliResult tsv = Run(withFormat);
        EXPECT_EQ(tsv.Code, plain.Code);
        EXPECT_EQ(tsv.Out, plain.Out);
        EXPECT_FALSE(plain.Out.empty());
    }
}

// Which rows a call prints and what it ends with: --quiet leaves out what is OK (and what is
// new, unless that counts as a failure), --status prints nothing.
struct TFilterCase {
    const char* What;
    std::vector<std::string> Options;
    const char* Codes;  // the status codes of the rows, then the message's first line
    int Expected;
};
class CliFilter : public CliOutput, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(CliFilter, PrintsOnlyWhatWasAskedFor) {
    const auto& c = GetParam();
    MakeCheckedTree();
    std::vector<std::string> args = c.Options;
    args.insert(args.end(), {"verify", "--tree", Dir / "src"});
    const TCliResult r = Run(args);
    EXPECT_EQ(r.Code, c.Expected) << r.Err;
    EXPECT_EQ(Codes(r.Out), c.Codes) << r.Out;
}

INSTANTIATE_TEST_SUITE_P(Options, CliFilter, ::testing::Values(
    TFilterCase{"Everything", {}, "-1 1 2 [Bei 1 Dateien CRC Differenzen gefunden.] ", kExitFindings},
    TFilterCase{"Quiet", {"--quiet"}, "-1 [Bei 1 Dateien CRC Differenzen gefunden.] ", kExitFindings},
    TFilterCase{"QuietShort", {"-q"}, "-1 [Bei 1 Dateien CRC Differenzen gefunden.] ", kExitFindings},
    TFilterCase{"QuietNewIsFailure", {"--quiet", "--new-is-failure"},
                "-1 2 [Bei 1 Dateien CRC Differenzen gefunden.] ", kExitFindings},
    TFilterCase{"StatusAlone", {"--status"}, "", kExitFindings},
    TFilterCase{"StreamInTheWalksOrder", {"--stream"}, "-1 2 1 [Bei 1 Dateien CRC Differenzen gefunden.] ",
                kExitFindings}),
    [](const ::testing::TestParamInfo<TFilterCase>& info) { return std::string(info.param.What); });

// New files alone: clean, unless --new-is-failure makes them a finding (an audit).
TEST_F(CliOutput, NewFilesFailOnlyWithNewIsFailure) {
    Dir.WriteFile("src/a", "a");
    ASSERT_EQ(Run({"record", Dir / "src"}).Code, kExitClean);
    Dir.WriteFile("src/b", "b");
    EXPECT_EQ(Run({"verify", "--tree", Dir / "src"}).Code, kExitClean);
    const TCliResult audit = Run({"--new-is-failure", "--quiet", "verify", "--tree", Dir / "src"});
    EXPECT_EQ(audit.Code, kExitFindings);
    EXPECT_EQ(Codes(audit.Out), "2 [Keine CRC Differenzen gefunden.] ");
    const TCliResult quiet = Run({"--quiet", "verify", "--tree", Dir / "src"});
    EXPECT_EQ(Codes(quiet.Out), "[Keine CRC Differenzen gefunden.] ");
    // A listed file missing from the medium is never left out.
    std::remove((Dir / ("src/a")).c_str());
    const TCliResult missing = Run({"-q", "verify", "--tree", Dir / "src"});
    EXPECT_EQ(missing.Code, kExitFindings);
    EXPECT_EQ(Codes(missing.Out).substr(0, 3), "-3 ");
}

TEST(CliJsonString, EscapesWhatAParserOrATerminalWouldMisread) {
    struct TCase {
        std::string In;
        std::string Out;
    };
    for (const auto& c : std::vector<TCase>{
             {"plain", "\"plain\""},
             {"q\"b\\s", "\"q\\\"b\\\\s\""},
             {"t\tn\nr\r", "\"t\\tn\\nr\\r\""},
             {std::string("nul\0esc\x1b" "del\x7f", 12), "\"nul\\u0000esc\\u001bdel\\u007f\""},
             {"\xC3\xBC", "\"\xC3\xBC\""},                    // valid UTF-8 stays
             {"\xC2\x9B" "\xE2\x80\xAE", "\"\\u009b\\u202e\""},  // CSI and a bidi override
             {"bad\xFF", "\"bad\xEF\xBF\xBD\""},              // U+FFFD; the bytes go in *_bytes
             {"\xC3", "\"\xEF\xBF\xBD\""}}) {                 // cut short
        EXPECT_EQ(JsonString(c.In), c.Out) << c.In;
    }
    EXPECT_TRUE(IsValidUtf8("\xC3\xBC"));
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a surrogate
    EXPECT_EQ(HexBytes("\xFF/"), "ff2f");
}

#ifndef _WIN32  // names with control bytes and non-UTF-8 bytes exist only here
// Every name a medium may hold comes back byte for byte through Python's json and csv
// modules; the counts and the outcome through the last JSON line.
const char* const kReadBack = R"PY(
import csv, json, sys

def unescape(text):
    # The CSV fields' escapes: \t \n \r \\ and \xHH.
    out, i = bytearray(), 0
    raw = text.encode('utf-8')
    while i < len(raw):
        if raw[i] == 0x5c:
            c = raw[i + 1:i + 2]
            if c == b'x':
                out.append(int(raw[i + 2:i + 4], 16)); i += 4; continue
            out += {b't': b'\t', b'n': b'\n', b'r': b'\r', b'\\': b'\\'}[c]; i += 2; continue
        out.append(raw[i]); i += 1
    return bytes(out)

kind, path = sys.argv[1], sys.argv[2]
rows = []
if kind == 'json':
    with open(path, encoding='utf-8') as f:
        lines = [json.loads(line) for line in f]
    for o in lines[:-1]:
        assert o['type'] == 'entry'
        name = bytes.fromhex(o['name_bytes']) if 'name_bytes' in o else o['name'].encode('utf-8')
        folder = bytes.fromhex(o['folder_bytes']) if 'folder_bytes' in o else o['folder'].encode('utf-8')
        rows.append((o['code'], o['size'], name, folder, o.get('reason', '')))
    s = lines[-1]
    print('summary', s['type'], s['outcome'], s['exit'], s['entries'], s['checked'], s['new'],
          s['differences'], s['unreadable'], s['summary'].split('\n')[0])
else:
    with open(path, encoding='utf-8', newline='') as f:
        table = list(csv.reader(f, strict=True))
    assert table[0] == ['code', 'status', 'size', 'crc_head', 'crc_middle', 'crc_tail', 'crc_file',
                        'name', 'folder', 'reason', 'slow_read_s'], table[0]
    for r in table[1:]:
        assert len(r) == 11, r
        rows.append((int(r[0]), int(r[2]), unescape(r[7]), unescape(r[8]), r[9]))
for code, size, name, folder, reason in sorted(rows):
    print(code, size, name.hex(), folder.hex(), reason)
)PY";

std::string HexOf(const std::string& s) { return HexBytes(s); }

std::string Hex8(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v));
    return buf;
}

TEST_F(CliOutput, RealParsersReadEveryNameBack) {
    if (std::system("python3 -c 'import csv, json' >/dev/null 2>&1") != 0)
        FAIL() << "python3 is needed (scripts/deps.sh installs it)";
    const std::vector<std::string> names{"tab\there", "line\nfeed", "cr\rhere", "back\\slash", "quote\"and,comma",
                                         " blank ", "esc\x1b[31m", "bad\xFF\xFE", "csi\xC2\x9B", "\xC3\xBCmlaut",
                                         "nul\x01" "bell\x07"};
    const std::string odd = "dir\xFF\\";  // a folder that is not UTF-8, with a backslash
    std::string expected;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string content(10 + i, 'x');
        Dir.WriteFile("src/" + odd + "/" + names[i], content);
    }
    ASSERT_EQ(Run({"--yes", "record", Dir / "src"}).Code, kExitClean);
    Dir.WriteFile("src/" + odd + "/" + names[0], std::string(10, 'y'));  // changed: CRC Fehler
    std::remove((Dir / ("src/" + odd + "/" + names[1])).c_str());                         // missing
    const std::string folder = Dir / ("src/" + odd + "/");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int code = i == 0 ? -1 : i == 1 ? -3 : 1;
        lines.push_back(std::to_string(code) + " " + std::to_string(10 + i) + " " + HexOf(names[i]) + " " +
                        (i == 1 ? "" : HexOf(folder)) + " " + (i == 1 ? "nicht auf dem Datentr\xC3\xA4ger gefunden" : ""));
    }
    std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a) != std::stoi(b) ? std::stoi(a) < std::stoi(b) : a < b;
    });
    for (const auto& l : lines) expected += l + "\n";

    const std::string script = Dir.WriteFile("readback.py", kReadBack);
    for (const char* format : {"json", "csv"}) {
        const TCliResult r = Run({"--format", format, "verify", "--tree", Dir / "src"});
        EXPECT_EQ(r.Code, kExitFindings) << r.Err;
        const std::string out = Dir.WriteFile(std::string("out.") + format, r.Out);
        const std::string parsed = Dir / (std::string("parsed.") + format);
        const int rc = std::system(("python3 " + script + " " + format + " " + out + " >" + parsed + " 2>&1").c_str());
        const std::string text = ReadWholeFile(parsed);
        EXPECT_EQ(rc, 0) << format << "\n" << text;
        std::string rows = text;
        if (std::string(format) == "json") {
            const auto end = text.find('\n');
            EXPECT_EQ(text.substr(0, end),
                      "summary summary completed 1 11 10 0 1 1 Bei 1 Dateien CRC Differenzen gefunden.");
            rows = text.substr(end + 1);
        } else {
            // The messages go to standard error, so that standard output is one table.
            EXPECT_NE(r.Err.find("Bei 1 Dateien CRC Differenzen gefunden.\n"), std::string::npos) << r.Err;
        }
        // Python sorts by (code, size, ...): the same order as `expected`.
        EXPECT_EQ(rows, expected) << format;
    }
}

// The CRC over the whole file, read back by the same parsers: each entry's crc_file (JSON only
// where set, CSV empty without one) and the fields of the TSV lines, nine for show only.
const char* const kCrcFileBack = R"PY(
import csv, json, sys

kind, path = sys.argv[1], sys.argv[2]
rows = []
if kind == 'json':
    with open(path, encoding='utf-8') as f:
        for o in (json.loads(line) for line in f):
            if o['type'] == 'entry':
                assert 'crc_file' not in o or len(o['crc_file']) == 8, o
                rows.append((o['name'], 8, o.get('crc_file', '-')))
elif kind == 'csv':
    with open(path, encoding='utf-8', newline='') as f:
        table = list(csv.reader(f, strict=True))
    for r in table[1:]:
        rows.append((r[7], 8, r[6] or '-'))
else:
    with open(path, encoding='utf-8', newline='') as f:
        for line in f.read().split('\n'):
            fields = line.split('\t')
            if len(fields) < 8:
                continue  # the run's message
            assert len(fields) in (8, 9), fields
            rows.append((fields[6], len(fields), fields[8] if len(fields) == 9 and fields[8] else '-'))
for name, count, crc in sorted(rows):
    print(name, count, crc)
)PY";

// A tree recorded reading every byte (a, b), a file added without (p, from another folder),
// then a new one (n); one call on it, and which entries carry the CRC over the whole file.
struct TCrcFileCase {
    const char* What;
    std::vector<std::string> Call;  // "@src": the tree, "@n": the new file
    const char* WithCRC;            // the names whose rows carry it
    const char* Rows;               // the names of the rows
    const char* InFull;             // the full verification's line, or "" where it has none
};
class CliCrcFile : public CliOutput, public ::testing::WithParamInterface<TCrcFileCase> {};

TEST_P(CliCrcFile, EveryFormatCarriesTheCRCOverTheWholeFile) {
    if (std::system("python3 -c 'import csv, json' >/dev/null 2>&1") != 0)
        FAIL() << "python3 is needed (scripts/deps.sh installs it)";
    const TCrcFileCase& c = GetParam();
    const std::string script = Dir.WriteFile("crcfile.py", kCrcFileBack);
    // b: samples at the head, the middle and the tail, and bytes between them.
    const std::map<std::string, std::string> contents{
        {"a", "alpha"}, {"b", testsupport::PatternBytes(4 * 1048576, 7)}, {"n", "new one"}, {"p", "plain"}};
    for (const char* format : {"tsv", "json", "csv"}) {
        SCOPED_TRACE(format);
        const std::string f = format;
        const std::vector<std::string> list{"--list", Dir / (f + ".dat")};
        const std::string src = Dir / (f + "/src");
        Dir.WriteFile(f + "/src/a", contents.at("a"));
        Dir.WriteFile(f + "/src/b", contents.at("b"));
        const std::string plain = Dir.WriteFile(f + "/more/p", contents.at("p"));
        auto run = [&](std::vector<std::string> args) {
            args.insert(args.begin(), list.begin(), list.end());
            return Run(args);
        };
        ASSERT_EQ(run({"record", "--read-all", src}).Code, kExitClean);
        ASSERT_EQ(run({"add", plain}).Code, kExitClean);
        const std::string fresh = Dir.WriteFile(f + "/src/n", contents.at("n"));

        std::vector<std::string> args{"--format", format};
        for (const auto& a : c.Call) args.push_back(a == "@src" ? src : a == "@n" ? fresh : a);
        const TCliResult r = run(args);
        EXPECT_NE(r.Code, kExitUsage) << r.Err;
        const std::string out = Dir.WriteFile("out." + f, r.Out);
        const std::string parsed = Dir / ("parsed." + f);
        const int rc = std::system(("python3 " + script + " " + f + " " + out + " >" + parsed + " 2>&1").c_str());
        EXPECT_EQ(rc, 0) << ReadWholeFile(parsed);

        // Names are single letters: sorted by name as Python sorts them.
        const bool show = c.Call[0] == "show";
        std::string expected;
        for (const char* name = c.Rows; *name; ++name) {
            const std::string n(1, *name);
            const std::string& content = contents.at(n);
            const bool has = std::string(c.WithCRC).find(*name) != std::string::npos;
            // The TSV lines of a run keep their eight fields; show's have nine.
            const bool printed = has && (f != "tsv" || show);
            expected += n + " " + (f == "tsv" && show ? "9" : "8") + " " +
                        (printed ? Hex8(testsupport::PlainCrc32(content, 0, static_cast<std::int64_t>(content.size())))
                                 : "-") +
                        "\n";
        }
        EXPECT_EQ(ReadWholeFile(parsed), expected) << r.Out;

        // The summary where each format puts it: after the rows, on standard error, or in the
        // last JSON object.
        const std::string summary = f == "csv" ? r.Err : r.Out;
        if (*c.InFull)
            EXPECT_NE(summary.find(c.InFull), std::string::npos) << summary;
        else
            EXPECT_EQ(summary.find("Alle Daten verglichen"), std::string::npos) << summary;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, CliCrcFile, ::testing::Values(
    TCrcFileCase{"Show", {"show"}, "ab", "abp", ""},
    TCrcFileCase{"VerifyReadingAll", {"verify", "--tree", "--read-all", "@src"}, "abn", "abnp",
                 "Alle Daten verglichen: 2 von 3 Dateien."},
    TCrcFileCase{"VerifyPlain", {"verify", "--tree", "@src"}, "ab", "abnp", ""},
    TCrcFileCase{"RecordReadingAll", {"record", "--read-all", "@src"}, "abn", "abn", ""},
    TCrcFileCase{"RecordPlain", {"record", "@src"}, "", "abn", ""},
    TCrcFileCase{"AddReadingAll", {"add", "--read-all", "@n"}, "abn", "abnp", ""},
    TCrcFileCase{"RecordReadingAllStreamed", {"record", "--stream", "--read-all", "@src"}, "abn", "abn", ""},
    TCrcFileCase{"VerifyReadingAllStreamed", {"verify", "--stream", "--tree", "--read-all", "@src"}, "abn", "abnp",
                 "Alle Daten verglichen: 2 von 3 Dateien."}),
    [](const ::testing::TestParamInfo<TCrcFileCase>& info) { return std::string(info.param.What); });
#endif

// Every option is named in --help, the manual page, the completion and the README.
TEST_F(CliOutput, EveryOptionIsDocumented) {
    const std::vector<std::string> options{"--list", "--settings", "--yes", "-y", "--no-list", "--format",
                                           "--quiet", "-q", "--status", "--stream", "--new-is-failure",
                                           "--queue-depth", "--read-timeout", "--tree", "--read-all",
                                           "--report", "--help", "-h", "--version"};
    const std::string help = Run({"--help"}).Out;
    const std::string source = KELVARO_SOURCE_DIR;
    std::string man = ReadWholeFile(source + "/packaging/linux/man/kelvaro-cli.1");
    // groff writes a hyphen as "\-".
    for (std::size_t at = 0; (at = man.find("\\-", at)) != std::string::npos;) man.erase(at, 1);
    const std::string completion = ReadWholeFile(source + "/packaging/linux/kelvaro-cli.bash-completion");
    const std::string readme = ReadWholeFile(source + "/README.md");
    for (const auto& o : options) {
        EXPECT_NE(help.find(o), std::string::npos) << "--help: " << o;
        EXPECT_NE(man.find(o), std::string::npos) << "man page: " << o;
        EXPECT_NE(readme.find(o), std::string::npos) << "README: " << o;
        if (o.size() > 2) {
            EXPECT_NE(completion.find(o), std::string::npos) << "completion: " << o;
        }
    }
    for (const char* field : {"name_bytes", "folder_bytes", "crc_file", "reason", "outcome"}) {
        EXPECT_NE(help.find(field), std::string::npos) << field;
        EXPECT_NE(man.find(field), std::string::npos) << field;
        EXPECT_NE(readme.find(field), std::string::npos) << field;
    }
    for (const char* call : {"-h", "-?"}) EXPECT_EQ(Run({call}).Out, help) << call;
#ifdef _WIN32
    EXPECT_EQ(Run({"/?"}).Out, help);
#endif
}

}  // namespace
}  // namespace kelvaro::cli
