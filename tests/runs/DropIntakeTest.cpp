#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "runs/DropIntake.h"
#include "support/TempDir.h"
#include "support/RootCollation.h"
#include "support/Unprivileged.h"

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

#ifndef _WIN32  // permission bits
// A folder below a dropped one that cannot be listed adds nothing and is handed back with its
// reason; the rest of the drop is taken, and a caller that does not ask gets the same paths.
TEST(DropIntake, FolderThatCannotBeListedIsHandedBack) {
    TTempDir dir;
    dir.WriteFile("d/a", "1");
    dir.WriteFile("d/locked/secret", "2");
    dir.WriteFile("d/z/b", "3");
    ASSERT_EQ(::chmod((dir / "d/locked").c_str(), 0), 0);
    const int code = testsupport::RunUnprivileged([&] {
        std::vector<TUnreadFolder> unread;
        const std::vector<std::string> expected{dir / "d/a", dir / "d/z/b"};
        if (CollectDroppedPaths({dir / "d"}, &unread) != expected) return 1;
        if (unread.size() != 1 || unread[0].Path != dir / "d/locked/" || unread[0].Error != EACCES) return 2;
        return CollectDroppedPaths({dir / "d"}) == expected ? 0 : 3;
    });
    ::chmod((dir / "d/locked").c_str(), 0755);
    EXPECT_EQ(code, 0);
}
#endif

}  // namespace
}  // namespace kelvaro
