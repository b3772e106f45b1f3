#include <gtest/gtest.h>

#include <cstdlib>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "runs/DropIntake.h"
#include "support/TempDir.h"
#include "support/RootCollation.h"

namespace kelvaro {
namespace {

using testsupport::TTempDir;

TEST(DropIntake, FilesAsTheyAreFoldersExpandedSortedAndOnce) {
    TTempDir dir;
    const std::string single = dir.WriteFile("single/Zebra.txt", "z");
    dir.WriteFile("folder/b.txt", "b");
    dir.WriteFile("folder/sub/a.txt", "a");
    dir.WriteFile("folder/.hidden", "h");
    dir.MakeDir("folder/empty");
    const std::string inside = dir / "folder/b.txt";

    const auto paths = CollectDroppedPaths({single, dir / "folder", inside, dir / "missing", single});
    // "Zebra" sorts after "sub/..." by name, case ignored; b.txt given twice is kept once.
    EXPECT_EQ(paths, (std::vector<std::string>{dir / "folder/.hidden", dir / "folder/b.txt",
                                               dir / "folder/sub/a.txt", single}));
}

#ifndef _WIN32  // Windows names ignore letter case: one folder cannot hold both
TEST(DropIntake, CaseVariantsOfOneNameAreBothKept) {
    TTempDir dir;
    dir.WriteFile("d/Foto.jpg", "1");
    dir.WriteFile("d/foto.jpg", "2");
    const auto paths = CollectDroppedPaths({dir / "d"});
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], dir / "d/Foto.jpg");
    EXPECT_EQ(paths[1], dir / "d/foto.jpg");
}
#endif

TEST(DropIntake, FolderGivenWithFinalSlashAndNothingToAdd) {
    TTempDir dir;
    dir.WriteFile("d/x", "1");
    EXPECT_EQ(CollectDroppedPaths({dir / "d/"}), std::vector<std::string>{dir / "d/x"});
    dir.MakeDir("empty");
    EXPECT_TRUE(CollectDroppedPaths({dir / "empty", dir / "gone", ""}).empty());
}

#ifndef _WIN32  // symbolic links need a privilege on Windows
TEST(DropIntake, LinkToAFileIsTakenDanglingLinkAddsNothing) {
    TTempDir dir;
    const std::string target = dir.WriteFile("t/target", "1");
    ASSERT_EQ(::symlink(target.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    EXPECT_EQ(CollectDroppedPaths({dir / "link", dir / "dangling"}), std::vector<std::string>{dir / "link"});
}
#endif

}  // namespace
}  // namespace kelvaro
