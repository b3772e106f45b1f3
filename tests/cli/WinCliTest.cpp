// kelvaro-cli on Windows: record, verify and show on a tree with umlaut and non-Latin names,
// drive paths with "\", and a damaged file found again by its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/RunsTestHelpers.h"
#include "cli/Cli.h"
#include "platform/store/AppPaths.h"
#include "support/CliRun.h"
#include "support/TempDir.h"

namespace kelvaro::cli {
namespace {

using testsupport::RunCli;
using testsupport::TCliResult;
using testsupport::TTempDir;

// The name column (7th) of each output line that has one.
std::vector<std::string> Names(const std::string& out) {
    std::vector<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        if (fields.size() >= 8) names.push_back(fields[6]);
    }
    return names;
}

TEST(WinCli, RecordVerifyShowWithUmlautAndNonLatinNames) {
    TTempDir dir;
    const std::string umlaut = "Gr\xC3\xBC\xC3\x9F" "e.txt";                            // Grüße.txt
    const std::string greek = "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1.jpg";           // Αθήνα.jpg
    const std::string folder = "\xC3\x96rdner";                                         // Ördner
    dir.WriteFile("src/" + umlaut, "hallo");
    dir.WriteFile("src/" + folder + "/" + greek, std::string(5000, 'g'));
    dir.WriteFile("src/CON", "console?");

    const TCliResult record = RunCli(dir, {"--yes", "record", dir / "src"});
    ASSERT_EQ(record.Code, kExitClean) << record.Err;
    std::vector<std::string> names = Names(record.Out);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{umlaut, greek, "CON"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    const TCliResult show = RunCli(dir, {"show"});
    EXPECT_EQ(show.Code, kExitClean);
    EXPECT_EQ(Names(show.Out).size(), 3u);

    const TCliResult verify = RunCli(dir, {"--yes", "verify", "--tree", dir / "src"});
    EXPECT_EQ(verify.Code, kExitClean) << verify.Out << verify.Err;
    EXPECT_NE(verify.Out.find("Keine CRC Differenzen gefunden."), std::string::npos) << verify.Out;

    dir.WriteFile("src/" + umlaut, "hallO");  // damaged on the medium
    const TCliResult damaged = RunCli(dir, {"--yes", "verify", "--tree", dir / "src"});
    EXPECT_EQ(damaged.Code, kExitFindings) << damaged.Out;
    EXPECT_NE(damaged.Out.find("-1\t"), std::string::npos) << damaged.Out;
}

// Paths appear as Windows writes them: one "\\" between folders, in the folder column, the
// messages and --version; a control byte from a list written elsewhere is still escaped.
TEST(WinCli, PathsAreShownWithSingleBackslashes) {
    TTempDir dir;
    dir.WriteFile("src\\Unterordner\\a.txt", "hallo");
    ASSERT_EQ(RunCli(dir, {"record", dir / "src"}).Code, kExitClean);
    const TCliResult verify = RunCli(dir, {"verify", "--tree", dir / "src"});
    EXPECT_EQ(verify.Code, kExitClean) << verify.Out;
    EXPECT_NE(verify.Out.find("\ta.txt\t" + dir.Path() + "src\\Unterordner\\\n"), std::string::npos) << verify.Out;
    EXPECT_EQ(verify.Out.find("\\\\"), std::string::npos) << verify.Out;
    EXPECT_NE(verify.Err.find("pr\xC3\xBC" "fe " + dir.Path() + "src"), std::string::npos) << verify.Err;
    EXPECT_EQ(verify.Err.find("\\\\"), std::string::npos) << verify.Err;

    const TCliResult version = RunCli(dir, {"--version"});
    EXPECT_NE(version.Out.find("Vergleichsliste: " + dir.Path() + "CRCFileData.dat\n"), std::string::npos)
        << version.Out;
    EXPECT_EQ(version.Out.find("\\\\"), std::string::npos) << version.Out;
}

// Recorded reading every byte: the runs' lines keep their eight fields (the last one the
// folder), show's line adds the CRC over the whole file as the ninth.
TEST(WinCli, OnlyShowPrintsTheCRCOverTheWholeFile) {
    TTempDir dir;
    const std::string content = testsupport::PatternBytes(300000, 3);
    dir.WriteFile("src\\Unterordner\\w.bin", content);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X",
                  static_cast<unsigned>(testsupport::PlainCrc32(content, 0, static_cast<std::int64_t>(content.size()))));
    const TCliResult record = RunCli(dir, {"record", "--read-all", dir / "src"});
    ASSERT_EQ(record.Code, kExitClean) << record.Err;
    EXPECT_NE(record.Out.find("\tw.bin\t\n"), std::string::npos) << record.Out;
    const TCliResult verify = RunCli(dir, {"verify", "--tree", "--read-all", dir / "src"});
    EXPECT_EQ(verify.Code, kExitClean) << verify.Out << verify.Err;
    EXPECT_NE(verify.Out.find("\tw.bin\t" + dir.Path() + "src\\Unterordner\\\n"), std::string::npos) << verify.Out;
    EXPECT_NE(verify.Out.find("\nAlle Daten verglichen: 1 von 1 Dateien.\n"), std::string::npos) << verify.Out;
    const TCliResult show = RunCli(dir, {"show"});
    EXPECT_EQ(show.Code, kExitClean);
    EXPECT_NE(show.Out.find("\tw.bin\t\t" + std::string(crc) + "\n"), std::string::npos) << show.Out;
}

}  // namespace
}  // namespace kelvaro::cli
