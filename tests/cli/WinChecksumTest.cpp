// Checksum files on Windows: written with "\" between folders, each line the one the Linux
// build and the GNU tools write for the same tree (but for the separator), and the Linux
// build's files (with "/") checked here with the same statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "support/CliRun.h"
#include "support/TempDir.h"
#include "support/TestText.h"

namespace kelvaro::cli {
namespace {

using testsupport::SortedLines;

using testsupport::ReadWholeFile;
using testsupport::RunCli;
using testsupport::TCliResult;
using testsupport::TTempDir;

// The tree's files and what sha256sum, md5sum and rhash --sfv wrote for them on Linux.
struct TTreeFile {
    const char* Name;  // with "/"
    std::int64_t Size;
    std::uint32_t Seed;
    const char* Sha256;
    const char* Md5;
    const char* Crc32;
};
const TTreeFile kTree[] = {
    {"a b.txt", 1000, 1, "ddea45483d556ab5bc772869af996f00f6a2e56d11c2ad5123617fbd54d05401",
     "044fb8c9f1010a4c2326862a6e0aa7a7", "5954EF2C"},
    {"\xC3\x84rger.txt", 2000, 2, "73d6d37fb35574618d343dbdeef31f0361ff80582c7183fd57851c9846bddd67",
     "147ce386449f2c052f5061ac655d989d", "0E5E4E87"},
    {"sub dir/c.bin", 1500000, 3, "04e59d2b20db85976b66bfbcdd6f66ea8a45555c56324c5484820143303c7477",
     "bab0898c72440ab5759a901c89586af6", "D3CFB115"},
};

std::string WithBackslashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

class WinChecksums : public ::testing::Test {
protected:
    TTempDir Home;
    TTempDir Data;
    std::string Tree = Data.MakeDir("tree");

    void SetUp() override {
        for (const auto& f : kTree) Data.WritePatternFile("tree/" + std::string(f.Name), f.Size, f.Seed);
    }
    TCliResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--list", Home / "CRCFileData.dat"});
        return RunCli(Home, args);
    }
};

TEST_F(WinChecksums, WrittenWithBackslashesAsTheLinuxBuildWritesThem) {
    struct TCase {
        const char* File;
        int Form;  // 0: sha256, 1: md5, 2: sfv
    } cases[] = {{"SHA256SUMS", 0}, {"all.md5", 1}, {"disc.sfv", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const TCliResult r = Cli({"record", "--read-all", "--checksum-file", Tree + c.File, Data / "tree"});
        ASSERT_EQ(r.Code, kExitClean) << r.Err;
        std::vector<std::string> expected;
        for (const auto& f : kTree) {
            const std::string name = WithBackslashes(f.Name);
            expected.push_back(c.Form == 0   ? std::string(f.Sha256) + "  " + name
                               : c.Form == 1 ? std::string(f.Md5) + "  " + name
                                             : name + " " + f.Crc32);
        }
        std::sort(expected.begin(), expected.end());
        const std::string written = ReadWholeFile(Tree + c.File);
        EXPECT_EQ(written.find('\r'), std::string::npos);  // LF, as the tools read it
        EXPECT_EQ(SortedLines(written), expected);
        const TCliResult check = Cli({"check", Tree + c.File});
        EXPECT_EQ(check.Code, kExitClean) << check.Out << check.Err;
        std::remove((Tree + c.File).c_str());
    }
}

// The Linux build's files of the same tree, with "/" (and once with CRLF), checked here: all
// "OK"; with one file changed, that one "CRC Fehler".
TEST_F(WinChecksums, TheLinuxBuildsFilesAreChecked) {
    std::string sha, sfv = "; Erstellt mit Kelvaro\n;\n";
    for (const auto& f : kTree) {
        sha += std::string(f.Sha256) + "  " + f.Name + "\n";
        sfv += std::string(f.Name) + " " + f.Crc32 + "\n";
    }
    std::string crlf;
    for (const char ch : sha) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const std::vector<std::string> files = {Data.WriteFile("tree/linux.sha256", sha), Data.WriteFile("tree/linux.sfv", sfv),
                                            Data.WriteFile("tree/crlf.sha256", crlf)};
    for (const auto& file : files) {
        const TCliResult r = Cli({"check", file});
        EXPECT_EQ(r.Code, kExitClean) << file << r.Out << r.Err;
        EXPECT_NE(r.Out.find("Alle Daten verglichen: 3 von 3 Dateien."), std::string::npos) << r.Out;
    }
    Data.WritePatternFile("tree/sub dir/c.bin", 1500000, 4);
    for (const auto& file : files) {
        const TCliResult r = Cli({"check", file});
        EXPECT_EQ(r.Code, kExitFindings) << file;
        EXPECT_NE(r.Out.find("CRC Fehler\t1500000"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("Bei 1 Dateien CRC Differenzen gefunden."), std::string::npos) << r.Out;
    }
}

}  // namespace
}  // namespace kelvaro::cli
