// The freedesktop trash: the file under files/, its note under info/ with the escaped path
// and the deletion date; names already taken get a number; the home trash only for files on
// its file system, the trash at the top of another file system for that one's files.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/fs/FileSystem.h"
#include "platform/Seam.h"
#include "platform/fs/Trash.h"
#include "support/TempDir.h"

namespace kelvaro::platform {
namespace {

using testsupport::ReadWholeFile;
using testsupport::TTempDir;

// XDG_DATA_HOME for one test, and the real trash instead of the tests' none.
class TTrashTest : public ::testing::Test {
protected:
    TTempDir Dir;
    std::string DataHome = Dir.MakeDir("data");
    TScopedSeam<TTrashSeam> Real{&SetTrashSeam, TTrashSeam{}};

    void SetUp() override {
        if (const char* v = std::getenv("XDG_DATA_HOME")) FSaved = v, FHad = true;
        ::setenv("XDG_DATA_HOME", DataHome.c_str(), 1);
    }
    void TearDown() override {
        if (FHad)
            ::setenv("XDG_DATA_HOME", FSaved.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    static std::string InfoLine(const std::string& info, const std::string& key) {
        const auto at = info.find("\n" + key + "=");
        if (at == std::string::npos) return "(missing)";
        const auto start = at + key.size() + 2;
        return info.substr(start, info.find('\n', start) - start);
    }

private:
    std::string FSaved;
    bool FHad = false;
};

TEST_F(TTrashTest, AFileGoesToTheHomeTrashWithItsNote) {
    const std::string file = Dir.WriteFile("Liste 100%\xC3\xA4.dat", "list bytes");
    ASSERT_TRUE(MoveToTrash(file));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(ReadWholeFile(DataHome + "Trash/files/Liste 100%\xC3\xA4.dat"), "list bytes");
    const std::string info = ReadWholeFile(DataHome + "Trash/info/Liste 100%\xC3\xA4.dat.trashinfo");
    EXPECT_EQ(info.substr(0, 13), "[Trash Info]\n");
    const std::string full = FullPathName(Dir.Path());
    EXPECT_EQ(InfoLine(info, "Path"), full + "/Liste%20100%25%C3%A4.dat");
    const std::string date = InfoLine(info, "DeletionDate");
    ASSERT_EQ(date.size(), 19u) << date;
    EXPECT_EQ(date[4], '-');
    EXPECT_EQ(date[10], 'T');
    EXPECT_EQ(date[13], ':');
    // Made private to the user.
    struct stat st {};
    ASSERT_EQ(::stat((DataHome + "Trash").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TTrashTest, ANameTakenGetsTheNextNumberAndNothingIsOverwritten) {
    for (const char* content : {"first", "second", "third"}) {
        const std::string file = Dir.WriteFile("CRCFileData.dat", content);
        ASSERT_TRUE(MoveToTrash(file)) << content;
    }
    // A file in files/ whose note is missing is not overwritten either.
    Dir.WriteFile("data/Trash/files/CRCFileData.4.dat", "orphan");
    ASSERT_TRUE(MoveToTrash(Dir.WriteFile("CRCFileData.dat", "fourth")));
    EXPECT_EQ(ReadWholeFile(DataHome + "Trash/files/CRCFileData.dat"), "first");
    EXPECT_EQ(ReadWholeFile(DataHome + "Trash/files/CRCFileData.2.dat"), "second");
    EXPECT_EQ(ReadWholeFile(DataHome + "Trash/files/CRCFileData.3.dat"), "third");
    EXPECT_EQ(ReadWholeFile(DataHome + "Trash/files/CRCFileData.4.dat"), "orphan");
    EXPECT_EQ(ReadWholeFile(DataHome + "Trash/files/CRCFileData.5.dat"), "fourth");
    EXPECT_TRUE(std::filesystem::exists(DataHome + "Trash/info/CRCFileData.5.dat.trashinfo"));
}

TEST_F(TTrashTest, WhatIsNoFileIsNotTaken) {
    EXPECT_FALSE(MoveToTrash(Dir / "missing.dat"));
    EXPECT_FALSE(MoveToTrash(Dir.MakeDir("folder")));
    EXPECT_TRUE(std::filesystem::is_directory(Dir / "folder"));
    EXPECT_FALSE(std::filesystem::exists(DataHome + "Trash/info"));
}

// A file on another file system than the home trash goes to the trash at that file system's
// top, its path relative to it; the home trash is not used (a move there would copy).
TEST_F(TTrashTest, OtherFileSystemUsesTheTrashAtItsTop) {
    const std::string top = Dir.MakeDir("stick");
    if (::mount("kelvaro-test", top.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount rights)";
    struct TUnmount {
        std::string Path;
        ~TUnmount() { ::umount2(Path.c_str(), MNT_DETACH); }
    } unmount{top};
    const std::string uid = std::to_string(::getuid());
    // Without a shared .Trash: $top/.Trash-$uid.
    ASSERT_TRUE(MoveToTrash(Dir.WriteFile("stick/sub/CRCFileData.dat", "on the stick")));
    EXPECT_EQ(ReadWholeFile(top + ".Trash-" + uid + "/files/CRCFileData.dat"), "on the stick");
    EXPECT_EQ(InfoLine(ReadWholeFile(top + ".Trash-" + uid + "/info/CRCFileData.dat.trashinfo"), "Path"),
              "sub/CRCFileData.dat");
    EXPECT_FALSE(std::filesystem::exists(DataHome + "Trash"));
    // A shared .Trash that is sticky: $top/.Trash/$uid; one that is not sticky is passed over.
    ASSERT_EQ(::mkdir((top + ".Trash").c_str(), 0777), 0);
    ASSERT_TRUE(MoveToTrash(Dir.WriteFile("stick/a.dat", "not sticky")));
    EXPECT_EQ(ReadWholeFile(top + ".Trash-" + uid + "/files/a.dat"), "not sticky");
    ASSERT_EQ(::chmod((top + ".Trash").c_str(), 01777), 0);
    ASSERT_TRUE(MoveToTrash(Dir.WriteFile("stick/b.dat", "sticky")));
    EXPECT_EQ(ReadWholeFile(top + ".Trash/" + uid + "/files/b.dat"), "sticky");
}

}  // namespace
}  // namespace kelvaro::platform
