// kelvaro-cli's checksum files against the tools of the formats: what `record --read-all
// --checksum-file` writes passes md5sum/sha1sum/sha256sum/sha512sum -c and rhash -c, line for
// line what those tools write; what they write is checked by `check` with Kelvaro's statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/TempDir.h"
#include "support/TestText.h"

namespace kelvaro {
namespace {

using testsupport::SortedLines;

using testsupport::ReadWholeFile;
using testsupport::RunCli;
using testsupport::TCliResult;
using testsupport::TTempDir;

// A shell word.
std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command in `folder`; its exit status and standard output.
int Shell(const std::string& folder, const std::string& command, std::string* out = nullptr) {
    FILE* p = ::popen(("cd " + Quoted(folder) + " && " + command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    const int status = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& tool) { return Shell("/", "command -v " + tool + " >/dev/null") == 0; }

// The status word of the row naming `name` (tsv: code, status, ..., name, folder).
std::string StatusOf(const std::string& rows, const std::string& name) {
    std::istringstream in(rows);
    for (std::string l; std::getline(in, l);) {
        std::vector<std::string> f;
        std::istringstream fields(l);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        if (f.size() >= 8 && f[6] == name) return f[1];
    }
    return "(keine Zeile)";
}

// A tree with the names that escape: blanks, umlauts, a backslash, a line feed, a carriage
// return, an empty file and a file of several reads.
class CliChecksums : public ::testing::Test {
protected:
    TTempDir Home;
    TTempDir Data;
    std::string Tree = Data.MakeDir("tree");
    std::vector<std::string> Names = {"a b.txt", "\xC3\x84rger \xC3\xB6l.txt", "back\\slash", "line\nbreak",
                                      "cr\rx", "empty", "sub dir/big.bin", "sub dir/deeper/small"};

    void SetUp() override {
        for (std::size_t i = 0; i < Names.size(); ++i) {
            const std::int64_t size = Names[i] == "empty" ? 0 : Names[i] == "sub dir/big.bin" ? 3'500'000 : 1000 + 7 * i;
            Data.WritePatternFile("tree/" + Names[i], size, static_cast<std::uint32_t>(i + 1));
        }
    }

    TCliResult Cli(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--list", Home / "CRCFileData.dat"};
        all.insert(all.end(), args.begin(), args.end());
        return RunCli(Home, all);
    }

    // What `tool` writes for every file of the tree, names relative to it.
    // Checksum files in it (`besides` too) are left out.
    std::string ToolSums(const std::string& tool, const std::string& besides = "") {
        std::string out;
        std::string find = "find . -type f ! -name '*SUMS*' ! -name '*.sfv' ! -name '*.sha*' ! -name '*.md5'";
        if (!besides.empty()) find += " ! -name " + Quoted(besides);
        EXPECT_EQ(Shell(Tree, find + " -printf '%P\\0' | xargs -0 " + tool, &out), 0) << out;
        return out;
    }
};

// Written by Kelvaro: the tool of the format checks every file, and every line is the one the
// tool writes itself.
TEST_F(CliChecksums, WrittenFilesPassTheToolsOfTheirFormat) {
    struct TCase {
        const char* File;
        const char* Algorithm;  // given, or "" for the default by the name
        const char* Tool;
    } cases[] = {
        {"SHA256SUMS", "", "sha256sum"}, {"all.md5", "", "md5sum"}, {"all.sha1", "", "sha1sum"},
        {"all.sha512", "", "sha512sum"}, {"sums.txt", "", "sha256sum"}, {"other.lst", "md5", "md5sum"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"record", "--read-all", "--checksum-file", Tree + c.File};
        if (*c.Algorithm) args.insert(args.end(), {"--algorithm", c.Algorithm});
        args.push_back(Tree);
        const TCliResult r = Cli(args);
        EXPECT_EQ(r.Code, 1) << c.File << r.Err;  // the empty file is unreadable in the list, as designed
        const std::string written = ReadWholeFile(Tree + c.File);
        ASSERT_FALSE(written.empty()) << c.File << r.Err;
        EXPECT_EQ(written.back(), '\n');
        EXPECT_EQ(written.find('\r' + std::string("\n")), std::string::npos);
        EXPECT_NE(written.substr(0, 3), "\xEF\xBB\xBF");
        std::string out;
        EXPECT_EQ(Shell(Tree, std::string(c.Tool) + " -c --strict " + Quoted(c.File), &out), 0) << c.File << out;
        EXPECT_EQ(SortedLines(written), SortedLines(ToolSums(c.Tool, c.File))) << c.File;
        ::unlink((Tree + c.File).c_str());  // not seen by the next case's walk
    }
}

TEST_F(CliChecksums, SfvPassesRhashAndLeavesOutWhatItCannotHold) {
    if (!HaveTool("rhash")) GTEST_SKIP() << "rhash is not installed (scripts/deps.sh installs it)";
    const TCliResult r = Cli({"record", "--read-all", "--checksum-file", Tree + "disc.sfv", Tree});
    EXPECT_EQ(r.Code, 1) << r.Err;
    const std::string written = ReadWholeFile(Tree + "disc.sfv");
    EXPECT_EQ(written.rfind("; Erstellt mit Kelvaro ", 0), 0u) << written;
    // A "\" (a separator to SFV readers) and line breaks cannot be held: told, left out.
    for (const char* name : {"back\\\\slash", "line\\nbreak", "cr\\rx"})
        EXPECT_NE(r.Err.find(std::string("passt nicht ins SFV-Format): ") + name), std::string::npos) << r.Err;
    std::string out;
    EXPECT_EQ(Shell(Tree, "rhash -c disc.sfv", &out), 0) << out;
    EXPECT_EQ(SortedLines(written).size(), Names.size() - 3);
    EXPECT_NE(written.find("sub dir/big.bin "), std::string::npos);
}

// The checksum file itself is never in it, also when an earlier one lies in the tree, and a
// second recording replaces it as a whole.
TEST_F(CliChecksums, TheFileItselfIsNeverListed) {
    for (int run = 0; run < 2; ++run) {
        const TCliResult r = Cli({"record", "--read-all", "--checksum-file", Tree + "SHA256SUMS", Tree});
        EXPECT_EQ(r.Code, 1) << r.Err;
    }
    const std::string written = ReadWholeFile(Tree + "SHA256SUMS");
    EXPECT_EQ(written.find("SHA256SUMS"), std::string::npos) << written;
    EXPECT_EQ(SortedLines(written).size(), Names.size());
    std::string out;
    EXPECT_EQ(Shell(Tree, "sha256sum -c --strict SHA256SUMS", &out), 0) << out;
}

// Wrong calls are told before anything is read: no list, no checksum file.
TEST_F(CliChecksums, WrongCallsReadNothing) {
    const std::string outside = Data.MakeDir("elsewhere");
    struct TCase {
        std::vector<std::string> Args;
        const char* Told;
    } cases[] = {
        {{"record", "--checksum-file", Tree + "SHA256SUMS", Tree}, "--read-all"},
        {{"record", "--read-all", "--checksum-file", outside + "SHA256SUMS", Tree}, "liegt nicht im Ordner"},
        {{"record", "--read-all", "--checksum-file", Tree + "sub/x.md5", Tree}, "sub/x.md5"},
        {{"record", "--read-all", "--checksum-file", Tree + "sub dir", Tree}, "sub dir"},
        {{"record", "--read-all", "--checksum-file", Tree + "a.md5", "--algorithm", "crc64", Tree}, "crc64"},
        {{"record", "--algorithm", "md5", Tree}, "--algorithm gilt nur mit --checksum-file"},
        {{"verify", "--checksum-file", Tree + "x", Tree}, "--checksum-file gilt nur"},
        {{"check"}, "check braucht"},
        {{"check", "--read-all", Tree + "x"}, "--read-all"},
        {{"verify", "--new", Tree}, "--new gilt nur"},
    };
    for (const auto& c : cases) {
        const TCliResult r = Cli(c.Args);
        EXPECT_EQ(r.Code, 2) << c.Args[0] << r.Err;
        EXPECT_NE(r.Err.find(c.Told), std::string::npos) << r.Err;
        EXPECT_TRUE(ReadWholeFile(Home / "CRCFileData.dat").empty());
    }
    EXPECT_EQ(::access((Tree + "SHA256SUMS").c_str(), F_OK), -1);
    EXPECT_EQ(::access((outside + "SHA256SUMS").c_str(), F_OK), -1);
}

// Written by the tools, in each of their forms and line ends: one file changed, one cut short,
// one missing; the others "OK".
TEST_F(CliChecksums, FilesOfTheToolsAreCheckedWithTheRightStatuses) {
    struct TCase {
        const char* File;
        const char* Command;  // run in the tree, writes the file
        bool NeedsRhash;
    } cases[] = {
        {"SHA256SUMS", "sha256sum", false},
        {"bin.md5", "md5sum -b", false},
        {"tag.sha1", "sha1sum --tag", false},
        {"all.sha512", "sha512sum", false},
        {"disc.sfv", "rhash --sfv", true},
    };
    // Names that every one of the formats holds.
    for (const char* gone : {"back\\slash", "line\nbreak", "cr\rx"}) ::unlink((Tree + gone).c_str());
    for (const auto& c : cases) {
        if (c.NeedsRhash && !HaveTool("rhash")) continue;
        const std::string sums = ToolSums(c.Command);
        Data.WriteFile("tree/" + std::string(c.File), sums);
        // The same once more with CRLF and a byte order mark, as an editor on Windows saves it.
        std::string crlf = "\xEF\xBB\xBF";
        for (const char ch : sums) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        Data.WriteFile("tree/crlf-" + std::string(c.File), crlf);
    }
    Data.WritePatternFile("tree/a b.txt", 1000, 99);                               // changed
    ASSERT_EQ(::truncate((Tree + "sub dir/big.bin").c_str(), 1'000'000), 0);        // cut short
    ASSERT_EQ(::unlink((Tree + "sub dir/deeper/small").c_str()), 0);                // missing
    for (const auto& c : cases) {
        if (c.NeedsRhash && !HaveTool("rhash")) continue;
        for (const std::string prefix : {"", "crlf-"}) {
            const std::string file = Tree + prefix + c.File;
            const TCliResult r = Cli({"check", file});
            EXPECT_EQ(r.Code, 1) << file << r.Err;
            EXPECT_EQ(StatusOf(r.Out, "a b.txt"), "CRC Fehler") << file << r.Out;
            EXPECT_EQ(StatusOf(r.Out, "big.bin"), "CRC Fehler") << file;
            EXPECT_EQ(StatusOf(r.Out, "small"), "nicht lesbar") << file;
            EXPECT_EQ(StatusOf(r.Out, "\xC3\x84rger \xC3\xB6l.txt"), "OK") << file;
            EXPECT_EQ(StatusOf(r.Out, "empty"), "OK") << file;
            EXPECT_NE(r.Out.find("Bei 2 Dateien CRC Differenzen gefunden.\n1 Dateien konnten nicht gelesen werden.\n"),
                      std::string::npos) << file << r.Out;
            EXPECT_NE(r.Out.find("Alle Daten verglichen: 4 von 4 Dateien."), std::string::npos) << r.Out;
        }
    }
    // The list file is not touched by a check.
    EXPECT_TRUE(ReadWholeFile(Home / "CRCFileData.dat").empty());
}

// Every file of a tree the tools checked is "OK"; with --new the files it does not name are new,
// the checksum file itself not among them.
TEST_F(CliChecksums, NewFilesAndAllGood) {
    const TCliResult w = Cli({"record", "--read-all", "--checksum-file", Tree + "SHA256SUMS", Tree});
    ASSERT_EQ(w.Code, 1) << w.Err;
    TCliResult r = Cli({"check", Tree + "SHA256SUMS"});
    EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("Keine CRC Differenzen gefunden."), std::string::npos) << r.Out;
    Data.WriteFile("tree/sub dir/later.txt", "new");
    r = Cli({"check", "--new", Tree + "SHA256SUMS"});
    EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
    EXPECT_EQ(StatusOf(r.Out, "later.txt"), "lesbar");
    EXPECT_EQ(StatusOf(r.Out, "SHA256SUMS"), "(keine Zeile)");
    EXPECT_NE(r.Out.find("1 neue Dateien gefunden"), std::string::npos) << r.Out;
    r = Cli({"check", "--new", "--new-is-failure", Tree + "SHA256SUMS"});
    EXPECT_EQ(r.Code, 1);
}

// A malformed line is told with its number; the other lines are still checked. A file that
// is no checksum file at all: a German message and exit 2.
TEST_F(CliChecksums, MalformedLinesAndForeignFiles) {
    std::string sums = ToolSums("md5sum");
    sums = "garbage line here\n" + sums + "0123  x\n";
    Data.WriteFile("tree/bad.md5", sums);
    TCliResult r = Cli({"check", Tree + "bad.md5"});
    EXPECT_EQ(r.Code, 1) << r.Err;
    EXPECT_NE(r.Err.find("bad.md5:1: "), std::string::npos) << r.Err;
    EXPECT_NE(r.Out.find("Zeile 1 der Pr\xC3\xBC" "fsummendatei: "), std::string::npos) << r.Out;
    EXPECT_EQ(StatusOf(r.Out, "a b.txt"), "OK");
    for (const std::string& foreign : {std::string("[MaxReadCRC]\nRead_MB=2\n"), std::string("\x7f" "ELF\0\0\1", 7),
                                       std::string()}) {
        Data.WriteFile("tree/foreign.txt", foreign);
        r = Cli({"check", Tree + "foreign.txt"});
        EXPECT_EQ(r.Code, 2);
        EXPECT_NE(r.Err.find("Das ist keine Pr\xC3\xBC" "fsummendatei"), std::string::npos) << r.Err;
    }
    r = Cli({"check", Tree + "nothing-here.sha256"});
    EXPECT_EQ(r.Code, 2);
    // A folder given as the checksum file.
    r = Cli({"check", Tree + "sub dir"});
    EXPECT_EQ(r.Code, 2) << r.Err;
    EXPECT_NE(r.Err.find("nicht lesbar"), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace kelvaro
