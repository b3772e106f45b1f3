/*
 * Checks where the program keeps its list, settings and picker component, and how per-user folders
 * are created. DecideAppPaths is first fed literal inputs, so its choice between portable and
 * installed is tested without touching disk or environment. The ProcessInputs tests then put
 * ReadAppPathInputs in front of it, with real variables changed through EnvVar and real folders
 * from TTempDir. The CreateFolders tests work on disk and look at modes and error codes. Cases
 * about missing write permission go through RunUnprivileged, because mode bits do not stop root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/store/AppPaths.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "support/CaseName.h"

namespace kelvaro::platform {
namespace {

using testsupport::TTempDir;

// ---- The choice from its inputs ----------------------------------------------------------

struct TLayoutCase {
    // The first four fields go to DecideAppPaths in this order; the remaining ones are what it
    // must answer. Rows are filled by position, so a new field in the middle shifts every row of
    // the table.
    const char* ExeDir;
    bool Writable;
    const char* DataHome;
    const char* ConfigHome;
    TAppLayout Layout;
    const char* ListFile;
    const char* SettingsFile;
    // Printed when a check fails and also handed to TNamedBy for the case's name. gtest needs
    // distinct names within a suite, so no two rows should share a text.
    const char* What;
};

class LayoutChoice : public ::testing::TestWithParam<TLayoutCase> {};

// The fifth input, the component folder, stays empty here because PickerComponentPlace covers it.
// Problem must be empty in all rows, since each one has either a usable program folder or both
// base folders.
TEST_P(LayoutChoice, PlacesListAndSettings) {
    const TLayoutCase& c = GetParam();
    const TAppPaths p = DecideAppPaths({c.ExeDir, c.Writable, c.DataHome, c.ConfigHome, ""});
    EXPECT_EQ(p.Layout, c.Layout) << c.What;
    EXPECT_EQ(p.ListFile, c.ListFile) << c.What;
    EXPECT_EQ(p.SettingsFile, c.SettingsFile) << c.What;
    // The folders are those of the files, with a final "/".
    EXPECT_EQ(p.DataDir + "CRCFileData.dat", p.ListFile) << c.What;
    EXPECT_EQ(p.ConfigDir + "kelvaro.ini", p.SettingsFile) << c.What;
    EXPECT_TRUE(p.Problem.empty()) << c.What;
}

// The rows vary one reason at a time. Being writable is not enough for a portable layout:
// "/usr/bin/" and the empty folder are both marked writable and still come out as installed. For
// the slash rule, "/d/" and "/d" must both lead to "/d/kelvaro/CRCFileData.dat".
INSTANTIATE_TEST_SUITE_P(Table, LayoutChoice, ::testing::Values(
    TLayoutCase{"/home/ann/kelvaro/", true, "/home/ann/.local/share", "/home/ann/.config", TAppLayout::Portable,
                "/home/ann/kelvaro/CRCFileData.dat", "/home/ann/kelvaro/kelvaro.ini",
                "a writable program folder keeps both files beside the program"},
    TLayoutCase{"/opt/kelvaro/", false, "/home/ann/.local/share", "/home/ann/.config", TAppLayout::Installed,
                "/home/ann/.local/share/kelvaro/CRCFileData.dat", "/home/ann/.config/kelvaro/kelvaro.ini",
                "a folder the user cannot write to: per user"},
    TLayoutCase{"/usr/bin/", true, "/root/.local/share", "/root/.config", TAppLayout::Installed,
                "/root/.local/share/kelvaro/CRCFileData.dat", "/root/.config/kelvaro/kelvaro.ini",
                "root may write to /usr/bin, yet nothing is left beside a packaged program"},
    TLayoutCase{"/usr/local/bin/", true, "/d/", "/c/", TAppLayout::Installed, "/d/kelvaro/CRCFileData.dat",
                "/c/kelvaro/kelvaro.ini", "base folders with a final slash get no second one"},
    TLayoutCase{"", true, "/d", "/c", TAppLayout::Installed, "/d/kelvaro/CRCFileData.dat",
                "/c/kelvaro/kelvaro.ini", "an unknown program folder is no place to write"},
    TLayoutCase{"/media/cdrom/", false, "/x/data", "/x/conf", TAppLayout::Installed,
                "/x/data/kelvaro/CRCFileData.dat", "/x/conf/kelvaro/kelvaro.ini",
                "a copy on a read-only medium works per user"}),
    testsupport::TNamedBy<&TLayoutCase::What>());

// With both base folders empty there is no per-user place to name. The layout still counts as
// installed, but the list path falls back to the program's folder and Problem carries the reason,
// so a caller can tell this from a normal installed result.
TEST(LayoutChoice, WithoutAnyUserFolderStaysBesideTheProgramAndSaysWhy) {
    const TAppPaths p = DecideAppPaths({"/usr/bin/", false, "", "", ""});
    EXPECT_TRUE(p.Installed());
    EXPECT_FALSE(p.Problem.empty());
    EXPECT_EQ(p.ListFile, "/usr/bin/CRCFileData.dat");  // saving there fails with the usual error
}

// Windows: a program in Program Files is installed, even where its folder is writable (an
// administrator, or wine).
TEST(LayoutChoice, AWritableProgramFilesFolderIsStillInstalled) {
    // The last value is ExeDirInProgramFolders. It starts as false and is the only input changed
    // between the two calls, so the switch from portable to installed can come from nothing else.
    TAppPathInputs in{"C:\\Program Files\\Kelvaro\\", true, "C:\\Users\\ann\\AppData\\Local",
                      "C:\\Users\\ann\\AppData\\Local", "", false};
    EXPECT_FALSE(DecideAppPaths(in).Installed());
    in.ExeDirInProgramFolders = true;
    const TAppPaths p = DecideAppPaths(in);
    EXPECT_TRUE(p.Installed());
    // rfind with position 0 can match only at the start, which makes this a prefix test. The rest
    // of the path is checked loosely, so the separator between the parts is not pinned down.
    EXPECT_EQ(p.ListFile.rfind("C:\\Users\\ann\\AppData\\Local", 0), 0u) << p.ListFile;
    EXPECT_NE(p.ListFile.find("kelvaro"), std::string::npos) << p.ListFile;
}

// The Windows archive's read-me tells where list and settings go when the program's folder
// is not writable: the per-user folder that the Windows build chooses.
TEST(LayoutChoice, TheWindowsReadMeNamesThePerUserFolder) {
    // Reads the file from the source tree through the compile-time KELVARO_SOURCE_DIR, so the test
    // needs the sources present when it runs. Rewording the read-me in either language can break
    // the searched phrases below.
    const std::string readMe =
        testsupport::ReadWholeFile(std::string(KELVARO_SOURCE_DIR) + "/packaging/windows/LIESMICH.txt");
    for (const char* part : {"%LOCALAPPDATA%\\kelvaro\\", "nicht schreiben", "may not write"})
        EXPECT_NE(readMe.find(part), std::string::npos) << part;
}

// The folder dialogs' places: home and the folders where media are mounted, most specific
// first, each with a final "/".
TEST(LayoutChoice, UserFoldersForTheFolderDialogs) {
    const TUserFolders folders = UserFolders();
    ASSERT_FALSE(folders.Home.empty());
    EXPECT_EQ(folders.Home.back(), '/');
    ASSERT_GE(folders.MediaFolders.size(), 2u);
    // Only the first and last entries are fixed: the one below /run/media/ leads and the general
    // "/mnt/" closes the list. Others may be added between them without touching this test.
    EXPECT_EQ(folders.MediaFolders.front().rfind("/run/media/", 0), 0u);
    EXPECT_EQ(folders.MediaFolders.back(), "/mnt/");
}

// "/usrlocal/" guards against comparing with "/usr" without its slash, and "/home/ann/usr/bin/"
// against finding "/usr/bin/" in the middle of a path.
TEST(LayoutChoice, SystemProgramFolders) {
    EXPECT_TRUE(IsSystemProgramFolder("/usr/bin/"));
    EXPECT_TRUE(IsSystemProgramFolder("/usr/games/"));
    EXPECT_TRUE(IsSystemProgramFolder("/bin/"));
    EXPECT_TRUE(IsSystemProgramFolder("/sbin/"));
    EXPECT_FALSE(IsSystemProgramFolder("/usrlocal/"));
    EXPECT_FALSE(IsSystemProgramFolder("/home/ann/usr/bin/"));
    EXPECT_FALSE(IsSystemProgramFolder(""));
}

// The picker component: beside a portable program; an installed one looks in the package's
// library folder, never in a folder of programs.
TEST(LayoutChoice, PickerComponentPlace) {
    // The portable case is given a component folder as well, and must ignore it. The third call
    // shows the fallback: an installed layout without a component folder looks beside the program
    // again.
    EXPECT_EQ(DecideAppPaths({"/home/ann/kelvaro/", true, "/d", "/c", "/home/ann/lib/kelvaro/"}).PickerFile,
              "/home/ann/kelvaro/dirChooserX.so");
    EXPECT_EQ(DecideAppPaths({"/usr/bin/", true, "/d", "/c", "/usr/lib/x86_64-linux-gnu/kelvaro/"}).PickerFile,
              "/usr/lib/x86_64-linux-gnu/kelvaro/dirChooserX.so");
    EXPECT_EQ(DecideAppPaths({"/media/cdrom/", false, "/d", "/c", ""}).PickerFile,
              "/media/cdrom/dirChooserX.so");

    // The result is the parent of a "bin" folder plus the relative library path, with one final
    // slash: "/opt/k/bin/" and "lib/kelvaro" give "/opt/k/lib/kelvaro/". A folder not named bin, a
    // relative program folder or an empty library path gives an empty string, which DecideAppPaths
    // takes as no component folder.
    EXPECT_EQ(InstalledComponentDir("/usr/bin/", "lib/x86_64-linux-gnu/kelvaro/"),
              "/usr/lib/x86_64-linux-gnu/kelvaro/");
    EXPECT_EQ(InstalledComponentDir("/opt/k/bin/", "lib/kelvaro"), "/opt/k/lib/kelvaro/");
    EXPECT_EQ(InstalledComponentDir("/media/cdrom/", "lib/kelvaro/"), "");
    EXPECT_EQ(InstalledComponentDir("bin/", "lib/kelvaro/"), "");
    EXPECT_EQ(InstalledComponentDir("/usr/bin/", ""), "");
}

// ---- The XDG base folders --------------------------------------------------------------

struct TXdgCase {
    const char* Value;  // nullptr: unset
    const char* Home;
    const char* Expected;
    const char* What;
};

class XdgBase : public ::testing::TestWithParam<TXdgCase> {};

TEST_P(XdgBase, Rule) {
    const TXdgCase& c = GetParam();
    EXPECT_EQ(XdgBaseDir(c.Value, c.Home, ".local/share"), c.Expected) << c.What;
}

// An absolute value wins even without a home. Otherwise the default is appended to an absolute
// home, with a single slash between them: "/home/ann/" gives "/home/ann/.local/share". When
// neither is absolute the result is empty, never a relative path that would depend on the working
// directory.
INSTANTIATE_TEST_SUITE_P(Table, XdgBase, ::testing::Values(
    TXdgCase{"/srv/data", "/home/ann", "/srv/data", "set to an absolute path: taken"},
    TXdgCase{nullptr, "/home/ann", "/home/ann/.local/share", "unset: the default below home"},
    TXdgCase{"", "/home/ann", "/home/ann/.local/share", "empty counts as unset"},
    TXdgCase{"data", "/home/ann", "/home/ann/.local/share", "relative: ignored as the rule demands"},
    TXdgCase{nullptr, "/home/ann/", "/home/ann/.local/share", "home with a final slash"},
    TXdgCase{nullptr, "", "", "no home: none"},
    TXdgCase{"/srv/data", "", "/srv/data", "set, no home: taken"},
    TXdgCase{nullptr, "home", "", "a relative home is no home"}),
    testsupport::TNamedBy<&TXdgCase::What>());

// The process's environment for one test, restored afterwards.
class EnvVar {
public:
    // The old value is copied before the change, because the pointer from getenv may no longer be
    // valid after setenv or unsetenv. A null value removes the variable, which differs from
    // setting it to an empty string.
    EnvVar(const char* name, const char* value) : FName(name) {
        if (const char* old = std::getenv(name)) FOld = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // An empty FOld means the variable did not exist, so it is removed again instead of being left
    // empty. Objects in one scope are destroyed in reverse order, so nested changes of the same
    // name unwind correctly.
    ~EnvVar() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }
    // A copy would restore the variable a second time, possibly in the middle of another test's
    // change.
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* FName;
    std::optional<std::string> FOld;
};

// HOME stays fixed for both blocks, while the inner scopes end the XDG settings of the first
// before the second removes them.
TEST(ProcessInputs, XdgVariablesSetAndUnset) {
    EnvVar home("HOME", "/home/ann");
    {
        EnvVar data("XDG_DATA_HOME", "/srv/d");
        EnvVar config("XDG_CONFIG_HOME", "/srv/c");
        const TAppPathInputs in = ReadAppPathInputs("/usr/bin/");
        EXPECT_EQ(in.DataHome, "/srv/d");
        EXPECT_EQ(in.ConfigHome, "/srv/c");
        const TAppPaths p = DecideAppPaths(in);
        EXPECT_EQ(p.ListFile, "/srv/d/kelvaro/CRCFileData.dat");
        EXPECT_EQ(p.SettingsFile, "/srv/c/kelvaro/kelvaro.ini");
    }
    {
        EnvVar data("XDG_DATA_HOME", nullptr);
        EnvVar config("XDG_CONFIG_HOME", nullptr);
        const TAppPaths p = DecideAppPaths(ReadAppPathInputs("/usr/bin/"));
        EXPECT_EQ(p.ListFile, "/home/ann/.local/share/kelvaro/CRCFileData.dat");
        EXPECT_EQ(p.SettingsFile, "/home/ann/.config/kelvaro/kelvaro.ini");
    }
}

TEST(ProcessInputs, WithoutHomeTheAccountsHomeFolderCounts) {
    EnvVar home("HOME", nullptr);
    EnvVar data("XDG_DATA_HOME", nullptr);
    const TAppPathInputs in = ReadAppPathInputs("/usr/bin/");
    ASSERT_FALSE(in.DataHome.empty());  // every account of this machine has one
    EXPECT_EQ(in.DataHome[0], '/');
    // The account's home differs between machines, so only the default part below it can be
    // checked.
    EXPECT_NE(in.DataHome.find("/.local/share"), std::string::npos) << in.DataHome;
}

TEST(ProcessInputs, WritableProgramFolderIsPortable) {
    TTempDir dir;
    const TAppPaths p = DecideAppPaths(ReadAppPathInputs(dir.Path()));
    EXPECT_EQ(p.Layout, TAppLayout::Portable);
    EXPECT_EQ(p.ListFile, dir / "CRCFileData.dat");
}

// CI runs as root, for whom every folder is writable: the user's view is taken by nobody.
TEST(ProcessInputs, FolderTheUserCannotWriteToIsInstalled) {
    TTempDir dir;
    const std::string program = dir.MakeDir("program");
    // The other account needs search permission on the parent to reach the program folder at all.
    // With mode 0555 that folder can then be entered and read but not written, which is the
    // condition under test.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(program.c_str(), 0555), 0);
    const int code = testsupport::RunUnprivileged([&] {
        EnvVar data("XDG_DATA_HOME", "/srv/d");
        const TAppPaths p = DecideAppPaths(ReadAppPathInputs(program));
        // The lambda reports through its return value: 1 for the wrong layout, 2 for the wrong
        // list path. The check after the call then shows which step failed.
        if (p.Layout != TAppLayout::Installed) return 1;
        if (p.ListFile != "/srv/d/kelvaro/CRCFileData.dat") return 2;
        return 0;
    });
    EXPECT_EQ(code, 0);
    ::chmod(program.c_str(), 0755);
}

// ---- Creating the per-user folders -----------------------------------------------------

TEST(CreateFolders, MakesMissingParentsForTheUserOnly) {
    TTempDir dir;
    const std::string folder = dir / "share/deep/kelvaro/";
    // Starts at -1 so that the check for 0 proves that a successful call sets it.
    int error = -1;
    ASSERT_TRUE(CreateFolders(folder, error));
    EXPECT_EQ(error, 0);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second time finds it there; without the final slash as well.
    EXPECT_TRUE(CreateFolders(folder, error));
    EXPECT_TRUE(CreateFolders(dir / "share/deep/kelvaro", error));
}

// 0751 is neither the 0700 given to new folders nor a common default, so any change of mode on the
// existing parent would show.
TEST(CreateFolders, KeepsExistingFoldersAsTheyAre) {
    TTempDir dir;
    const std::string share = dir.MakeDir("share");
    ASSERT_EQ(::chmod(share.c_str(), 0751), 0);
    int error = 0;
    ASSERT_TRUE(CreateFolders(share + "kelvaro/", error));
    struct stat st {};
    ASSERT_EQ(::stat(share.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0751u);
}

// The file blocks the path once in the middle and once as the last part. Both must give ENOTDIR,
// so an existing file is not mistaken for the finished folder.
TEST(CreateFolders, FileInThePathFailsWithNotAFolder) {
    TTempDir dir;
    dir.WriteFile("share", "a file, not a folder");
    int error = 0;
    EXPECT_FALSE(CreateFolders(dir / "share/kelvaro/", error));
    EXPECT_EQ(error, ENOTDIR);
    dir.WriteFile("data/kelvaro", "the last part is a file");
    EXPECT_FALSE(CreateFolders(dir / "data/kelvaro/", error));
    EXPECT_EQ(error, ENOTDIR);
}

TEST(CreateFolders, FolderWithoutWriteRightFailsWithPermission) {
    TTempDir dir;
    const std::string locked = dir.MakeDir("locked");
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    // Code 1 means the folder was created after all, 2 that it failed with an error other than
    // EACCES.
    const int code = testsupport::RunUnprivileged([&] {
        int error = 0;
        if (CreateFolders(locked + "kelvaro/", error)) return 1;
        return error == EACCES ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    ::chmod(locked.c_str(), 0755);
}

TEST(CreateFolders, EmptyPathIsNoFolder) {
    int error = 0;
    EXPECT_FALSE(CreateFolders("", error));
    EXPECT_NE(error, 0);
}

}  // namespace
}  // namespace kelvaro::platform
