// kelvaro-cli as an installed program: the list and the settings in the user's folders,
// created when the first save needs them, and nothing written beside the program.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "cli/Cli.h"
#include "support/CliOutput.h"
#include "support/CliRun.h"
#include "support/TempDir.h"
#include "support/CaseName.h"

namespace kelvaro::cli {
namespace {

using testsupport::ReadWholeFile;
using testsupport::RunCli;
using testsupport::Shown;
using testsupport::TCliResult;
using testsupport::TTempDir;

bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// A path text of the tests with the system's separator ("/" becomes "\\" on Windows).
std::string P(std::string path) {
#ifdef _WIN32
    for (auto& c : path)
        if (c == '/') c = '\\';
#endif
    return path;
}

class CliInstalled : public ::testing::Test {
protected:
    TTempDir Dir;
    std::string Program = Dir.MakeDir("usr/bin");
    std::string DataHome = Dir / "home/.local/share";
    std::string ConfigHome = Dir / "home/.config";

    platform::TAppPaths Installed() const {
        return platform::DecideAppPaths({Program, false, DataHome, ConfigHome, ""});
    }

    TCliResult Run(const std::vector<std::string>& args) { return RunCli(args, Installed()); }

    // The program's folder holds nothing but what was there before.
    void ExpectNothingBesideTheProgram() const {
        EXPECT_FALSE(Exists(Program + "CRCFileData.dat"));
        EXPECT_FALSE(Exists(Program + "kelvaro.ini"));
    }
};

TEST_F(CliInstalled, RecordCreatesTheDataFolderAndSavesThere) {
    Dir.WriteFile("src/a.txt", "hallo");
    const TCliResult r = Run({"record", Dir / "src"});
    ASSERT_EQ(r.Code, kExitClean) << r.Err;
    const std::string folder = DataHome + P("/kelvaro/");
#ifdef _WIN32  // the folder takes the access list of the user's own folder above it
    EXPECT_TRUE(std::filesystem::is_directory(folder));
#else
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
    EXPECT_NE(ReadWholeFile(folder + "CRCFileData.dat").find("a.txt"), std::string::npos);
    ExpectNothingBesideTheProgram();
    EXPECT_FALSE(Exists(ConfigHome));  // the command line only reads settings

    // show: the recording's line and an empty ninth field (no CRC over the whole file).
    const TCliResult shown = Run({"show"});
    EXPECT_EQ(shown.Code, kExitClean);
    EXPECT_EQ(shown.Out, r.Out.substr(0, r.Out.size() - 1) + "\t\n");
    const TCliResult verify = Run({"verify", "--tree", Dir / "src"});
    EXPECT_EQ(verify.Code, kExitClean) << verify.Err;
}

TEST_F(CliInstalled, SettingsComeFromTheUsersSettingsFolder) {
    // B = 1 MiB and no middle sample from the per-user settings: a 3 MiB file is read at
    // 0..1 MiB and 2..3 MiB only, so a change at 1.5 MiB goes unseen. With the defaults
    // (B = 2 MiB) head and tail cover the whole file and would see it.
    Dir.WriteFile("home/.config/kelvaro/kelvaro.ini", "[MaxReadCRC]\nRead_MB=1\nMinFileSize_MB=900\n");
    std::string bytes(3 * 1048576, 'x');
    Dir.WriteFile("src/f", bytes);
    ASSERT_EQ(Run({"record", Dir / "src"}).Code, kExitClean);
    bytes[3 * 1048576 / 2] = 'y';
    Dir.WriteFile("src/f", bytes);
    EXPECT_EQ(Run({"verify", "--tree", Dir / "src"}).Code, kExitClean);
    ASSERT_TRUE(std::filesystem::remove(ConfigHome + P("/kelvaro/kelvaro.ini")));
    EXPECT_EQ(Run({"verify", "--tree", Dir / "src"}).Code, kExitFindings);
}

TEST_F(CliInstalled, ReadingCommandsCreateNoFolder) {
    Dir.WriteFile("src/a", "a");
    EXPECT_EQ(Run({"show"}).Code, kExitClean);
    EXPECT_EQ(Run({"--no-list", "verify", "--tree", Dir / "src"}).Code, kExitClean);
    EXPECT_EQ(Run({"--version"}).Code, kExitClean);
    EXPECT_FALSE(Exists(Dir / "home"));
}

class CliInstalledBlocked : public CliInstalled, public ::testing::WithParamInterface<const char*> {};

// The data folder cannot be made (a file stands where a folder must be): a clear error
// before any work, and nothing written or changed.
TEST_P(CliInstalledBlocked, DataFolderThatCannotBeCreatedStopsBeforeTheRun) {
    Dir.WriteFile("home/.local/share", "not a folder");
    Dir.WriteFile("src/a", "a");
    const TCliResult r = Run({GetParam(), Dir / "src"});
    EXPECT_EQ(r.Code, kExitUsage);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("Kann Ordner für die Vergleichsliste nicht anlegen: " + Shown(DataHome + P("/kelvaro/")) + ": " +
                         std::strerror(ENOTDIR)),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(ReadWholeFile(DataHome), "not a folder");
    ExpectNothingBesideTheProgram();

    // --list still chooses another file, and then no data folder is needed.
    const TCliResult other = Run({"--list", Dir / "other.dat", GetParam(), Dir / "src"});
    EXPECT_EQ(other.Code, kExitClean) << other.Err;
    EXPECT_TRUE(Exists(Dir / "other.dat"));
}

INSTANTIATE_TEST_SUITE_P(Commands, CliInstalledBlocked, ::testing::Values("record", "add"),
    [](const auto& info) { return testsupport::CaseName(info.param); });

TEST_F(CliInstalled, VersionAndHelpTellTheFilesInUse) {
    const std::string list = DataHome + P("/kelvaro/CRCFileData.dat");
    const std::string ini = ConfigHome + P("/kelvaro/kelvaro.ini");
    for (const char* option : {"--version", "--help"}) {
        const TCliResult r = Run({option});
        EXPECT_EQ(r.Code, kExitClean);
        EXPECT_NE(r.Out.find("Vergleichsliste: " + Shown(list) + "\n"), std::string::npos) << option;
        EXPECT_NE(r.Out.find("Einstellungen: " + Shown(ini) + "\n"), std::string::npos) << option;
        EXPECT_NE(r.Out.find("Installiert"), std::string::npos) << option;
    }
    const TCliResult overridden = Run({"--list", "/x/l.dat", "--settings", "/x/s.ini", "--version"});
    EXPECT_NE(overridden.Out.find("Vergleichsliste: /x/l.dat (--list)\n"), std::string::npos);
    EXPECT_NE(overridden.Out.find("Einstellungen: /x/s.ini (--settings)\n"), std::string::npos);
}

TEST(CliPortable, VersionTellsTheFilesBesideTheProgram) {
    TTempDir dir;
    const TCliResult r = RunCli({"--version"}, platform::PortablePaths(dir.Path()));
    EXPECT_EQ(r.Code, kExitClean);
    EXPECT_NE(r.Out.find("Vergleichsliste: " + Shown(dir / "CRCFileData.dat") + "\n"), std::string::npos);
    EXPECT_NE(r.Out.find("Portabel"), std::string::npos);
}

}  // namespace
}  // namespace kelvaro::cli
